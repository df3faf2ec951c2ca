// linuxhost/board/synchronet.cpp - Synchronet's user record and node files for a testable-file run.
#include "linuxhost/board/synchronet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sysio/calls.h"

namespace {

// The largest value eight digits can spell, so it agrees with the length check in
// ParseSbbsUserNumber.
constexpr long MaxSbbsUserNumber = 99999999;
// A longer sbbsfile.des is no error: ReadSbbsTypedDescription reads this much and ignores the
// rest.
constexpr std::size_t MaxDescriptionBytes = 256;

std::string Why(int error) {
  return std::strerror(error);
}

std::string Joined(const std::string& directory, const char* name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Takes off blanks only, no TABs. The result is a view into the caller's bytes and must not
// outlive them.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The fields of a record, split at TABs.
std::vector<std::string_view> Fields(std::string_view record) {
  // N TABs give N + 1 fields, empty ones kept: "7\tCash\t" gives "7", "Cash" and "". There is at
  // least one field even for an empty record, so fields[0] can be read without a check.
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = record.find('\t');
    // Without a further TAB the count is npos and substr takes all that remains, so the last field
    // is stored before the return.
    fields.push_back(record.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    record.remove_prefix(tab + 1);
  }
}

SbbsUserResult Refuse(std::string why) {
  return {std::nullopt, std::move(why)};
}

// Opens a file of the board for reading: never a FIFO that would hold the run, never a link.
int OpenBoardFile(const std::string& path, std::string& error) {
  // O_NONBLOCK lets the open of a FIFO return at once though nobody writes to it; the fstat below
  // then refuses it. O_NOFOLLOW makes the open itself fail when the last part of the path is a
  // link.
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    error = Why(errno);
    return -1;
  }
  struct stat info {};
  // Asked of the open descriptor, not of the path, so the file checked is the very one that is
  // read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "it is no regular file";
    SysClose(fd);
    return -1;
  }
  // The descriptor now belongs to the caller, who has to close it.
  return fd;
}

// Replaces a node file's content (never through a link); the reason when it cannot.
std::string WriteNodeFile(const std::string& path, const std::string& bytes) {
  // O_TRUNC empties an existing file at the open, before the new bytes are written. The mode 0644
  // counts only for a file created here, less the umask.
  const int fd = SysOpen(path.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return "cannot write " + path + ": " + Why(errno);
  struct stat info {};
  std::string error;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "cannot write " + path + ": it is no regular file";
  } else {
    if (SysWriteAll(fd, bytes.data(), bytes.size()) != 0)
      error = "cannot write " + path + ": " + Why(errno);
  }
  // A close can still report a failed write. It stands first in the condition so that the
  // descriptor is closed in every case, while an earlier reason is kept.
  if (SysClose(fd) != 0 && error.empty()) error = "cannot write " + path + ": " + Why(errno);
  return error;
}

}  // namespace

std::optional<long> ParseSbbsUserNumber(std::string_view text) {
  // Eight digits at most keep the sum below within any long. Leading zeros count: "0042" is 42,
  // but "000000042" is refused for its nine characters.
  if (text.empty() || text.size() > 8) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Zero passes the digit loop and has to stop here: user 0 would put the record at byte -1000.
  if (value < 1 || value > MaxSbbsUserNumber) return std::nullopt;
  return value;
}

