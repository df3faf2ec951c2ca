// archive/scan.cpp - the virus and integrity scan of the uploads, with archive conversion.
#include "archive/scan.h"

#include <cstdint>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "describe/files_list.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/shared_texts.h"
#include "screens/error_block.h"

namespace {

// What sets one scanner's pass apart from the other's.
struct ScannerPass {
  const char* ShownHeading;  // heading with ShowResult 1
  const char* QuietHeading;  // heading with ShowResult 0
  const char* Flags;         // the host flags that start the command
  const char* Program;       // the program piece, after the directory setting
  const char* Switches[5];   // by ArchiveConversion; 0 gives none
  const char* Closing;       // the command's last piece
};

constexpr ScannerPass ThdProScan = {
    "\n\xFE Activating THD ProScan...\n\n",
    "\n\xFE Activating THD ProScan...",
    "*Q *X *N ",
    "THDPRO.EXE ",
    {"", " TOZIP", " TOARJ", " TORAR", " TOLHA"},
    " *P",
};

constexpr ScannerPass Skullcheck = {
    "\n\xFE Activating SKULLCHECK...\n\n",
    "\n\xFE Activating SKULLCHECK...",
    "*Q *X ",
    "SKULLCHK.EXE ",
    {"", " /.ZIP", " /.ARJ", " /.RAR", " /.LHA"},
    "",
};

// The conversion target's name in the log line, by ArchiveConversion.
constexpr const char* ConversionNames[5] = {"", "ZIP", "ARJ", "RAR", "LHA"};

// ArchiveConversion as an index; anything outside 1 to 4 means no conversion.
int ConversionTarget() {
  int target = IniSettings.ArchiveConversion;
  return target >= 1 && target <= 4 ? target : 0;
}

// Appends the two failure lines; false, with the reason in fault, when they could not be
// written. The files list is never rewritten: it is created when missing, else appended to.
bool WriteFailureEntry(const char* listPath, const char* fileName, const char* callerName,
                       EntryFault& fault) {
  fault = EntryFault::PathTooLong;
  if (listPath[0] == '\0') return false;
  fault = EntryFault::CannotOpen;
  HostFile* list = OpenFilesList(listPath);
  if (list == nullptr) return false;
  fault = EntryFault::WriteFailed;
  bool ok = HostFileWrite(list, "%s >> Failed Virus/Integrity Scan!\n", fileName) >= 0;
  ok &= HostFileWrite(list, "%s %s\n", IniSettings.Uploader, callerName) >= 0;
  HostFileClose(list);
  return ok;
}

// Rejects a row whose scan failed and reports it in the files list, the log and (with
// ShowResult 1) on the terminal. When the files list could not take the two lines, one
// more log line says so after the two of the failure.
void RejectRow(int row, const char* listPath) {
  const char* fileName = FileTable.FileName[row];
  char callerName[CallerNameSize];
  CopyCallerName(callerName);
  FileTable.Status[row] = StatusRejected;
  EntryFault fault;
  bool written = WriteFailureEntry(listPath, fileName, callerName, fault);
  HostLog(0, LogFailedScan, fileName);
  HostLog(0, "%s %s", IniSettings.Uploader, callerName);
  if (!written) LogEntryNotWritten(fileName, fault);
  if (IniSettings.ShowResult == 1) {
    HostSetColor(1);
    HostPrint("  \xFE %s Failed Virus/Integrity Check.\n", fileName);
  }
}

// A passed file, with ShowResult 1 only: the terminal line and the log line.
void ReportPassed(int row) {
  if (IniSettings.ShowResult != 1) return;
  const char* fileName = FileTable.FileName[row];
  HostSetColor(6);
  HostPrint("  \xFE %s Passed Virus/Integrity Check.\n", fileName);
  HostLog(0, "\xFE %s Passed Virus/Integrity Check !", fileName);
}

// A command that would not fit is never run cut: the upload cannot be scanned, so it is
// rejected (it is not let through unscanned) with one log line and, with ShowResult 1,
// one terminal line; no failure entry is written, since no scan failed.
void RefuseRow(int row) {
  const char* fileName = FileTable.FileName[row];
  FileTable.Status[row] = StatusRejected;
  HostLog(0, LogScanCommandTooLong, fileName);
  if (IniSettings.ShowResult == 1) {
    HostSetColor(1);
    HostPrint("  \xFE %s could not be scanned.\n", fileName);
  }
}

// Scans one accepted row with the pass's scanner.
void ScanRow(const ScannerPass& pass, const char* directory, int row, const char* listPath) {
  const char* fileName = FileTable.FileName[row];
  int target = ConversionTarget();
  char command[200];
  if (!JoinField(command, {pass.Flags, directory, pass.Program, UploadDirectory, fileName,
                           pass.Switches[target], pass.Closing})) {
    RefuseRow(row);
    return;
  }
  if (target != 0) HostLog(0, LogConverting, fileName, ConversionNames[target]);
  HostRunMenuFunction(7, command);
  if (HostLastExitCode() != 0) {
    RejectRow(row, listPath);
  } else {
    ReportPassed(row);
  }
}

// One scanner's pass: its heading (with pause and form feed when results are not shown),
// then every accepted row in table order; rejected rows are not scanned.
void RunPass(const ScannerPass& pass, const char* directory, const char* listPath) {
  HostSetColor(3);
  if (IniSettings.ShowResult == 1) {
    HostPrint("%s", pass.ShownHeading);
  } else {
    HostPrint("%s", pass.QuietHeading);
    HostPause(2);
    HostPrint("\x0c");
  }
  for (int row = 1; row <= UploadRowCount(); ++row) {
    if (FileTable.Status[row] == StatusAccepted) ScanRow(pass, directory, row, listPath);
  }
}

}  // namespace

// Both scanners on: two error blocks, and SKULLCHECK stays off for the rest of the run.
// A files-list path too long leaves the path empty; the failures are then logged only.
void ScanUploads() {
  if (IniSettings.UseTHDPRO == 1 && IniSettings.UseSKULLCHK == 1) {
    WriteErrorBlock("THDPRO and SKULLCHECK have been aktivated ! De-aktivating ");
    WriteErrorBlock("SKULLCHECK...");
    IniSettings.UseSKULLCHK = 0;
  }
  char listPath[FilesListPathSize];
  BuildFilesListPath(listPath);
  if (IniSettings.UseTHDPRO == 1) RunPass(ThdProScan, IniSettings.THDDirectory, listPath);
  if (IniSettings.UseSKULLCHK == 1) RunPass(Skullcheck, IniSettings.SkullchkDirectory, listPath);
  if (IniSettings.ShowResult == 1) {
    HostPrint("\n\x07Press any key to make \x03VORTANEX\x07 to search for description.");
    HostWaitKey();
  }
}
