// screens/screen_test.cpp - PrintAt, the status header and the title screen on the virtual screen.
#include "screens/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/multitasker.h"
#include "testhost/recording_host.h"

namespace {

constexpr char Rule = '\xC4';
constexpr char Corner = '\xDA';

// ---- PrintAt

TEST(PrintAt_Text, SetsColourThenPositionThenPrintsTheTextUnchanged) {
  struct Case {
    const char* name;
    std::int16_t column, row;
    const char* text;
    std::uint8_t colour;
    const char* traced;  // the HostPrint trace field
  };
  const Case cases[] = {
      {"percent signs are not conversions", 5, 7, "100% sure %d %s", 14, "100% sure %d %s"},
      {"code page 437 bytes", 1, 25,
       "\xFE"
       " ok",
       0x87, "\\xfe ok"},
      {"last column", 80, 1, "X", 8, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    PrintAt(c.column, c.row, c.text, c.colour);
    const std::vector<std::string> expected = {
        "HostSetScreenColor\t" + std::to_string(c.colour),
        "HostGotoXY\t" + std::to_string(c.column) + "\t" + std::to_string(c.row),
        std::string("HostPrint\t") + c.traced,
    };
    EXPECT_EQ(host.Calls(), expected);
    const std::string text = c.text;
    EXPECT_EQ(host.ScreenText(c.column, c.row, static_cast<int>(text.size())), text);
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      EXPECT_EQ(host.ScreenAttribute(c.column + i, c.row), c.colour) << i;
    }
    if (c.column > 1) {
      EXPECT_EQ(host.ScreenChar(c.column - 1, c.row), ' ');
    }
  }
}

// ---- DrawStatusHeader

struct NamePlace {
  const char* text;
  int column;
};
constexpr NamePlace Names[] = {
    {"<MS-DOS>", 15}, {"<Desqview>", 25}, {"<OS/2>", 37}, {"<Windows>", 45}};

TEST(DrawStatusHeader_Kind, ShowsTitleCreditAndBlinksOnlyTheDetectedEnvironment) {
  struct Case {
    const char* name;
    RecordingHost::Multitasker environment;
    std::int16_t kind;
    int highlighted;  // index into Names
  };
  const Case cases[] = {
      {"plain DOS", RecordingHost::Multitasker::Dos, 1, 0},
      {"DESQview", RecordingHost::Multitasker::DesqView, 4, 1},
      {"OS/2", RecordingHost::Multitasker::Os2, 2, 2},
      {"Windows", RecordingHost::Multitasker::Windows, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.SetMultitasker(c.environment);
    MultitaskerKind = c.kind == 4 ? 3 : 4;  // a stale value: the header detects anew
    DrawStatusHeader();
    EXPECT_EQ(MultitaskerKind, c.kind);
    // Detection comes before any drawing.
    ASSERT_FALSE(host.Calls().empty());
    EXPECT_EQ(host.Calls().front().rfind("HostInterrupt\t", 0), 0u);

    EXPECT_EQ(host.ScreenText(1, 1, 13), "VORTANEX V1.0");
    EXPECT_EQ(host.ScreenText(64, 1, 16),
              "\xFE"
              " CODED BY KAV "
              "\xFE");
    EXPECT_EQ(host.ScreenChar(80, 1), ' ');
    EXPECT_EQ(host.ScreenText(14, 1, 50), std::string(50, ' '));
    for (int column : {1, 13, 64, 79}) EXPECT_EQ(host.ScreenAttribute(column, 1), 8) << column;
    EXPECT_EQ(host.ScreenText(1, 3, 14), "Running under ");
    for (int column = 1; column <= 14; ++column) EXPECT_EQ(host.ScreenAttribute(column, 3), 8);

    int blinking = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string text = Names[i].text;
      EXPECT_EQ(host.ScreenText(Names[i].column, 3, static_cast<int>(text.size())), text);
      const std::uint8_t want = i == c.highlighted ? 0x87 : 8;
      for (int k = 0; k < static_cast<int>(text.size()); ++k) {
        EXPECT_EQ(host.ScreenAttribute(Names[i].column + k, 3), want) << text << " " << k;
      }
    }
    for (int column = 1; column <= 80; ++column)
      blinking += host.ScreenAttribute(column, 3) == 0x87;
    EXPECT_EQ(blinking, static_cast<int>(std::string(Names[c.highlighted].text).size()));
    EXPECT_EQ(host.ScreenText(54, 3, 27), std::string(27, ' '));
    // Row 2 and rows 4 to 25 are left alone.
    for (int row = 2; row <= 25; ++row) {
      if (row != 3) {
        EXPECT_EQ(host.ScreenRow(row), std::string(80, ' ')) << row;
      }
    }
  }
}

// ---- DrawTitleScreen

// Rows 1 to 11 of the title screen as the caller sees them: '=' is the rule byte 0xC4 and
// '#' the corner 0xDA; every other character stands for itself. The logo's K, A and V are
// drawn over the rules of rows 4 to 10 and on row 11.
const char* const TitleCharacters[11] = {
    "                          ]ProBoard-Upload-Interface[                           ",
    "  ================================= V1.0    =================================   ",
    "                                ]CODED BY KAV[                                  ",
    "  =================#========#=====#============#========#====================   ",
    "  =================#======#======#========#====#========#====================   ",
    "  =================#====#========#========#====#========#====================   ",
    "  =================#=============#========#====#========#====================   ",
    "  =================#==============#=============#======#=====================   ",
    "  =================#====#========#========#======#====#======================   ",
    "  =================#======#======#========#=======#==========================   ",
    "                   #===     #=== #===     #===     #====                        ",
};
// The attribute of each non-blank cell of those rows, as one hex digit (8 dark grey, 7 light
// grey, F white, 9 light blue, 1 blue); a blank cell's attribute is not looked at.
const char* const TitleAttributes[11] = {
    "                          777777777777777777777777777                           ",
    "  888777778888888888888888888888888 7777    888888888888888888888888877777888   ",
    "                                777777 77 7777                                  ",
    "  88877777888888888FFFF88888FFFF88FFFFFFFFFFF88FFFF88888FFFF88888888877777888   ",
    "  88877777888888888FFFF888FFFF888FFFF88888FFFF8FFFF88888FFFF88888888877777888   ",
    "  888777778888888887777877778888877778888877778777788888777788888888877777888   ",
    "  888777778888888887777777888888877778888877778777788888777788888888877777888   ",
    "  888777778888888889999999888888889999999999988899998889999888888888877777888   ",
    "  888777778888888889999899998888899998888899998889999899998888888888877777888   ",
    "  888777778888888881111888111188811118888811118888111111188888888888877777888   ",
    "                   1111     1111 1111     1111     11111                        ",
};

constexpr int BlockStart[] = {20, 34, 48};  // K, A, V: 13 columns each

int BlockOf(int column) {
  for (int b = 0; b < 3; ++b) {
    if (column >= BlockStart[b] && column < BlockStart[b] + 13) return b;
  }
  return -1;
}

int LogoColour(int row) {
  return row <= 5 ? 15 : row <= 7 ? 7 : row <= 9 ? 9 : 1;
}

// A cell of a letter block belongs to the logo when it is not the rule (rows 4-10) or not
// blank (row 11).
bool IsLogoCell(const RecordingHost& host, int column, int row) {
  if (row < 4 || BlockOf(column) < 0) return false;
  const char ch = host.ScreenChar(column, row);
  if (row == 11) return ch != ' ';
  return ch != Rule || host.ScreenAttribute(column, row) != 8;
}

struct Piece {
  int column, row, length;
};

// Splits the logo cells of the screen into pieces: a corner, then rules.
std::vector<Piece> LogoPiecesOnScreen(const RecordingHost& host) {
  std::vector<Piece> pieces;
  for (int row = 4; row <= 11; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (!IsLogoCell(host, column, row)) continue;
      const char ch = host.ScreenChar(column, row);
      EXPECT_EQ(host.ScreenAttribute(column, row), LogoColour(row)) << column << "," << row;
      if (ch == Corner) {
        pieces.push_back({column, row, 1});
      } else {
        EXPECT_EQ(ch, Rule) << column << "," << row;
        const bool continues = !pieces.empty() && pieces.back().row == row &&
                               pieces.back().column + pieces.back().length == column;
        EXPECT_TRUE(continues) << "a logo rule not after a corner at " << column << "," << row;
        if (continues) ++pieces.back().length;
      }
    }
  }
  return pieces;
}

