// frame/run.cpp - the entry routine: the run's fixed order of steps, start-up and the early end.
#include "frame/run.h"

#include <cstring>

#include "archive/archive_kind.h"
#include "archive/extract_commands.h"
#include "archive/scan.h"
#include "batch/duplicates.h"
#include "batch/file_table.h"
#include "batch/upload_list.h"
#include "config/ini_settings.h"
#include "describe/enter.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/multitasker.h"
#include "frame/shared_texts.h"
#include "screens/error_block.h"

char PexDirectory[100];

namespace {
// Thrown only by EndRun and caught only by PexMain: unwinds the run from any depth.
struct RunEndedTag {};

// 19 bullets, the title, 17 bullets: 49 characters.
constexpr const char Banner[] =
    "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9"
    "VORTANEX V1.0"
    "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9";
static_assert(sizeof(Banner) - 1 == 49, "the banner is 49 characters");

constexpr const char FileBaseUpdate[] = "*Q *Z *N PBUTIL FI";

// Every process-wide record back to its state before any run, so that many runs can
// happen in one process.
void ResetRunState() {
  IniSettings = IniSettingsRecord{};
  ResetFileTable();
  std::memset(PexDirectory, 0, sizeof PexDirectory);
  MultitaskerKind = 1;
}

// The steps of the run, in their fixed order. EndRun from any of them unwinds to PexMain.
void RunSteps(const char* argument0) {
  HostLog(0, "%s", Banner);
  HostLog(0, "%s", "VORTANEX is beginning its work...");
  InitPexDirectory(argument0);
  HostBeginWork();
  ReadIniSettings(PlugInName);
  LoadUploadList();
  FindDuplicates();
  if (IniSettings.Scan == 1) ScanUploads();
  FollowConvertedNames();  // after the scan, which may have converted archives
  BuildExtractCommands();
  CollectDescriptions();
  HostEndWork();
  if (IniSettings.UpdateFilebase == 1) {
    HostRunMenuFunction(7, FileBaseUpdate);  // its outcome is not looked at
    HostLog(0, "%s", "PBUTIL FI has run. FileBase updated.");
  }
  HostLog(0, "%s", LogFinished);
  HostLog(0, "%s", Banner);
}

// Sets PexDirectory to argument 0 up to and including its last backslash. Choices:
// - no backslash (also an empty or missing argument 0): PexDirectory stays empty, so the
//   plug-in's own files are looked for by their bare names, in the host's current
//   directory, which is where such an argument 0 names the plug-in itself;
// - a directory part of more than 99 characters: refused, PexDirectory stays empty (a cut
//   directory would name another one).
void SetPexDirectory(const char* argument0) {
  std::memset(PexDirectory, 0, sizeof PexDirectory);
  if (argument0 == nullptr) return;
  const char* lastBackslash = std::strrchr(argument0, '\\');
  if (lastBackslash == nullptr) return;
  const std::size_t keep = static_cast<std::size_t>(lastBackslash - argument0) + 1;
  CopyFieldPrefix(PexDirectory, argument0, keep);
}
}  // namespace

// Runs once per start: every record zeroed, then the steps. Returns 0 after a complete
// run and after every early end alike.
std::int16_t PexMain(std::int16_t argc, char* argv[]) {
  const char* argument0 = (argc > 0 && argv != nullptr) ? argv[0] : nullptr;
  try {
    ResetRunState();
    RunSteps(argument0);
  } catch (const RunEndedTag&) {
    // an early end: nothing after its call point runs
  }
  return 0;
}

// Ends the run at once: no further step, no closing line, no HostEndWork.
void EndRun() {
  throw RunEndedTag{};
}

// The memory check (100 zero-filled bytes must be had; else the "Out of memory!" block and
// the end of the run), then PexDirectory from argument 0. On failure PexDirectory stays
// as it was.
void InitPexDirectory(const char* argument0) {
  void* block = HostAllocate(100);
  if (block == nullptr) {
    WriteErrorBlock("Out of memory!");
    EndRun();
  }
  SetPexDirectory(argument0);
  HostRelease(block);  // the block carries nothing: it only proves the memory is there
}
