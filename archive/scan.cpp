// archive/scan.cpp - (being built)
#include "archive/scan.h"
void ScanUploads() {}
