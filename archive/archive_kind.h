// archive/archive_kind.h - archive kinds from file names, and converted names followed.
#pragma once

#include <cstdint>

enum ArchiveKindValue : std::int16_t { None = 0, Zip = 1, Arj = 2, Rar = 3, Lzh = 4 };

// The kind a file name (without directory) names; reads no file.
std::int16_t DetectArchiveKind(const char* fileName);

// Points rows whose upload was converted by the scanner at the converted file.
void FollowConvertedNames();
