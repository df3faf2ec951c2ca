// config/ini_settings.cpp - (being built)
#include "config/ini_settings.h"
IniSettingsRecord IniSettings;
void ReadIniSettings(const char*) {}
void ShowIniError(const char*) { for (;;) {} }
std::int32_t IniNumber(const char*) { return 0; }
int CheckIniSettings(const char*, IniKeyReport (&)[IniKeyCount]) { return -1; }
