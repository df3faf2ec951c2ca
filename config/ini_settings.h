// config/ini_settings.h - the plug-in's settings record, read once from its INI file.
#pragma once

#include <cstdint>

// One field per INI key, named after the key. Texts hold at most 84 characters.
struct IniSettingsRecord {
  char WorkDirectory[85];          // where FILE_ID.DIZ and DESC.SDI are extracted, ends with '\'
  char SystemDirectory[85];        // upload list and PROBOARD.LOG, ends with '\'
  char THDDirectory[85];           // directory of THDPRO.EXE, ends with '\'
  std::int16_t UseTHDPRO;          // 0 or 1
  char SkullchkDirectory[85];      // directory of SKULLCHK.EXE, ends with '\'
  std::int16_t UseSKULLCHK;        // 0 or 1
  std::int16_t ArchiveConversion;  // 0 none, 1 ZIP, 2 ARJ, 3 RAR, 4 LHA
  char ARJDirectory[85];           // the ARJ program itself
  char PKUNZIPDirectory[85];       // the PKUNZIP program itself
  char RARDirectory[85];           // the RAR program itself
  char LHADirectory[85];           // the LHA program itself
  char Uploader[85];               // label before the caller's name in uploader lines
  std::int16_t Scan;               // 0 or 1
  std::int16_t UploadMultiplier;   // 0 to 99; 0 gives no time credit
  char FilesBBSName[85];           // the files list's name in the upload directory (<= 12 chars)
  std::int16_t MaxDescription;     // 1 to 100
  std::int16_t ShowResult;         // 0 or 1
  std::int16_t UpdateFilebase;     // 0 or 1
};

extern IniSettingsRecord IniSettings;

// Reads the 18 keys under the plug-in name; a missing required text shows ShowIniError
// (which ends the run), so this returns only with a complete, valid record.
void ReadIniSettings(const char* plugin);

// Draws the INI error screen for a required key, waits for a key, ends the run.
[[noreturn]] void ShowIniError(const char* key);

// The number rule of the settings: leading blanks, a sign, digits up to the first
// non-digit; no digits give 0. Defined for every text (saturates instead of overflowing).
std::int32_t IniNumber(const char* text);

// ---- the configuration check
// What one key read: its name, the text the host gave, and for numbers the value in
// force after the range and empty-text rules.
struct IniKeyReport {
  const char* Key;     // the key's name
  char Text[85];       // the text as read, at most 84 characters
  bool IsNumber;       // a numeric key
  std::int16_t Value;  // the effective value of a numeric key
  bool Required;       // required with the values read (e.g. THDDirectory when UseTHDPRO is 1)
};
constexpr int IniKeyCount = 18;

// Reads all 18 keys with the same rules as ReadIniSettings, but draws nothing and never
// ends the run: fills IniSettings and report (in reading order) and returns the index of
// the first missing required key, or -1 when every required text is set.
int CheckIniSettings(const char* plugin, IniKeyReport (&report)[IniKeyCount]);
