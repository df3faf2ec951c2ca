// config/ini_settings.cpp - reads, bounds and checks the 18 INI settings; the INI error screen.
#include "config/ini_settings.h"

#include <cstring>

#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/run.h"
#include "frame/shared_texts.h"
#include "screens/screen.h"

IniSettingsRecord IniSettings;

// ---- the number rule

// Leading blanks (space, tab), one optional sign, then decimal digits up to the first
// non-digit; no digits give 0. Values beyond 32 bits saturate at INT32_MIN / INT32_MAX.
std::int32_t IniNumber(const char* text) {
  if (text == nullptr) return 0;
  const char* at = text;
  while (*at == ' ' || *at == '\t') ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') {
    negative = *at == '-';
    ++at;
  }
  constexpr std::int64_t Limit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    magnitude = magnitude * 10 + (*at - '0');
    if (magnitude > Limit) magnitude = Limit;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return magnitude >= Limit ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

// ---- the key table

namespace {
using TextField = char (IniSettingsRecord::*)[85];
using NumberField = std::int16_t IniSettingsRecord::*;

enum class Need : std::uint8_t {
  Never,   // a number, or a text that may stay empty
  Always,  // checked as soon as it is read
  WhenOn,  // required when the number key at SwitchIndex is not 0; checked after that key
};

struct KeyRule {
  const char* Name;
  std::int16_t ReadSize;  // room handed to HostReadIni, the terminating zero included
  TextField Text;         // a text key's field, else nullptr
  NumberField Number;     // a number key's field, else nullptr
  std::int16_t EmptyGives, Low, High, OutOfRangeGives;
  Need Required;
  int SwitchIndex;    // for Need::WhenOn: the number key that switches the requirement on
  const char* Row14;  // the key's pair of lines on the INI error screen, or nullptr
  const char* Row15;
};

constexpr const char* InYourIni = "in your INI-file !";

// In reading order. UploadMultiplier has no upper bound of its own; its field's range is
// the bound (its read size allows two characters anyway).
const KeyRule KeyRules[IniKeyCount] = {
    {KeyWorkDirectory, 84, &IniSettingsRecord::WorkDirectory, nullptr, 0, 0, 0, 0, Need::Always, -1,
     "No work-directory specified ! You missed to setup 'WorkDirectory' in", "your INI-file !"},
    {KeySystemDirectory, 84, &IniSettingsRecord::SystemDirectory, nullptr, 0, 0, 0, 0, Need::Always,
     -1, "No system-directory specified ! You missed to setup 'SystemDirectory'", InYourIni},
    {KeyTHDDirectory, 85, &IniSettingsRecord::THDDirectory, nullptr, 0, 0, 0, 0, Need::WhenOn, 3,
     "No directory for THD specified ! You missed to setup 'THDDirectory'", InYourIni},
    {KeyUseTHDPRO, 3, nullptr, &IniSettingsRecord::UseTHDPRO, 0, 0, 1, 0, Need::Never, -1, nullptr,
     nullptr},
    {KeySkullchkDirectory, 85, &IniSettingsRecord::SkullchkDirectory, nullptr, 0, 0, 0, 0,
     Need::WhenOn, 5, "No directory for SKULLCHECK specified ! You missed to setup",
     "'SkullchkDirectory'in your INI-file !"},
    {KeyUseSKULLCHK, 3, nullptr, &IniSettingsRecord::UseSKULLCHK, 0, 0, 1, 0, Need::Never, -1,
     nullptr, nullptr},
    {KeyArchiveConversion, 3, nullptr, &IniSettingsRecord::ArchiveConversion, 0, 0, 4, 0,
     Need::Never, -1, nullptr, nullptr},
    {KeyARJDirectory, 85, &IniSettingsRecord::ARJDirectory, nullptr, 0, 0, 0, 0, Need::Always, -1,
     "No directory for ARJ specified ! You missed to setup 'ARJDirectory'", InYourIni},
    {KeyPKUNZIPDirectory, 85, &IniSettingsRecord::PKUNZIPDirectory, nullptr, 0, 0, 0, 0,
     Need::Always, -1,
     "No directory for PKUNZIP specified ! You missed to setup 'PKUNZIPDirectory'", InYourIni},
    {KeyRARDirectory, 85, &IniSettingsRecord::RARDirectory, nullptr, 0, 0, 0, 0, Need::Always, -1,
     "No directory for RAR specified ! You missed to setup 'RARDirectory'", InYourIni},
    {KeyLHADirectory, 85, &IniSettingsRecord::LHADirectory, nullptr, 0, 0, 0, 0, Need::Always, -1,
     "No directory for LHA specified ! You missed to setup 'LHADirectory'", InYourIni},
    {KeyUploader, 85, &IniSettingsRecord::Uploader, nullptr, 0, 0, 0, 0, Need::Never, -1, nullptr,
     nullptr},
    {KeyScan, 3, nullptr, &IniSettingsRecord::Scan, 0, 0, 1, 0, Need::Never, -1, nullptr, nullptr},
    {KeyUploadMultiplier, 3, nullptr, &IniSettingsRecord::UploadMultiplier, 0, 0, INT16_MAX, 0,
     Need::Never, -1, nullptr, nullptr},
    // Required, but its screen has no pair of lines.
    {KeyFilesBBSName, 13, &IniSettingsRecord::FilesBBSName, nullptr, 0, 0, 0, 0, Need::Always, -1,
     nullptr, nullptr},
    {KeyMaxDescription, 5, nullptr, &IniSettingsRecord::MaxDescription, 100, 1, 100, 100,
     Need::Never, -1, nullptr, nullptr},
    {KeyShowResult, 3, nullptr, &IniSettingsRecord::ShowResult, 1, 0, 1, 1, Need::Never, -1,
     nullptr, nullptr},
    {KeyUpdateFilebase, 3, nullptr, &IniSettingsRecord::UpdateFilebase, 1, 0, 1, 1, Need::Never, -1,
     nullptr, nullptr},
};

// The number of a key's text: bounded into its range first, then an empty text gives the
// key's default (so an absent key and a text without digits may differ).
std::int16_t KeyNumber(const KeyRule& rule, const char* text) {
  std::int32_t value = IniNumber(text);
  if (value < rule.Low || value > rule.High) value = rule.OutOfRangeGives;
  if (text[0] == '\0') value = rule.EmptyGives;
  return static_cast<std::int16_t>(value);
}

// Reads one key: a text straight into its field, a number through scratch. The text is
// terminated within its read size whatever the host wrote.
void ReadKey(const char* plugin, int index, char (&scratch)[85]) {
  const KeyRule& rule = KeyRules[index];
  char* destination = rule.Text != nullptr ? IniSettings.*(rule.Text) : scratch;
  HostReadIni(plugin, rule.Name, destination, rule.ReadSize);
  destination[rule.ReadSize - 1] = '\0';
  if (rule.Number != nullptr) IniSettings.*(rule.Number) = KeyNumber(rule, destination);
}

// Whether the text key at index must be set, with the values read so far.
bool IsRequired(int index) {
  const KeyRule& rule = KeyRules[index];
  if (rule.Required == Need::Always) return true;
  if (rule.Required == Need::WhenOn) return IniSettings.*(KeyRules[rule.SwitchIndex].Number) != 0;
  return false;
}

// The required text key found empty by the check that runs right after key index was
// read, or -1. A key is checked after itself, a switched one after its switch.
int MissingAfter(int index) {
  for (int key = 0; key < IniKeyCount; ++key) {
    const KeyRule& rule = KeyRules[key];
    const bool checkedNow = (rule.Required == Need::Always && key == index) ||
                            (rule.Required == Need::WhenOn && rule.SwitchIndex == index);
    if (checkedNow && IsRequired(key) && (IniSettings.*(rule.Text))[0] == '\0') return key;
  }
  return -1;
}

const char* PluginName(const char* plugin) {
  return plugin != nullptr ? plugin : "";
}

constexpr std::uint8_t ScreenColour = 7;
constexpr std::uint8_t AdvertColour = 8;
// Starts at column 9: at most 72 characters. Board and number are made up.
constexpr const char AdvertLine[] =
    "Call THE PAPER LANTERN BBS at 555-0137 for more software by KAV !";
static_assert(9 + sizeof(AdvertLine) - 1 - 1 <= 80, "the advertising line fits 80 columns");
}  // namespace

