// frame/multitasker.cpp - (being built)
#include "frame/multitasker.h"
std::int16_t MultitaskerKind = 1;
std::int16_t DetectMultitasker() { return MultitaskerKind; }
