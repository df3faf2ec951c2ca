// linuxhost/journal.cpp - the journal file of a run: records, locking, reading back.
#include "linuxhost/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "linuxhost/file_faults.h"

namespace {

constexpr const char Header[] = "VORTANEX journal 1\n";

Journal* Current = nullptr;

// A decimal number at bytes[at..], up to the stop byte; false when there is none.
bool ReadNumber(const std::string& bytes, std::size_t& at, char stop, long long& value) {
  const std::size_t begin = at;
  value = 0;
  bool negative = false;
  if (at < bytes.size() && bytes[at] == '-') {
    negative = true;
    ++at;
  }
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    if (value > 1000000000000000LL) return false;
    value = value * 10 + (bytes[at++] - '0');
  }
  if (at == begin || at >= bytes.size() || bytes[at] != stop) return false;
  ++at;
  if (negative) value = -value;
  return true;
}

void ApplyRecord(JournalContents& into, char type, long id, std::string payload) {
  if (id > into.lastId) into.lastId = id;
  JournalEntry& entry = into.entries[id];
  switch (static_cast<JournalRecord>(type)) {
    case JournalRecord::Caller: {
      into.entries.erase(id);
      const std::size_t lf = payload.find('\n');
      into.callerName = payload.substr(0, lf);
      into.callerSpeed = lf == std::string::npos ? 0 : std::atoi(payload.c_str() + lf + 1);
      return;
    }
    case JournalRecord::List:
      into.entries.erase(id);
      into.list = std::move(payload);
      return;
    case JournalRecord::Begin:
      entry.target = std::move(payload);
      return;
    case JournalRecord::Piece:
      entry.bytes += payload;
      return;
    case JournalRecord::Start:
      entry.start = static_cast<off_t>(std::atoll(payload.c_str()));
      return;
    case JournalRecord::Repair:
      entry.moved = std::move(payload);
      return;
    case JournalRecord::Done:
      entry.done = true;
      return;
    case JournalRecord::Abandoned:
      entry.abandoned = true;
      return;
  }
  into.entries.erase(id);  // a type this version does not know
}

bool WriteWhole(int fd, const std::string& bytes, off_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = SeamPwrite(FaultPoint::Journal, fd, bytes.data() + done,
                                     bytes.size() - done, at + static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

JournalContents ParseJournal(const std::string& bytes) {
  JournalContents contents;
  const std::size_t headerLength = sizeof Header - 1;
  if (bytes.compare(0, headerLength, Header) != 0) return contents;
  contents.readable = true;
  std::size_t at = headerLength;
  while (at + 2 < bytes.size()) {
    const char type = bytes[at];
    std::size_t cursor = at + 1;
    if (bytes[cursor++] != ' ') break;
    long long id = 0;
    long long length = 0;
    if (!ReadNumber(bytes, cursor, ' ', id) || !ReadNumber(bytes, cursor, '\n', length)) break;
    if (length < 0 || static_cast<unsigned long long>(length) + 1 > bytes.size() - cursor) break;
    const auto size = static_cast<std::size_t>(length);
    if (bytes[cursor + size] != '\n') break;
    ApplyRecord(contents, type, static_cast<long>(id), bytes.substr(cursor, size));
    at = cursor + size + 1;
  }
  return contents;
}

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

bool Journal::Create(const std::string& directory, const std::string& runId,
                     const std::string& caller, std::int32_t speed, std::string& error) {
  runId_ = runId;
  path_ = directory + "/" + runId + ".jnl";
  const std::string fresh = directory + "/" + runId + ".new";
  fd_ = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error = "cannot create the journal " + fresh + ": " + std::strerror(errno);
    return false;
  }
  const bool written =
      flock(fd_, LOCK_EX) == 0 && WriteWhole(fd_, Header, 0) && (size_ = sizeof Header - 1) > 0 &&
      Append(JournalRecord::Caller, 0, caller + "\n" + std::to_string(speed), true) &&
      rename(fresh.c_str(), path_.c_str()) == 0 && SyncDirectory(directory);
  if (!written) {
    const int why = errno;
    error = "cannot write the journal " + path_ + ": " + std::strerror(why);
    unlink(fresh.c_str());
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    errno = why;
    return false;
  }
  return true;
}

void Journal::Adopt(int fd, const std::string& path, const std::string& runId, long lastId) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  path_ = path;
  runId_ = runId;
  lastId_ = lastId;
  struct stat info {};
  size_ = fstat(fd, &info) == 0 ? info.st_size : 0;
}

bool Journal::Append(JournalRecord type, long id, const std::string& bytes, bool sync) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  std::string record;
  record.reserve(bytes.size() + 32);
  record.push_back(static_cast<char>(type));
  record += " " + std::to_string(id) + " " + std::to_string(bytes.size()) + "\n";
  record += bytes;
  record.push_back('\n');
  if (!WriteWhole(fd_, record, size_)) {
    const int error = errno;
    if (ftruncate(fd_, size_) != 0) {
      // The cut-off record is ignored by the reader anyway: it is the journal's last.
    }
    errno = error;
    return false;
  }
  size_ += static_cast<off_t>(record.size());
  return !sync || Sync();
}

bool Journal::Sync() {
  for (;;) {
    if (SeamFsync(FaultPoint::Journal, fd_) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::string Journal::Directory() const {
  const std::size_t slash = path_.rfind('/');
  return slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
}

std::string Journal::ClaimedListPath() const {
  return Directory() + "/" + runId_ + ".list";
}

void Journal::Remove() {
  if (fd_ < 0) return;
  unlink(ClaimedListPath().c_str());
  unlink(path_.c_str());
  SyncDirectory(Directory());
  close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
  if (Current == this) Current = nullptr;
}

std::string NewRunId() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::to_string(getpid()) + "-" + std::to_string(now.tv_sec) + "-" +
         std::to_string(now.tv_nsec);
}

bool SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t most) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, std::min(static_cast<std::size_t>(got), most - bytes.size()));
    if (bytes.size() >= most) break;
  }
  close(fd);
  return bytes;
}

Journal* CurrentJournal() {
  return Current;
}
void SetCurrentJournal(Journal* journal) {
  Current = journal;
}
