// linuxhost/interrupts.h - the --multitasker names; the answers are the shared ones.
#pragma once

#include <optional>
#include <string_view>

#include "hostcore/multitasker_answers.h"

// "dos", "desqview", "os2", "windows" (as written, lower case).
std::optional<Multitasker> ParseMultitasker(std::string_view name);
