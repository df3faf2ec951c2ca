// linuxhost/batches/batch_outcome.h - what became of each upload of a run, as the host saw it.
//
// The host learns a batch's uploads from the upload list the plug-in reads (the same pieces
// through the file service: the directory of the first line, then one row per piece by the
// list's rules) and their fate from the plug-in's own log lines:
//   "Importing FILE_ID.DIZ for NAME " / "Importing DESC.SDI for NAME "  listed, imported
//   "User enters description for NAME "                                 listed, typed
//   "\xFE NAME Failed Virus/Integrity Check !"                          failed the scan
//   "Scan command too long ! NAME not scanned and not accepted "        not listed
//   "Files list ... No entry written for NAME " / "... Entry for NAME is incomplete "
//                                                                       not listed
//   "Converting upload 'NAME' to KIND !"  the later lines name it by its converted name
//                                         (same stem, the new extension)
// An upload that nothing names after the load, in a run that reached its closing line, was
// taken out by the duplicate search; in a run that ended early it was not listed. Lines past
// the 99 uploads a run takes are rows too, not listed (the host reads them at the list's
// close when the plug-in stopped before them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostcore/dos_path.h"

// NotScanned: the scanner could not run (its exit status 3, it could not be started, or it
// was stopped by the time limit): the upload failed closed, but no virus or damage was found.
enum class UploadOutcome { Listed, Duplicate, FailedScan, NotScanned, NotListed };

struct UploadRecord {
  std::string name;        // CP437, as the list gives it
  std::string nativePath;  // the upload directory and the name on the drives; "" when on none
  std::int32_t size = 0;   // as the list gives it
  UploadOutcome outcome = UploadOutcome::NotListed;
  std::string description;       // "FILE_ID.DIZ", "DESC.SDI", "typed"; "" when none was taken
  std::string listedAs;          // the name the files-list entry carries; "" when not listed
  std::string reason;            // why it was not listed (for the sysop's stderr)
  std::string descriptionFault;  // listed, but its description file was lost to a fault of the
                                 // host (no room, an I/O error): "" when none
};

struct BatchSummary {
  bool listSeen = false;          // the plug-in opened an upload list
  std::string listProblem;        // the list could not be used (an unreadable list, no directory)
  std::vector<std::string> lost;  // list lines that gave no upload (skipped, beyond the 99th)
  bool finished = false;          // the run reached its closing line
  std::vector<UploadRecord> uploads;  // in the list's order
};

// ---- fed by the services (one call each)

// Forgets everything: a new run begins.
void BatchOutcomeReset();
// A file the plug-in opened (nullptr when the open failed): an upload list opened for
// reading starts its rows anew.
void BatchOutcomeFileOpened(const void* file, const char* dosPath, const char* mode);
// A piece read from a file (nullptr at its end).
void BatchOutcomeLineRead(const void* file, const char* piece);
// Whether the rest of file is wanted when the plug-in closes it: the upload list holds more
// than the 99 uploads a run takes, and every one of them gets its row (not processed).
bool BatchOutcomeWantsTheRest(const void* file);
// Whether the pieces read from file are looked at (it is the upload list, open for reading).
bool BatchOutcomeWatches(const void* file);
// A program the plug-in started has ended (or could not be started, or was stopped by the
// time limit): the next log line that tells a scan's or a description's fate is read with it.
struct ProgramEnd {
  std::string program;  // the program as the command named it, for messages
  int exitCode = 0;
  bool started = true;
  bool timedOut = false;
  std::string why;  // why it could not be started
};
void BatchOutcomeProgramEnded(const ProgramEnd& end);
// A line the plug-in wrote to the host's log, after formatting.
void BatchOutcomeLogLine(std::string_view text);
// The description file being imported ended early by a read error (why): the entry holds what
// was read; the upload described last is listed with a description that is not whole.
void BatchOutcomeDescriptionReadFailed(const std::string& why);
// The entry of the upload name could not be committed to the files list, after every write
// of it was taken (the plug-in cannot know): it is not listed, for the reason why.
void BatchOutcomeEntryLost(std::string_view name, const std::string& why);

// ---- after the run

// The batch with every upload's outcome; native paths through the drives of the run.
BatchSummary BatchOutcomeSummary(const DriveMap& drives);

// 0 every upload listed (or nothing to do), 1 at least one not (or lines of the list lost, or
// a description lost to a fault of the host), 3 the list could not be used or a scan could
// not run.
int BatchExitStatus(const BatchSummary& summary);
// One line per cause for stderr (without "vortanex: " and the line end).
std::vector<std::string> BatchDiagnostics(const BatchSummary& summary);

const char* OutcomeName(UploadOutcome outcome);  // "listed", "duplicate", ...
