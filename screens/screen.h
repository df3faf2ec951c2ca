// screens/screen.h - the screen primitive, the status header and the title screen.
#pragma once

#include <cstdint>

// Writes text at column, row (1-based) in the PC text attribute colour; the text is
// printed as a value, so a percent sign in it is written unchanged.
void PrintAt(std::int16_t column, std::int16_t row, const char* text, std::uint8_t colour);

// Rows 1 and 3 of the INI error screen: title, credit and the running environment, which
// is detected anew (DetectMultitasker) and shown blinking.
void DrawStatusHeader();

// Clears the screen and draws the title with its frame of rules and the KAV logo; leaves
// the cursor on row 11 just after the logo.
void DrawTitleScreen();
