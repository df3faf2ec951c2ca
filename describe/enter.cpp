// describe/enter.cpp - the description pass, and descriptions typed by the uploader.
#include "describe/enter.h"

#include "batch/file_table.h"
#include "batch/time_credit.h"
#include "config/ini_settings.h"
#include "describe/files_list.h"
#include "describe/import.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/shared_texts.h"
#include "screens/screen.h"

namespace {

constexpr std::int16_t InputMaximum = 40;  // the most characters the host lets the caller type

// One upload's typed lines, numbered from 1; number 0 is never used.
char LineStore[LineStoreLines + 1][TypedLineSize];

// MaxDescription as a line count the store can hold (the settings keep it 1 to 100).
int LineLimit() {
  if (IniSettings.MaxDescription < 1) return 1;
  if (IniSettings.MaxDescription > LineStoreLines) return LineStoreLines;
  return IniSettings.MaxDescription;
}

// The host gives printable characters only, but a typed CR or LF would end the entry's line
// and forge a line of its own in the files list: every byte below 0x20 becomes a blank.
void BlankControlBytes(char* line) {
  for (; *line != '\0'; ++line) {
    if (static_cast<unsigned char>(*line) < 0x20) *line = ' ';
  }
}

// The prompt for one upload: its texts and colours in their order.
void ShowPrompt(const char* fileName) {
  HostPrint("\n\nPlease enter a description for ");
  HostSetColor(3);
  HostPrint("%s.", fileName);
  HostSetColor(7);
  HostPrint(" Prefix the description");
  HostPrint("\nwith a '/' (slash) makes it a privat upload. You may enter up to");
  HostPrint("\n%d lines of text per file. When finished entering the description,",
            IniSettings.MaxDescription);
  HostPrint("\ntype [");
  HostSetColor(3);
  HostPrint("Enter");
  HostSetColor(7);
  HostPrint("] on an empty line.\n\n");
}

// Reads lines into the store until the limit or an empty line; returns the number of lines
// of the description (an empty line that ended the reading does not count).
int ReadTypedLines() {
  int limit = LineLimit();
  int count = 0;
  for (;;) {
    ++count;
    char input[TypedLineSize] = {};
    HostInputLine(input, InputMaximum, 0);
    input[TypedLineSize - 1] = '\0';  // whatever the host wrote, the line ends in the buffer
    HostPrint("\n");
    BlankControlBytes(input);
    CopyField(LineStore[count], input);  // same size as the input line: always fits
    if (count >= limit) return count;
    if (input[0] == '\0') return count - 1;
  }
}

// Writes the typed entry: the name line in every case, "+" lines, the uploader line.
// False when a write failed.
bool WriteTypedEntry(HostFile* list, const char* fileName, int count) {
  char callerName[CallerNameSize];
  bool ok = HostFileWrite(list, "%s %s\n", fileName, LineStore[1]) >= 0;
  for (int line = 2; line <= count; ++line) {
    ok &= HostFileWrite(list, "+%s\n", LineStore[line]) >= 0;
  }
  if (IniSettings.Uploader[0] != '\0') {
    CopyCallerName(callerName);
    ok &= HostFileWrite(list, "+%s %s\n", IniSettings.Uploader, callerName) >= 0;
  }
  return ok;
}

}  // namespace

// Asks for and writes one typed description. When the files-list path does not fit, the
// caller is told at once and not asked; when the list cannot be opened, the typed lines
// are lost and reported. The files list is only ever appended to.
void EnterDescription(std::int16_t row) {
  if (row < 1 || row > MaxUploads) return;
  const char* fileName = FileTable.FileName[row];
  char listPath[FilesListPathSize];
  if (!BuildFilesListPath(listPath)) {
    ReportEntryNotWritten(fileName, EntryFault::PathTooLong);
    return;
  }
  HostSetColor(7);
  HostLog(0, LogUserEnters, fileName);
  ShowPrompt(fileName);
  LineStore[1][0] = '\0';
  int count = ReadTypedLines();
  HostFile* list = OpenFilesList(listPath);
  if (list == nullptr) {
    ReportEntryNotWritten(fileName, EntryFault::CannotOpen);
    return;
  }
  bool ok = WriteTypedEntry(list, fileName, count);
  HostFileClose(list);
  if (!ok) ReportEntryNotWritten(fileName, EntryFault::WriteFailed);
}

// The run's description pass; rejected rows get no screen and no entry.
void CollectDescriptions() {
  for (std::int16_t row = 1; row <= UploadRowCount(); ++row) {
    if (FileTable.Status[row] == StatusRejected) continue;
    DrawTitleScreen();
    if (ImportDescription(row) != ImportNone) continue;
    EnterDescription(row);
  }
  if (IniSettings.UploadMultiplier != 0) CreditUploadTime();
  HostPrint(
      "\x07\nPress [\x03"
      "Enter\x07] to Continue.");
  HostWaitKeyFrom("\r");
}
