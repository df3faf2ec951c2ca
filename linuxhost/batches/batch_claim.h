// linuxhost/batches/batch_claim.h - the run's own batch: the upload list claimed, served to the
// plug-in.
//
// When the plug-in asks whether the upload list (SystemDirectory\VORTANEX.LOG) exists, the
// host claims it: it starts the run's journal and renames the list to a private name in the
// journal directory, so that no other run can take it too, and records its lines. The
// plug-in's open, reads and delete of VORTANEX.LOG are then served from the claimed file.
// A list that cannot be claimed (a read-only directory, an immutable file, no journal) is
// not processed: the plug-in finds it unopenable, one stderr line says why, and the list
// stays where it is for the sysop.
//
// A run's batch is its journal (journal.h). The batches of runs that were cut are finished
// by batch_recovery.h, through the same batch (ServeRecoveredBatch below).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/host.h"
#include "hostcore/dos_path.h"

// Before each run of the plug-in, and after it (removes the finished batch's journal, or
// puts back a list the plug-in never read).
void StartBatch();
void FinishBatch();

// The uploads of the command line, before the host starts: their list (the lines of
// UploadListText) goes straight into a journal of this run's own in SystemDirectory's
// journal directory, together with the caller and the drives (uploadsLetter the drive the
// host mapped for them, 0: none); the journal taking its name is the claim. The run's
// batch (StartBatch) then serves the plug-in this list as SystemDirectory\VORTANEX.LOG:
// a list the board left there is not touched, and any number of runs list their uploads at
// once. 0, or 3 with the reason when the journal cannot be written.
int ClaimCommandLineBatch(const DriveMap& drives, const std::string& systemDirectory,
                          const std::string& list, const std::string& caller, std::int32_t speed,
                          char uploadsLetter, std::string& error);
// Removes the command line's batch when the plug-in never ran over it.
void DropCommandLineBatch();

// The plug-in's file calls on the upload list: nullopt when the path is not the list (the
// call is then served as any other).
std::optional<std::int16_t> UploadListExists(const char* dosPath);
// For an open for reading: the native file to read, or "" when the list is not processed.
std::optional<std::string> UploadListToRead(const char* dosPath);
std::optional<std::int16_t> UploadListDelete(const char* dosPath);

// ---- for the recovery of cut batches (batch_recovery.cpp)

class Journal;

// SystemDirectory's journal directory on the host's drives; nullopt without the setting.
std::optional<std::string> BoardJournalDirectory();
// The directory a path lies in ("." for a bare name, "/" for one in the root).
std::string ParentDirectoryOf(const std::string& path);
// Removes the journal directory when it is empty (one another run uses stays).
void RemoveJournalDirectoryIfEmpty(const std::string& directory);
// Serves the claimed list of a cut batch's journal as the plug-in's batch while run runs, the
// run's own batch put aside and taken back afterwards; the journal goes as a finished batch's
// does (FinishBatch). True when the plug-in read the list through (it deleted it).
bool ServeRecoveredBatch(std::unique_ptr<Journal> journal, const std::function<void()>& run);
