// hostcore/trace_text.cpp - (being built)
#include "hostcore/trace_text.h"
