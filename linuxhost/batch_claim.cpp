// linuxhost/batch_claim.cpp - claiming the upload list, serving it, finishing cut batches.
#include "linuxhost/batch_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "hostcore/dos_case.h"
#include "linuxhost/entry_commit.h"
#include "linuxhost/journal.h"
#include "linuxhost/services.h"

namespace {

constexpr const char ListName[] = "VORTANEX.LOG";

enum class Stage {
  Unasked,  // the plug-in has not asked for the list yet
  Passed,   // no list to claim: the calls are served as any other
  Claimed,  // the list is ours, in the journal directory
  Refused,  // a list is there but is not processed
};

struct Batch {
  Stage stage = Stage::Unasked;
  std::string listNative;  // where the list was
  std::string served;      // the file the plug-in reads as the list
  bool recovered = false;  // a cut batch finished on behalf of its caller
  bool opened = false;     // the plug-in opened the list to read it
  bool deleted = false;    // the plug-in deleted the list: it has read it
  std::unique_ptr<Journal> journal;
};
Batch Current;

// ---- where the board's system directory is

// SystemDirectory as the plug-in reads it (cut to its field), resolved on the drives.
std::optional<std::string> SystemDirectory() {
  const std::string value = LinuxHostIniText("VORTANEX", "SystemDirectory");
  if (value.empty()) return std::nullopt;
  return LinuxHostDrives().Resolve(value);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether a DOS path names VORTANEX.LOG in the system directory.
bool IsUploadList(const char* dosPath) {
  if (dosPath == nullptr) return false;
  const std::string_view path(dosPath);
  const std::size_t cut = path.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (!SameCaseBlind(name, ListName)) return false;
  std::optional<std::string> system = SystemDirectory();
  std::optional<std::string> native = LinuxHostDrives().Resolve(path);
  if (!system || !native) return false;
  const std::size_t slash = native->rfind('/');
  return slash != std::string::npos && SameFile(native->substr(0, slash == 0 ? 1 : slash), *system);
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The journal directory beside the list, made when missing. False with the reason and
// errno (ENOENT when another run removed it between the two steps: try again).
bool MakeJournalDirectory(const std::string& directory, std::string& error) {
  if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot make the journal directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (lstat(directory.c_str(), &info) != 0) {  // ENOENT: another run removed it just now
    error = "cannot make the journal directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = directory + " is not a directory";
    errno = ENOTDIR;
    return false;
  }
  SyncDirectory(ParentOf(directory));
  return true;
}

// An empty journal directory goes at the end of a run; one another run uses stays.
void RemoveJournalDirectoryIfEmpty(const std::string& directory) {
  if (rmdir(directory.c_str()) == 0) SyncDirectory(ParentOf(directory));
}

// ---- the claim

void Refuse(const std::string& why) {
  Current.stage = Stage::Refused;
  LinuxHostDiagnose("the upload list " + Current.listNative + " is not processed: " + why +
                    "; it stays where it is");
}

// The journal first, then the rename, then the list's lines in the journal: a kill at any
// point leaves either the list where it was or a journal that finds it.
void Claim(const std::string& native) {
  Current.listNative = native;
  const std::string directory = ParentOf(native) + "/" + JournalDirectoryName;
  std::string error;
  auto journal = std::make_unique<Journal>();
  // Another run removes the directory when it finds it empty: made again and tried again.
  bool created = false;
  for (int attempt = 0; attempt < 20 && !created; ++attempt) {
    if (!MakeJournalDirectory(directory, error)) {
      if (errno == ENOENT) continue;
      break;
    }
    created = journal->Create(directory, NewRunId(), LinuxHostCallerName(), LinuxHostCallerSpeed(),
                              error);
    if (!created && errno != ENOENT) break;
  }
  if (!created) {
    RemoveJournalDirectoryIfEmpty(directory);
    Refuse(error);
    return;
  }
  const std::string claimed = journal->ClaimedListPath();
  if (rename(native.c_str(), claimed.c_str()) != 0) {
    const int why = errno;
    journal->Remove();
    RemoveJournalDirectoryIfEmpty(directory);
    if (why == ENOENT) {  // another run took it first
      Current.stage = Stage::Passed;
      return;
    }
    Refuse(std::string("it cannot be claimed (") + std::strerror(why) + ")");
    return;
  }
  SyncDirectory(directory);
  SyncDirectory(ParentOf(native));
  std::optional<std::string> lines = ReadWholeFile(claimed, ListKeptMost);
  if (!lines || !journal->Append(JournalRecord::List, 0, *lines, true)) {
    const std::string why = std::strerror(errno);
    if (renameat2(AT_FDCWD, claimed.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) {
      SyncDirectory(ParentOf(native));
      journal->Remove();
      RemoveJournalDirectoryIfEmpty(directory);
      Refuse("its lines cannot be kept in the journal (" + why + ")");
    } else {
      // The journal finds the claimed list again; the next run finishes the batch.
      Refuse("its lines cannot be kept in the journal (" + why + "); it waits in " + claimed);
    }
    return;
  }
  Current.stage = Stage::Claimed;
  Current.served = claimed;
  Current.journal = std::move(journal);
  SetCurrentJournal(Current.journal.get());
}

// Claims the list at the plug-in's first question about it.
void ClaimOnce(const char* dosPath) {
  if (Current.stage != Stage::Unasked) return;
  Current.stage = Stage::Passed;
  std::optional<std::string> native = LinuxHostDrives().Resolve(dosPath);
  struct stat info {};
  // Anything but a regular file (a directory, a link) is left to the plug-in's own rules.
  if (!native || lstat(native->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  Claim(*native);
}

// ---- the list left to do

struct ListLine {
  std::string text;        // without its line end
  std::string name;        // the upload's file name, or "" when the line names none
  std::size_t nameAt = 0;  // where the name starts
};

std::vector<ListLine> SplitList(const std::string& list) {
  std::vector<ListLine> lines;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t lf = list.find('\n', at);
    if (lf == std::string::npos) lf = list.size();
    ListLine line;
    line.text = list.substr(at, lf - at);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    at = lf + 1;
    const std::size_t slash = line.text.rfind('\\');
    if (slash != std::string::npos) {
      const std::size_t space = line.text.find(' ', slash + 1);
      if (space != std::string::npos && space > slash + 1) {
        line.nameAt = slash + 1;
        line.name = line.text.substr(slash + 1, space - slash - 1);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool IsArchiveExtension(std::string_view extension) {
  for (const char* known : {"ZIP", "ARJ", "RAR", "LZH"}) {
    if (SameCaseBlind(extension, known)) return true;
  }
  return false;
}

// The same upload: the same name, or the same stem with another archive extension (the
// scan converted it).
bool SameUpload(const std::string& listed, const std::string& entered) {
  if (SameCaseBlind(listed, entered)) return true;
  const std::size_t a = listed.rfind('.');
  const std::size_t b = entered.rfind('.');
  if (a == std::string::npos || b == std::string::npos) return false;
  return SameCaseBlind(std::string_view(listed).substr(0, a),
                       std::string_view(entered).substr(0, b)) &&
         IsArchiveExtension(std::string_view(listed).substr(a + 1)) &&
         IsArchiveExtension(std::string_view(entered).substr(b + 1));
}

// The first line's two leading fields and upload directory: "1 Sysop C:\FILES\UPLOADS\".
std::optional<std::string> FirstLineHead(const std::string& text) {
  const std::size_t first = text.find(' ');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = text.find(' ', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::size_t slash = text.rfind('\\');
  if (slash == std::string::npos || slash < second) return std::nullopt;
  return text.substr(0, slash + 1);
}

}  // namespace

std::string RemainingUploadList(const std::string& list, const std::vector<std::string>& done) {
  std::vector<ListLine> lines = SplitList(list);
  if (lines.empty()) return {};
  std::optional<std::string> head = FirstLineHead(lines.front().text);
  if (!head) return {};
  std::vector<bool> used(done.size(), false);
  std::string out;
  for (const ListLine& line : lines) {
    if (line.name.empty()) continue;
    bool entered = false;
    for (std::size_t i = 0; i < done.size() && !entered; ++i) {
      if (!used[i] && SameUpload(line.name, done[i])) entered = used[i] = true;
    }
    if (entered) continue;
    out += (out.empty() ? *head + line.text.substr(line.nameAt) : line.text) + "\r\n";
  }
  return out;
}

namespace {

// ---- a cut batch

bool IsRegularFile(const std::optional<std::string>& native) {
  struct stat info {};
  return native && lstat(native->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An upload the scan converted before the cut (the original is gone, the same stem with
// another archive extension is there) is listed under its new name, so that it is scanned
// and described as the file it now is.
std::string FollowConversions(const std::string& list) {
  std::vector<ListLine> lines = SplitList(list);
  if (lines.empty()) return list;
  std::optional<std::string> head = FirstLineHead(lines.front().text);
  if (!head) return list;
  const std::size_t second = head->find(' ', head->find(' ') + 1);
  const std::string directory = head->substr(second + 1);
  std::string out;
  for (ListLine& line : lines) {
    const std::size_t dot = line.name.rfind('.');
    if (!line.name.empty() && dot != std::string::npos &&
        IsArchiveExtension(std::string_view(line.name).substr(dot + 1)) &&
        !IsRegularFile(LinuxHostDrives().Resolve(directory + line.name))) {
      for (const char* extension : {"ZIP", "ARJ", "RAR", "LZH"}) {
        const std::string converted = line.name.substr(0, dot + 1) + extension;
        if (!IsRegularFile(LinuxHostDrives().Resolve(directory + converted))) continue;
        line.text = line.text.substr(0, line.nameAt) + converted +
                    line.text.substr(line.nameAt + line.name.size());
        break;
      }
    }
    out += line.text + "\r\n";
  }
  return out;
}

// Makes one entry that was being committed whole in its target, under the target's lock:
// whole at S: done; nothing of it at S: written at the end; a part of it at S (a cut write,
// other entries possibly after it): that part replaced by the entry, the others kept.
bool FinishPending(Journal& journal, long id, const JournalEntry& entry, std::string& error) {
  const int fd =
      open(entry.target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    error = "cannot open " + entry.target + ": " + std::strerror(errno);
    return false;
  }
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    close(*f);
    delete f;
  });
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = "cannot lock " + entry.target + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const off_t start = *entry.start;
  std::string region;
  if (info.st_size > start) {
    region.resize(static_cast<std::size_t>(info.st_size - start));
    if (pread(fd, region.data(), region.size(), start) != static_cast<ssize_t>(region.size())) {
      error = "cannot read " + entry.target + ": " + std::strerror(errno);
      return false;
    }
  }
  const std::string expected = entry.moved ? *entry.moved + entry.bytes : entry.bytes;
  bool written = true;
  if (region.compare(0, expected.size(), expected) == 0) {
    // whole: a kill came after the write
  } else if (entry.moved) {
    written = WriteEntryBytes(fd, expected, start);
  } else {
    std::size_t common = 0;
    while (common < region.size() && common < entry.bytes.size() &&
           region[common] == entry.bytes[common])
      ++common;
    if (common == 0) {
      written =
          journal.Append(JournalRecord::Start, id,
                         std::to_string(info.st_size) + " " + std::to_string(entry.bytes.size()),
                         true) &&
          WriteEntryBytes(fd, entry.bytes, info.st_size);
    } else {
      const std::string after = region.substr(common);
      written = journal.Append(JournalRecord::Repair, id, after, true) &&
                WriteEntryBytes(fd, after + entry.bytes, start);
    }
  }
  if (!written || fsync(fd) != 0) {
    error = "cannot write " + entry.target + ": " + std::strerror(errno);
    return false;
  }
  journal.Append(JournalRecord::Done, id, "", true);
  return true;
}

// Writes the list left to do under the claimed list's name, synced. It is written under a
// name that carries this process's id, so that no other run's sweep takes it for a leftover.
bool WriteRecoveryList(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + "." + std::to_string(getpid()) + ".new";
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = WriteEntryBytes(fd, bytes, 0) && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
    unlink(fresh.c_str());
    return false;
  }
  return SyncDirectory(ParentOf(path));
}

std::string RunIdOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return fileName.substr(0, dot);
}

// The lines of the cut batch's list: from the journal, else (cut right after the claim)
// from the claimed list, recorded first. nullopt when there is none or it cannot be kept.
std::optional<std::string> ListOfBatch(Journal& journal, const JournalContents& contents) {
  if (contents.list) return contents.list;
  std::optional<std::string> list = ReadWholeFile(journal.ClaimedListPath(), ListKeptMost);
  if (list && !journal.Append(JournalRecord::List, 0, *list, true)) {
    LinuxHostDiagnose("the cut batch in " + journal.Path() +
                      " waits: the journal cannot be written (" + std::strerror(errno) + ")");
    return std::nullopt;
  }
  return list;
}

// Makes every entry whose commit had begun whole; the names of the entries that are whole.
// False when one cannot be finished (the batch then waits).
bool FinishPendingEntries(Journal& journal, const JournalContents& contents,
                          std::vector<std::string>& done) {
  for (const auto& [id, entry] : contents.entries) {
    if (entry.start && !entry.done && !entry.abandoned) {
      std::string error;
      if (!FinishPending(journal, id, entry, error)) {
        LinuxHostDiagnose("the cut batch in " + journal.Path() + " waits: " + error);
        return false;
      }
    } else if (!entry.done) {
      continue;
    }
    done.push_back(EntryName(entry.bytes));
  }
  return true;
}

// Runs the plug-in once over the uploads left, offline, as the batch's caller, with the
// journal going on. True when the plug-in read the list through.
bool RunOffline(std::unique_ptr<Journal> journal, const JournalContents& contents,
                const std::function<void()>& runPlugIn) {
  StartBatch();
  Current.stage = Stage::Claimed;
  Current.recovered = true;
  Current.served = journal->ClaimedListPath();
  Current.journal = std::move(journal);
  SetCurrentJournal(Current.journal.get());
  LinuxHostSetCaller(contents.callerName, contents.callerSpeed);
  LinuxHostSetOffline(true);
  runPlugIn();
  LinuxHostSetOffline(false);
  LinuxHostRestoreCaller();
  const bool finished = Current.deleted;
  FinishBatch();
  return finished;
}

// One cut batch, its journal locked by this process (fd).
bool RecoverOne(int fd, const std::string& path, const std::function<void()>& runPlugIn) {
  auto journal = std::make_unique<Journal>();
  const std::string name = path.substr(path.rfind('/') + 1);
  const JournalContents contents = ParseJournal(ReadWholeFile(path).value_or(""));
  journal->Adopt(fd, path, RunIdOf(name), contents.lastId);
  const std::string& caller = contents.callerName;
  HostUserRecord record{};
  if (!contents.readable || caller.size() >= sizeof record.Name) {
    LinuxHostDiagnose("the journal " + path + " cannot be read; it is left for the sysop");
    return false;
  }
  std::optional<std::string> list = ListOfBatch(*journal, contents);
  if (!list) {
    // Cut before the list was claimed, nothing of a batch is in it; a claimed list that
    // could not be recorded waits.
    struct stat info {};
    if (lstat(journal->ClaimedListPath().c_str(), &info) != 0) journal->Remove();
    return false;
  }
  std::vector<std::string> done;
  if (!FinishPendingEntries(*journal, contents, done)) return false;
  const std::string remaining = RemainingUploadList(*list, done);
  if (remaining.empty()) {
    journal->Remove();
    LinuxHostDiagnose("the cut batch of " + caller + " (run " + journal->RunId() +
                      ") is finished: every upload has its entry");
    return true;
  }
  if (!WriteRecoveryList(journal->ClaimedListPath(), FollowConversions(remaining))) {
    LinuxHostDiagnose("the cut batch in " + path + " waits: its list cannot be written (" +
                      std::strerror(errno) + ")");
    return false;
  }
  const bool finished = RunOffline(std::move(journal), contents, runPlugIn);
  LinuxHostDiagnose(finished ? "finished the cut batch of " + caller + " offline"
                             : "the cut batch of " + caller +
                                   " was not finished; it waits for the next run");
  return finished;
}

// The journals of the board, each "<dir>/<name>".
std::vector<std::string> JournalFiles(const std::string& directory, const char* suffix) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
  if (!listing) return found;
  const std::size_t length = std::strlen(suffix);
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
      found.push_back(directory + "/" + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A journal's lock, when its run is gone: the descriptor, or -1 (a live run holds it, or
// the name went in the meantime).
int LockOrphan(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat held {};
  struct stat named {};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
      lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> BoardJournalDirectory() {
  std::optional<std::string> system = SystemDirectory();
  if (!system) return std::nullopt;
  return *system + "/" + JournalDirectoryName;
}

}  // namespace

void StartBatch() {
  if (Current.journal) Current.journal.reset();
  SetCurrentJournal(nullptr);
  Current = Batch{};
}

// A list the plug-in never read goes back to its place; one it read but could not delete
// stays claimed with its journal, and the next run finds every upload of it listed.
void FinishBatch() {
  if (Current.stage == Stage::Claimed && Current.journal) {
    const std::string directory = Current.journal->Directory();
    if (Current.deleted) {
      Current.journal->Remove();
      RemoveJournalDirectoryIfEmpty(directory);
    } else if (!Current.recovered && !Current.opened &&
               renameat2(AT_FDCWD, Current.served.c_str(), AT_FDCWD, Current.listNative.c_str(),
                         RENAME_NOREPLACE) == 0) {
      SyncDirectory(ParentOf(Current.listNative));
      Current.journal->Remove();
      RemoveJournalDirectoryIfEmpty(directory);
    }
  }
  StartBatch();
}

std::optional<std::int16_t> UploadListExists(const char* dosPath) {
  if (!IsUploadList(dosPath)) return std::nullopt;
  ClaimOnce(dosPath);
  if (Current.stage == Stage::Passed) return std::nullopt;
  return static_cast<std::int16_t>(Current.stage == Stage::Claimed && Current.deleted ? -1 : 0);
}

std::optional<std::string> UploadListToRead(const char* dosPath) {
  if (!IsUploadList(dosPath)) return std::nullopt;
  ClaimOnce(dosPath);
  switch (Current.stage) {
    case Stage::Claimed:
      if (Current.deleted) return std::string();
      Current.opened = true;
      return Current.served;
    case Stage::Refused:
      return std::string();
    default:
      return std::nullopt;
  }
}

std::optional<std::int16_t> UploadListDelete(const char* dosPath) {
  if (!IsUploadList(dosPath)) return std::nullopt;
  ClaimOnce(dosPath);
  if (Current.stage == Stage::Refused) return static_cast<std::int16_t>(-1);
  if (Current.stage != Stage::Claimed) return std::nullopt;
  if (Current.deleted) return static_cast<std::int16_t>(-1);
  if (unlink(Current.served.c_str()) != 0) return static_cast<std::int16_t>(-1);
  SyncDirectory(ParentOf(Current.served));
  Current.deleted = true;
  return static_cast<std::int16_t>(0);
}

// The process that writes a ".new" file: "<pid>-<time>.new" (a journal being made), or
// "<run>.list.<pid>.new" (a recovery's list); 0 when the name has neither form.
pid_t NewFileWriter(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t list = name.rfind(".list.");
  const std::string digits = list != std::string::npos
                                 ? name.substr(list + 6, name.size() - 4 - (list + 6))
                                 : name.substr(0, name.find('-'));
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<pid_t>(std::stol(digits));
}

// A ".new" file is a leftover only when the process writing it is gone: another run making
// its journal, or another recovery writing its list, keeps its file.
bool WriterGone(const std::string& path) {
  const pid_t writer = NewFileWriter(path);
  return writer > 0 && writer != getpid() && kill(writer, 0) != 0 && errno == ESRCH;
}

int RecoverCutBatches(const std::function<void()>& runPlugIn) {
  std::optional<std::string> directory = BoardJournalDirectory();
  if (!directory) return 0;
  int finished = 0;
  for (const std::string& fresh : JournalFiles(*directory, ".new")) {
    // A journal never renamed into place (its run claimed nothing), or a recovery's list never
    // renamed: removed once its writer is gone.
    if (!WriterGone(fresh)) continue;
    const int fd = LockOrphan(fresh);
    if (fd < 0) continue;
    unlink(fresh.c_str());
    close(fd);
  }
  for (const std::string& path : JournalFiles(*directory, ".jnl")) {
    const int fd = LockOrphan(path);
    if (fd < 0) continue;
    if (RecoverOne(fd, path, runPlugIn)) ++finished;
  }
  RemoveJournalDirectoryIfEmpty(*directory);
  return finished;
}

std::string JournalWaitingLine() {
  std::optional<std::string> directory = BoardJournalDirectory();
  if (!directory) return {};
  int waiting = 0;
  int live = 0;
  for (const std::string& path : JournalFiles(*directory, ".jnl")) {
    const int fd = LockOrphan(path);
    if (fd < 0) {
      ++live;
      continue;
    }
    ++waiting;
    close(fd);
  }
  if (waiting == 0) return {};
  return "journal: " + std::to_string(waiting) + " cut batch" + (waiting == 1 ? "" : "es") +
         " waiting in " + *directory + " (the next run or vortanex --recover finishes " +
         (waiting == 1 ? "it" : "them") + ")" +
         (live > 0 ? "; " + std::to_string(live) + " run(s) in progress" : "");
}
