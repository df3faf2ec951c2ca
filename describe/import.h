// describe/import.h - imports FILE_ID.DIZ or DESC.SDI into the files list.
#pragma once

#include <cstdint>

// Results of ImportDescription.
constexpr std::int16_t ImportWritten = 1;     // an entry was written from a description file
constexpr std::int16_t ImportNone = -1;       // no description file: the uploader types one
constexpr std::int16_t ImportNotWritten = 0;  // a description was found, but the files list
                                              // could not take its entry (reported)

// Runs the row's extraction command and writes the row's entry from FILE_ID.DIZ, else
// DESC.SDI. Returns ImportWritten, ImportNone or ImportNotWritten.
std::int16_t ImportDescription(std::int16_t row);

// Deletes WorkDirectory's FILE_ID.DIZ and DESC.SDI, ignoring the results.
void DeleteDescriptionFiles();
