// linuxhost/test_support.h - the old names of the shared test support (testsupport/scratch.h).
#pragma once

#include "testsupport/scratch.h"

namespace hosttest {
using ScratchDir = testsupport::ScratchDirectory;
using testsupport::MakeDirs;
using testsupport::ReadFile;
using testsupport::WriteFile;
inline bool Exists(const std::string& path) { return testsupport::PathExists(path); }
}  // namespace hosttest