// The logo cells of rows 4 to 11, columns 20 to 60: 'D' a corner, '-' a rule of the logo.
std::vector<std::string> LogoPicture(const RecordingHost& host) {
  std::vector<std::string> picture;
  for (int row = 4; row <= 11; ++row) {
    std::string line;
    for (int column = 20; column <= 60; ++column) {
      line += !IsLogoCell(host, column, row)           ? '.'
              : host.ScreenChar(column, row) == Corner ? 'D'
                                                       : '-';
    }
    picture.push_back(line);
  }
  return picture;
}

TEST(DrawTitleScreen_Picture, RowsOneToElevenHoldTheRulesTheTextsAndTheLogoAsDrawn) {
  RecordingHost host;
  DrawTitleScreen();
  for (int row = 1; row <= 11; ++row) {
    const std::string want = TitleCharacters[row - 1];
    const std::string colours = TitleAttributes[row - 1];
    ASSERT_EQ(want.size(), 80u);
    ASSERT_EQ(colours.size(), 80u);
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
      const char shown = want[column - 1] == '='   ? Rule
                         : want[column - 1] == '#' ? Corner
                                                   : want[column - 1];
      EXPECT_EQ(host.ScreenChar(column, row), shown);
      const char colour = colours[column - 1];
      if (colour != ' ') {
        EXPECT_EQ(host.ScreenAttribute(column, row),
                  std::stoi(std::string(1, colour), nullptr, 16));
      }
    }
  }
  for (int row = 12; row <= 25; ++row) EXPECT_EQ(host.ScreenRow(row), std::string(80, ' ')) << row;
}

