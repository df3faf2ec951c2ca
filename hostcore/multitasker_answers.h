// hostcore/multitasker_answers.h - what the DOS interrupts answer under each multitasker.
//
// Both hosts answer the plug-in's presence tests from here: the Linux host for the
// environment chosen with --multitasker, the recording host for the one a test sets.
#pragma once

#include <cstdint>

#include "frame/host.h"

enum class Multitasker { Dos, DesqView, Os2, Windows };

// Raises interrupt number with the registers of in and stores them into out (which may be
// the same record). Only the presence tests answer; every other call leaves the registers
// as they were.
void SimulateInterrupt(Multitasker kind, std::int16_t number, const HostRegisters& in,
                       HostRegisters& out);
