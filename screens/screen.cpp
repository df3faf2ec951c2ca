// screens/screen.cpp - the screen primitive, the status header and the title screen.
#include "screens/screen.h"

#include <cstring>

#include "frame/host.h"
#include "frame/multitasker.h"

// Writes text at column, row in colour: attribute, position, then the text as a value of
// "%s". A null text writes the empty text.
void PrintAt(std::int16_t column, std::int16_t row, const char* text, std::uint8_t colour) {
  HostSetScreenColor(colour);
  HostGotoXY(column, row);
  HostPrint("%s", text != nullptr ? text : "");
}

// ---- status header

namespace {
constexpr std::uint8_t HeaderColour = 8;
constexpr std::uint8_t HighlightColour = 0x87;  // light grey, blinking

struct EnvironmentName {
  const char* Text;
  std::int16_t Column;
  std::int16_t Kind;  // the MultitaskerKind it stands for
};
constexpr EnvironmentName EnvironmentNames[] = {
    {"<MS-DOS>", 15, 1},
    {"<Desqview>", 25, 4},
    {"<OS/2>", 37, 2},
    {"<Windows>", 45, 3},
};
}  // namespace

// Detects the environment, then draws rows 1 and 3; exactly the detected name blinks.
// Rows 2 and 4 onwards are left as they are.
void DrawStatusHeader() {
  const std::int16_t kind = DetectMultitasker();
  PrintAt(1, 1, "VORTANEX V1.0", HeaderColour);
  PrintAt(64, 1,
          "\xFE"
          " CODED BY KAV "
          "\xFE",
          HeaderColour);
  PrintAt(1, 3, "Running under ", HeaderColour);
  for (const EnvironmentName& name : EnvironmentNames) {
    PrintAt(name.Column, 3, name.Text, name.Kind == kind ? HighlightColour : HeaderColour);
  }
}

// ---- title screen

namespace {
constexpr std::uint8_t RuleDark = 8;
constexpr std::uint8_t RuleLight = 7;

// Draws length rule characters from column on row (length 1 to 59).
void PrintRule(std::int16_t column, std::int16_t row, std::size_t length, std::uint8_t colour) {
  char rule[60];
  if (length >= sizeof rule) length = sizeof rule - 1;
  std::memset(rule, '\xC4', length);
  rule[length] = '\0';
  PrintAt(column, row, rule, colour);
}

// One stroke of the logo: "\xDA" followed by length-1 times "\xC4".
struct LogoPiece {
  std::int16_t Column;
  std::int16_t Row;
  std::uint8_t Length;  // 4 for a vertical stroke, 11 for a bar, 3..11 for the joints
};

// K in columns 20-32, A in 34-46, V in 48-60, rows 4-11; row by row, left to right.
constexpr LogoPiece LogoPieces[] = {
    // row 4:  K stem and upper arm, A top bar, V both strokes
    {20, 4, 4},
    {29, 4, 4},
    {35, 4, 11},
    {48, 4, 4},
    {57, 4, 4},
    {20, 5, 4},
    {27, 5, 4},
    {34, 5, 4},
    {43, 5, 4},
    {48, 5, 4},
    {57, 5, 4},
    {20, 6, 4},
    {25, 6, 4},
    {34, 6, 4},
    {43, 6, 4},
    {48, 6, 4},
    {57, 6, 4},
    // rows 7 and 8: K's arms meet the stem; A's cross bar on row 8; V narrows
    {20, 7, 7},
    {34, 7, 4},
    {43, 7, 4},
    {48, 7, 4},
    {57, 7, 4},
    {20, 8, 7},
    {35, 8, 11},
    {49, 8, 4},
    {56, 8, 4},
    {20, 9, 4},
    {25, 9, 4},
    {34, 9, 4},
    {43, 9, 4},
    {50, 9, 4},
    {55, 9, 4},
    {20, 10, 4},
    {27, 10, 4},
    {34, 10, 4},
    {43, 10, 4},
    {51, 10, 7},
    {20, 11, 4},
    {29, 11, 4},
    {34, 11, 4},
    {43, 11, 4},
    {52, 11, 5},
};

// Each piece lies in one letter block, is 3 to 11 long, and the table runs row by row,
// left to right, without overlaps.
constexpr bool LogoTableIsSound() {
  constexpr std::int16_t BlockStart[] = {20, 34, 48};
  const LogoPiece* previous = nullptr;
  for (const LogoPiece& piece : LogoPieces) {
    if (piece.Length < 3 || piece.Length > 11 || piece.Row < 4 || piece.Row > 11) return false;
    bool inBlock = false;
    for (std::int16_t start : BlockStart) {
      inBlock = inBlock || (piece.Column >= start && piece.Column + piece.Length <= start + 13);
    }
    if (!inBlock) return false;
    if (previous != nullptr &&
        (piece.Row < previous->Row ||
         (piece.Row == previous->Row && piece.Column < previous->Column + previous->Length))) {
      return false;
    }
    previous = &piece;
  }
  return true;
}
static_assert(LogoTableIsSound(), "logo pieces: in their blocks, 3..11 long, in drawing order");

// Colour by row pairs: 4-5 white, 6-7 light grey, 8-9 light blue, 10-11 blue.
std::uint8_t LogoColour(std::int16_t row) {
  static constexpr std::uint8_t ByPair[] = {15, 7, 9, 1};
  return ByPair[(row - 4) / 2];
}

void PrintLogoPiece(const LogoPiece& piece) {
  char stroke[12];
  stroke[0] = '\xDA';
  std::memset(stroke + 1, '\xC4', piece.Length - 1u);
  stroke[piece.Length] = '\0';
  PrintAt(piece.Column, piece.Row, stroke, LogoColour(piece.Row));
}

// Row 2 and rows 4 to 10: dark ends, light pieces at 6-10 and 70-74, dark middle.
void PrintFrameRow(std::int16_t row) {
  PrintRule(3, row, 3, RuleDark);
  PrintRule(6, row, 5, RuleLight);
  if (row == 2) {
    PrintRule(11, row, 25, RuleDark);
    PrintAt(37, row, "V1.0", RuleLight);
    PrintRule(45, row, 25, RuleDark);
  } else {
    PrintRule(11, row, 59, RuleDark);
  }
  PrintRule(70, row, 5, RuleLight);
  PrintRule(75, row, 3, RuleDark);
}
}  // namespace

// Clears the screen, draws rows 1 to 10 of title and rules, then the logo over rows 4 to
// 11; the cursor stays on row 11 after the last stroke.
void DrawTitleScreen() {
  HostPrint("%s", "\x0c");
  PrintAt(27, 1, "]ProBoard-Upload-Interface[", RuleLight);
  PrintFrameRow(2);
  PrintAt(33, 3, "]CODED BY KAV[", RuleLight);
  for (std::int16_t row = 4; row <= 10; ++row) PrintFrameRow(row);
  for (const LogoPiece& piece : LogoPieces) PrintLogoPiece(piece);
}