TEST(DrawTitleScreen_Logo, PiecesStartWithACornerAndKeepTheirLengthsBlocksAndColours) {
  RecordingHost host;
  DrawTitleScreen();
  const std::vector<Piece> pieces = LogoPiecesOnScreen(host);
  ASSERT_FALSE(pieces.empty());
  bool rowsOfBlock[3][12] = {};
  for (const Piece& piece : pieces) {
    SCOPED_TRACE("piece at " + std::to_string(piece.column) + "," + std::to_string(piece.row));
    EXPECT_GE(piece.length, 3);
    EXPECT_LE(piece.length, 11);
    const int block = BlockOf(piece.column);
    ASSERT_GE(block, 0);
    EXPECT_EQ(BlockOf(piece.column + piece.length - 1), block) << "a piece stays inside its letter";
    rowsOfBlock[block][piece.row] = true;
  }
  // Each letter is 8 rows high: something of it on every row from 4 to 11.
  for (int block = 0; block < 3; ++block) {
    for (int row = 4; row <= 11; ++row) EXPECT_TRUE(rowsOfBlock[block][row]) << block << " " << row;
  }
  // The letters as chosen: K, A and V, each a block of 13 columns by 8 rows.
  const std::vector<std::string> kav = {
      "D---.....D---..D----------..D---.....D---", "D---...D---...D---.....D---.D---.....D---",
      "D---.D---.....D---.....D---.D---.....D---", "D------.......D---.....D---.D---.....D---",
      "D------........D----------...D---...D---.", "D---.D---.....D---.....D---...D---.D---..",
      "D---...D---...D---.....D---....D------...", "D---.....D---.D---.....D---.....D----....",
  };
  EXPECT_EQ(LogoPicture(host), kav);
}

