// linuxhost/files/journal.cpp - the journal file of a run: records, locking, reading back.
#include "linuxhost/files/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sysio/calls.h"

namespace {

// Builds, locks and reads back a file of records that each carry their own length and checksum.
// Create fills the file under a private name and renames it once it is synced; Append then adds
// records at size_, and Remove deletes the names before the lock goes. ParseJournal walks the same
// form from the header on and hands each record that checks to ApplyRecord, which folds it into a
// JournalContents. JournalRecordBytes and ParseJournal must agree byte for byte, so a change to
// one needs the same change in the other.
constexpr const char Header[] = "VORTANEX journal 2\n";

// Borrowed, not owned: the code that sets it keeps the journal alive. Remove clears it when it
// points at the journal being removed.
Journal* Current = nullptr;

// The checksum runs over a and then b as one stream, so the head and the payload need not be
// joined first. The table is built once, on the first call.
std::uint32_t Crc32(const std::string& a, const std::string& b) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::string* part : {&a, &b}) {
    for (char c : *part) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

// Gives eight digits even for small values, since ParseJournal takes a fixed eight bytes: 0x1a
// becomes "0000001a". The ninth byte of text holds the closing zero.
std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A decimal number at bytes[at..], up to the stop byte; false when there is none.
bool ReadNumber(const std::string& bytes, std::size_t& at, char stop, long long& value) {
  const std::size_t begin = at;
  value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    // Tested before the multiplication, so value cannot pass 10000000000000009 and the arithmetic
    // cannot overflow.
    if (value > 1000000000000000LL) return false;
    value = value * 10 + (bytes[at++] - '0');
  }
  if (at == begin || at >= bytes.size() || bytes[at] != stop) return false;
  ++at;
  return true;
}

bool ParseDrives(const std::string& text, std::vector<JournalDrive>& drives) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    const std::string line = text.substr(at, lf - at);
    at = lf + 1;
    JournalDrive drive;
    const bool starred = line.size() > 2 && line[1] == '*';
    const std::size_t blank = starred ? 2 : 1;
    // With a star the blank moves from index 1 to 2: "C /srv" has its path at index 2, "C* /srv"
    // at index 3. The length test comes first, so the indexes after it stay inside the line.
    if (line.size() < blank + 2 || line[blank] != ' ' || line[0] < 'A' || line[0] > 'Z' ||
        line[blank + 1] != '/')
      return false;
    drive.letter = line[0];
    drive.uploads = starred;
    drive.native = line.substr(blank + 1);
    drives.push_back(std::move(drive));
  }
  return true;
}

// False when the record's bytes are not what its type holds.
bool ApplyRecord(JournalContents& into, char type, long id, std::string payload) {
  switch (static_cast<JournalRecord>(type)) {
    case JournalRecord::Caller: {
      if (id != 0) return false;
      const std::size_t lf = payload.find('\n');
      if (lf == std::string::npos) return false;
      into.hasCaller = true;
      into.callerName = payload.substr(0, lf);
      // The text after the LF is read as the speed: "NAME\n19200" gives 19200, and a text without
      // digits gives 0.
      into.callerSpeed = std::atoi(payload.c_str() + lf + 1);
      return true;
    }
    case JournalRecord::Drives: {
      // Parsed into a local list first, so a bad line leaves the drives read so far untouched.
      std::vector<JournalDrive> drives;
      if (id != 0 || !ParseDrives(payload, drives)) return false;
      into.drives = std::move(drives);
      return true;
    }
    case JournalRecord::List:
      if (id != 0) return false;
      into.list = std::move(payload);
      return true;
    default:
      break;
  }
  // Id 0 belongs to the run's own records above; what follows describes an entry and needs a
  // positive id.
  if (id <= 0) return false;
  if (id > into.lastId) into.lastId = id;
  // Creates the entry at the first record with its id, whichever type that is; begun tells whether
  // a Begin was among them.
  JournalEntry& entry = into.entries[id];
  switch (static_cast<JournalRecord>(type)) {
    case JournalRecord::Begin:
      entry.begun = true;
      entry.target = std::move(payload);
      return true;
    case JournalRecord::Piece:
      // Pieces join in file order, so the order of the Append calls is the order of the entry's
      // bytes.
      entry.bytes += payload;
      return true;
    case JournalRecord::Start: {
      std::size_t at = 0;
      long long offset = 0;
      long long length = 0;
      // The added LF gives the second number a stop byte. "10 5" becomes "10 5\n": offset 10,
      // length 5, and at ends at 5, the full size; anything after the length fails that test.
      payload.push_back('\n');
      if (!ReadNumber(payload, at, ' ', offset) || !ReadNumber(payload, at, '\n', length) ||
          at != payload.size())
        return false;
      entry.start = static_cast<off_t>(offset);
      entry.startLength = length;
      return true;
    }
    case JournalRecord::Repair: {
      std::size_t at = 0;
      long long before = 0;
      // Leaves at on the first byte after the LF, so "3\nabc" gives movedAfter 3 and moved "abc".
      // The moved bytes may themselves hold LFs.
      if (!ReadNumber(payload, at, '\n', before)) return false;
      entry.movedAfter = static_cast<std::size_t>(before);
      entry.moved = payload.substr(at);
      return true;
    }
    case JournalRecord::Done:
      entry.done = true;
      return true;
    case JournalRecord::Abandoned:
      entry.abandoned = true;
      return true;
    default:
      return false;  // a type this version does not know
  }
}

