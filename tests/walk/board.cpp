// tests/walk/board.cpp - a working board on the recording host for whole runs.
#include "tests/walk/board.h"

namespace walk {

std::string Banner() {
  return std::string(19, '\xF9') + "VORTANEX V1.0" + std::string(17, '\xF9');
}

void SetUpBoard(RecordingHost& host, const std::vector<std::pair<std::string, long>>& uploads,
                const std::string& logLines) {
  host.SetWorkingIni();
  host.SetIni("Uploader", "Uploaded by:");
  host.SetUser("John Doe");
  std::string list;
  for (const auto& [name, size] : uploads) {
    list += "UL 01-01-95 C:\\UP\\" + name + " " + std::to_string(size) + "\r\n";
    host.WriteFile("C:\\UP\\" + name, "archive bytes");
  }
  host.WriteFile(UploadList, list);
  host.WriteFile(HostLogFile, logLines);
}

std::string Bytes(const RecordingHost& host, const std::string& dosPath) {
  return host.ReadFile(dosPath).value_or("(missing)");
}

int TitleScreens(const RecordingHost& host) {
  int count = 0;
  for (const std::string& call : host.CallsNamed("HostPrint")) {
    count += call == "HostPrint\t]ProBoard-Upload-Interface[";
  }
  return count;
}

}  // namespace walk
