// sysio/calls.cpp - the system calls behind sysio/calls.h: one retry rule, one write loop.
#include "sysio/calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The switch's answer for an attempt that moves bytes: true with errno and *result set when
// the attempt is not made; length cut to one byte for SHORT.
bool Injected(SysPoint point, SysCall call, std::size_t& length, ssize_t& result) {
  const int code = SysInjected(point, call);
  if (code == 0) return false;
  if (code == SysInjectShort) {
    if (length > 1) length = 1;
    return false;
  }
  if (code == SysInjectZero) {
    result = 0;
    return true;
  }
  errno = code;
  result = -1;
  return true;
}

// The switch's answer for any other attempt: true with errno set when it is not made. ZERO
// and SHORT mean nothing here.
bool Failed(SysPoint point, SysCall call) {
  const int code = SysInjected(point, call);
  if (code <= 0) return false;
  errno = code;
  return true;
}

// One retry rule: true (and counted) when the attempt was interrupted and is made again.
bool Again(long result) {
  if (result != -1 || errno != EINTR) return false;
  SysCountRetry();
  return true;
}

// How bytes move: read/write, at an offset (pread/pwrite), or over a socket (recv/send).
enum class Move { Plain, Positioned, Socket };

// One read attempt.
ssize_t ReadOnce(int fd, void* buffer, std::size_t length, Move how, off_t offset, int flags,
                 SysPoint point) {
  ssize_t result;
  if (Injected(point, SysCall::Read, length, result)) return result;
  switch (how) {
    case Move::Positioned:
      return pread(fd, buffer, length, offset);
    case Move::Socket:
      return recv(fd, buffer, length, flags);
    default:
      return read(fd, buffer, length);
  }
}

// One write attempt.
ssize_t WriteOnce(int fd, const char* bytes, std::size_t length, Move how, off_t offset, int flags,
                  SysPoint point) {
  ssize_t result;
  if (Injected(point, SysCall::Write, length, result)) return result;
  switch (how) {
    case Move::Positioned:
      return pwrite(fd, bytes, length, offset);
    case Move::Socket:
      return send(fd, bytes, length, flags);
    default:
      return write(fd, bytes, length);
  }
}

ssize_t ReadRetried(int fd, void* buffer, std::size_t length, Move how, off_t offset, int flags,
                    SysPoint point) {
  ssize_t result;
  do {
    result = ReadOnce(fd, buffer, length, how, offset, flags, point);
  } while (Again(result));
  return result;
}

ssize_t ReadFull(int fd, void* buffer, std::size_t length, Move how, off_t offset, SysPoint point) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ReadRetried(fd, static_cast<char*>(buffer) + done, length - done, how,
                                    offset + static_cast<off_t>(done), 0, point);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// The one write loop.
int WriteAll(int fd, const void* bytes, std::size_t length, Move how, off_t offset, int flags,
             SysPoint point, std::size_t* written) {
  const char* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  int result = 0;
  while (done < length) {
    const ssize_t wrote = WriteOnce(fd, from + done, length - done, how,
                                    offset + static_cast<off_t>(done), flags, point);
    if (Again(wrote)) continue;
    if (wrote < 0) {
      result = -1;
      break;
    }
    if (wrote == 0) {
      errno = EIO;
      result = -1;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (written != nullptr) *written = done;
  return result;
}

}  // namespace

int SysOpen(const char* path, int flags, mode_t mode, SysPoint point) {
  int fd;
  do {
    fd = Failed(point, SysCall::Open) ? -1 : open(path, flags, mode);
  } while (Again(fd));
  return fd;
}

int SysOpenAt(int directory, const char* path, int flags, mode_t mode, SysPoint point) {
  int fd;
  do {
    fd = Failed(point, SysCall::Open) ? -1 : openat(directory, path, flags, mode);
  } while (Again(fd));
  return fd;
}

ssize_t SysRead(int fd, void* buffer, std::size_t length, SysPoint point) {
  return ReadRetried(fd, buffer, length, Move::Plain, 0, 0, point);
}

ssize_t SysReadAt(int fd, void* buffer, std::size_t length, off_t offset, SysPoint point) {
  return ReadRetried(fd, buffer, length, Move::Positioned, offset, 0, point);
}

ssize_t SysReadFull(int fd, void* buffer, std::size_t length, SysPoint point) {
  return ReadFull(fd, buffer, length, Move::Plain, 0, point);
}

ssize_t SysReadFullAt(int fd, void* buffer, std::size_t length, off_t offset, SysPoint point) {
  return ReadFull(fd, buffer, length, Move::Positioned, offset, point);
}

int SysWriteAll(int fd, const void* bytes, std::size_t length, SysPoint point,
                std::size_t* written) {
  return WriteAll(fd, bytes, length, Move::Plain, 0, 0, point, written);
}

int SysWriteAllAt(int fd, const void* bytes, std::size_t length, off_t offset, SysPoint point,
                  std::size_t* written) {
  return WriteAll(fd, bytes, length, Move::Positioned, offset, 0, point, written);
}

ssize_t SysRecv(int fd, void* buffer, std::size_t length, int flags, SysPoint point) {
  return ReadRetried(fd, buffer, length, Move::Socket, 0, flags, point);
}

int SysSendAll(int fd, const void* bytes, std::size_t length, int flags, SysPoint point,
               std::size_t* written) {
  return WriteAll(fd, bytes, length, Move::Socket, 0, flags, point, written);
}

int SysFsync(int fd, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Sync) ? -1 : fsync(fd);
  } while (Again(result));
  return result;
}

