// linuxhost/interrupts.h - the simulated DOS interrupts: what a chosen multitasker answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/host.h"

enum class Multitasker { Dos, DesqView, Os2, Windows };

// "dos", "desqview", "os2", "windows" (as written, lower case).
std::optional<Multitasker> ParseMultitasker(std::string_view name);

// Raises interrupt number with the registers of in and stores them into out (which may be
// the same record). Only the presence tests answer; every other call leaves the registers
// as they were.
void SimulateInterrupt(Multitasker kind, std::int16_t number, const HostRegisters& in,
                       HostRegisters& out);
