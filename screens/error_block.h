// screens/error_block.h - the four-line error block in the host's log.
#pragma once

void WriteErrorBlock(const char* text);
