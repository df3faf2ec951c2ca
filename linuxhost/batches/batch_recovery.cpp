// linuxhost/batches/batch_recovery.cpp - cut batches finished: entries made whole, uploads left run
// again.
#include "linuxhost/batches/batch_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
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

#include "frame/shared_texts.h"
#include "hostcore/dos_case.h"
#include "linuxhost/batches/batch_claim.h"
#include "linuxhost/files/entry_commit.h"
#include "linuxhost/files/journal.h"
#include "linuxhost/state/run_state.h"
#include "sysio/calls.h"

namespace {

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

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool Inside(const std::string& path, const std::string& root) {
  return path == root || root == "/" ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
          path[root.size()] == '/');
}

// The native directory a DOS directory stands for, when it lies inside its drive with every
// link resolved; "" when not.
std::string DirectoryInsideDrive(const DriveMap& drives, const std::string& dosDirectory) {
  if (dosDirectory.size() < 2 || dosDirectory[1] != ':') return {};
  const std::optional<std::string> root = drives.Root(dosDirectory[0]);
  const std::optional<std::string> native = drives.Resolve(dosDirectory);
  if (!root || !native) return {};
  const std::string realRoot = RealPath(*root);
  const std::string real = RealPath(*native);
  if (realRoot.empty() || real.empty() || !Inside(real, realRoot)) return {};
  return real;
}

