// tests/e2e/tmux_test.cpp - vortanex on a real terminal: screens checked cell by cell in tmux.
//
// The binary runs in a detached 80x25 tmux pane with a UTF-8 locale and no --charset, so the
// host picks UTF-8 for a terminal by itself. capture-pane shows what a caller would see;
// keys are typed with send-keys. Every wait polls the pane with a bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tmux_support.h"

namespace e2e {
namespace {

constexpr auto kBound = std::chrono::seconds(20);

std::vector<std::string> TerminalOptions(const Board& b) {
  return {VortanexBinary(), "--drive",   "C=" + b.Root(), "--pex",   "C:\\PB\\PEX\\VORTANEX.PEX",
          "--log",          b.LogPath(), "--user",        "John Doe"};
}

std::string Dump(const std::vector<std::string>& rows) {
  std::string all;
  for (std::size_t i = 0; i < rows.size(); ++i) all += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return all;
}

bool Blank(const std::string& row, int from, int to) {
  for (int c = from; c <= to; ++c) {
    if (CellsAt(row, c, 1) != " ") return false;
  }
  return true;
}

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  }
};

TEST_F(Tmux, IniErrorScreen_StandsAtItsRowsAndColumnsInUtf8) {
  struct Row {
    const char* multitasker;
    const char* blinking;
  };
  const Row rows[] = {{"dos", "<MS-DOS>"}, {"windows", "<Windows>"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.multitasker);
    Board b;
    b.WriteIni(Board::Without(Board::GoodIni(), "WorkDirectory"));
    b.Write("PB/PROBOARD.LOG", "");
    TmuxSession tmux(b.Container());
    std::vector<std::string> command = TerminalOptions(b);
    command.insert(command.end(), {"--multitasker", row.multitasker});
    ASSERT_TRUE(tmux.Start(command));
    ASSERT_TRUE(tmux.WaitFor("your INI-file !", kBound)) << Dump(tmux.Capture());

    std::vector<std::string> screen = tmux.Capture();
    SCOPED_TRACE(Dump(screen));
    EXPECT_EQ(CellsAt(screen[0], 1, 13), "VORTANEX V1.0");
    EXPECT_EQ(CellsAt(screen[0], 64, 16), "\u25A0 CODED BY KAV \u25A0");
    EXPECT_TRUE(Blank(screen[0], 14, 63));
    EXPECT_EQ(CellsAt(screen[2], 1, 14), "Running under ");
    EXPECT_EQ(CellsAt(screen[2], 15, 8), "<MS-DOS>");
    EXPECT_EQ(CellsAt(screen[2], 25, 10), "<Desqview>");
    EXPECT_EQ(CellsAt(screen[2], 37, 6), "<OS/2>");
    EXPECT_EQ(CellsAt(screen[2], 45, 9), "<Windows>");
    EXPECT_EQ(CellsAt(screen[7], 1, 27), "ERROR IN PEX  'VORTANEX' ! ");
    EXPECT_EQ(screen[9], "Error in INI-file !");
    EXPECT_EQ(screen[10], "Just be sure that you have copied the INI-file through");
    EXPECT_EQ(screen[11], "your ProBoard-Pex-Directory !");
    EXPECT_EQ(screen[13], "No work-directory specified ! You missed to setup 'WorkDirectory' in");
    EXPECT_EQ(screen[14], "your INI-file !");
    EXPECT_TRUE(Blank(screen[23], 1, 8));
    EXPECT_NE(CellsAt(screen[23], 9, 1), " ") << "the advertising line starts at column 9";
    for (int r : {2, 4, 5, 6, 7, 9, 13, 16, 17, 18, 19, 20, 21, 22, 23}) {
      EXPECT_EQ(screen[static_cast<std::size_t>(r - 1)], "") << "row " << r;
    }
    // Exactly the detected environment blinks.
    std::vector<std::string> styled = tmux.Capture(true);
    for (const char* name : {"<MS-DOS>", "<Desqview>", "<OS/2>", "<Windows>"}) {
      std::size_t at = styled[2].find(name);
      ASSERT_NE(at, std::string::npos) << name;
      EXPECT_EQ(SetsBlink(EscapesBefore(styled[2], at)), std::string(name) == row.blinking)
          << name << ": " << TraceEscape(styled[2]);
    }

    tmux.SendKey("x");
    EXPECT_EQ(tmux.WaitForExit(kBound), 3) << "a board that cannot run exits 3";
    EXPECT_EQ(tmux.SttyAfter(), tmux.SttyBefore()) << "the terminal is restored";
  }
}

