// hostcore/dos_path.cpp - (being built)
#include "hostcore/dos_path.h"
