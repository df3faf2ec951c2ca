// batch/time_credit.h - credits the caller with on-line time for the upload.
#pragma once

void CreditUploadTime();