TEST_F(Tmux, TitleScreen_StandsAtItsRowsAndTakesTheTypedDescription) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("NODESC.ZIP", "PK without a description");
  b.WriteUploadList({{"NODESC.ZIP", "1000"}});
  TmuxSession tmux(b.Container());
  ASSERT_TRUE(tmux.Start(TerminalOptions(b)));
  ASSERT_TRUE(tmux.WaitFor("on an empty line.", kBound)) << Dump(tmux.Capture());

  std::vector<std::string> screen = tmux.Capture();
  SCOPED_TRACE(Dump(screen));
  const std::string rule = "\u2500";
  const std::string corner = "\u250C";
  EXPECT_TRUE(Blank(screen[0], 1, 26));
  EXPECT_EQ(CellsAt(screen[0], 27, 27), "]ProBoard-Upload-Interface[");
  EXPECT_TRUE(Blank(screen[0], 54, 80));
  // Row 2: the rule from column 3 to 77 with "V1.0" in its gap.
  for (int c = 3; c <= 35; ++c) EXPECT_EQ(CellsAt(screen[1], c, 1), rule) << "row 2 column " << c;
  EXPECT_TRUE(Blank(screen[1], 36, 36));
  EXPECT_EQ(CellsAt(screen[1], 37, 4), "V1.0");
  EXPECT_TRUE(Blank(screen[1], 41, 44));
  for (int c = 45; c <= 77; ++c) EXPECT_EQ(CellsAt(screen[1], c, 1), rule) << "row 2 column " << c;
  EXPECT_EQ(CellsAt(screen[2], 33, 14), "]CODED BY KAV[");
  // Rows 4 to 10: rules from 3 to 77, the logo's pieces within its letter blocks; row 11
  // holds logo pieces only.
  int corners = 0;
  for (int r = 4; r <= 11; ++r) {
    const std::string& line = screen[static_cast<std::size_t>(r - 1)];
    EXPECT_TRUE(Blank(line, 1, 2)) << "row " << r;
    EXPECT_TRUE(Blank(line, 78, 80)) << "row " << r;
    for (int c = 3; c <= 77; ++c) {
      std::string cell = CellsAt(line, c, 1);
      bool inLogo = (c >= 20 && c <= 32) || (c >= 34 && c <= 46) || (c >= 48 && c <= 60);
      if (cell == corner) {
        ++corners;
        EXPECT_TRUE(inLogo) << "a logo piece outside the letters at row " << r << " column " << c;
      } else if (r <= 10) {
        EXPECT_EQ(cell, rule) << "row " << r << " column " << c;
      } else {
        EXPECT_TRUE(cell == " " || (cell == rule && inLogo)) << "row 11 column " << c;
      }
    }
  }
  EXPECT_GE(corners, 8) << "the logo's pieces begin with \u250C";
  EXPECT_NE(CellsAt(screen[10], 20, 41).find(corner), std::string::npos) << "row 11 holds logo";

  // A slip corrected with the terminal's backspace key (DEL), and a letter the UTF-8
  // terminal sends as two bytes, which the files list holds in code page 437.
  tmux.SendLiteral("Typed in tmuxx");
  tmux.SendKey("BSpace");
  tmux.SendLiteral(" \u00E9");
  EXPECT_TRUE(tmux.WaitFor("Typed in tmux \u00E9", kBound))
      << "typed keys are echoed" << Dump(tmux.Capture());
  tmux.SendKey("Enter");
  tmux.SendKey("Enter");
  ASSERT_TRUE(tmux.WaitFor("to Continue.", kBound)) << Dump(tmux.Capture());
  tmux.SendKey("Enter");
  EXPECT_EQ(tmux.WaitForExit(kBound), 0);
  EXPECT_EQ(tmux.SttyAfter(), tmux.SttyBefore()) << "the terminal is restored";
  EXPECT_EQ(ReadFile(b.FilesListPath()),
            "NODESC.ZIP Typed in tmux \x82\r\n+Uploaded by: John Doe\r\n");
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
}

}  // namespace
}  // namespace e2e
