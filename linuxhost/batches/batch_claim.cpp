// linuxhost/batches/batch_claim.cpp - the run's own batch: the upload list claimed, served to the
// plug-in.
#include "linuxhost/batches/batch_claim.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "frame/shared_texts.h"
#include "hostcore/dos_case.h"
#include "linuxhost/files/journal.h"
#include "linuxhost/state/run_state.h"
#include "sysio/calls.h"

namespace {

constexpr const char* ListName = UploadListName;

enum class Stage {
  Unasked,  // the plug-in has not asked for the list yet
  Passed,   // no list to claim: the calls are served as any other
  Claimed,  // the list is ours, in the journal directory
  Refused,  // a list is there but is not processed
};

struct ClaimedBatch {
  Stage stage = Stage::Unasked;
  std::string listNative;  // where the list was
  std::string served;      // the file the plug-in reads as the list
  bool recovered = false;  // a cut batch finished on behalf of its caller
  bool opened = false;     // the plug-in opened the list to read it
  bool deleted = false;    // the plug-in deleted the list: it has read it
  bool own = false;        // the list of this run's command line, never put back
  std::unique_ptr<Journal> journal;
};
ClaimedBatch Served;  // the batch whose list the plug-in is served
// The batch of the command line, claimed before the host starts; the run's batch takes it.
ClaimedBatch Prepared;

// ---- where the board's system directory is

// SystemDirectory as the plug-in reads it (cut to its field), resolved on the drives.
std::optional<std::string> SystemDirectory() {
  const std::string value = LinuxHostIniText(PlugInName, KeySystemDirectory);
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
  SyncDirectory(ParentDirectoryOf(directory));
  return true;
}

// ---- the claim

void Refuse(const std::string& why) {
  Served.stage = Stage::Refused;
  LinuxHostDiagnose("the upload list " + Served.listNative + " is not processed: " + why +
                    "; it stays where it is");
}

// The journal first, then the rename, then the list's lines in the journal: a kill at any
// point leaves either the list where it was or a journal that finds it.
void Claim(const std::string& native) {
  Served.listNative = native;
  const std::string directory = ParentDirectoryOf(native) + "/" + JournalDirectoryName;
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
                              JournalDrivesText(LinuxHostDrives(), 0), nullptr, error);
    if (!created && errno != ENOENT) break;
  }
  if (!created) {
    RemoveJournalDirectoryIfEmpty(directory);
    Refuse(error);
    return;
  }
  const std::string claimed = journal->ClaimedListPath();
  if (SysRename(native.c_str(), claimed.c_str()) != 0) {
    const int why = errno;
    journal->Remove();
    RemoveJournalDirectoryIfEmpty(directory);
    if (why == ENOENT) {  // another run took it first
      Served.stage = Stage::Passed;
      return;
    }
    Refuse(std::string("it cannot be claimed (") + std::strerror(why) + ")");
    return;
  }
  SyncDirectory(directory);
  SyncDirectory(ParentDirectoryOf(native));
  std::optional<std::string> lines = ReadWholeFile(claimed, ListKeptMost);
  if (!lines || !journal->Append(JournalRecord::List, 0, *lines, true)) {
    const std::string why = std::strerror(errno);
    if (renameat2(AT_FDCWD, claimed.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) {
      SyncDirectory(ParentDirectoryOf(native));
      journal->Remove();
      RemoveJournalDirectoryIfEmpty(directory);
      Refuse("its lines cannot be kept in the journal (" + why + ")");
    } else {
      // The journal finds the claimed list again; the next run finishes the batch.
      Refuse("its lines cannot be kept in the journal (" + why + "); it waits in " + claimed);
    }
    return;
  }
  Served.stage = Stage::Claimed;
  Served.served = claimed;
  Served.journal = std::move(journal);
  SetCurrentJournal(Served.journal.get());
}

