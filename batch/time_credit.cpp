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

// A signed 32-bit division that drops its remainder. The one quotient beyond the 32-bit
// range, INT32_MIN / -1, wraps to INT32_MIN as every other 32-bit result does; the divisor
// is never 0 here.
std::int32_t Divide32(std::int32_t dividend, std::int32_t divisor) {
  if (divisor == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(dividend));
  return dividend / divisor;
}

// Whole minutes of the whole seconds that TotalBytes take at the caller's speed, times
// UploadMultiplier (widened with its sign), plus one: all in signed 32-bit arithmetic, a
// product or sum beyond the range wrapping (done in unsigned, so without undefined
// behaviour); the limits of the caller then bound whatever it gives.
std::int32_t ComputedCredit() {
  const std::int32_t lineSpeed = HostConnectSpeed();
  const std::int32_t speed = lineSpeed == 0 ? LocalLineSpeed : lineSpeed;
  const std::int32_t rate = speed / 10;
  // 1 to 9 bit/s give no rate to divide by: the transfer earns no minutes, and only the
  // one minute of the credit is left. A negative speed divides as it is.
  std::int32_t minutes = 0;
  if (rate != 0) minutes = Divide32(Divide32(TotalBytes, rate), 60);
  const std::int32_t multiplier = IniSettings.UploadMultiplier;
  const std::uint32_t product =
      static_cast<std::uint32_t>(minutes) * static_cast<std::uint32_t>(multiplier);
  return static_cast<std::int32_t>(product + 1u);
}

}  // namespace

// Computes the credit, and unless BADNAME.PBS lists the caller, prints it and has the host
// add it, within the host's two limits. A listed caller's time is left as it was.
void CreditUploadTime() {
  std::int32_t credit = ComputedCredit();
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
