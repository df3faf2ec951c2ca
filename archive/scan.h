// archive/scan.h - the virus and integrity scan, with the optional archive conversion.
#pragma once

void ScanUploads();
