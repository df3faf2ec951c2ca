// linuxhost/files/journal.h - the journal of a run's batch: what survives a kill or a power cut.
//
// A run that claims an upload list keeps one journal file in the directory
// ".vortanex-journal" beside the list: the caller, the drives of the run, the list's
// lines, and for every files-list entry its target (a DOS path, as the plug-in named it),
// its bytes, the offset it is committed at and whether the commit is done. Each record that
// matters is synced (file and directory) before the step it stands for. The live run holds
// an exclusive flock on its journal, so a journal whose lock can be taken belongs to a run
// that is gone. The journal is removed when the run ends normally.
//
// File form: the line "VORTANEX journal 2", then records
// "<type> <id> <length> <crc>\n<bytes>\n", crc the CRC-32 (8 lower-case hex digits) of
// "<type> <id> <length>\n" and the bytes. Reading stops at the first record that does not
// check: at the file's end (cut short, or only NUL bytes after it: a kill or a power cut
// before the sync) the records before it are the journal and the tail is reported as lost;
// anywhere else the journal is damaged and is not acted on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostcore/dos_path.h"

inline constexpr const char JournalDirectoryName[] = ".vortanex-journal";

// The record types.
enum class JournalRecord : char {
  Caller = 'C',     // id 0: the caller's name, LF, the speed
  Drives = 'M',     // id 0: the run's drives, a line "X DIR" each, "X* DIR" the uploads' own
  List = 'L',       // id 0: the upload list's bytes as claimed
  Begin = 'B',      // an entry opened: its target's DOS path
  Piece = 'W',      // a piece of the entry's bytes (as they go to the file)
  Start = 'S',      // "OFFSET LENGTH": the entry is committed at OFFSET (synced first)
  Repair = 'K',     // a cut write repaired: "P\n" and the bytes found after the entry's first P
  Done = 'D',       // the entry is whole in its target
  Abandoned = 'A',  // the entry was not written: nothing of it is in the target
};

// One entry as read back from a journal.
struct JournalEntry {
  bool begun = false;                // its Begin record was read
  std::string target;                // DOS path of the files list
  std::string bytes;                 // the whole entry
  std::optional<off_t> start;        // the last Start's offset
  long long startLength = -1;        // the length the last Start gave the entry
  std::optional<std::string> moved;  // a Repair's bytes (found after the entry's first ones)
  std::size_t movedAfter = 0;        // how many of the entry's bytes stood before them
  bool done = false;
  bool abandoned = false;
};

// One drive of the run that wrote a journal.
struct JournalDrive {
  char letter = 0;
  bool uploads = false;  // the host mapped it for the uploads of the command line
  std::string native;
};

// A journal as read back.
struct JournalContents {
  bool readable = false;  // the header of this form was there
  std::string damage;     // "" or why a record in the middle does not check (not acted on)
  std::string lostTail;   // "" or what the end held that did not check (a kill, a power cut)
  bool hasCaller = false;
  std::string callerName;
  std::int32_t callerSpeed = 0;
  std::optional<std::vector<JournalDrive>> drives;
  std::optional<std::string> list;
  std::map<long, JournalEntry> entries;
  long lastId = 0;
};

JournalContents ParseJournal(const std::string& bytes);

// One record as it stands in the file (for the journal and for tests that plant one).
std::string JournalRecordBytes(JournalRecord type, long id, const std::string& payload);
// The header line of this form.
const char* JournalHeader();
// The Drives record's text for a drive map: every mapped letter, uploadsLetter starred.
std::string JournalDrivesText(const DriveMap& drives, char uploadsLetter);

// One open journal file, locked by this process.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Creates "<directory>/<runId>.jnl" (through a private name, so that no other run sees
  // it unlocked) with the caller's and the drives' records, synced. With a list (the
  // uploads of the command line) the list's record goes in too and the list is written to
  // ClaimedListPath() before the journal takes its name: the rename is the claim, so a kill
  // leaves either nothing of the batch or a journal that holds all of it. False with the
  // reason (errno set); nothing is left then.
  bool Create(const std::string& directory, const std::string& runId, const std::string& caller,
              std::int32_t speed, const std::string& drives, const std::string* list,
              std::string& error);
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
