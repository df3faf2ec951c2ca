// describe/import.h - imports FILE_ID.DIZ or DESC.SDI into the files list.
#pragma once

#include <cstdint>

// 1 when an entry was written from a description file, -1 when not.
std::int16_t ImportDescription(std::int16_t row);

// Deletes WorkDirectory's FILE_ID.DIZ and DESC.SDI, ignoring the results.
void DeleteDescriptionFiles();
