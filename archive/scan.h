// archive/scan.h - the virus and integrity scan, with the optional archive conversion.
#pragma once

// Runs THD ProScan or SKULLCHECK over every accepted upload; a file that fails is rejected
// and its failure entered in the files list and the host's log.
void ScanUploads();
