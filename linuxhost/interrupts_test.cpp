// linuxhost/interrupts_test.cpp - the names --multitasker takes.
#include "linuxhost/interrupts.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseMultitasker, Names) {
  EXPECT_EQ(ParseMultitasker("dos"), Multitasker::Dos);
  EXPECT_EQ(ParseMultitasker("desqview"), Multitasker::DesqView);
  EXPECT_EQ(ParseMultitasker("os2"), Multitasker::Os2);
  EXPECT_EQ(ParseMultitasker("windows"), Multitasker::Windows);
  for (const char* bad : {"", "DOS", "amiga", "os/2", "win"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMultitasker(bad).has_value());
  }
}

}  // namespace
