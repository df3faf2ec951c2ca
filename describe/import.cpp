// describe/import.cpp - imports an archive's FILE_ID.DIZ or DESC.SDI into the files list.
#include "describe/import.h"

#include <cstring>

#include "archive/archive_kind.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "describe/files_list.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/shared_texts.h"

namespace {

constexpr std::int16_t PieceLimit = 90;  // a piece: at most 89 characters, the LF counted

// One description file the archivers may leave in the work directory.
struct DescriptionFile {
  const char* Name;        // the file's name
  const char* ScreenText;  // the import notice on the caller's terminal
};
constexpr DescriptionFile FileIdDiz = {FileIdDizName,
                                       "\n    \x07\xF9 \x05Importing FILE_ID.DIZ.\n"};
constexpr DescriptionFile DescSdi = {DescSdiName, "\n    \x07\xF9 \x05Importing DESC.SDI.\n"};

// Whether the text's last character is the line end.
bool EndsWithLineEnd(const char* text) {
  std::size_t length = std::strlen(text);
  return length > 0 && text[length - 1] == '\n';
}

// Reads the next piece. A piece is a C string: bytes after a NUL inside it are lost, and
// the missing line end is then added by the writer, so no line of the entry runs on.
bool ReadPiece(HostFile* file, char (&piece)[PieceLimit]) {
  if (HostFileReadLine(piece, PieceLimit, file) == nullptr) return false;
  piece[PieceLimit - 1] = '\0';
  return true;
}

// Writes the entry of one upload from an open description file. False when a write failed.
// An empty file gives the name line with the name and one blank only.
bool WriteImportedEntry(HostFile* list, HostFile* description, const char* fileName) {
  char callerName[CallerNameSize];
  char piece[PieceLimit];
  bool ok = true;
  if (!ReadPiece(description, piece)) piece[0] = '\0';
  ok &= HostFileWrite(list, "%s %s", fileName, piece) >= 0;
  if (!EndsWithLineEnd(piece)) ok &= HostFileWrite(list, "%s", "\n") >= 0;
  while (ReadPiece(description, piece)) {
    ok &= HostFileWrite(list, "+%s", piece) >= 0;
    if (!EndsWithLineEnd(piece)) ok &= HostFileWrite(list, "%s", "\n") >= 0;
  }
  if (IniSettings.Uploader[0] != '\0') {
    CopyCallerName(callerName);
    ok &= HostFileWrite(list, "+%s %s\n", IniSettings.Uploader, callerName) >= 0;
  }
  return ok;
}

// Imports the description file found at path. When the files list cannot be opened, the
// upload is reported as not described (ImportNotWritten); when the description file cannot
// be opened, the uploader is asked instead (ImportNone). The files list is only appended to.
std::int16_t ImportFile(std::int16_t row, const DescriptionFile& found, const char* path,
                        const char* listPath) {
  const char* fileName = FileTable.FileName[row];
  HostSetColor(7);
  HostLog(0, LogImporting, found.Name, fileName);
  HostPrint("%s", found.ScreenText);
  HostFile* list = OpenFilesList(listPath);
  if (list == nullptr) {
    ReportEntryNotWritten(fileName, EntryFault::CannotOpen);
    DeleteDescriptionFiles();
    return ImportNotWritten;
  }
  HostFile* description = HostFileOpen(path, "r");
  if (description == nullptr) {
    HostFileClose(list);
    HostLog(0, LogImportUnreadable, found.Name, fileName);
    DeleteDescriptionFiles();
    return ImportNone;
  }
  bool ok = WriteImportedEntry(list, description, fileName);
  HostFileClose(description);
  HostFileClose(list);
  DeleteDescriptionFiles();
  if (ok) return ImportWritten;
  ReportEntryNotWritten(fileName, EntryFault::WriteFailed);
  return ImportNotWritten;
}

}  // namespace

// Extracts the description files of one upload and writes its entry from FILE_ID.DIZ, else
// DESC.SDI. Leaves the files list as it was (apart from the new entry) in every case.
std::int16_t ImportDescription(std::int16_t row) {
  if (row < 1 || row > MaxUploads) return ImportNone;
  const char* fileName = FileTable.FileName[row];
  // No archive, or no command (the command pass refused one too long): nothing to extract.
  if (FileTable.ArchiveKind[row] == None || FileTable.ExtractCommand[row][0] == '\0') {
    return ImportNone;
  }
  char listPath[FilesListPathSize];
  if (!BuildFilesListPath(listPath)) {
    ReportEntryNotWritten(fileName, EntryFault::PathTooLong);
    return ImportNotWritten;
  }
  char dizPath[80];
  char sdiPath[80];
  if (!JoinField(dizPath, {IniSettings.WorkDirectory, FileIdDiz.Name}) ||
      !JoinField(sdiPath, {IniSettings.WorkDirectory, DescSdi.Name})) {
    HostLog(0, "Work directory path too long ! Description of %s not searched ", fileName);
    return ImportNone;
  }
  DeleteDescriptionFiles();
  HostSetColor(7);
  HostPrint("\n\xFE ");
  HostSetColor(6);
  HostPrint("Searching in %s for description...", fileName);
  HostRunMenuFunction(7, FileTable.ExtractCommand[row]);
  if (HostFileExists(dizPath, 0) == 0) return ImportFile(row, FileIdDiz, dizPath, listPath);
  if (HostFileExists(sdiPath, 0) == 0) return ImportFile(row, DescSdi, sdiPath, listPath);
  DeleteDescriptionFiles();
  return ImportNone;
}

// The 100-byte buffer holds every WorkDirectory (84 characters) with either name.
void DeleteDescriptionFiles() {
  char path[100];
  if (JoinField(path, {IniSettings.WorkDirectory, FileIdDiz.Name})) HostFileDelete(path);
  if (JoinField(path, {IniSettings.WorkDirectory, DescSdi.Name})) HostFileDelete(path);
}