// Claims the list at the plug-in's first question about it.
void ClaimOnce(const char* dosPath) {
  if (Served.stage != Stage::Unasked) return;
  Served.stage = Stage::Passed;
  std::optional<std::string> native = LinuxHostDrives().Resolve(dosPath);
  struct stat info {};
  // Anything but a regular file (a directory, a link) is left to the plug-in's own rules.
  if (!native || lstat(native->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  Claim(*native);
}

}  // namespace

void StartBatch() {
  if (Served.journal) Served.journal.reset();
  SetCurrentJournal(nullptr);
  Served = ClaimedBatch{};
  if (Prepared.journal) {
    Served = std::move(Prepared);
    Prepared = ClaimedBatch{};
    SetCurrentJournal(Served.journal.get());
  }
}

// A list the plug-in never read goes back to its place (the command line's is removed); one
// it read but could not delete stays claimed with its journal, and the next run finds every
// upload of it listed.
void FinishBatch() {
  if (Served.stage == Stage::Claimed && Served.journal) {
    const std::string directory = Served.journal->Directory();
    if (Served.deleted || (Served.own && !Served.opened)) {
      Served.journal->Remove();
      RemoveJournalDirectoryIfEmpty(directory);
    } else if (!Served.recovered && !Served.own && !Served.opened &&
               renameat2(AT_FDCWD, Served.served.c_str(), AT_FDCWD, Served.listNative.c_str(),
                         RENAME_NOREPLACE) == 0) {
      SyncDirectory(ParentDirectoryOf(Served.listNative));
      Served.journal->Remove();
      RemoveJournalDirectoryIfEmpty(directory);
    }
  }
  if (Served.journal) Served.journal.reset();
  SetCurrentJournal(nullptr);
  Served = ClaimedBatch{};
}

int ClaimCommandLineBatch(const DriveMap& drives, const std::string& systemDirectory,
                          const std::string& list, const std::string& caller, std::int32_t speed,
                          char uploadsLetter, std::string& error) {
  const std::optional<std::string> system = drives.Resolve(systemDirectory);
  if (!system) {
    error = "the system directory " + systemDirectory + " lies on no mapped drive";
    return 3;
  }
  const std::string directory = *system + "/" + JournalDirectoryName;
  auto journal = std::make_unique<Journal>();
  bool created = false;
  for (int attempt = 0; attempt < 20 && !created; ++attempt) {
    if (!MakeJournalDirectory(directory, error)) {
      if (errno == ENOENT) continue;
      break;
    }
    created = journal->Create(directory, NewRunId(), caller, speed,
                              JournalDrivesText(drives, uploadsLetter), &list, error);
    if (!created && errno != ENOENT) break;
  }
  if (!created) {
    RemoveJournalDirectoryIfEmpty(directory);
    error = "the uploads cannot be listed: " + error;
    return 3;
  }
  Prepared = ClaimedBatch{};
  Prepared.stage = Stage::Claimed;
  Prepared.own = true;
  Prepared.listNative = *system + "/" + ListName;
  Prepared.served = journal->ClaimedListPath();
  Prepared.journal = std::move(journal);
  return 0;
}

void DropCommandLineBatch() {
  for (ClaimedBatch* batch : {&Prepared, &Served}) {
    if (!batch->own || !batch->journal) continue;
    const std::string directory = batch->journal->Directory();
    if (batch == &Served) SetCurrentJournal(nullptr);
    batch->journal->Remove();
    RemoveJournalDirectoryIfEmpty(directory);
    *batch = ClaimedBatch{};
  }
}

std::optional<std::int16_t> UploadListExists(const char* dosPath) {
  if (!IsUploadList(dosPath)) return std::nullopt;
  ClaimOnce(dosPath);
  if (Served.stage == Stage::Passed) return std::nullopt;
  return static_cast<std::int16_t>(Served.stage == Stage::Claimed && Served.deleted ? -1 : 0);
}

std::optional<std::string> UploadListToRead(const char* dosPath) {
  if (!IsUploadList(dosPath)) return std::nullopt;
  ClaimOnce(dosPath);
  switch (Served.stage) {
    case Stage::Claimed:
      if (Served.deleted) return std::string();
      Served.opened = true;
      return Served.served;
    case Stage::Refused:
      return std::string();
    default:
      return std::nullopt;
  }
}

std::optional<std::int16_t> UploadListDelete(const char* dosPath) {
  if (!IsUploadList(dosPath)) return std::nullopt;
  ClaimOnce(dosPath);
  if (Served.stage == Stage::Refused) return static_cast<std::int16_t>(-1);
  if (Served.stage != Stage::Claimed) return std::nullopt;
  if (Served.deleted) return static_cast<std::int16_t>(-1);
  if (SysUnlink(Served.served.c_str()) != 0) return static_cast<std::int16_t>(-1);
  SyncDirectory(ParentDirectoryOf(Served.served));
  Served.deleted = true;
  return static_cast<std::int16_t>(0);
}

// ---- for the recovery of cut batches

std::optional<std::string> BoardJournalDirectory() {
  std::optional<std::string> system = SystemDirectory();
  if (!system) return std::nullopt;
  return *system + "/" + JournalDirectoryName;
}

std::string ParentDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// An empty journal directory goes at the end of a run; one another run uses stays.
void RemoveJournalDirectoryIfEmpty(const std::string& directory) {
  if (rmdir(directory.c_str()) == 0) SyncDirectory(ParentDirectoryOf(directory));
}

bool ServeRecoveredBatch(std::unique_ptr<Journal> journal, const std::function<void()>& run) {
  ClaimedBatch own = std::move(Served);  // this run's own batch, when claimed already, waits
  Served = ClaimedBatch{};
  Served.stage = Stage::Claimed;
  Served.recovered = true;
  Served.served = journal->ClaimedListPath();
  Served.journal = std::move(journal);
  SetCurrentJournal(Served.journal.get());
  run();
  const bool finished = Served.deleted;
  FinishBatch();
  Served = std::move(own);
  SetCurrentJournal(Served.journal.get());
  return finished;
}
