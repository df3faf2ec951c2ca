// archive/extract_commands.cpp - builds each row's archive kind and extraction command.
#include "archive/extract_commands.h"

#include "archive/archive_kind.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"

namespace {

// Joins the command of one row for its kind; false when it does not fit ExtractCommand
// (the field is then empty).
bool JoinCommand(int row, std::int16_t kind) {
  char(&command)[200] = FileTable.ExtractCommand[row];
  const char* name = FileTable.FileName[row];
  const char* work = IniSettings.WorkDirectory;
  switch (kind) {
    case Zip:
      return JoinField(command, {"*Q *Z *N ", IniSettings.PKUNZIPDirectory, " ", UploadDirectory,
                                 name, " FILE_ID.DIZ DESC.SDI ", work});
    case Arj:
      return JoinField(command, {"*Q *Z *N ", IniSettings.ARJDirectory, " X ", UploadDirectory,
                                 name, " ", work, " FILE_ID.DIZ DESC.SDI "});
    case Rar:
      return JoinField(command,
                       {"*Q *Z ", IniSettings.RARDirectory, " X -c- -ems- -std -dh -y -bw ",
                        UploadDirectory, name, " ", work, " FILE_ID.DIZ DESC.SDI "});
    case Lzh:
      return JoinField(command, {"*Q *Z *N ", IniSettings.LHADirectory, " E ", UploadDirectory,
                                 name, " ", work, " FILE_ID.DIZ DESC.SDI "});
    default:
      command[0] = '\0';
      return true;
  }
}

}  // namespace

// Sets ArchiveKind and ExtractCommand of every row 1..FileCount, each reset first. A
// command longer than 199 characters is not stored cut: the row gets kind None and no
// command, so its description is asked from the uploader, and the host's log says why.
void BuildExtractCommands() {
  for (int row = 1; row <= UploadRowCount(); ++row) {
    FileTable.ArchiveKind[row] = None;
    FileTable.ExtractCommand[row][0] = '\0';
    const std::int16_t kind = DetectArchiveKind(FileTable.FileName[row]);
    if (kind == None) continue;
    if (!JoinCommand(row, kind)) {
      HostLog(0, "Command for %s too long, no description search.", FileTable.FileName[row]);
      continue;
    }
    FileTable.ArchiveKind[row] = kind;
  }
}
