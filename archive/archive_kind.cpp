// archive/archive_kind.cpp - (being built)
#include "archive/archive_kind.h"
std::int16_t DetectArchiveKind(const char*) { return None; }
void FollowConvertedNames() {}
