// batch/duplicates.cpp - (being built)
#include "batch/duplicates.h"
void FindDuplicates() {}
