// screens/screen.h - the screen primitive, the status header and the title screen.
#pragma once

#include <cstdint>

void PrintAt(std::int16_t column, std::int16_t row, const char* text, std::uint8_t colour);
void DrawStatusHeader();
void DrawTitleScreen();
