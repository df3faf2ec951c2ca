// linuxhost/files/output_file.cpp - opens the host's log and trace, refusing what is no regular
// file.
#include "linuxhost/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sysio/calls.h"

namespace {

// Decides whether a path can serve as an output file, either by opening it or by a check that
// creates nothing. Both ways accept a regular file or the null device, which is known by its
// device number and not by its name, and both take their refusals from NotRegular so that the
// words match. A change to what one accepts must be made in the other too.
bool IsDevNull(const struct stat& info) {
  struct stat null {};
  return S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         info.st_rdev == null.st_rdev;
}

const char* Kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string NotRegular(const std::string& path, mode_t mode) {
  return path + " is " + Kind(mode) + ", not a regular file";
}

}  // namespace

std::string OutputFileProblem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return "cannot write " + path + ": " + std::strerror(errno);
    // A new file: its directory must take it.
    const std::size_t slash = path.rfind('/');
    // "x.log" gives ".", "/x.log" gives "/" and "logs/x.log" gives "logs".
    const std::string directory =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    if (access(directory.c_str(), W_OK | X_OK) != 0)
      return "cannot write " + path + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISREG(info.st_mode) && !IsDevNull(info)) return NotRegular(path, info.st_mode);
  // No O_CREAT: nothing is made; O_NONBLOCK: nothing waits.
  const int fd = SysOpen(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  SysClose(fd);
  return {};
}

int OpenOutputFile(const std::string& path, int flags, std::string& why) {
  const int fd =
      SysOpen(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    // Kept for the message and the caller, since the stat below may change errno.
    const int error = errno;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      why = NotRegular(path, info.st_mode);  // a FIFO without a reader, a directory, a socket
    } else {
      why = "cannot write " + path + ": " + std::strerror(error);
    }
    errno = error;
    return -1;
  }
  struct stat info {};
  // Asks the descriptor, not the path, so the verdict is about the very file that was opened.
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    why = "cannot write " + path + ": " + std::strerror(error);
    SysClose(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(info.st_mode) && !IsDevNull(info)) {
    why = NotRegular(path, info.st_mode);
    SysClose(fd);
    // No call failed here, so errno is set by hand.
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK was wanted for the open only. Clearing just that bit keeps the other status flags,
  // such as O_APPEND.
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}
