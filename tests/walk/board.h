// tests/walk/board.h - a working board on the recording host for whole runs.
#pragma once

#include <string>
#include <vector>

#include "testhost/recording_host.h"

namespace walk {

// The paths of the board that SetUpBoard lays out (C:\WORK\, C:\SYSTEM\, C:\UP\).
inline const char* const UploadList = "C:\\SYSTEM\\VORTANEX.LOG";
inline const char* const HostLogFile = "C:\\SYSTEM\\PROBOARD.LOG";
inline const char* const FilesList = "C:\\UP\\FILES.BBS";
inline const char* const Diz = "C:\\WORK\\FILE_ID.DIZ";
inline const char* const Sdi = "C:\\WORK\\DESC.SDI";

// The opening and closing banner of every run in the host's log.
std::string Banner();

// A board with the working settings, Uploader "Uploaded by:", caller John Doe, the upload
// list naming the uploads (name, size) in C:\UP\ (each written there with a few bytes),
// and a PROBOARD.LOG holding logLines.
void SetUpBoard(RecordingHost& host, const std::vector<std::pair<std::string, long>>& uploads,
                const std::string& logLines = "01-Jan-95 12:00:00 John Doe logged on\r\n");

// The host's file: bytes on disk, or "(missing)".
std::string Bytes(const RecordingHost& host, const std::string& dosPath);

// How many title screens were drawn (each writes its title line once).
int TitleScreens(const RecordingHost& host);

}  // namespace walk
