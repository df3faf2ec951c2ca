// describe/enter.h - the description pass, and descriptions typed by the uploader.
#pragma once

#include <cstdint>

void CollectDescriptions();
void EnterDescription(std::int16_t row);
