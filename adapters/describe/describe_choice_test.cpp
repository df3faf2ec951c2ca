// adapters/describe/describe_choice_test.cpp - the rule that picks the description among members of
// one name: nearer the root first, then the path in order (ASCII letters in upper case), and of
// one path (case-blind, either separator, empty and "." levels aside) the earlier member stays.
#include <gtest/gtest.h>

#include <string_view>

#include "adapters/describe/describe.h"

namespace {

struct Case {
  std::string_view candidate;
  std::string_view current;
  bool outranks;
};

constexpr Case kCases[] = {
    // Nearer the root wins, whatever the names.
    {"FILE_ID.DIZ", "SUB/FILE_ID.DIZ", true},
    {"SUB/FILE_ID.DIZ", "FILE_ID.DIZ", false},
    {"Z/FILE_ID.DIZ", "A/B/FILE_ID.DIZ", true},
    {"A/B/FILE_ID.DIZ", "Z/FILE_ID.DIZ", false},
    {"../FILE_ID.DIZ", "FILE_ID.DIZ", false},
    // At one depth, the path that sorts first, level by level, letters in upper case.
    {"A/FILE_ID.DIZ", "B/FILE_ID.DIZ", true},
    {"B/FILE_ID.DIZ", "A/FILE_ID.DIZ", false},
    {"a/file_id.diz", "B/FILE_ID.DIZ", true},
    {"B/FILE_ID.DIZ", "a/file_id.diz", false},
    {"A/FILE_ID.DIZ", "AB/FILE_ID.DIZ", true},
    {"AB/FILE_ID.DIZ", "A/FILE_ID.DIZ", false},
    {"Z/FILE_ID.DIZ", "\xC3\x84/FILE_ID.DIZ", true},  // bytes above 127 after ASCII
    {"\xC3\x84/FILE_ID.DIZ", "Z/FILE_ID.DIZ", false},
    {"z/FILE_ID.DIZ", "_/FILE_ID.DIZ", true},  // 'z' counts as 'Z' (0x5A), before '_' (0x5F)
    {"_/FILE_ID.DIZ", "z/FILE_ID.DIZ", false},
    // One path: the earlier member stays.
    {"FILE_ID.DIZ", "FILE_ID.DIZ", false},
    {"file_id.diz", "FILE_ID.DIZ", false},
    {"FILE_ID.DIZ", "file_id.diz", false},
    {"A\\FILE_ID.DIZ", "A/FILE_ID.DIZ", false},
    {"A/FILE_ID.DIZ", "A\\FILE_ID.DIZ", false},
    {"./A//FILE_ID.DIZ", "A/FILE_ID.DIZ", false},
    {"/FILE_ID.DIZ", "FILE_ID.DIZ", false},
    {"FILE_ID.DIZ", "/FILE_ID.DIZ", false},
};

TEST(DescriptionChoice, OutranksByDepthThenPath) {
  for (const Case& c : kCases) {
    EXPECT_EQ(describe::Outranks(c.candidate, c.current), c.outranks)
        << "candidate " << c.candidate << ", current " << c.current;
  }
}

// The rule is an order: of two different paths exactly one outranks the other, so whichever
// comes first in an archive, the same one is taken.
TEST(DescriptionChoice, OfTwoPathsExactlyOneWins) {
  constexpr std::string_view kPaths[] = {"FILE_ID.DIZ",     "SUB/FILE_ID.DIZ", "A/FILE_ID.DIZ",
                                         "a/b/FILE_ID.DIZ", "B/FILE_ID.DIZ",   "AB/FILE_ID.DIZ",
                                         "-x/FILE_ID.DIZ",  "[A]*/FILE_ID.DIZ"};
  for (std::string_view a : kPaths) {
    for (std::string_view b : kPaths) {
      if (a == b) {
        EXPECT_FALSE(describe::Outranks(a, b)) << a;
      } else {
        EXPECT_NE(describe::Outranks(a, b), describe::Outranks(b, a)) << a << " and " << b;
      }
    }
  }
}

}  // namespace