int SysFdatasync(int fd, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Sync) ? -1 : fdatasync(fd);
  } while (Again(result));
  return result;
}

int SysRename(const char* from, const char* to, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Rename) ? -1 : rename(from, to);
  } while (Again(result));
  return result;
}

int SysRenameAt(int fromDirectory, const char* from, int toDirectory, const char* to,
                SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Rename) ? -1 : renameat(fromDirectory, from, toDirectory, to);
  } while (Again(result));
  return result;
}

int SysUnlink(const char* path, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Unlink) ? -1 : unlink(path);
  } while (Again(result));
  return result;
}

int SysUnlinkAt(int directory, const char* path, int flags, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Unlink) ? -1 : unlinkat(directory, path, flags);
  } while (Again(result));
  return result;
}

int SysFlock(int fd, int operation, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Flock) ? -1 : flock(fd, operation);
  } while (Again(result));
  return result;
}

int SysFtruncate(int fd, off_t length, SysPoint point) {
  int result;
  do {
    result = Failed(point, SysCall::Truncate) ? -1 : ftruncate(fd, length);
  } while (Again(result));
  return result;
}

int SysReserve(int fd, off_t offset, off_t length, SysPoint point) {
  int code = SysInjected(point, SysCall::Reserve);
  while (code == EINTR) {  // an injected interruption: asked again, as a real one would be
    SysCountRetry();
    code = SysInjected(point, SysCall::Reserve);
  }
  if (code > 0) {
    errno = code;
    return -1;
  }
  if (length <= 0) return 0;
  int result;
  do {
    result = fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
  } while (Again(result));
  if (result == 0 || (errno != EOPNOTSUPP && errno != ENOSYS)) return result;
  struct statvfs room {};
  int statted;
  do {
    statted = fstatvfs(fd, &room);
  } while (Again(statted));
  if (statted != 0) return 0;  // nothing known: the write itself will tell
  const unsigned long long free = static_cast<unsigned long long>(room.f_bavail) *
                                  static_cast<unsigned long long>(room.f_frsize);
  if (free >= static_cast<unsigned long long>(length)) return 0;
  errno = ENOSPC;
  return -1;
}

int SysClose(int fd, SysPoint point) {
  const int code = SysInjected(point, SysCall::Close);
  const int result = close(fd);
  if (code > 0 && code != EINTR) {
    errno = code;
    return -1;
  }
  if (result != 0 && errno == EINTR) return 0;
  return code == EINTR ? 0 : result;
}

pid_t SysWaitPid(pid_t pid, int* status, int options, SysPoint point) {
  pid_t result;
  do {
    result = Failed(point, SysCall::WaitPid) ? -1 : waitpid(pid, status, options);
  } while (Again(result));
  return result;
}

int SysPoll(pollfd* fds, nfds_t count, int timeout, SysPoint point) {
  timespec start{};
  if (timeout > 0) clock_gettime(CLOCK_MONOTONIC, &start);
  int left = timeout;
  for (;;) {
    const int result = Failed(point, SysCall::Poll) ? -1 : poll(fds, count, left);
    if (!Again(result)) return result;
    if (timeout > 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long passed =
          (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
      left = passed >= timeout ? 0 : static_cast<int>(timeout - passed);
    }
  }
}

void SysSleep(long seconds, long nanoseconds) {
  timespec left{seconds, nanoseconds};
  while (nanosleep(&left, &left) != 0 && Again(-1)) {
  }
}
