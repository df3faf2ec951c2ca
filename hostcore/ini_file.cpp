// hostcore/ini_file.cpp - (being built)
#include "hostcore/ini_file.h"
