// describe/enter.h - the description pass, and descriptions typed by the uploader.
#pragma once

#include <cstdint>

// The line store: lines 1 to 100 (MaxDescription admits 100), each as long as the input line.
constexpr int LineStoreLines = 100;
constexpr int TypedLineSize = 80;

// For each accepted row: the title screen, the imported or typed description; then the
// time credit (UploadMultiplier not 0) and the Enter prompt.
void CollectDescriptions();

// Asks the uploader for the row's description and appends its entry to the files list.
void EnterDescription(std::int16_t row);
