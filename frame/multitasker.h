// frame/multitasker.h - detects the multitasking environment through DOS interrupts.
#pragma once

#include <cstdint>

// 1 MS-DOS (also before any detection), 2 OS/2, 3 Windows, 4 DESQview.
extern std::int16_t MultitaskerKind;

// Runs the presence tests in order, stores the kind found in MultitaskerKind, returns it.
std::int16_t DetectMultitasker();
