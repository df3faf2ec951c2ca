// testsupport/drop_files.cpp - the drop files a board writes for a door.
#include "testsupport/drop_files.h"

namespace testsupport {

std::vector<std::string> DoorSysLines(const std::string& name, const std::string& speed,
                                      const std::string& minutes) {
  std::vector<std::string> lines = {"COM1:",
                                    speed,
                                    "8",
                                    "1",
                                    "19200",
                                    "Y",
                                    "N",
                                    "N",
                                    "N",
                                    name,
                                    "Hamburg, Germany",
                                    "040 123456",
                                    "040 654321",
                                    "SECRET",
                                    "100",
                                    "12",
                                    "01/01/95",
                                    "1800",
                                    minutes,
                                    "GR",
                                    "25",
                                    "Y",
                                    "1,2,3",
                                    "1",
                                    "01/01/99",
                                    "7"};
  while (lines.size() < 52) lines.push_back("0");
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

}  // namespace testsupport
