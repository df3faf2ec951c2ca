// frame/run.h - the plug-in's entry routine, the run's own state and the early end.
#pragma once

#include <cstdint>

// The directory of the plug-in's own file, ending with a backslash; empty when argument 0
// names no directory or names one too long for the field.
extern char PexDirectory[100];  // at most 99 characters

// The entry routine: the host calls it once per start with the argument count and list
// (argument 0 is the plug-in's own file). Returns 0 on every path.
std::int16_t PexMain(std::int16_t argc, char* argv[]);

// Ends the run at once, from any depth; the entry routine then returns 0.
[[noreturn]] void EndRun();

// Start-up: the memory check and PexDirectory from argument 0.
void InitPexDirectory(const char* argument0);
