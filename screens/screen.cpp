// screens/screen.cpp - (being built)
#include "screens/screen.h"
void PrintAt(std::int16_t, std::int16_t, const char*, std::uint8_t) {}
void DrawStatusHeader() {}
void DrawTitleScreen() {}