// ---- reading and checking

// Reads the keys in order; the first required text found empty shows its INI error screen
// (which ends the run), so the keys after it are not read.
void ReadIniSettings(const char* plugin) {
  char scratch[85] = {};
  for (int index = 0; index < IniKeyCount; ++index) {
    ReadKey(PluginName(plugin), index, scratch);
    const int missing = MissingAfter(index);
    if (missing >= 0) ShowIniError(KeyRules[missing].Name);
  }
}

// Reads every key as ReadIniSettings does, into IniSettings (zeroed first) and report;
// draws nothing and never ends the run. Returns the first missing key's index or -1.
int CheckIniSettings(const char* plugin, IniKeyReport (&report)[IniKeyCount]) {
  IniSettings = IniSettingsRecord{};
  char scratch[85] = {};
  int firstMissing = -1;
  for (int index = 0; index < IniKeyCount; ++index) {
    const KeyRule& rule = KeyRules[index];
    ReadKey(PluginName(plugin), index, scratch);
    IniKeyReport& line = report[index];
    line.Key = rule.Name;
    CopyField(line.Text, rule.Text != nullptr ? IniSettings.*(rule.Text) : scratch);
    line.IsNumber = rule.Number != nullptr;
    line.Value = line.IsNumber ? IniSettings.*(rule.Number) : std::int16_t{0};
    const int missing = MissingAfter(index);
    if (firstMissing < 0) firstMissing = missing;
  }
  for (int index = 0; index < IniKeyCount; ++index) {
    report[index].Required = KeyRules[index].Text != nullptr && IsRequired(index);
  }
  return firstMissing;
}

// ---- the INI error screen

// Draws the screen for key over what the terminal shows, waits for any key, ends the run.
// A key without a pair of lines (FilesBBSName, or a name not in the table) leaves rows 14
// and 15 alone.
void ShowIniError(const char* key) {
  DrawStatusHeader();
  PrintAt(1, 8, "ERROR IN PEX  'VORTANEX' ! ", ScreenColour);
  PrintAt(1, 10, "Error in INI-file !", ScreenColour);
  PrintAt(1, 11, "Just be sure that you have copied the INI-file through", ScreenColour);
  PrintAt(1, 12, "your ProBoard-Pex-Directory !", ScreenColour);
  for (const KeyRule& rule : KeyRules) {
    if (key != nullptr && rule.Row14 != nullptr && std::strcmp(rule.Name, key) == 0) {
      PrintAt(1, 14, rule.Row14, ScreenColour);
      PrintAt(1, 15, rule.Row15, ScreenColour);
    }
  }
  PrintAt(9, 24, AdvertLine, AdvertColour);
  HostWaitKey();
  EndRun();
}