// Opens the files list a pending entry names: the DOS path through the drives, its
// directory inside its drive (links resolved), the list itself a plain file of one name
// (no link), created there when it is gone. -1 with the reason.
int OpenTargetInsideDrive(const DriveMap& drives, const std::string& dos, std::string& error) {
  const std::size_t cut = dos.find_last_of("\\/");
  const std::string name = cut == std::string::npos ? std::string() : dos.substr(cut + 1);
  const std::string directory = DirectoryInsideDrive(drives, dos.substr(0, cut + 1));
  if (name.empty() || name == "." || name == ".." || directory.empty()) {
    error = dos + " does not lie inside its drive";
    return -1;
  }
  const int at = SysOpen(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (at < 0) {
    error = "cannot open " + directory + ": " + std::strerror(errno);
    return -1;
  }
  // The directory opened is the one checked (not one a link was put in place of since).
  char held[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(at);
  const ssize_t length = readlink(self.c_str(), held, sizeof held - 1);
  if (length <= 0 || std::string(held, static_cast<std::size_t>(length)) != directory) {
    SysClose(at);
    error = dos + " does not lie inside its drive";
    return -1;
  }
  // The native name as the drives find it (case-blind), inside that directory.
  std::string onDisk = name;
  if (const std::optional<std::string> native = drives.Resolve(dos)) {
    const std::size_t slash = native->rfind('/');
    onDisk = native->substr(slash + 1);
  }
  const int fd = SysOpenAt(at, onDisk.c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  const int why = errno;
  SysClose(at);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
    error = fd < 0 ? "cannot open " + dos + ": " + std::strerror(why)
                   : dos + " is not a plain file of its own (a link or a special file)";
    if (fd >= 0) SysClose(fd);
    return -1;
  }
  return fd;
}

std::size_t CommonLength(const std::string& a, std::size_t from, const std::string& b) {
  std::size_t n = 0;
  while (from + n < a.size() && n < b.size() && a[from + n] == b[n]) ++n;
  return n;
}

// How many of the region's first bytes are the entry's own: its bytes, or NULs where a
// power cut left the size on the disk but not the data.
std::size_t OwnLength(const std::string& region, const std::string& entry) {
  std::size_t n = 0;
  while (n < region.size() && n < entry.size() && (region[n] == entry[n] || region[n] == '\0')) ++n;
  return n;
}

// Makes one entry that was being committed whole in its target, under the target's lock.
// Nothing before the entry's offset S is ever written. At S: the entry whole: done; the
// entry's own bytes or NULs up to its length or to the file's end: the entry written there;
// nothing of it: appended at the end; a part of it with other entries after it (a cut
// write, other nodes since): the others moved to S, the entry after them. A repair cut
// itself is finished from its record, when the region is as the repair leaves it.
bool FinishPending(Journal& journal, long id, const JournalEntry& entry, std::string& error) {
  const int fd = OpenTargetInsideDrive(LinuxHostDrives(), entry.target, error);
  if (fd < 0) return false;
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    SysClose(*f);
    delete f;
  });
  if (SysFlock(fd, LOCK_EX) != 0) {
    error = "cannot lock " + entry.target + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const off_t start = *entry.start;
  const std::string& bytes = entry.bytes;
  std::string region;
  if (info.st_size > start) {
    region.resize(static_cast<std::size_t>(info.st_size - start));
    if (SysReadFullAt(fd, region.data(), region.size(), start) !=
        static_cast<ssize_t>(region.size())) {
      error = "cannot read " + entry.target + ": " + std::strerror(errno);
      return false;
    }
  }
  bool written = true;
  if (entry.moved) {
    // The repair's result is moved + entry at S; its starting point was the entry's first
    // movedAfter bytes, then moved. Whatever a kill left between the two, the rest after it
    // is kept.
    const std::string target = *entry.moved + bytes;
    const std::string origin = bytes.substr(0, entry.movedAfter) + *entry.moved;
    const std::size_t j = CommonLength(region, 0, target);
    if (j < target.size()) {
      std::string rest;
      bool consistent = true;
      if (j < origin.size()) {
        const std::size_t upTo = std::min(origin.size(), region.size());
        consistent = region.compare(j, upTo - j, origin, j, upTo - j) == 0;
        if (region.size() > origin.size()) rest = region.substr(origin.size());
      } else {
        rest = region.substr(j);
      }
      if (!consistent) {
        error = entry.target + " changed where a repair of it was cut; it is left as it is";
        return false;
      }
      written = WriteEntryBytes(fd, target + rest, start);
    }
  } else if (region.compare(0, bytes.size(), bytes) == 0) {
    // whole: a kill came after the write
  } else {
    std::size_t own = OwnLength(region, bytes);
    if (!region.empty() && (own == bytes.size() || own == region.size())) {
      written = WriteEntryBytes(fd, bytes, start);
    } else if (own == 0) {  // nothing of it at S (or the list is shorter now): at the end
      written =
          journal.Append(JournalRecord::Start, id,
                         std::to_string(info.st_size) + " " + std::to_string(bytes.size()), true) &&
          WriteEntryBytes(fd, bytes, info.st_size);
    } else {
      // A write cut by a kill ends at a page of the file (the kernel copies page by page and
      // stops between pages); bytes of another node's entry after the cut that happen to
      // match the entry's next ones are that node's, not ours.
      const off_t page = std::max<long>(sysconf(_SC_PAGESIZE), 1);
      const off_t boundary = (start + static_cast<off_t>(own)) / page * page - start;
      if (boundary > 0) own = static_cast<std::size_t>(boundary);
      const std::string after = region.substr(own);
      written =
          journal.Append(JournalRecord::Repair, id, std::to_string(own) + "\n" + after, true) &&
          WriteEntryBytes(fd, after + bytes, start);
    }
  }
  if (!written || SysFsync(fd) != 0) {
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
  const int fd =
      SysOpen(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = WriteEntryBytes(fd, bytes, 0) && SysFsync(fd) == 0;
  SysClose(fd);
  if (!ok || SysRename(fresh.c_str(), path.c_str()) != 0) {
    SysUnlink(fresh.c_str());
    return false;
  }
  return SyncDirectory(ParentDirectoryOf(path));
}

std::string RunIdOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return fileName.substr(0, dot);
}

// Whether a file this host made for a journal: a plain file of one name, this user's, mode
// 0600. "" or why not.
std::string NotOwnFile(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "it is not a plain file";
  if (info.st_uid != geteuid()) return "it belongs to user " + std::to_string(info.st_uid);
  if ((info.st_mode & 07777) != 0600) return "its mode is not 0600";
  if (info.st_nlink != 1) return "it has more than one name";
  return {};
}

// The claimed list beside a journal (the board's list, renamed there: the board's file, of
// the board's user): its bytes when it is a plain file of one name; "" in why when it is
// missing.
std::optional<std::string> ReadClaimedList(const std::string& path, std::string& why) {
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) why = "its list " + path + " cannot be read";
    return std::nullopt;
  }
  struct stat info {};
  const bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
  SysClose(fd);
  if (!plain) {
    why = "its list " + path + " is not a plain file of its own";
    return std::nullopt;
  }
  return ReadWholeFile(path, ListKeptMost);
}

