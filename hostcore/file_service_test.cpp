// hostcore/file_service_test.cpp - tests of the DOS file services: modes, text mode, limits.
#include "hostcore/file_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sysio/faults.h"
#include "testsupport/scratch.h"

namespace {

using testsupport::ScratchDirectory;

constexpr std::size_t Buffer = dosfile::ReadBufferSize;

class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(drives_.Map('C', scratch_ / "C"));
    scratch_.MakeDirectory("C");
  }

  // Every piece ReadLine gives for the file's bytes, with the given limit.
  std::vector<std::string> Pieces(const std::string& bytes, std::int16_t limit) {
    scratch_.Write("C/READ.TXT", bytes);
    HostFile* file = dosfile::Open(drives_, "C:\\READ.TXT", "r");
    EXPECT_NE(file, nullptr);
    std::vector<std::string> pieces;
    if (file == nullptr) return pieces;
    std::vector<char> line(static_cast<std::size_t>(limit > 0 ? limit : 1) + 1, '#');
    while (char* got = dosfile::ReadLine(line.data(), limit, file)) {
      EXPECT_EQ(got, line.data());
      pieces.emplace_back(got);
      EXPECT_EQ(line[static_cast<std::size_t>(limit)], '#');  // nothing beyond the limit
    }
    EXPECT_EQ(dosfile::ReadLine(line.data(), limit, file), nullptr);  // stays at the end
    dosfile::Close(file);
    return pieces;
  }

  // What C's fgets gives over the same text read in DOS text mode: CR LF made LF, cut at
  // the first Ctrl-Z. The file layer must give exactly this.
  static std::vector<std::string> ReferencePieces(const std::string& bytes, int limit) {
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::string translated;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      translated += text[i];
    }
    std::vector<std::string> pieces;
    if (translated.empty()) return pieces;
    FILE* in = fmemopen(translated.data(), translated.size(), "r");
    std::vector<char> line(static_cast<std::size_t>(limit));
    while (std::fgets(line.data(), limit, in) != nullptr) pieces.emplace_back(line.data());
    std::fclose(in);
    return pieces;
  }

  ScratchDirectory scratch_;
  DriveMap drives_;
};

// ---------------------------------------------------------------- open modes

TEST_F(FileServiceTest, Open_AcceptsROrWOrAWithOptionalTextOrBinaryLetter) {
  scratch_.Write("C/F.TXT", "x\n");
  struct Case {
    const char* mode;
    bool accepted;
  } cases[] = {
      {"r", true},   {"rt", true},  {"rb", true},  {"w", true},    {"wt", true},   {"wb", true},
      {"a", true},   {"at", true},  {"ab", true},  {"", false},    {"x", false},   {"R", false},
      {"r+", false}, {"w+", false}, {"rw", false}, {"ab+", false}, {"rtb", false}, {"a ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HostFile* file = dosfile::Open(drives_, "C:\\F.TXT", c.mode);
    EXPECT_EQ(file != nullptr, c.accepted);
    dosfile::Close(file);
  }
  EXPECT_EQ(dosfile::Open(drives_, "C:\\F.TXT", nullptr), nullptr);
  EXPECT_EQ(dosfile::Open(drives_, nullptr, "r"), nullptr);
}

TEST_F(FileServiceTest, Open_MissingFileDirectoryAndOutsidePathsFail) {
  scratch_.MakeDirectory("C/DIR");
  scratch_.Write("OUT.TXT", "outside");
  struct Case {
    const char* name;
    const char* path;
    const char* mode;
  } cases[] = {
      {"missing file read", "C:\\NONE.TXT", "r"},
      {"missing directory write", "C:\\NODIR\\NEW.TXT", "w"},
      {"directory read", "C:\\DIR", "r"},
      {"directory write", "C:\\dir", "w"},
      {"directory append", "C:\\DIR\\", "a"},
      {"drive root", "C:\\", "r"},
      {"climbing reads the drive's own missing file", "C:\\..\\OUT.TXT", "r"},
      {"unmapped drive", "D:\\F.TXT", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dosfile::Open(drives_, c.path, c.mode), nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "C/DIR"));
  EXPECT_EQ(scratch_.Read("OUT.TXT"), "outside");
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "C/NODIR"));
}

