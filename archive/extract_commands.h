// archive/extract_commands.h - builds each row's archive kind and extraction command.
#pragma once

void BuildExtractCommands();