// The DOS directory of a list's first line ("" when it names none).
std::string UploadDirectoryOf(const std::string& list) {
  std::vector<ListLine> lines = SplitList(list);
  if (lines.empty()) return {};
  std::optional<std::string> head = FirstLineHead(lines.front().text);
  if (!head) return {};
  const std::size_t second = head->find(' ', head->find(' ') + 1);
  return head->substr(second + 1);
}

std::string DosForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The drives a cut batch is finished with: this run's, and the uploads' own drive of the
// batch's run (the directory it stood for then, whatever this run maps under its letter).
DriveMap RecoveryDrives(const JournalContents& contents) {
  DriveMap drives = LinuxHostDrives();
  for (const JournalDrive& drive : *contents.drives) {
    if (drive.uploads) drives.Map(drive.letter, drive.native);
  }
  return drives;
}

// What RefusalOf gives for a batch whose upload directory is gone (the board removed the
// uploads after the cut): nothing of it can be finished, nothing is refused.
constexpr const char UploadsGone[] = "-";

// Why a journal is not acted on: it is not one this host wrote, or not whole where it
// matters; "" when it can be finished. list is the batch's list (from the journal or the
// claimed file beside it), nullopt when there is none.
std::string RefusalOf(const JournalContents& contents, const std::optional<std::string>& list,
                      const DriveMap& drives) {
  if (!contents.readable) return "it is not a journal of this version";
  if (!contents.damage.empty()) return "it is damaged: " + contents.damage;
  HostUserRecord record{};
  if (!contents.hasCaller || contents.callerName.empty() ||
      contents.callerName.size() >= sizeof record.Name)
    return "its caller record is missing or damaged (a batch is never finished without its "
           "caller)";
  if (!contents.drives) return "its drives record is missing";
  for (const auto& [id, entry] : contents.entries) {
    if (!entry.begun) return "a record of entry " + std::to_string(id) + " is lost";
  }
  if (!list) {
    if (!contents.entries.empty()) return "its list record is lost";
    return {};
  }
  const std::string directory = UploadDirectoryOf(*list);
  if (directory.empty()) {
    if (!contents.entries.empty()) return "its list names no upload directory";
    return {};
  }
  const std::string filesList = DosForm(directory + LinuxHostIniText(PlugInName, KeyFilesBBSName));
  for (const auto& [id, entry] : contents.entries) {
    if (!SameCaseBlind(DosForm(entry.target), filesList))
      return "entry " + std::to_string(id) + " names " + entry.target +
             ", not the files list of its upload area (" + filesList + ")";
    if (entry.start && (*entry.start < 0 || entry.startLength < 0 ||
                        static_cast<std::size_t>(entry.startLength) != entry.bytes.size()))
      return "a piece of entry " + std::to_string(id) + " is lost";
  }
  if (DirectoryInsideDrive(drives, directory).empty()) {
    const std::optional<std::string> native = drives.Resolve(directory);
    struct stat info {};
    if (native && lstat(native->c_str(), &info) != 0 && errno == ENOENT) return UploadsGone;
    return "its upload directory " + directory + " does not lie inside the drives";
  }
  const std::optional<std::string> native = drives.Resolve(filesList);
  struct stat info {};
  if (!native) return "its files list " + filesList + " does not lie inside the drives";
  if (lstat(native->c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_nlink > 1))
    return "its files list " + filesList + " is a link or a special file";
  return {};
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
  return ServeRecoveredBatch(std::move(journal), [&contents, &runPlugIn] {
    LinuxHostSetCaller(contents.callerName, contents.callerSpeed);
    LinuxHostSetOffline(true);
    runPlugIn();
    LinuxHostSetOffline(false);
    LinuxHostRestoreCaller();
  });
}

// Moves a journal that is not acted on aside (".refused" after its name, its list too) and
// names it.
void MoveAside(const std::string& path, const std::string& why) {
  const std::string list = path.substr(0, path.size() - 4) + ".list";
  std::string moved = path + ".refused";
  const bool aside = SysRename(path.c_str(), moved.c_str()) == 0;
  struct stat info {};
  if (aside && lstat(list.c_str(), &info) == 0)
    SysRename(list.c_str(), (list + ".refused").c_str());
  SyncDirectory(ParentDirectoryOf(path));
  LinuxHostDiagnose("the journal " + path + " is not acted on: " + why + "; " +
                    (aside
                         ? "moved aside to " + moved
                         : "it cannot be moved aside (" + std::string(std::strerror(errno)) + ")"));
}

