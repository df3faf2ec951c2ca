// linuxhost/board/dropfile.h - the caller's data from a DOOR.SYS or DOOR32.SYS drop file.
//
// Both are CP437 text, one value per line, lines ending in CR LF or LF (a Ctrl-Z ends the
// file). Which of the two a file is, its first line says: "COMn:" starts a DOOR.SYS, a
// comm type 0, 1 or 2 a DOOR32.SYS. Lines used (numbered from 1):
//   DOOR.SYS    1 COM port ("COM0:" is a local caller: speed 0), 2 baud rate in bit/s,
//               10 the caller's full name, 19 minutes remaining in this call,
//               36 the caller's alias (in the 52-line form; the 31-line form has none)
//   DOOR32.SYS  1 comm type (0 local: speed 0, 1 serial, 2 telnet), 3 baud rate in bit/s,
//               6 the caller's real name, 7 the alias, 9 time left in minutes
// The caller's name is the real name or, when the sysop chooses it, the alias; when the
// chosen line is empty (or, for a DOOR.SYS alias, missing) the other name is taken.
// A file that ends before the last line needed, or holds a value that cannot be used, is
// refused with a message naming the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class DropFileKind { DoorSys, Door32Sys };
enum class DropFileName { Real, Alias };  // which name the caller goes by

struct DropFileCaller {
  DropFileKind kind;
  std::string name;          // at most 35 characters, CP437
  std::int32_t speed;        // bit/s, 0 for a local caller
  std::int16_t minutesLeft;  // 0..32767
};

struct DropFileResult {
  std::optional<DropFileCaller> caller;  // set when the file could be used
  std::string error;                     // why not, otherwise
};

// Reads the file at a native path.
DropFileResult ReadDropFile(const std::string& nativePath, DropFileName which = DropFileName::Real);
// The same rules over the file's bytes.
DropFileResult ParseDropFile(std::string_view bytes, DropFileName which = DropFileName::Real);

// The caller's name rule shared with --user: 1 to 35 characters, no control bytes. Returns
// the reason when the name cannot be used, the empty text when it can.
std::string CheckCallerName(std::string_view name);