TEST_F(FileServiceTest, Open_ClimbingPathsWriteInsideTheDriveOnly) {
  scratch_.Write("OUT.TXT", "outside");
  for (const char* path : {"..\\OUT.TXT", "C:\\..\\..\\OUT.TXT", "C:/UP/../../OUT.TXT"}) {
    SCOPED_TRACE(path);
    HostFile* file = dosfile::Open(drives_, path, "a");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(dosfile::WriteText(file, "in\n", 3));
    dosfile::Close(file);
  }
  EXPECT_EQ(scratch_.Read("OUT.TXT"), "outside");
  EXPECT_EQ(scratch_.Read("C/OUT.TXT"), "in\r\nin\r\nin\r\n");
  EXPECT_EQ(dosfile::Delete(drives_, "C:\\..\\OUT.TXT"), 0);
  EXPECT_EQ(scratch_.Read("OUT.TXT"), "outside");
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "C/OUT.TXT"));
}

TEST_F(FileServiceTest, Open_WTruncatesAAppendsAndNewFilesKeepTheirSpelling) {
  scratch_.Write("C/UP/Files.Bbs", "OLD.ZIP old\r\n");
  HostFile* append = dosfile::Open(drives_, "C:\\UP\\FILES.BBS", "a");
  ASSERT_NE(append, nullptr);
  ASSERT_TRUE(dosfile::WriteText(append, "NEW.ZIP new\n", 12));
  dosfile::Close(append);
  EXPECT_EQ(scratch_.Read("C/UP/Files.Bbs"), "OLD.ZIP old\r\nNEW.ZIP new\r\n");

  HostFile* truncate = dosfile::Open(drives_, "c:\\up\\files.bbs", "w");
  ASSERT_NE(truncate, nullptr);
  dosfile::Close(truncate);
  EXPECT_EQ(scratch_.Read("C/UP/Files.Bbs"), "");

  HostFile* created = dosfile::Open(drives_, "C:\\up\\New.Log", "a");
  ASSERT_NE(created, nullptr);
  dosfile::Close(created);
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch_ / "C/UP/New.Log"));
  // Only the two files: no second spelling of FILES.BBS appeared.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "C/UP")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

// ---------------------------------------------------------------- existence and delete

TEST_F(FileServiceTest, ExistsAndDelete_OnlyRegularFilesInsideTheDrive) {
  scratch_.Write("C/SYSTEM/VORTANEX.LOG", "x");
  scratch_.MakeDirectory("C/WORK");
  scratch_.Write("OUT.TXT", "outside");
  struct Case {
    const char* name;
    const char* path;
    std::int16_t exists;
  } cases[] = {
      {"file", "C:\\SYSTEM\\VORTANEX.LOG", 0},
      {"file, other case", "c:/system/vortanex.log", 0},
      {"missing", "C:\\SYSTEM\\NONE.LOG", -1},
      {"directory is not a file", "C:\\WORK", -1},
      {"directory with backslash", "C:\\WORK\\", -1},
      {"climbing finds no file at the drive's root", "C:\\..\\OUT.TXT", -1},
      {"unmapped drive", "Q:\\SYSTEM\\VORTANEX.LOG", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dosfile::Exists(drives_, c.path), c.exists);
  }
  EXPECT_EQ(dosfile::Exists(drives_, nullptr), -1);
  EXPECT_EQ(dosfile::Delete(drives_, "C:\\WORK"), -1);
  EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "C/WORK"));
  EXPECT_EQ(dosfile::Delete(drives_, "C:\\..\\OUT.TXT"), -1);
  EXPECT_EQ(scratch_.Read("OUT.TXT"), "outside");
  EXPECT_EQ(dosfile::Delete(drives_, "C:\\System\\Vortanex.Log"), 0);
  EXPECT_EQ(dosfile::Exists(drives_, "C:\\SYSTEM\\VORTANEX.LOG"), -1);
  EXPECT_EQ(dosfile::Delete(drives_, "C:\\SYSTEM\\VORTANEX.LOG"), -1);
  EXPECT_EQ(dosfile::Delete(drives_, nullptr), -1);
}

