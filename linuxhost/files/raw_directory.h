// linuxhost/files/raw_directory.h - a directory's entries read with getdents64, for the code that
// must stay async-signal-safe (readdir may allocate): the process-tree walk over /proc and
// the removal of a killed run's work view.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

// One record of getdents64, as the kernel lays it out; name ends at its zero byte.
struct LinuxDirent64 {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Fills buffer (8-byte aligned) with records of the directory open as fd: the bytes given, 0 at
// the directory's end, -1 on an error. Each record is reclen bytes long.
inline long ReadDirectoryEntries(int fd, char* buffer, std::size_t size) {
  return syscall(SYS_getdents64, fd, buffer, size);
}
