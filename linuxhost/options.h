// linuxhost/options.h - the command line of vortanex: options, their checks, the drive map.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostcore/dos_path.h"
#include "linuxhost/interrupts.h"
#include "linuxhost/terminal/terminal.h"

struct HostOptions {
  std::vector<std::pair<char, std::string>>
      drives;                                     // --drive, in order: letter, absolute directory
  std::string pex = "C:\\PB\\PEX\\VORTANEX.PEX";  // argument 0 of the plug-in
  std::string logPath;  // native; "": SystemDirectory's PROBOARD.LOG, else ./PROBOARD.LOG
  std::string userName = "Sysop";
  std::int32_t speed = 0;
  std::int16_t timeLeft = 60;
  std::int16_t timeOnline = 0;
  std::string dropFile;            // applied already: its values are in the fields above
  std::optional<Charset> charset;  // nullopt: the default for stdout
  Multitasker multitasker = Multitasker::Dos;
  int programTimeout = 300;      // seconds
  std::string tracePath;         // native; empty: no trace
  std::string toolsDirectory;    // --tools (absolute); empty: the default place
  std::string reportPath;        // --report, native; empty: no report
  bool aliasName = false;        // --uploader-name alias: the alias of the drop file or user record
  bool offline = false;          // --offline (or --sbbs-node): a run without a caller
  long sbbsUser = 0;             // --sbbs-user: Synchronet's user number (applied already); 0: none
  std::string sbbsData;          // --sbbs-data, else $SBBSDATA: Synchronet's data directory
  std::string sbbsNode;          // --sbbs-node: Synchronet's node directory; "": none
  std::string typedDescription;  // from the node directory's sbbsfile.des
  std::vector<std::string> uploads;  // native paths after the options; empty: the board's list
  bool check = false;
  bool recover = false;  // finish the board's cut batches, nothing else
  bool help = false;
  bool version = false;
};

struct OptionsResult {
  HostOptions options;
  std::string error;  // why the command line cannot be used; empty when it can
};

// Reads the arguments after argument 0. Values are given as "--name VALUE" or "--name=VALUE".
// A drop file's caller name, speed and minutes left fill what the options did not set:
// an option given explicitly wins over the drop file, wherever it stands. So does the name
// of Synchronet's user record (--sbbs-user; its data directory from --sbbs-data, else
// sbbsData, the environment's SBBSDATA). --sbbs-node reads the typed description there.
OptionsResult ParseOptions(const std::vector<std::string>& arguments,
                           const char* sbbsData = std::getenv("SBBSDATA"));

std::string HelpText();
std::string VersionText();

// The directory of the running executable (from /proc/self/exe), or "" when unknown.
std::string ExecutableDirectory();
// The adapters beside the executable: <dir>/adapters, else <dir>/../lib/vortanex/adapters;
// "" when neither is a directory.
std::string DefaultToolsDirectory(const std::string& executableDirectory);

// The drives of a run: the --drive maps in order, or C: = currentDirectory when none was
// given; then T: = tools, unless a --drive maps T: itself or there is no tools directory.
DriveMap BuildDriveMap(const HostOptions& options, const std::string& currentDirectory,
                       const std::string& tools);
