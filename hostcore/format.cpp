// hostcore/format.cpp - (being built)
#include "hostcore/format.h"
