// frame/run.cpp - (being built)
#include "frame/run.h"
char PexDirectory[100];
std::int16_t PexMain(std::int16_t, char*[]) { return 0; }
void EndRun() { for (;;) {} }
void InitPexDirectory(const char*) {}