// The drive map of the host while a cut batch is finished; the run's own afterwards.
class DrivesFor {
 public:
  explicit DrivesFor(const DriveMap& drives) : saved_(LinuxHostDrives()) {
    LinuxHostUseDrives(drives);
  }
  ~DrivesFor() { LinuxHostUseDrives(saved_); }
  DrivesFor(const DrivesFor&) = delete;
  DrivesFor& operator=(const DrivesFor&) = delete;

 private:
  DriveMap saved_;
};

// One cut batch, its journal locked by this process (fd).
bool RecoverOne(int fd, const std::string& path, const std::function<void()>& runPlugIn) {
  struct stat info {};
  std::string why = fstat(fd, &info) == 0 ? NotOwnFile(info) : std::strerror(errno);
  if (!why.empty()) {
    MoveAside(path, why);  // under the lock: no other run looks at it meanwhile
    SysClose(fd);
    return false;
  }
  auto journal = std::make_unique<Journal>();
  const std::string name = path.substr(path.rfind('/') + 1);
  const JournalContents contents = ParseJournal(ReadWholeFile(path).value_or(""));
  journal->Adopt(fd, path, RunIdOf(name), contents.lastId);
  std::string listProblem;
  std::optional<std::string> list =
      contents.list ? contents.list : ReadClaimedList(journal->ClaimedListPath(), listProblem);
  why = listProblem;
  const DriveMap drives = contents.drives ? RecoveryDrives(contents) : LinuxHostDrives();
  if (why.empty()) why = RefusalOf(contents, list, drives);
  if (why == UploadsGone) {
    LinuxHostDiagnose("the cut batch of " + contents.callerName + " in " + path +
                      " cannot be finished: its upload directory " + UploadDirectoryOf(*list) +
                      " is gone; the journal is removed");
    journal->Remove();
    return false;
  }
  if (!why.empty()) {
    MoveAside(path, why);  // under the lock: no other run looks at it meanwhile
    return false;
  }
  if (!contents.lostTail.empty())
    LinuxHostDiagnose("the journal " + path + " ends in a record lost to a kill or a power cut (" +
                      contents.lostTail + "); the records before it are used");
  const std::string& caller = contents.callerName;
  if (!list) {
    // Cut before its list was claimed: nothing of a batch is in it.
    journal->Remove();
    return false;
  }
  if (!contents.list && !journal->Append(JournalRecord::List, 0, *list, true)) {
    LinuxHostDiagnose("the cut batch in " + path + " waits: the journal cannot be written (" +
                      std::strerror(errno) + ")");
    return false;
  }
  DrivesFor batchDrives(drives);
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

// The names in the journal directory that end in suffix, each "<dir>/<name>".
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
// the name went in the meantime). A name that is not a plain file is never opened.
int LockOrphan(const std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
  const int fd = SysOpen(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat held {};
  if (SysFlock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
      lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    SysClose(fd);
    return -1;
  }
  return fd;
}

// Why a journal name cannot even be opened to be looked at ("" when it can): not a plain
// file, or another user's that this one may not open. Such a name is no run's of this host.
std::string UnopenableJournal(const std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) return {};
  if (S_ISLNK(named.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(named.st_mode)) return "it is not a plain file";
  const int fd = SysOpen(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    SysClose(fd);
    return {};
  }
  return named.st_uid != geteuid() ? "it belongs to user " + std::to_string(named.st_uid)
                                   : std::string("it cannot be opened: ") + std::strerror(errno);
}

// A journal's run id is the part before its first dot; a fresh journal is "<run>.new".
bool IsFreshJournalName(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.find('.') == name.size() - 4;
}

}  // namespace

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
  struct stat place {};
  if (lstat(directory->c_str(), &place) != 0) return 0;
  if (!S_ISDIR(place.st_mode)) {
    LinuxHostDiagnose("the journal directory " + *directory +
                      " is not a directory (a link or a file): no journal in it is acted on");
    return 0;
  }
  int finished = 0;
  for (const std::string& fresh : JournalFiles(*directory, ".new")) {
    // A journal never renamed into place (its run claimed nothing; a list it wrote for the
    // command line goes with it), or a recovery's list never renamed: removed once its writer
    // is gone.
    if (!WriterGone(fresh)) continue;
    const int fd = LockOrphan(fresh);
    if (fd < 0) continue;
    struct stat info {};
    if (fstat(fd, &info) == 0 && NotOwnFile(info).empty()) {
      const std::string stem = fresh.substr(0, fresh.size() - 4);
      if (IsFreshJournalName(fresh) && lstat((stem + ".jnl").c_str(), &info) != 0)
        SysUnlink((stem + ".list").c_str());
      SysUnlink(fresh.c_str());
    }
    SysClose(fd);
  }
  for (const std::string& path : JournalFiles(*directory, ".jnl")) {
    const std::string unopenable = UnopenableJournal(path);
    if (!unopenable.empty()) {
      MoveAside(path, unopenable);
      continue;
    }
    const int fd = LockOrphan(path);
    if (fd < 0) continue;
    if (RecoverOne(fd, path, runPlugIn)) ++finished;
  }
  RemoveJournalDirectoryIfEmpty(*directory);
  return finished;
}

