// testsupport/drop_files.h - the drop files a board writes for a door, for every kind of test.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The 52 lines of a DOOR.SYS: line 1 the port (COM1:), 2 the speed, 10 the caller's name,
// 19 the minutes left; the rest an ordinary caller's values, 36 (the alias) "0".
std::vector<std::string> DoorSysLines(const std::string& name = "Jane Roe",
                                      const std::string& speed = "2400",
                                      const std::string& minutes = "30");
// The lines joined, each followed by end.
std::string JoinLines(const std::vector<std::string>& lines, const char* end = "\r\n");

}  // namespace testsupport
