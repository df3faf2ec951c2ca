// PROVISIONAL stand-in, replaced by the system-call layer's own header at its merge.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstddef>

inline int SysWriteAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = write(fd, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0) errno = EIO;
    if (wrote <= 0) return -1;
    at += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return 0;
}
