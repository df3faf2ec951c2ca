// sysio/faults.cpp - the write-fault seam of the files-list commit and the journal.
#include "sysio/faults.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Rule {
  FaultPoint point;
  int error;
  long only;  // 0: every call; else the call with this number
};

struct Faults {
  std::vector<Rule> rules;
  long calls[4] = {0, 0, 0, 0};
};

bool ParsePoint(const std::string& name, FaultPoint& point) {
  const std::pair<const char*, FaultPoint> names[] = {{"journal", FaultPoint::Journal},
                                                      {"reserve", FaultPoint::Reserve},
                                                      {"write", FaultPoint::Write},
                                                      {"fsync", FaultPoint::Fsync}};
  for (const auto& [text, value] : names) {
    if (name == text) {
      point = value;
      return true;
    }
  }
  return false;
}

int ParseError(const std::string& name) {
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EIO") return EIO;
  if (name == "EFBIG") return EFBIG;
  return 0;
}

// "point=ERRNO[@N]" items separated by commas; an item that does not parse is ignored.
Faults ReadRules() {
  Faults faults;
  const char* text = std::getenv("VORTANEX_FAULTS_FOR_TEST");
  if (text == nullptr) return faults;
  std::string all(text);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    const std::string item = all.substr(start, comma - start);
    start = comma + 1;
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::size_t at = item.find('@', equals);
    Rule rule{};
    if (!ParsePoint(item.substr(0, equals), rule.point)) continue;
    rule.error = ParseError(
        item.substr(equals + 1, at == std::string::npos ? std::string::npos : at - equals - 1));
    if (rule.error == 0) continue;
    rule.only = at == std::string::npos ? 0 : std::atol(item.c_str() + at + 1);
    faults.rules.push_back(rule);
  }
  return faults;
}

Faults& Current() {
  static Faults faults = ReadRules();
  return faults;
}

}  // namespace

int InjectedFaultForTest(FaultPoint point) {
  Faults& faults = Current();
  if (faults.rules.empty()) return 0;
  const long call = ++faults.calls[static_cast<int>(point)];
  for (const Rule& rule : faults.rules) {
    if (rule.point == point && (rule.only == 0 || rule.only == call)) return rule.error;
  }
  return 0;
}

ssize_t SeamPwrite(FaultPoint point, int fd, const void* bytes, std::size_t length, off_t at) {
  if (const int error = InjectedFaultForTest(point)) {
    errno = error;
    return -1;
  }
  return pwrite(fd, bytes, length, at);
}

int SeamFsync(FaultPoint point, int fd) {
  if (const int error = InjectedFaultForTest(point)) {
    errno = error;
    return -1;
  }
  return fdatasync(fd);  // the data and the size: all that a reader needs back
}

int SeamReserve(int fd, off_t offset, off_t length) {
  if (const int error = InjectedFaultForTest(FaultPoint::Reserve)) {
    errno = error;
    return -1;
  }
  if (length <= 0) return 0;
  int result;
  do {
    result = fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || (errno != EOPNOTSUPP && errno != ENOSYS)) return result;
  struct statvfs room {};
  if (fstatvfs(fd, &room) != 0) return 0;  // nothing known: the write itself will tell
  const unsigned long long free = static_cast<unsigned long long>(room.f_bavail) *
                                  static_cast<unsigned long long>(room.f_frsize);
  if (free >= static_cast<unsigned long long>(length)) return 0;
  errno = ENOSPC;
  return -1;
}
