// linuxhost/journal.h - the journal of a run's batch: what survives a kill or a power cut.
//
// A run that claims an upload list keeps one journal file in the directory
// ".vortanex-journal" beside the list: the caller, the list's lines, and for every
// files-list entry its target, its bytes, the offset it is committed at and whether the
// commit is done. Each record that matters is synced (file and directory) before the step
// it stands for. The live run holds an exclusive flock on its journal, so a journal whose
// lock can be taken belongs to a run that is gone. The journal is removed when the run
// ends normally.
//
// File form: the line "VORTANEX journal 1", then records "<type> <id> <length>\n<bytes>\n".
// A record cut short by a kill ends the journal there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char JournalDirectoryName[] = ".vortanex-journal";

// The record types.
enum class JournalRecord : char {
  Caller = 'C',     // id 0: the caller's name, LF, the speed
  List = 'L',       // id 0: the upload list's bytes as claimed
  Begin = 'B',      // an entry opened: its target's native path
  Piece = 'W',      // a piece of the entry's bytes (as they go to the file)
  Start = 'S',      // "OFFSET LENGTH": the entry is committed at OFFSET (synced first)
  Repair = 'K',     // the bytes found after a partial entry, moved before it
  Done = 'D',       // the entry is whole in its target
  Abandoned = 'A',  // the entry was not written: nothing of it is in the target
};

// One entry as read back from a journal.
struct JournalEntry {
  std::string target;                // native path of the files list
  std::string bytes;                 // the whole entry
  std::optional<off_t> start;        // the last Start's offset
  std::optional<std::string> moved;  // a Repair's bytes
  bool done = false;
  bool abandoned = false;
};

// A journal as read back.
struct JournalContents {
  bool readable = false;  // the header was there
  std::string callerName;
  std::int32_t callerSpeed = 0;
  std::optional<std::string> list;
  std::map<long, JournalEntry> entries;
  long lastId = 0;
};

JournalContents ParseJournal(const std::string& bytes);

// One open journal file, locked by this process.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Creates "<directory>/<runId>.jnl" (through a private name, so that no other run sees
  // it unlocked) with the caller's record, synced. False with the reason (errno set).
  bool Create(const std::string& directory, const std::string& runId, const std::string& caller,
              std::int32_t speed, std::string& error);
  // Takes over a journal whose lock this process already holds.
  void Adopt(int fd, const std::string& path, const std::string& runId, long lastId);

  // Appends one record; with sync, the journal is synced before it returns. False (errno
  // set) when the record could not be written whole.
  bool Append(JournalRecord type, long id, const std::string& bytes, bool sync);
  bool Sync();
  long NextId() { return ++lastId_; }

  const std::string& Path() const { return path_; }
  const std::string& RunId() const { return runId_; }
  std::string Directory() const;
  // The claimed list's private name: "<directory>/<runId>.list".
  std::string ClaimedListPath() const;

  // Deletes the journal (and the claimed list if still there), then lets go of the lock.
  void Remove();

 private:
  int fd_ = -1;
  off_t size_ = 0;  // where the next record goes; a failed record is cut off again
  long lastId_ = 0;
  std::string path_;
  std::string runId_;
};

// A run id unique on this machine: process id and the time in nanoseconds.
std::string NewRunId();
// Syncs a directory (that a name created, renamed or removed in it reaches the disk).
bool SyncDirectory(const std::string& directory);
// Reads a file, at most most bytes of it; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::size_t most = static_cast<std::size_t>(-1));
// The most of a claimed upload list the journal keeps: far more than 99 rows of 199 bytes
// (the rest of a list of junk is never needed again).
inline constexpr std::size_t ListKeptMost = 16u << 20;

// The journal currently written by the entries of this run (nullptr: none).
Journal* CurrentJournal();
void SetCurrentJournal(Journal* journal);
