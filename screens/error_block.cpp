// screens/error_block.cpp - the framed four-line error block in the host's log.
#include "screens/error_block.h"

#include "frame/host.h"

namespace {
// 16 bullets, the title, 14 bullets: 49 characters.
constexpr const char ErrorFrameLine[] =
    "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9"
    "VORTANEX V1.0 ERROR"
    "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9";
static_assert(sizeof(ErrorFrameLine) - 1 == 49, "the frame line is 49 characters");
}  // namespace

// Writes the block naming text: frame, notice, "ERROR: <text> ", frame. The text is a
// value of the format, never a format itself; a null text is written as the empty text.
void WriteErrorBlock(const char* text) {
  const char* shown = text != nullptr ? text : "";
  HostLog(0, "%s", ErrorFrameLine);
  HostLog(0, "%s", "There has occured an error during work !");
  HostLog(0, "ERROR: %s ", shown);
  HostLog(0, "%s", ErrorFrameLine);
}