bool OnlyNul(const std::string& bytes, std::size_t from) {
  return bytes.find_first_not_of('\0', std::min(from, bytes.size())) == std::string::npos;
}

bool WriteWhole(int fd, const std::string& bytes, off_t at) {
  return SysWriteAllAt(fd, bytes.data(), bytes.size(), at, SysPoint::Journal) == 0;
}

}  // namespace

const char* JournalHeader() {
  return Header;
}

// The checksum covers the head with an LF in place of the checksum field, then the payload. A Done
// record for entry 3 reads "D 3 0 <crc>\n\n", 16 bytes with its empty payload.
std::string JournalRecordBytes(JournalRecord type, long id, const std::string& payload) {
  const std::string head = std::string(1, static_cast<char>(type)) + " " + std::to_string(id) +
                           " " + std::to_string(payload.size());
  std::string record = head + " " + Hex8(Crc32(head + "\n", payload)) + "\n";
  record += payload;
  record.push_back('\n');
  return record;
}

std::string JournalDrivesText(const DriveMap& drives, char uploadsLetter) {
  std::string text;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> root = drives.Root(letter);
    // Leaves out roots that ParseDrives could not read back: a path that does not start with a
    // slash is refused there, and an LF would split the line in two.
    if (!root || root->empty() || root->front() != '/' || root->find('\n') != std::string::npos)
      continue;
    text += std::string(1, letter) + (letter == uploadsLetter ? "* " : " ") + *root + "\n";
  }
  if (!text.empty()) text.pop_back();
  return text;
}

JournalContents ParseJournal(const std::string& bytes) {
  JournalContents contents;
  // Without the literal's closing zero, which is not in the file.
  const std::size_t headerLength = sizeof Header - 1;
  if (bytes.compare(0, headerLength, Header) != 0) return contents;
  contents.readable = true;
  std::size_t at = headerLength;
  while (at < bytes.size()) {
    // A record: "<type> <id> <length> <crc>\n<bytes>\n".
    std::size_t cursor = at + 1;
    long long id = 0;
    long long length = 0;
    // The tests run left to right and each moves cursor on: past the type's blank, the id and the
    // length. The last two make sure that the eight checksum digits and their LF are there before
    // they are read.
    const bool head = at + 2 < bytes.size() && bytes[cursor++] == ' ' &&
                      ReadNumber(bytes, cursor, ' ', id) &&
                      ReadNumber(bytes, cursor, ' ', length) && cursor + 9 <= bytes.size() &&
                      bytes[cursor + 8] == '\n';
    if (!head) {
      // A head cut short by the file's end, or NULs where the tail never reached the disk.
      const bool tail = bytes.find('\n', at) == std::string::npos || OnlyNul(bytes, at);
      (tail ? contents.lostTail : contents.damage) =
          "the record at byte " + std::to_string(at) + " is not whole";
      return contents;
    }
    const std::string crc = bytes.substr(cursor, 8);
    cursor += 9;
    // The payload and its closing LF must both fit. The length comes from the file, so it is
    // compared with what is left before it is used as an index.
    const bool fits = static_cast<unsigned long long>(length) + 1 <= bytes.size() - cursor;
    const std::string payload = fits ? bytes.substr(cursor, static_cast<std::size_t>(length)) : "";
    // The cursor stands on the payload here, 10 bytes past the head: a blank, eight digits and an
    // LF. For "D 3 0 <crc>\n" at byte 0 the cursor is 15, and the first 5 bytes are "D 3 0".
    const std::string headText = bytes.substr(at, cursor - 10 - at) + "\n";  // without " <crc>"
    const bool checks = fits && bytes[cursor + static_cast<std::size_t>(length)] == '\n' &&
                        Hex8(Crc32(headText, payload)) == crc;
    if (!checks) {
      // A payload that runs past the file's end counts as a lost tail, and so does a bad record
      // with nothing but NULs after it. Other bytes behind it make it damage.
      const std::size_t end = fits ? cursor + static_cast<std::size_t>(length) + 1 : bytes.size();
      const bool tail = !fits || OnlyNul(bytes, end);
      (tail ? contents.lostTail : contents.damage) =
          "the record at byte " + std::to_string(at) + " does not check";
      return contents;
    }
    // The checksum matched here, so the bytes are as they were written; a payload that does not
    // suit its type is therefore damage even in the last record.
    if (!ApplyRecord(contents, bytes[at], static_cast<long>(id), payload)) {
      contents.damage = "the record at byte " + std::to_string(at) + " holds what its type cannot";
      return contents;
    }
    at = cursor + static_cast<std::size_t>(length) + 1;
  }
  return contents;
}

