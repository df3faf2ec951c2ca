// hostcore/file_service.cpp - (being built)
#include "hostcore/file_service.h"
