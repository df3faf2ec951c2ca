// batch/upload_list.cpp - (being built)
#include "batch/upload_list.h"
void LoadUploadList() {}
