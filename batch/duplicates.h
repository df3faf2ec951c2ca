// batch/duplicates.h - rejects uploads that the host's log names on "DUPE" lines.
#pragma once

void FindDuplicates();