SbbsUserResult ParseSbbsUserRecord(std::string_view record, long number, DropFileName which) {
  const std::string user = "user " + std::to_string(number);
  // The length is compared first, so back() is never called on an empty record.
  if (record.size() != SbbsUserRecordLength || record.back() != '\n')
    return Refuse("the record of " + user + " does not end with its LF: user.tab is damaged");
  record.remove_suffix(1);
  // The length 3 is given because the set holds a NUL, at which a plain literal would end.
  if (record.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return Refuse("the record of " + user + " holds a line end or a NUL: user.tab is damaged");
  const std::vector<std::string_view> fields = Fields(record);
  const std::string_view id = Trimmed(fields[0]);
  // Compared as text, so "07" is not user 7. An empty number field is let through.
  if (!id.empty() && id != std::to_string(number))
    return Refuse("the record of " + user + " is that of user '" + std::string(id) +
                  "': user.tab is damaged");
  const std::string_view alias = fields.size() > 1 ? Trimmed(fields[1]) : std::string_view();
  const std::string_view real = fields.size() > 2 ? Trimmed(fields[2]) : std::string_view();
  std::string_view name = which == DropFileName::Alias ? alias : real;
  // With Real chosen, alias "Cash" and an empty real name, the caller is "Cash".
  if (name.empty()) name = which == DropFileName::Alias ? real : alias;
  if (name.empty()) return Refuse("the record of " + user + " holds no alias and no real name");
  const std::string problem = CheckCallerName(name);
  if (!problem.empty()) return Refuse("the name of " + user + " " + problem);
  // Copied, because the view points into the record buffer of ReadSbbsUser, which is gone once
  // that returns.
  return {std::string(name), {}};
}

SbbsUserResult ReadSbbsUser(const std::string& dataDirectory, long number, DropFileName which) {
  const std::string path = Joined(Joined(dataDirectory, "user"), "user.tab");
  std::string error;
  const int fd = OpenBoardFile(path, error);
  if (fd < 0) return Refuse("cannot read the user record " + path + ": " + error);
  char record[SbbsUserRecordLength];
  // Widened to off_t before multiplying, as the highest user number lies near byte 100000000000.
  // User 3 starts at 2 * 1000 = 2000. The number must be 1 or more, which ParseSbbsUserNumber sees
  // to.
  const off_t offset = static_cast<off_t>(number - 1) * static_cast<off_t>(SbbsUserRecordLength);
  const ssize_t got = SysReadFullAt(fd, record, sizeof record, offset);
  // Kept now, since fstat and SysClose may overwrite errno before the message is made.
  const int readError = errno;
  struct stat info {};
  const bool sized = fstat(fd, &info) == 0;
  SysClose(fd);
  if (got < 0) return Refuse("cannot read the user record " + path + ": " + Why(readError));
  // Nothing read means the record would start at or past the file's end; a record that starts but
  // does not finish is the "cut short" case below.
  if (got == 0) {
    const long records = sized ? static_cast<long>(info.st_size / SbbsUserRecordLength) : 0;
    return Refuse("user " + std::to_string(number) + " is not in " + path + " (it holds " +
                  std::to_string(records) + " records)");
  }
  if (static_cast<std::size_t>(got) < sizeof record)
    return Refuse("the record of user " + std::to_string(number) + " in " + path +
                  " is cut short: user.tab is damaged");
  return ParseSbbsUserRecord(std::string_view(record, sizeof record), number, which);
}

std::optional<std::string> ReadSbbsTypedDescription(const std::string& nodeDirectory,
                                                    std::string& error) {
  const std::string path = Joined(nodeDirectory, "sbbsfile.des");
  struct stat named {};
  // lstat sees a dangling link as present, so only a name that does not exist counts as nothing
  // typed. Other failures go on to OpenBoardFile, which gives the reason.
  if (lstat(path.c_str(), &named) != 0 && errno == ENOENT) return std::string();
  std::string why;
  const int fd = OpenBoardFile(path, why);
  if (fd < 0) {
    error = "cannot read the typed description " + path + ": " + why;
    return std::nullopt;
  }
  char buffer[MaxDescriptionBytes];
  const ssize_t got = SysReadFullAt(fd, buffer, sizeof buffer, 0);
  const int readError = errno;
  SysClose(fd);
  if (got < 0) {
    error = "cannot read the typed description " + path + ": " + Why(readError);
    return std::nullopt;
  }
  std::string_view text(buffer, static_cast<std::size_t>(got));
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string line(text);
  for (char& c : line) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and be blanked
    // as a control byte.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  // Trimmed after the replacement, so control bytes at either end disappear too.
  return std::string(Trimmed(line));
}

std::string EntryFirstDescriptionLine(std::string_view entry) {
  std::string_view line = entry.substr(0, entry.find_first_of("\r\n"));
  const std::size_t blank = line.find(' ');
  // Only the first blank separates; further ones belong to the description. An entry with a name
  // alone gives "".
  if (blank == std::string_view::npos) return {};
  return std::string(line.substr(blank + 1));
}

std::string WriteSbbsNodeFiles(const std::string& nodeDirectory, const UploadRecord& upload,
                               std::string_view entryBytes) {
  if (upload.outcome != UploadOutcome::Listed) return {};
  std::string error;
  if (upload.description != "typed")  // a typed one is sbbsfile.des's own text, uncut
    error =
        WriteNodeFile(Joined(nodeDirectory, "sbbsfile.des"), EntryFirstDescriptionLine(entryBytes));
  // Skipped when the description could not be written, so sbbsfile.nam then keeps the old name. An
  // upload GAME.ARJ listed as GAME.ZIP has "GAME.ZIP" written.
  if (error.empty() && !upload.listedAs.empty() && upload.listedAs != upload.name)
    error = WriteNodeFile(Joined(nodeDirectory, "sbbsfile.nam"), upload.listedAs);
  return error;
}