// Closes the descriptor and with it the lock, but leaves the file on disk; deleting it is Remove's
// work.
Journal::~Journal() {
  if (fd_ >= 0) SysClose(fd_);
}

bool Journal::Create(const std::string& directory, const std::string& runId,
                     const std::string& caller, std::int32_t speed, const std::string& drives,
                     const std::string* list, std::string& error) {
  runId_ = runId;
  path_ = directory + "/" + runId + ".jnl";
  const std::string fresh = directory + "/" + runId + ".new";
  fd_ = SysOpen(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error = "cannot create the journal " + fresh + ": " + std::strerror(errno);
    return false;
  }
  bool listWritten = false;
  // The order matters: the lock is held before the first byte is written, and size_ must stand
  // past the header before Append uses it. The chain stops at the first failure.
  bool written = SysFlock(fd_, LOCK_EX) == 0 && fchmod(fd_, 0600) == 0 &&
                 WriteWhole(fd_, Header, 0) && (size_ = sizeof Header - 1) > 0 &&
                 Append(JournalRecord::Caller, 0, caller + "\n" + std::to_string(speed), false) &&
                 Append(JournalRecord::Drives, 0, drives, list == nullptr);
  if (written && list != nullptr) {
    written = Append(JournalRecord::List, 0, *list, true);
    if (written) {
      const int fd = SysOpen(ClaimedListPath().c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      // Remembers that this call made the list file, so the cleanup below does not delete one that
      // was there before.
      listWritten = fd >= 0;
      written =
          listWritten && SysWriteAll(fd, list->data(), list->size()) == 0 && SysFsync(fd) == 0;
      if (fd >= 0) SysClose(fd);
    }
  }
  // The lock is on the open file and not on its name, so it holds through the rename.
  written = written && SysRename(fresh.c_str(), path_.c_str()) == 0 && SyncDirectory(directory);
  if (!written) {
    // Saved first, because the cleanup calls below may change errno.
    const int why = errno;
    error = "cannot write the journal " + path_ + ": " + std::strerror(why);
    if (listWritten) SysUnlink(ClaimedListPath().c_str());
    SysUnlink(fresh.c_str());
    // The rename may have worked and only the directory sync failed, so both names are removed.
    SysUnlink(path_.c_str());
    SysClose(fd_);
    fd_ = -1;
    errno = why;
    return false;
  }
  return true;
}

// New records go after the file's present end, and NextId goes on from lastId, so new entries do
// not reuse the ids of old ones.
void Journal::Adopt(int fd, const std::string& path, const std::string& runId, long lastId) {
  if (fd_ >= 0) SysClose(fd_);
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
  const std::string record = JournalRecordBytes(type, id, bytes);
  if (!WriteWhole(fd_, record, size_)) {
    // size_ has not moved, so the next record is written over whatever this one left, even when
    // the file cannot be cut back.
    const int error = errno;
    if (SysFtruncate(fd_, size_) != 0) {
      // The cut-off record is ignored by the reader anyway: it is the journal's last.
    }
    errno = error;
    return false;
  }
  size_ += static_cast<off_t>(record.size());
  // False can also mean that the record was written and only the sync failed; size_ is already
  // past it then.
  return !sync || Sync();
}

bool Journal::Sync() {
  return SysFdatasync(fd_, SysPoint::Journal) == 0;  // the data and the size
}

std::string Journal::Directory() const {
  const std::size_t slash = path_.rfind('/');
  return slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
}

std::string Journal::ClaimedListPath() const {
  return Directory() + "/" + runId_ + ".list";
}

// Both names go while the lock is still held, so no other run can lock a journal that is about to
// vanish. A second call does nothing.
void Journal::Remove() {
  if (fd_ < 0) return;
  SysUnlink(ClaimedListPath().c_str());
  SysUnlink(path_.c_str());
  SyncDirectory(Directory());
  SysClose(fd_);  // the lock goes with the descriptor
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
  const int fd = SysOpen(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = SysFsync(fd) == 0;
  SysClose(fd);
  return synced;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t most) {
  // O_NONBLOCK keeps a FIFO from holding up the open, and O_NOFOLLOW refuses a path whose last
  // part is a link.
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = SysRead(fd, buffer, sizeof buffer);
    if (got < 0) {
      SysClose(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    // Takes no more than the room left: with most at 100000, a first read of 65536 bytes leaves
    // 34464 for the next. Reaching the limit returns the cut content, not nullopt.
    bytes.append(buffer, std::min(static_cast<std::size_t>(got), most - bytes.size()));
    if (bytes.size() >= most) break;
  }
  SysClose(fd);
  return bytes;
}

Journal* CurrentJournal() {
  return Current;
}
void SetCurrentJournal(Journal* journal) {
  Current = journal;
}
