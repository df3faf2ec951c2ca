// screens/error_block.cpp - (being built)
#include "screens/error_block.h"
void WriteErrorBlock(const char*) {}
