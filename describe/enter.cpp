// describe/enter.cpp - (being built)
#include "describe/enter.h"
void CollectDescriptions() {}
void EnterDescription(std::int16_t) {}
