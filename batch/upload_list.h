// batch/upload_list.h - reads the upload list file into the file table.
#pragma once

// Reads SystemDirectory + "VORTANEX.LOG" into FileTable and deletes it; ends the run
// quietly (EndRun) when the list file does not exist.
void LoadUploadList();
