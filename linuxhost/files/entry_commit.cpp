// linuxhost/files/entry_commit.cpp - the locked one-piece commit of a files-list entry.
#include "linuxhost/files/entry_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "linuxhost/files/journal.h"
#include "sysio/calls.h"

namespace {

// An entry up to this size is gathered in memory and reaches its target in one write; a
// larger one (a description file of megabytes) goes on into an unnamed file of its own
// and is copied in pieces under the lock, so the host's memory stays small.
constexpr std::size_t InMemoryMost = 1u << 20;
constexpr std::size_t CopyPiece = 1u << 20;

struct Entry {
  std::string target;  // native path
  int fd = -1;
  off_t base = 0;      // the target's size at the open: where room is reserved
  std::string bytes;   // the entry as it goes to the file (after what is spilled)
  int spill = -1;      // the unnamed file holding the entry's first spilled bytes
  off_t spilled = 0;   // how many bytes the spill file holds
  long journalId = 0;  // 0: no journal record
  Journal* journal = nullptr;
  int failure = 0;         // errno of the first refused write
  std::string failedFile;  // the file that refused it, when not the target ("" the target)
  off_t reserved = 0;      // room reserved so far, counted from base
  off_t limit = -1;        // the file-size limit at the open, -1: none
  std::string first;       // the start of the first text written, taken or not: names the entry
};

// Room is reserved ahead in steps of this much: one reservation serves many pieces.
constexpr off_t ReserveStep = 64 * 1024;

std::set<Entry*>& Live() {
  static std::set<Entry*> live;
  return live;
}

Entry* AsEntry(HostFile* file) {
  auto* entry = reinterpret_cast<Entry*>(file);
  return Live().count(entry) != 0 ? entry : nullptr;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The file-size limit in force, or -1 when there is none.
off_t SizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<off_t>(limit.rlim_cur);
}

off_t EntrySize(const Entry& entry) {
  return entry.spilled + static_cast<off_t>(entry.bytes.size());
}

// An unnamed file beside the target (on its disk), else in the temporary directory.
int OpenSpill(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  int fd = SysOpen(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vortanex-entry-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) SysUnlink(pattern.c_str());
  return fd;
}

// Moves the gathered bytes to the spill file once they pass the in-memory bound.
bool Spill(Entry& entry) {
  if (entry.bytes.size() < (entry.spill < 0 ? InMemoryMost : CopyPiece)) return true;
  if (entry.spill < 0 && (entry.spill = OpenSpill(entry.target)) < 0) return false;
  if (!WriteEntryBytes(entry.spill, entry.bytes, entry.spilled)) return false;
  entry.spilled += static_cast<off_t>(entry.bytes.size());
  entry.bytes.clear();
  entry.bytes.shrink_to_fit();
  return true;
}

// The whole entry at offset: the spilled part copied in pieces, then the rest.
bool WriteWholeEntry(const Entry& entry, off_t at) {
  std::string piece;
  for (off_t done = 0; done < entry.spilled;) {
    piece.resize(static_cast<std::size_t>(std::min<off_t>(CopyPiece, entry.spilled - done)));
    if (SysReadFullAt(entry.spill, piece.data(), piece.size(), done) !=
        static_cast<ssize_t>(piece.size()))
      return false;
    if (!WriteEntryBytes(entry.fd, piece, at + done)) return false;
    done += static_cast<off_t>(piece.size());
  }
  return WriteEntryBytes(entry.fd, entry.bytes, at + entry.spilled);
}

// The entry's first bytes, for messages.
std::string EntryHead(const Entry& entry) {
  if (entry.spill < 0) return entry.bytes;
  std::string head(256, '\0');
  const ssize_t got = SysReadAt(entry.spill, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

// Room for more bytes after what the entry holds: within the size limit and on the disk.
bool Reserve(Entry& entry, std::size_t more) {
  const off_t end = entry.base + EntrySize(entry);
  const off_t limit = entry.limit;
  if (limit >= 0 && end + static_cast<off_t>(more) > limit) {
    errno = EFBIG;
    return false;
  }
  const off_t needed = EntrySize(entry) + static_cast<off_t>(more);
  if (needed <= entry.reserved) return true;
  // Ahead by a step, but never past the limit: the step itself must not fail the write.
  off_t ahead = std::max(needed, entry.reserved + ReserveStep);
  if (limit >= 0) ahead = std::min(ahead, limit - entry.base);
  if (SysReserve(entry.fd, entry.base + entry.reserved, ahead - entry.reserved,
                 SysPoint::Reserve) != 0) {
    // A step the disk cannot give may still leave room for the piece itself.
    if (ahead == needed || SysReserve(entry.fd, entry.base + entry.reserved,
                                      needed - entry.reserved, SysPoint::Reserve) != 0)
      return false;
    ahead = needed;
  }
  entry.reserved = ahead;
  return true;
}

void Forget(Entry* entry) {
  Live().erase(entry);
  if (entry->fd >= 0) SysClose(entry->fd);
  if (entry->spill >= 0) SysClose(entry->spill);
  delete entry;
}

std::string Missing(const Entry& entry, const std::string& why) {
  const std::string head = EntryHead(entry);
  return "the files-list entry for " + EntryName(head.empty() ? entry.first : head) +
         " is missing from " + entry.target + ": " + why;
}

// An exclusive lock on the file the path names now: a list replaced since the open (by a
// sysop's tool) is opened again. False with errno.
bool LockTarget(Entry& entry) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (SysFlock(entry.fd, LOCK_EX) != 0) return false;
    struct stat held {};
    struct stat named {};
    if (fstat(entry.fd, &held) != 0) return false;
    if (lstat(entry.target.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      return true;
    SysClose(entry.fd);
    entry.fd = SysOpen(entry.target.c_str(),
                       O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (entry.fd < 0) return false;
  }
  errno = EAGAIN;
  return false;
}

// Writes the entry at S and syncs it; on failure the target is cut back to S.
std::string CommitLocked(Entry& entry) {
  const off_t start = lseek(entry.fd, 0, SEEK_END);
  if (start < 0) return Missing(entry, std::strerror(errno));
  if (entry.journal != nullptr &&
      !entry.journal->Append(JournalRecord::Start, entry.journalId,
                             std::to_string(start) + " " + std::to_string(EntrySize(entry)),
                             true)) {
    const std::string error = std::strerror(errno);
    return Missing(entry, "the journal " + entry.journal->Path() + " cannot be written (" + error +
                              "), the list is left as it was");
  }
  bool ok = WriteWholeEntry(entry, start);
  // Room reserved beyond the entry's end is given back (a full disk is shared by the nodes).
  const off_t end = start + EntrySize(entry);
  // Only when the entry is still the file's end: a writer that takes no lock is never cut.
  struct stat now {};
  if (ok && entry.base + entry.reserved > end && fstat(entry.fd, &now) == 0 && now.st_size == end)
    ok = SysFtruncate(entry.fd, end) == 0;
  if (ok) ok = SysFdatasync(entry.fd, SysPoint::Fsync) == 0;
  if (ok) {
    // Not synced: lost in a power cut, the recovery finds the entry whole at S all the same.
    if (entry.journal != nullptr)
      entry.journal->Append(JournalRecord::Done, entry.journalId, "", false);
    return {};
  }
  const int error = errno;
  const bool cut = SysFtruncate(entry.fd, start) == 0 && SysFsync(entry.fd) == 0;
  if (cut && entry.journal != nullptr)
    entry.journal->Append(JournalRecord::Abandoned, entry.journalId, "", false);
  return Missing(
      entry, std::string(std::strerror(error)) +
                 (cut ? ", the list is left as it was" : ", and the list could not be cut back"));
}

}  // namespace

std::string EntryName(const std::string& bytes) {
  const std::size_t end = bytes.find_first_of(" \r\n");
  return bytes.substr(0, end == std::string::npos ? bytes.size() : end);
}

bool WriteEntryBytes(int fd, const std::string& bytes, off_t at) {
  return SysWriteAllAt(fd, bytes.data(), bytes.size(), at, SysPoint::Write) == 0;
}

HostFile* EntryOpen(const DriveMap& drives, const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr || (mode[0] != 'w' && mode[0] != 'a')) return nullptr;
  if (mode[1] != '\0' && !((mode[1] == 't' || mode[1] == 'b') && mode[2] == '\0')) return nullptr;
  std::optional<std::string> native = drives.Resolve(path);
  if (!native) return nullptr;
  struct stat info {};
  if (lstat(native->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return nullptr;
  auto* entry = new (std::nothrow) Entry;
  if (entry == nullptr) return nullptr;
  entry->target = *native;
  // O_NONBLOCK: a FIFO slipped in after the type check cannot hang the open.
  entry->fd =
      SysOpen(native->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (entry->fd < 0 || fstat(entry->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (entry->fd >= 0) SysClose(entry->fd);
    delete entry;
    return nullptr;
  }
  entry->base = info.st_size;
  entry->limit = SizeLimit();
  Live().insert(entry);
  if (Journal* journal = CurrentJournal()) {
    entry->journal = journal;
    entry->journalId = journal->NextId();
    // The DOS path as the plug-in named it: a recovery finds it through the drives again.
    if (!journal->Append(JournalRecord::Begin, entry->journalId, path, false)) {
      entry->failure = errno;
      entry->failedFile = "the journal " + journal->Path();
    }
  }
  return reinterpret_cast<HostFile*>(entry);
}

std::string EntryUploadName(HostFile* file) {
  const Entry* entry = AsEntry(file);
  if (entry == nullptr) return {};
  const std::string head = EntryHead(*entry);
  return EntryName(head.empty() ? entry->first : head);
}

// No lookup per line read while no entry is open: the long log reads come before any.
bool IsEntry(HostFile* file) {
  return !Live().empty() && AsEntry(file) != nullptr;
}

bool EntryWrite(HostFile* file, std::string_view text) {
  Entry* entry = AsEntry(file);
  if (entry == nullptr) return false;
  if (entry->first.empty()) entry->first = std::string(text.substr(0, 128));
  if (entry->failure != 0) return false;
  const std::string piece = WithCrLf(text);
  bool ok = Reserve(*entry, piece.size());
  if (ok && entry->journal != nullptr &&
      !entry->journal->Append(JournalRecord::Piece, entry->journalId, piece, false)) {
    ok = false;
    entry->failure = errno != 0 ? errno : EIO;
    entry->failedFile = "the journal " + entry->journal->Path();
  }
  if (!ok) {
    if (entry->failure == 0) entry->failure = errno != 0 ? errno : EIO;
    return false;
  }
  entry->bytes += piece;
  if (!Spill(*entry)) {
    entry->failure = errno != 0 ? errno : EIO;
    entry->failedFile = "the file the entry is gathered in (beside the list, else in TMPDIR)";
    return false;
  }
  return true;
}

std::string EntryClose(HostFile* file) {
  Entry* entry = AsEntry(file);
  if (entry == nullptr) return {};
  std::string problem;
  if (entry->failure != 0) {
    if (entry->journal != nullptr)
      entry->journal->Append(JournalRecord::Abandoned, entry->journalId, "", false);
    const std::string error = std::strerror(entry->failure);
    problem = Missing(*entry, (entry->failedFile.empty()
                                   ? error + " while it was written"
                                   : entry->failedFile + " cannot be written (" + error + ")") +
                                  ", the list is left as it was");
  } else if (EntrySize(*entry) > 0) {
    if (!LockTarget(*entry)) {
      problem = Missing(*entry, std::string("cannot lock it: ") + std::strerror(errno));
    } else {
      problem = CommitLocked(*entry);
    }
  }
  Forget(entry);  // closing the descriptor lets go of the lock
  return problem;
}
