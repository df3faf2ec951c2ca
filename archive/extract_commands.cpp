// archive/extract_commands.cpp - (being built)
#include "archive/extract_commands.h"
void BuildExtractCommands() {}