// One PrintAt as the trace shows it: colour, then position, then the text.
struct Drawn {
  std::string colour, column, row, text;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST(DrawTitleScreen_Order, ClearsFirstThenRulesThenLogoRowByRowLeftToRight) {
  RecordingHost host;
  DrawTitleScreen();
  const std::vector<std::string>& calls = host.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "HostPrint\t\\x0c");
  ASSERT_EQ((calls.size() - 1) % 3, 0u) << "every later call belongs to one PrintAt";
  std::vector<Drawn> drawn;
  for (std::size_t i = 1; i + 2 < calls.size(); i += 3) {
    const std::vector<std::string> colour = Fields(calls[i]);
    const std::vector<std::string> place = Fields(calls[i + 1]);
    const std::vector<std::string> text = Fields(calls[i + 2]);
    ASSERT_EQ(colour[0], "HostSetScreenColor");
    ASSERT_EQ(place[0], "HostGotoXY");
    ASSERT_EQ(text[0], "HostPrint");
    drawn.push_back({colour[1], place[1], place[2], text[1]});
  }
  std::size_t firstLogo = 0;
  while (firstLogo < drawn.size() && drawn[firstLogo].text.rfind("\\xda", 0) != 0) ++firstLogo;
  ASSERT_LT(firstLogo, drawn.size());
  int lastRow = 0, lastEnd = 0;
  for (std::size_t i = firstLogo; i < drawn.size(); ++i) {
    SCOPED_TRACE("logo piece " + std::to_string(i - firstLogo));
    EXPECT_EQ(drawn[i].text.rfind("\\xda", 0), 0u) << "nothing but logo after the first piece";
    const int row = std::stoi(drawn[i].row), column = std::stoi(drawn[i].column);
    const int length = static_cast<int>(drawn[i].text.size() / 4);  // each byte as \xNN
    EXPECT_EQ(std::stoi(drawn[i].colour), LogoColour(row));
    EXPECT_TRUE(row > lastRow || (row == lastRow && column >= lastEnd)) << column << "," << row;
    EXPECT_GE(row, lastRow);
    lastRow = row;
    lastEnd = column + length;
  }
  EXPECT_EQ(drawn.size() - firstLogo, LogoPiecesOnScreen(host).size()) << "no piece hides another";
  // The cursor waits on row 11, right after the last piece.
  EXPECT_EQ(host.CursorRow(), 11);
  EXPECT_EQ(host.CursorColumn(), lastEnd);
  EXPECT_EQ(lastRow, 11);
}

TEST(DrawTitleScreen_Twice, GivesTheSameScreenWhateverStoodThere) {
  RecordingHost host;
  PrintAt(1, 20, "left over from before", 0x4F);
  PrintAt(30, 5, "noise over the rules", 0x1E);
  DrawTitleScreen();
  std::vector<std::string> first;
  std::vector<std::vector<std::uint8_t>> firstAttributes;
  for (int row = 1; row <= 25; ++row) {
    first.push_back(host.ScreenRow(row));
    std::vector<std::uint8_t> attributes;
    for (int column = 1; column <= 80; ++column)
      attributes.push_back(host.ScreenAttribute(column, row));
    firstAttributes.push_back(attributes);
  }
  EXPECT_EQ(host.ScreenRow(20), std::string(80, ' '));
  const std::size_t callsOfOneDrawing = host.Calls().size() - 6;
  DrawTitleScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(host.ScreenRow(row), first[row - 1]) << row;
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(host.ScreenAttribute(column, row), firstAttributes[row - 1][column - 1])
          << column << "," << row;
    }
  }
  EXPECT_EQ(host.Calls().size(), 6 + 2 * callsOfOneDrawing);
  EXPECT_EQ(host.CursorRow(), 11);
}

}  // namespace
