// hostcore/file_service.h - the host's file services over DOS paths and DOS text.
//
// Shared by both hosts: open "r"/"w"/"a", fgets-exact line reads (CR LF to LF, Ctrl-Z
// ends the file), formatted writes (LF to CR LF), close, existence test, delete. Bytes are
// never re-encoded. Reading goes through one large buffer per open file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/host.h"
#include "hostcore/dos_path.h"

namespace dosfile {

// The size of each open file's read buffer, allocated once at open.
inline constexpr std::size_t ReadBufferSize = 256 * 1024;

// nullptr when the path does not resolve, the mode is not "r", "w" or "a" (a 't' or 'b'
// after it is accepted and ignored), or the file cannot be opened.
HostFile* Open(const DriveMap& drives, const char* path, const char* mode);
// The same for a native path (the host's own files, e.g. a claimed upload list).
HostFile* OpenNative(const std::string& nativePath, const char* mode);
// fgets: at most limit-1 characters, the LF counted; nullptr at end of file or when limit < 2.
char* ReadLine(char* buffer, std::int16_t limit, HostFile* file);
// Formats as printf does and writes, LF as CR LF; the count of bytes given, or -1.
std::int16_t WriteFormatted(HostFile* file, const char* format, std::va_list values);
// Writes bytes as they are after the LF to CR LF rule; false on error.
bool WriteText(HostFile* file, const char* text, std::size_t length);
// The errno of the read that ended the file early (an I/O error), 0 when none failed: a
// ReadLine that gives nullptr for it looks like the end of the file.
int ReadError(const HostFile* file);
void Close(HostFile* file);
// 0 when the file exists, -1 when not.
std::int16_t Exists(const DriveMap& drives, const char* path);
// 0 when the file was deleted, -1 when not.
std::int16_t Delete(const DriveMap& drives, const char* path);

}  // namespace dosfile