namespace {

// Why a journal whose run is gone (fd holds its lock) would not be acted on; "" when it
// would be finished. Nothing is changed.
std::string WouldRefuse(const std::string& path, int fd) {
  struct stat info {};
  std::string why = fstat(fd, &info) == 0 ? NotOwnFile(info) : std::strerror(errno);
  if (!why.empty()) return why;
  const JournalContents contents = ParseJournal(ReadWholeFile(path).value_or(""));
  std::string listProblem;
  const std::string claimed = path.substr(0, path.size() - 4) + ".list";
  std::optional<std::string> list =
      contents.list ? contents.list : ReadClaimedList(claimed, listProblem);
  if (!listProblem.empty()) return listProblem;
  why = RefusalOf(contents, list, contents.drives ? RecoveryDrives(contents) : LinuxHostDrives());
  return why == UploadsGone ? std::string() : why;
}

}  // namespace

std::string JournalWaitingLine() {
  std::optional<std::string> directory = BoardJournalDirectory();
  if (!directory) return {};
  int waiting = 0;
  int live = 0;
  for (const std::string& path : JournalFiles(*directory, ".jnl")) {
    if (!UnopenableJournal(path).empty()) continue;  // a problem of its own (JournalProblems)
    const int fd = LockOrphan(path);
    if (fd < 0) {
      ++live;
      continue;
    }
    if (WouldRefuse(path, fd).empty()) ++waiting;
    SysClose(fd);
  }
  if (waiting == 0) return {};
  return "journal: " + std::to_string(waiting) + " cut batch" + (waiting == 1 ? "" : "es") +
         " waiting in " + *directory + " (the next run or vortanex --recover finishes " +
         (waiting == 1 ? "it" : "them") + ")" +
         (live > 0 ? "; " + std::to_string(live) + " run(s) in progress" : "");
}

std::vector<std::string> JournalProblems() {
  std::vector<std::string> problems;
  std::optional<std::string> directory = BoardJournalDirectory();
  if (!directory) return problems;
  struct stat place {};
  if (lstat(directory->c_str(), &place) != 0) return problems;
  if (!S_ISDIR(place.st_mode)) {
    problems.push_back("the journal directory " + *directory +
                       " is not a directory (a link or a file): no journal in it is acted on");
    return problems;
  }
  for (const std::string& path : JournalFiles(*directory, ".refused")) {
    if (path.size() > 17 && path.compare(path.size() - 17, 17, ".list.refused") == 0) continue;
    problems.push_back("the journal " + path +
                       " was not this host's own and was moved aside; nothing of it was done");
  }
  for (const std::string& path : JournalFiles(*directory, ".jnl")) {
    std::string why = UnopenableJournal(path);
    if (why.empty()) {
      const int fd = LockOrphan(path);
      if (fd < 0) continue;  // a run in progress
      why = WouldRefuse(path, fd);
      SysClose(fd);
    }
    if (!why.empty())
      problems.push_back("the journal " + path + " is not this host's own (" + why +
                         "); the next run moves it aside and does nothing of it");
  }
  return problems;
}
