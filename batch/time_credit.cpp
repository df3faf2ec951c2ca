// batch/time_credit.cpp - (being built)
#include "batch/time_credit.h"
void CreditUploadTime() {}
