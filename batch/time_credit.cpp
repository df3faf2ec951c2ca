// batch/time_credit.cpp - credits the caller with on-line time for the upload.
#include "batch/time_credit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/run.h"

namespace {

constexpr std::int16_t NamePieceLimit = 90;  // 89 characters, the line end counted
constexpr std::int32_t LocalLineSpeed = 14400;

// Whether BADNAME.PBS lists the caller, or could not be read.
enum class Listing { NotListed, Listed, Unreadable };

// ASCII letters compared without case; every other byte as it is.
char Folded(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when piece begins with the caller's whole name (its first length characters),
// letter case ignored: the sysop writes the names by hand.
bool PieceNamesCaller(const char* piece, const char* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (piece[i] == '\0' || Folded(piece[i]) != Folded(name[i])) return false;
  }
  return true;
}

// Reads every piece of BADNAME.PBS in PexDirectory. A missing file lists no one.
Listing ReadBadNames(const char* name, std::size_t length) {
  char path[100];
  char piece[100];
  if (!JoinField(path, {PexDirectory, "BADNAME.PBS"})) return Listing::Unreadable;
  if (HostFileExists(path, 0) != 0) return Listing::NotListed;
  HostFile* file = HostFileOpen(path, "r");
  if (file == nullptr) return Listing::Unreadable;
  Listing listing = Listing::NotListed;
  while (HostFileReadLine(piece, NamePieceLimit, file) != nullptr) {
    if (PieceNamesCaller(piece, name, length)) listing = Listing::Listed;
  }
  HostFileClose(file);
  return listing;
}

// Whole minutes of the whole seconds that TotalBytes take at the caller's speed, times
// UploadMultiplier, plus one. Worked in 64 bits: a credit beyond the 32-bit range is far
// above every host limit, so the limits give what exact arithmetic gives, without wrap.
std::int64_t ComputedCredit() {
  const std::int32_t lineSpeed = HostConnectSpeed();
  const std::int32_t speed = lineSpeed == 0 ? LocalLineSpeed : lineSpeed;
  const std::int32_t rate = speed / 10;
  // Below 10 bit/s (or a negative speed) there is no rate to divide by: the transfer
  // earns no minutes, and only the one minute of the credit is left.
  std::int64_t minutes = 0;
  if (rate > 0) {
    const std::int32_t seconds = TotalBytes / rate;
    minutes = seconds / 60;
  }
  return minutes * IniSettings.UploadMultiplier + 1;
}

}  // namespace

// Computes the credit, and unless BADNAME.PBS lists the caller, prints it and has the host
// add it, within the host's two limits. A listed caller's time is left as it was.
void CreditUploadTime() {
  std::int64_t credit = ComputedCredit();
  const HostUserRecord* user = HostCurrentUser();
  const char* name = "";
  std::size_t length = 0;
  if (user != nullptr) {  // the name field may fill its 36 bytes without a terminator
    name = user->Name;
    const void* end = std::memchr(name, '\0', sizeof user->Name);
    length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
                            : sizeof user->Name;
  }
  const Listing listing = ReadBadNames(name, length);
  if (listing == Listing::Listed) return;
  if (listing == Listing::Unreadable) {  // a list there but unread: nothing given
    HostLog(0, "BADNAME.PBS cannot be read, no upload time credited.");
    return;
  }
  const std::int16_t timeLeft = HostTimeQueryA();
  if (timeLeft < credit) credit = timeLeft;
  if (timeLeft < HostTimeQueryB()) credit = 0;
  if (credit < 0) credit = 0;
  HostPrint(
      "\n\x07\xFE"
      " You have been credited %ld minutes.\n",
      static_cast<long>(credit));
  HostAdjustTime(static_cast<std::int16_t>(credit));
}
