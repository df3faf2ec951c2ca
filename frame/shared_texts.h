// frame/shared_texts.h - what a host shares with the plug-in: its log lines, its files' names,
// its INI keys.
//
// The plug-in writes these lines to the host's log with HostLog (the formats below, byte for
// byte); a host that follows what became of each upload (the Linux host's outcome tracking)
// reads them back through the same formats, so a change of a wording here changes both
// sides at once. Each %s or %d is one field; a line matches a format when its text outside the
// fields is the format's, each field ending at the first place the rest can match.
#pragma once

// The plug-in's name: its INI file is <name>.INI beside it, with a section [<name>].
inline constexpr char PlugInName[] = "VORTANEX";
// In SystemDirectory: the board's upload list, and the board's log (the duplicate search's).
inline constexpr char UploadListName[] = "VORTANEX.LOG";
inline constexpr char BoardLogName[] = "PROBOARD.LOG";
// The description files taken from an upload.
inline constexpr char FileIdDizName[] = "FILE_ID.DIZ";
inline constexpr char DescSdiName[] = "DESC.SDI";

// The INI keys, in the order the plug-in reads them (config/ini_settings.cpp).
inline constexpr char KeyWorkDirectory[] = "WorkDirectory";
inline constexpr char KeySystemDirectory[] = "SystemDirectory";
inline constexpr char KeyTHDDirectory[] = "THDDirectory";
inline constexpr char KeyUseTHDPRO[] = "UseTHDPRO";
inline constexpr char KeySkullchkDirectory[] = "SkullchkDirectory";
inline constexpr char KeyUseSKULLCHK[] = "UseSKULLCHK";
inline constexpr char KeyArchiveConversion[] = "ArchiveConversion";
inline constexpr char KeyARJDirectory[] = "ARJDirectory";
inline constexpr char KeyPKUNZIPDirectory[] = "PKUNZIPDirectory";
inline constexpr char KeyRARDirectory[] = "RARDirectory";
inline constexpr char KeyLHADirectory[] = "LHADirectory";
inline constexpr char KeyUploader[] = "Uploader";
inline constexpr char KeyScan[] = "Scan";
inline constexpr char KeyUploadMultiplier[] = "UploadMultiplier";
inline constexpr char KeyFilesBBSName[] = "FilesBBSName";
inline constexpr char KeyMaxDescription[] = "MaxDescription";
inline constexpr char KeyShowResult[] = "ShowResult";
inline constexpr char KeyUpdateFilebase[] = "UpdateFilebase";
// The keys of the scanners' directories, and of the archivers (each the program itself).
inline constexpr const char* ScannerDirectoryKeys[] = {KeyTHDDirectory, KeySkullchkDirectory};
inline constexpr const char* ArchiverKeys[] = {KeyARJDirectory, KeyPKUNZIPDirectory,
                                               KeyRARDirectory, KeyLHADirectory};

// batch/upload_list.cpp: a list that cannot be used (its path; why), its lines left out.
inline constexpr char LogListUnopenable[] =
    "Upload list %s cannot be opened, no uploads processed.";
inline constexpr char LogListNoDirectory[] =
    "Upload list has no upload directory on its first line (%s), no uploads processed.";
inline constexpr char LogListLineSkipped[] = "Upload list line %d skipped: %s.";
inline constexpr char LogListSkipsCounted[] =
    "Upload list: %d lines skipped in all, the first %d of them logged.";
inline constexpr char LogListTooLong[] =
    "Upload list holds more than %d uploads, the rest are not processed.";

// archive/scan.cpp
inline constexpr char LogFailedScan[] = "\xFE %s Failed Virus/Integrity Check !";
inline constexpr char LogScanCommandTooLong[] =
    "Scan command too long ! %s not scanned and not accepted ";
inline constexpr char LogConverting[] = "Converting upload '%s' to %s !";

// describe/files_list.cpp
inline constexpr char LogListPathTooLong[] = "Files list path too long ! No entry written for %s ";
inline constexpr char LogListCannotOpen[] =
    "Files list cannot be opened ! No entry written for %s ";
inline constexpr char LogListWriteFailed[] =
    "Files list write failed ! Entry for %s is incomplete ";

// describe/import.cpp: the description file's name and the upload's.
inline constexpr char LogImporting[] = "Importing %s for %s ";
inline constexpr char LogImportUnreadable[] =
    "%s of %s cannot be read ! The uploader enters the description ";
// describe/enter.cpp
inline constexpr char LogUserEnters[] = "User enters description for %s ";

// frame/run.cpp: the line of a run that went through all its steps.
inline constexpr char LogFinished[] = "VORTANEX has finnished its work !";
