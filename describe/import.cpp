// describe/import.cpp - (being built)
#include "describe/import.h"
std::int16_t ImportDescription(std::int16_t) { return -1; }
void DeleteDescriptionFiles() {}