// A link planted in a description file's place is removed itself; what it points at, on
// the drive or off it, is never read, deleted or changed.
TEST_F(FileServiceTest, Delete_RemovesALinkInTheFilesPlaceNeverItsTarget) {
  scratch_.MakeDirectory("C/WORK");
  scratch_.Write("SECRET.TXT", "outside");
  scratch_.Write("C/KEEP.TXT", "inside");
  struct Case {
    const char* name;
    const char* link;    // below the scratch directory
    const char* target;  // what it points at
    const char* dosPath;
  } cases[] = {
      {"leads off the drive", "C/WORK/FILE_ID.DIZ", "../../SECRET.TXT", "C:\\WORK\\FILE_ID.DIZ"},
      {"found case-blind", "C/WORK/desc.sdi", "../../SECRET.TXT", "C:\\WORK\\DESC.SDI"},
      {"dangling", "C/WORK/GONE.DIZ", "../NOWHERE", "C:\\WORK\\GONE.DIZ"},
      {"stays on the drive", "C/WORK/INSIDE.DIZ", "../KEEP.TXT", "C:/WORK/INSIDE.DIZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path link = scratch_ / c.link;
    std::filesystem::create_symlink(c.target, link);
    EXPECT_EQ(dosfile::Delete(drives_, c.dosPath), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(scratch_.Read("SECRET.TXT"), "outside");
  EXPECT_EQ(scratch_.Read("C/KEEP.TXT"), "inside");
  // A link to a directory off the drive in a directory's place is no way out either.
  std::filesystem::create_symlink("../..", scratch_ / "C/UP");
  EXPECT_EQ(dosfile::Delete(drives_, "C:\\UP\\SECRET.TXT"), -1);
  EXPECT_EQ(scratch_.Read("SECRET.TXT"), "outside");
}

// ---------------------------------------------------------------- reading DOS text

TEST_F(FileServiceTest, ReadLine_TextModeRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int16_t limit;
    std::vector<std::string> expected;
  } cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", 90, {"ab\n", "cd\n"}},
      {"lone LF lines", "ab\ncd\n", 90, {"ab\n", "cd\n"}},
      {"no line end at the end", "ab\r\ncd", 90, {"ab\n", "cd"}},
      {"lone CR stays", "ab\rcd\r\n", 90, {"ab\rcd\n"}},
      {"CR at the very end", "ab\r", 90, {"ab\r"}},
      {"CR CR LF", "a\r\r\nb", 90, {"a\r\n", "b"}},
      {"LF CR", "a\n\rb\n", 90, {"a\n", "\rb\n"}},
      {"Ctrl-Z in the middle ends the file",
       "ab\r\ncd\x1A"
       "ef\r\n",
       90,
       {"ab\n", "cd"}},
      {"Ctrl-Z at the start",
       "\x1A"
       "abc\r\n",
       90,
       {}},
      {"Ctrl-Z after a CR",
       "ab\r\x1A"
       "\ncd",
       90,
       {"ab\r"}},
      {"Ctrl-Z right after a line", "ab\r\n\x1A", 90, {"ab\n"}},
      {"empty file", "", 90, {}},
      {"empty lines", "\r\n\n\r\n", 90, {"\n", "\n", "\n"}},
      {"limit 2 gives one byte at a time", "abc\r\n", 2, {"a", "b", "c", "\n"}},
      {"limit 3 and CR LF as one", "ab\r\nc", 3, {"ab", "\n", "c"}},
      {"CP437 bytes untouched", "\xFE \xF9\xC4\xDA\r\n", 90, {"\xFE \xF9\xC4\xDA\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pieces(c.bytes, c.limit), c.expected);
    EXPECT_EQ(ReferencePieces(c.bytes, c.limit), c.expected);  // the model agrees
  }
}

TEST_F(FileServiceTest, ReadLine_FgetsLimitAroundTheLineLength) {
  struct Case {
    std::size_t length;  // characters before CR LF
    std::vector<std::string> expected;
  } cases[] = {
      {87, {std::string(87, 'x') + "\n"}},
      {88, {std::string(88, 'x') + "\n"}},  // 88 + LF = 89: one piece
      {89, {std::string(89, 'x'), "\n"}},   // the LF comes as its own piece
      {90, {std::string(89, 'x'), "x\n"}},  // one character carried over
      {178, {std::string(89, 'x'), std::string(89, 'x'), "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string line = std::string(c.length, 'x') + "\r\n";
    EXPECT_EQ(Pieces(line + "next\r\n", 90).back(), "next\n");
    std::vector<std::string> pieces = Pieces(line, 90);
    EXPECT_EQ(pieces, c.expected);
  }
}

TEST_F(FileServiceTest, ReadLine_LimitsBelowTwoGiveNothing) {
  scratch_.Write("C/A.TXT", "abc\n");
  HostFile* file = dosfile::Open(drives_, "C:\\A.TXT", "r");
  ASSERT_NE(file, nullptr);
  char line[8] = "#######";
  for (std::int16_t limit : {1, 0, -1, -32768}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(dosfile::ReadLine(line, limit, file), nullptr);
    EXPECT_EQ(line[0], '#');
  }
  EXPECT_STREQ(dosfile::ReadLine(line, 8, file), "abc\n");  // nothing was consumed
  EXPECT_EQ(dosfile::ReadLine(nullptr, 8, file), nullptr);
  EXPECT_EQ(dosfile::ReadLine(line, 8, nullptr), nullptr);
  dosfile::Close(file);
}

// Files longer than the read buffer, with the special bytes placed at the buffer's end.
TEST_F(FileServiceTest, ReadLine_AcrossTheBufferBoundary) {
  struct Case {
    const char* name;
    std::size_t at;    // offset of the tail
    std::string tail;  // bytes placed there
    std::int16_t limit;
  } cases[] = {
      {"CR LF split by the boundary", Buffer - 1, "\r\nafter\r\n", 90},
      {"CR LF just before the boundary", Buffer - 2, "\r\nafter\r\n", 90},
      {"CR LF just after the boundary", Buffer, "\r\nafter\r\n", 90},
      {"lone CR as the buffer's last byte", Buffer - 1, "\rafter\r\n", 90},
      {"CR then Ctrl-Z across the boundary", Buffer - 1,
       "\r\x1A"
       "gone\r\n",
       90},
      {"Ctrl-Z first byte of the second buffer", Buffer,
       "\x1A"
       "gone\r\n",
       90},
      {"LF last byte of the buffer", Buffer - 1, "\nafter\r\n", 90},
      {"CR LF split, limit 200", Buffer - 1, "\r\nafter\r\n", 200},
      {"CR LF split, limit 2", Buffer - 1, "\r\nafter\r\n", 2},
      {"CR at the end of the file after a full buffer", Buffer - 1, "\r", 90},
      {"file exactly one buffer long", Buffer - 2, "\r\n", 90},
      // The second buffer is short and holds no line end where the first had many.
      {"one long line in a short last buffer", Buffer, std::string(3000, 'q') + "\r\n", 90},
      {"one long unended line in a short last buffer", Buffer, std::string(3000, 'q'), 90},
      {"one long line in a short last buffer, limit 17", Buffer, std::string(3000, 'q'), 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines of varied lengths up to the tail, so pieces end at different places.
    std::string bytes;
    for (std::size_t n = 0; bytes.size() + n + 2 < c.at; n = (n + 37) % 130)
      bytes += std::string(n, static_cast<char>('a' + n % 26)) + "\r\n";
    bytes += std::string(c.at - bytes.size(), 'z');
    bytes += c.tail;
    ASSERT_EQ(bytes.compare(c.at, c.tail.size(), c.tail), 0);
    const std::vector<std::string> got = Pieces(bytes, c.limit);
    EXPECT_EQ(got, ReferencePieces(bytes, c.limit));
    EXPECT_FALSE(got.empty());
  }
}

// The piece limit and the buffer's end met at the same CR: a line of 88 characters whose
// CR is the buffer's last byte.
TEST_F(FileServiceTest, ReadLine_LimitAndBufferEndMeetAtACr) {
  struct Case {
    const char* name;
    std::string tail;  // from the CR on
    std::vector<std::string> expected;
  } cases[] = {
      {"CR LF: the LF is the 89th character",
       "\r\nnext\r\n",
       {std::string(88, 'm') + "\n", "next\n"}},
      {"lone CR: it is the 89th character", "\rnext\r\n", {std::string(88, 'm') + "\r", "next\n"}},
      {"CR Ctrl-Z",
       "\r\x1A"
       "next\r\n",
       {std::string(88, 'm') + "\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t lineStart = Buffer - 1 - 88;
    std::string bytes;
    while (bytes.size() + 12 <= lineStart) bytes += "12345678\r\n";  // leaves 2 to 11 bytes
    bytes += std::string(lineStart - bytes.size() - 2, 'p') + "\r\n";
    ASSERT_EQ(bytes.size(), lineStart);
    bytes += std::string(88, 'm') + c.tail;
    ASSERT_EQ(bytes[Buffer - 1], '\r');
    std::vector<std::string> pieces = Pieces(bytes, 90);
    ASSERT_GE(pieces.size(), c.expected.size());
    const std::vector<std::string> last(
        pieces.end() - static_cast<std::ptrdiff_t>(c.expected.size()), pieces.end());
    EXPECT_EQ(last, c.expected);
    EXPECT_EQ(pieces, ReferencePieces(bytes, 90));
  }
}

// Every line length from 0 to 300, ended by CR LF, LF or a lone CR, read with limits inside
// the quick path's rooms, at their edges and past them, so that pieces end anywhere relative
// to the buffer's end: the result is the model's, piece for piece.
TEST_F(FileServiceTest, ReadLine_LongFileMatchesFgetsModel) {
  for (std::int16_t limit : {90, 200, 7, 2, 3, 17, 18, 97, 98}) {
    SCOPED_TRACE(limit);
    std::string bytes;
    for (std::size_t round = 0; bytes.size() < 3 * Buffer + 1000; ++round) {
      for (std::size_t n = 0; n <= 300; ++n) {
        bytes += std::string(n, static_cast<char>('A' + (n + round) % 26));
        bytes += (n % 11 == 5) ? "\n" : (n % 13 == 7 ? "\r" : "\r\n");
      }
    }
    EXPECT_EQ(Pieces(bytes, limit), ReferencePieces(bytes, limit));
  }
}

// ---------------------------------------------------------------- writing DOS text

TEST_F(FileServiceTest, WriteText_TurnsLfIntoCrLfAndKeepsBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string onDisk;
  } cases[] = {
      {"one line", "GAMES.ZIP Fun\n", "GAMES.ZIP Fun\r\n"},
      {"no line end", "abc", "abc"},
      {"lines and empty lines", "a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"CR LF given becomes CR CR LF, as DOS text mode writes it", "a\r\n", "a\r\r\n"},
      {"CP437 bytes and Ctrl-Z as they are", "\xFE\x1A\xF9\n", "\xFE\x1A\xF9\r\n"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFile* file = dosfile::Open(drives_, "C:\\OUT.TXT", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(dosfile::WriteText(file, c.text.data(), c.text.size()));
    dosfile::Close(file);
    EXPECT_EQ(scratch_.Read("C/OUT.TXT"), c.onDisk);
  }
}

std::int16_t CallWriteFormatted(HostFile* file, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::int16_t written = dosfile::WriteFormatted(file, format, values);
  va_end(values);
  return written;
}

TEST_F(FileServiceTest, WriteFormatted_FormatsAndCountsTheBytesGiven) {
  HostFile* file = dosfile::Open(drives_, "C:\\OUT.TXT", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(CallWriteFormatted(file, "%s %ld\n", "GAMES.ZIP", 123456L), 17);
  const std::string long_text(1000, 'L');
  EXPECT_EQ(CallWriteFormatted(file, "%s|%d\n", long_text.c_str(), 9), 1003);
  EXPECT_EQ(CallWriteFormatted(file, "%s", ""), 0);
  dosfile::Close(file);
  EXPECT_EQ(scratch_.Read("C/OUT.TXT"), "GAMES.ZIP 123456\r\n" + long_text + "|9\r\n");
}

TEST_F(FileServiceTest, WrongDirectionIsRefused) {
  scratch_.Write("C/IN.TXT", "line\n");
  HostFile* reading = dosfile::Open(drives_, "C:\\IN.TXT", "r");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(CallWriteFormatted(reading, "x"), -1);
  EXPECT_FALSE(dosfile::WriteText(reading, "x", 1));
  dosfile::Close(reading);
  EXPECT_EQ(scratch_.Read("C/IN.TXT"), "line\n");

  HostFile* writing = dosfile::Open(drives_, "C:\\IN.TXT", "a");
  ASSERT_NE(writing, nullptr);
  char line[10];
  EXPECT_EQ(dosfile::ReadLine(line, 10, writing), nullptr);
  EXPECT_EQ(CallWriteFormatted(nullptr, "x"), -1);
  EXPECT_EQ(CallWriteFormatted(writing, nullptr), -1);
  dosfile::Close(writing);
  dosfile::Close(nullptr);
}

// ---------------------------------------------------------------- failing system calls

class FileServiceFaultTest : public FileServiceTest {
 protected:
  void TearDown() override { SysFaultsSetForTest(nullptr); }
};

// Three lines written through one handle while the switch fails, cuts or interrupts a
// write: the lines that fail are refused (never a write loop that does not end), the
// others are on the disk whole.
TEST_F(FileServiceFaultTest, WriteText_FailedWritesRefusedOthersWhole) {
  struct Case {
    const char* faults;
    std::vector<bool> taken;  // WriteText's answer for each line
    std::string onDisk;
  } cases[] = {
      {"sys-write=ZERO@1", {false, true, true}, "two\r\nsix\r\n"},  // a write of 0: EIO
      {"sys-write=ENOSPC@2", {true, false, true}, "one\r\nsix\r\n"},
      {"sys-write=EIO", {false, false, false}, ""},
      {"sys-write=SHORT", {true, true, true}, "one\r\ntwo\r\nsix\r\n"},  // a byte at a time
      {"sys-write=EINTR@1,sys-write=EINTR@3", {true, true, true}, "one\r\ntwo\r\nsix\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    HostFile* file = dosfile::Open(drives_, "C:\\OUT.TXT", "w");
    ASSERT_NE(file, nullptr);
    SysFaultsSetForTest(c.faults);
    std::vector<bool> taken;
    for (const char* line : {"one\n", "two\n", "six\n"})
      taken.push_back(dosfile::WriteText(file, line, 4));
    SysFaultsSetForTest(nullptr);
    dosfile::Close(file);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(scratch_.Read("C/OUT.TXT"), c.onDisk);
  }
}

// A failed open gives no handle; a failed read ends the file with its error kept; an
// interrupted read is made again.
TEST_F(FileServiceFaultTest, OpenAndReadFailures) {
  scratch_.Write("C/IN.TXT", "line\n");
  SysFaultsSetForTest("sys-open=EIO@1");
  EXPECT_EQ(dosfile::Open(drives_, "C:\\IN.TXT", "r"), nullptr);
  struct Case {
    const char* faults;
    const char* line;  // what ReadLine gives, nullptr for nothing
    int error;         // ReadError afterwards
  } cases[] = {
      {"sys-read=EIO@1", nullptr, EIO},
      {"sys-read=EINTR@1", "line\n", 0},
      {"sys-read=ZERO@1", nullptr, 0},  // the end of the file, as the read says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    SysFaultsSetForTest(nullptr);
    HostFile* file = dosfile::Open(drives_, "C:\\IN.TXT", "r");
    ASSERT_NE(file, nullptr);
    SysFaultsSetForTest(c.faults);
    char line[16] = {};
    const char* got = dosfile::ReadLine(line, sizeof line, file);
    SysFaultsSetForTest(nullptr);
    EXPECT_EQ(got == nullptr ? std::string("(none)") : std::string(got),
              c.line == nullptr ? std::string("(none)") : std::string(c.line));
    EXPECT_EQ(dosfile::ReadError(file), c.error);
    dosfile::Close(file);
  }
}

}  // namespace
