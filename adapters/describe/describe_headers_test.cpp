// adapters/describe/describe_headers_test.cpp - the in-process ZIP and LZH header readers of the
// format tool's way: whole archives of the generator (ZIP, LZH levels 0, 1, 2, level 2 with UTF-16
// names) are listed as written, and damaged or cut copies (bytes overwritten at random, cut at
// random) never make a reader point outside the file or crash.
#include "adapters/describe/describe_headers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "adapters/formats/checksums.h"

namespace {

using describe::Listing;
using describe::Member;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch directory for the generator's archives, removed at the end.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/vortanex-headers-test.XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    if (!path_.empty()) std::system(("rm -rf -- '" + path_ + "'").c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The generator's archive FORMAT of the members DOCS/FILE_ID.DIZ and README.TXT.
std::string MakeArchive(const Scratch& scratch, const std::string& format) {
  const std::string diz = scratch.Path() + "/diz", readme = scratch.Path() + "/readme";
  std::ofstream(diz, std::ios::binary) << "The description\r\nof the test\r\n";
  std::ofstream(readme, std::ios::binary) << "Read me.\r\n";
  const std::string out = scratch.Path() + "/archive." + format;
  const std::string command = std::string(VORTANEX_MAKE_ARCHIVE) + " " + format + " " + out +
                              " DOCS/FILE_ID.DIZ " + diz + " README.TXT " + readme;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadFile(out);
}

// An anonymous file holding BYTES.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("archive", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int Hold(const std::string& bytes) {
    EXPECT_EQ(ftruncate(fd_, 0), 0);
    EXPECT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return fd_;
  }

 private:
  int fd_;
};

Listing List(const std::string& format, int fd, std::vector<Member>& members, std::string& why) {
  return format == "zip" ? describe::ZipMembers(fd, members, why)
                         : describe::LzhMembers(fd, members, why);
}

struct Form {
  const char* format;
  const char* diz_path;  // the first member's path as the reader gives it
  bool crc16;
};

constexpr Form kForms[] = {{"zip", "DOCS/FILE_ID.DIZ", false},
                           {"lzh0", "DOCS\\FILE_ID.DIZ", true},
                           {"lzh1", "DOCS\\FILE_ID.DIZ", true},
                           {"lzh2", "DOCS/FILE_ID.DIZ", true},
                           {"lzh2-unicode", "DOCS/FILE_ID.DIZ", true}};

TEST(DescribeHeaders, WholeArchivesListedAsWritten) {
  Scratch scratch;
  ASSERT_FALSE(scratch.Path().empty());
  MemoryFile file;
  for (const Form& form : kForms) {
    const std::string bytes = MakeArchive(scratch, form.format);
    ASSERT_FALSE(bytes.empty()) << form.format;
    std::vector<Member> members;
    std::string why;
    EXPECT_EQ(List(form.format, file.Hold(bytes), members, why), Listing::kWhole)
        << form.format << ": " << why;
    ASSERT_EQ(members.size(), 2u) << form.format;
    EXPECT_EQ(members[0].path, form.diz_path) << form.format;
    EXPECT_EQ(members[1].path, "README.TXT") << form.format;
    const std::string diz = "The description\r\nof the test\r\n";
    for (const Member& member : members) {
      EXPECT_TRUE(member.regular) << form.format;
      EXPECT_EQ(member.crc16, form.crc16) << form.format;
      EXPECT_FALSE(member.head.empty()) << form.format;
      EXPECT_FALSE(member.tail.empty()) << form.format;
    }
    // Stored: the packed bytes are the member's own, where the header says.
    EXPECT_EQ(members[0].packed, diz.size()) << form.format;
    EXPECT_EQ(members[0].original, diz.size()) << form.format;
    EXPECT_EQ(bytes.substr(members[0].data_at, members[0].packed), diz) << form.format;
    const std::uint32_t crc = form.crc16 ? vxformats::Crc16(0, diz.data(), diz.size())
                                         : vxformats::Crc32(0, diz.data(), diz.size());
    EXPECT_EQ(members[0].crc, crc) << form.format;
  }
}

TEST(DescribeHeaders, DamagedAndCutArchivesStayInsideTheFile) {
  Scratch scratch;
  ASSERT_FALSE(scratch.Path().empty());
  MemoryFile file;
  std::mt19937 random(20261225);
  for (const Form& form : kForms) {
    const std::string whole = MakeArchive(scratch, form.format);
    ASSERT_FALSE(whole.empty());
    int listed = 0, damaged = 0;
    for (int round = 0; round < 4000; ++round) {
      std::string bytes = whole;
      if (round % 4 == 0) {
        bytes.resize(random() % bytes.size());
      } else {
        for (unsigned flips = 1 + random() % 4; flips > 0; --flips)
          bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
      }
      std::vector<Member> members;
      std::string why;
      const Listing listing = List(form.format, file.Hold(bytes), members, why);
      (listing == Listing::kWhole ? listed : damaged) += 1;
      if (listing != Listing::kWhole) {
        EXPECT_FALSE(why.empty()) << form.format << " round " << round;
      }
      // A member that would be copied (a plain file, neither encrypted nor too wide) lies
      // inside the file and has its one-member copy's headers.
      for (const Member& member : members) {
        if (!member.regular || member.encrypted || member.too_wide) continue;
        ASSERT_LE(member.data_at, bytes.size()) << form.format << " round " << round;
        ASSERT_LE(member.packed, bytes.size() - member.data_at)
            << form.format << " round " << round;
        EXPECT_FALSE(member.head.empty()) << form.format << " round " << round;
        EXPECT_FALSE(member.tail.empty()) << form.format << " round " << round;
      }
    }
    // Both outcomes occur: the rounds reach past the readers' first checks.
    EXPECT_GT(listed, 0) << form.format;
    EXPECT_GT(damaged, 0) << form.format;
    std::printf("%s: 4000 damaged copies, %d listed whole, %d found damaged\n", form.format, listed,
                damaged);
  }
}

}  // namespace
