// linuxhost/batches/batch_outcome.cpp - follows the upload list and the log lines of a run to each
// upload's outcome.
#include "linuxhost/batches/batch_outcome.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "frame/shared_texts.h"

namespace {

constexpr std::size_t MostRows = 99;        // the plug-in's file table
constexpr std::size_t NameField = 80;       // a name holds at most 79 characters
constexpr std::size_t DirectoryField = 85;  // the upload directory at most 84

// One upload while the run goes on.
struct Row {
  std::string name;
  std::int32_t size = 0;
  bool converted = false;  // a conversion was asked for: later lines may use another extension
  bool failedScan = false;
  bool beyond = false;     // past the 99 uploads a run takes: never processed
  bool described = false;  // a description was imported or typed
  std::string description;
  std::string listedAs;
  std::string fault;             // why the entry was not written, or the scan not run
  std::string scanNotRun;        // the scan failed because the scanner could not run: why
  std::string descriptionFault;  // typed because the description file was lost to the host
  std::string pendingFault;      // the import just undone: the typed description follows
};

struct TrackedBatch {
  const void* listFile = nullptr;  // the upload list open for reading, while it is
  int listOpens = 0;               // the first open reads the directory, the second the rows
  bool listSeen = false;
  bool firstPiece = true;  // the next piece is the first of the open
  bool startsLine = true;  // the next piece begins a line of the list
  std::string directory;   // the upload directory, from the first line
  std::string listProblem;
  std::vector<std::string> lost;
  bool finished = false;
  bool lastPieceGaveRow = false;      // the row made from the last piece (a skip line undoes it)
  std::size_t lastDescribed = 0;      // 1 + the row described last; 0: none yet
  std::size_t lastFailed = 0;         // 1 + the row whose scan failed last, until a description
  bool skipNextLine = false;          // the uploader line after a failed scan: the caller's text
  std::optional<ProgramEnd> program;  // the program ended since the last line read here
  std::vector<Row> rows;
};

TrackedBatch Tracked;  // the batch whose outcome is being followed

// ---- the list's rules (the same as the plug-in's load)

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Blanks skipped, one sign, the digits; beyond 32 bits held at the nearest limit.
std::int32_t ListNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  return value > 2147483647LL ? 2147483647 : static_cast<std::int32_t>(value);
}

bool IsPlainName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == ':') return false;
  }
  return true;
}

// The row of a piece: the name after the last backslash up to the first space, the size.
std::optional<Row> ParseRow(std::string_view piece) {
  const std::size_t slash = piece.rfind('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view rest = piece.substr(slash + 1);
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos || space == 0 || space >= NameField) return std::nullopt;
  const std::string_view name = rest.substr(0, space);
  if (!IsPlainName(name)) return std::nullopt;
  Row row;
  row.name = std::string(name);
  row.size = ListNumber(rest.substr(space + 1));
  return row;
}

// What follows the first line's second space, up to and including its last backslash.
std::string UploadDirectoryOf(std::string_view piece) {
  std::size_t at = 0;
  for (int field = 0; field < 2; ++field) {
    at = piece.find(' ', at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  const std::size_t slash = piece.rfind('\\');
  if (slash == std::string_view::npos || slash < at || slash + 1 - at >= DirectoryField) return {};
  return std::string(piece.substr(at, slash + 1 - at));
}

bool IsUploadListPath(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  static constexpr std::string_view ListName = UploadListName;
  if (name.size() != ListName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != ListName[i]) return false;
  }
  return true;
}

// ---- the log lines

// The fields of a line written with one of the plug-in's log formats (frame/shared_texts.h):
// its text outside the fields is the format's, each %s or %d a field that ends where the
// format's next text is first found (the last one where the line's end matches the format's).
template <std::size_t N>
std::optional<std::array<std::string_view, N>> Fields(std::string_view line,
                                                      std::string_view format) {
  std::array<std::string_view, N> fields{};
  std::size_t field = 0;
  std::size_t at = 0;  // in the line
  for (;;) {
    const std::size_t mark = std::min(format.find("%s"), format.find("%d"));
    const std::string_view text = format.substr(0, mark);
    if (field == 0 || mark == std::string_view::npos) {
      if (field == 0) {  // the format's start
        if (line.substr(0, text.size()) != text) return std::nullopt;
        at = text.size();
      } else {  // the format's end: the last field runs up to it
        if (line.size() < at + text.size() || line.substr(line.size() - text.size()) != text)
          return std::nullopt;
        fields[field - 1] = line.substr(at, line.size() - text.size() - at);
        return field == N ? std::optional(fields) : std::nullopt;
      }
    } else {
      const std::size_t found = line.find(text, at);
      if (found == std::string_view::npos) return std::nullopt;
      fields[field - 1] = line.substr(at, found - at);
      at = found + text.size();
    }
    if (mark == std::string_view::npos) return field == N ? std::optional(fields) : std::nullopt;
    if (field == N) return std::nullopt;  // more fields than asked for
    ++field;
    format.remove_prefix(mark + 2);
  }
}

// The one field of a line of a format with one field.
std::optional<std::string_view> Field(std::string_view line, std::string_view format) {
  if (auto fields = Fields<1>(line, format)) return (*fields)[0];
  return std::nullopt;
}

std::string_view Stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot + 1);
}

bool Open(const Row& row) {
  return !row.beyond && !row.failedScan && !row.described && row.fault.empty();
}

// The first row still open that the scan step names.
Row* ScannedRow(std::string_view name) {
  for (Row& row : Tracked.rows) {
    if (Open(row) && row.name == name) return &row;
  }
  return nullptr;
}

// The first row still open that the description step names: by its name, or, for a row
// converted, by its stem with another extension.
Row* DescribedRow(std::string_view name) {
  for (Row& row : Tracked.rows) {
    if (!Open(row)) continue;
    if (row.name == name) return &row;
    if (row.converted && name.find('.') != std::string_view::npos &&
        row.name.find('.') != std::string::npos && Stem(row.name) == Stem(name)) {
      return &row;
    }
  }
  return nullptr;
}

// The row described last, when the line names it and nothing went wrong with it yet.
Row* LastDescribed(std::string_view name) {
  if (Tracked.lastDescribed == 0 || Tracked.lastDescribed > Tracked.rows.size()) return nullptr;
  Row& row = Tracked.rows[Tracked.lastDescribed - 1];
  return row.fault.empty() && row.listedAs == name ? &row : nullptr;
}

// A row named by an entry fault: the one just described (its entry then failed), else the
// first open one (no entry could even be begun). The failure entry of a failed scan that
// could not be written leaves that row as it is: it failed the scan.
Row* FaultRow(std::string_view name) {
  if (Row* row = LastDescribed(name)) return row;
  if (Tracked.lastFailed != 0 && Tracked.lastFailed <= Tracked.rows.size() &&
      Tracked.rows[Tracked.lastFailed - 1].name == name) {
    return nullptr;
  }
  return DescribedRow(name);
}

// Why the description files of an upload were lost to the host: the extractor ended with
// its status 5 (no room or an I/O error in the work directory, an unreadable upload); ""
// otherwise (a damaged or hostile archive, an archiver that cannot start or hangs: the
// caller types, as the plug-in intends, and stderr names a program that cannot start).
std::string ExtractionFault() {
  if (!Tracked.program) return {};
  const ProgramEnd& end = *Tracked.program;
  if (end.started && !end.timedOut && end.exitCode == 5)
    return "the archiver " + end.program +
           " could not extract the description file (exit status 5: no room or an I/O error "
           "in the work directory, or the upload cannot be read)";
  return {};
}

void Describe(std::string_view name, const char* how) {
  if (Row* row = DescribedRow(name)) {
    if (std::string_view(how) == "typed")
      row->descriptionFault = row->pendingFault.empty() ? ExtractionFault() : row->pendingFault;
    row->pendingFault.clear();
    row->described = true;
    row->description = how;
    row->listedAs = std::string(name);
    Tracked.lastDescribed = static_cast<std::size_t>(row - Tracked.rows.data()) + 1;
    Tracked.lastFailed = 0;
  }
}

// "DIZ of NAME cannot be read !": the import did not happen, the uploader types instead.
void ImportUndone(std::string_view file, std::string_view name) {
  if (Row* row = LastDescribed(name)) {
    row->described = false;
    row->description.clear();
    row->listedAs.clear();
    Tracked.lastDescribed = 0;
    // It was extracted, but the host could not read it: the typed text is not the archive's.
    row->pendingFault = std::string(file) + " was extracted but the host could not open it";
  }
}

// "Upload list line N skipped": the row just made from that line's piece is not one.
void ListLineSkipped(std::string_view line) {
  if (Tracked.lastPieceGaveRow && !Tracked.rows.empty()) Tracked.rows.pop_back();
  Tracked.lastPieceGaveRow = false;
  Tracked.lost.push_back(std::string(line));
}

// Why the scan that just failed could not run: the scanner's exit status 3 (no virus
// database, clamd could not start, no room, a tool missing), a scanner that could not be
// started, or one stopped by the time limit; "" for a verdict (a virus, a damaged archive).
std::string ScanNotRun() {
  if (!Tracked.program) return {};
  const ProgramEnd& end = *Tracked.program;
  if (!end.started) return "the scanner " + end.program + " could not be started: " + end.why;
  if (end.timedOut) return "the scanner " + end.program + " was stopped by the time limit";
  if (end.exitCode == 3)
    return "the scanner " + end.program +
           " could not run (exit status 3: no virus database, clamd could not start, no room "
           "or a tool missing; vortanex --check tells more)";
  return {};
}

bool ScanLine(std::string_view line) {
  if (auto name = Field(line, LogFailedScan)) {
    if (Row* row = ScannedRow(*name)) {
      row->failedScan = true;
      row->scanNotRun = ScanNotRun();
      Tracked.lastFailed = static_cast<std::size_t>(row - Tracked.rows.data()) + 1;
    }
    Tracked.skipNextLine = true;  // the uploader line follows, with the caller's name in it
    return true;
  }
  if (auto name = Field(line, LogScanCommandTooLong)) {
    if (Row* row = ScannedRow(*name))
      row->fault = "it could not be scanned (the command is too long)";
    return true;
  }
  if (auto fields = Fields<2>(line, LogConverting)) {
    if (Row* row = ScannedRow((*fields)[0])) row->converted = true;
    return true;
  }
  return false;
}

bool EntryLine(std::string_view line) {
  static const std::pair<const char*, const char*> faults[] = {
      {LogListPathTooLong, "the files list's path is too long"},
      {LogListCannotOpen, "the files list cannot be opened"},
  };
  for (const auto& [format, why] : faults) {
    if (auto name = Field(line, format)) {
      if (Row* row = FaultRow(*name)) row->fault = std::string("no entry was written: ") + why;
      return true;
    }
  }
  if (auto name = Field(line, LogListWriteFailed)) {
    if (Row* row = FaultRow(*name)) row->fault = "a write to the files list failed";
    return true;
  }
  return false;
}

bool DescriptionLine(std::string_view line) {
  if (auto fields = Fields<2>(line, LogImporting)) {
    for (const char* file : {FileIdDizName, DescSdiName}) {
      if ((*fields)[0] == file) {
        Describe((*fields)[1], file);
        return true;
      }
    }
  }
  if (auto name = Field(line, LogUserEnters)) {
    Describe(*name, "typed");
    return true;
  }
  if (auto fields = Fields<2>(line, LogImportUnreadable)) {
    ImportUndone((*fields)[0], (*fields)[1]);
    return true;
  }
  return false;
}

bool ListLine(std::string_view line) {
  if (Fields<1>(line, LogListUnopenable) || Fields<1>(line, LogListNoDirectory)) {
    Tracked.listProblem = std::string(line);
    return true;
  }
  if (Fields<2>(line, LogListLineSkipped)) {
    ListLineSkipped(line);
    return true;
  }
  if (Fields<1>(line, LogListTooLong) || Fields<2>(line, LogListSkipsCounted)) {
    Tracked.lost.push_back(std::string(line));
    return true;
  }
  return false;
}

std::string UploadRecordReason(const Row& row, bool finished) {
  if (row.beyond) return "the board takes at most 99 uploads a run: it was not processed";
  if (!row.fault.empty()) return row.fault;
  if (row.failedScan && !row.scanNotRun.empty())
    return "it was not scanned and is failed closed: " + row.scanNotRun;
  if (row.failedScan) return "it failed the virus and integrity check";
  if (!row.described && finished) return "PROBOARD.LOG names it on a DUPE line";
  return "the run ended before it was described";
}

}  // namespace

void BatchOutcomeReset() {
  Tracked = TrackedBatch{};
}

void BatchOutcomeFileOpened(const void* file, const char* dosPath, const char* mode) {
  if (file != nullptr && file == Tracked.listFile) Tracked.listFile = nullptr;  // a reused handle
  if (file == nullptr || dosPath == nullptr || mode == nullptr || mode[0] != 'r' ||
      !IsUploadListPath(dosPath)) {
    return;
  }
  Tracked.listFile = file;
  Tracked.listSeen = true;
  ++Tracked.listOpens;
  Tracked.firstPiece = true;
  Tracked.startsLine = true;
  Tracked.rows.clear();
  Tracked.lost.clear();
}

bool BatchOutcomeWatches(const void* file) {
  return file != nullptr && file == Tracked.listFile;
}

void BatchOutcomeLineRead(const void* file, const char* piece) {
  if (file == nullptr || file != Tracked.listFile) return;
  Tracked.lastPieceGaveRow = false;
  if (piece == nullptr) {
    Tracked.listFile = nullptr;
    return;
  }
  const std::string_view text(piece);
  if (Tracked.firstPiece && Tracked.listOpens == 1) Tracked.directory = UploadDirectoryOf(text);
  Tracked.firstPiece = false;
  const bool startsLine = Tracked.startsLine;
  Tracked.startsLine = !text.empty() && text.back() == '\n';
  // Every piece with the form is a row, the rest of a long line too, as the load takes it.
  // Past the 99th, each line that begins with a row's form is an upload the run leaves.
  if (Tracked.listOpens < 2 || IsBlank(text)) return;
  const bool beyond = Tracked.rows.size() >= MostRows;
  if (beyond && !startsLine) return;
  if (std::optional<Row> row = ParseRow(text)) {
    row->beyond = beyond;
    Tracked.rows.push_back(std::move(*row));
    Tracked.lastPieceGaveRow = !beyond;
  }
}

bool BatchOutcomeWantsTheRest(const void* file) {
  return file != nullptr && file == Tracked.listFile && Tracked.listOpens >= 2 &&
         Tracked.rows.size() >= MostRows;
}

void BatchOutcomeLogLine(std::string_view text) {
  if (Tracked.skipNextLine) {
    Tracked.skipNextLine = false;
    return;
  }
  if (text == LogFinished) {
    Tracked.finished = true;
    return;
  }
  const bool read = ListLine(text) || ScanLine(text) || EntryLine(text) || DescriptionLine(text);
  if (read) Tracked.program.reset();  // a program's end tells only the line that follows it
}

void BatchOutcomeProgramEnded(const ProgramEnd& end) {
  Tracked.program = end;
}

void BatchOutcomeDescriptionReadFailed(const std::string& why) {
  if (Tracked.lastDescribed == 0 || Tracked.lastDescribed > Tracked.rows.size()) return;
  Row& row = Tracked.rows[Tracked.lastDescribed - 1];
  row.descriptionFault = row.description + " could not be read to its end (" + why +
                         "): the entry holds what was read";
}

// The host's own reason wins over the plug-in's log line, which names no file.
void BatchOutcomeEntryLost(std::string_view name, const std::string& why) {
  if (Tracked.lastDescribed != 0 && Tracked.lastDescribed <= Tracked.rows.size()) {
    Row& row = Tracked.rows[Tracked.lastDescribed - 1];
    if (row.listedAs == name) {
      row.fault = why;
      return;
    }
  }
  if (Row* row = FaultRow(name)) row->fault = why;
}

BatchSummary BatchOutcomeSummary(const DriveMap& drives) {
  BatchSummary summary;
  summary.listSeen = Tracked.listSeen;
  summary.listProblem = Tracked.listProblem;
  summary.lost = Tracked.lost;
  summary.finished = Tracked.finished;
  for (const Row& row : Tracked.rows) {
    UploadRecord record;
    record.name = row.name;
    record.size = row.size;
    if (!Tracked.directory.empty())
      record.nativePath = drives.Resolve(Tracked.directory + row.name).value_or("");
    record.description = row.description;
    if (row.beyond || !row.fault.empty()) {
      record.outcome = UploadOutcome::NotListed;
    } else if (row.failedScan) {
      record.outcome =
          row.scanNotRun.empty() ? UploadOutcome::FailedScan : UploadOutcome::NotScanned;
    } else if (row.described) {
      record.outcome = UploadOutcome::Listed;
      record.listedAs = row.listedAs;
      record.descriptionFault = row.descriptionFault;
    } else {
      record.outcome = Tracked.finished ? UploadOutcome::Duplicate : UploadOutcome::NotListed;
    }
    if (record.outcome != UploadOutcome::Listed)
      record.reason = UploadRecordReason(row, Tracked.finished);
    summary.uploads.push_back(std::move(record));
  }
  return summary;
}

int BatchExitStatus(const BatchSummary& summary) {
  if (!summary.listProblem.empty()) return 3;
  for (const UploadRecord& upload : summary.uploads) {
    if (upload.outcome == UploadOutcome::NotScanned) return 3;
  }
  if (!summary.lost.empty()) return 1;
  for (const UploadRecord& upload : summary.uploads) {
    if (upload.outcome != UploadOutcome::Listed || !upload.descriptionFault.empty()) return 1;
  }
  return 0;
}

std::vector<std::string> BatchDiagnostics(const BatchSummary& summary) {
  std::vector<std::string> lines;
  if (!summary.listProblem.empty())
    lines.push_back("the board could not use its upload list: " + summary.listProblem);
  for (const std::string& line : summary.lost)
    lines.push_back("not every upload was taken: " + line);
  for (const UploadRecord& upload : summary.uploads) {
    if (upload.outcome == UploadOutcome::Listed) {
      if (!upload.descriptionFault.empty())
        lines.push_back(upload.name + " was listed, but not with its own description (" +
                        upload.description + "): " + upload.descriptionFault);
      continue;
    }
    lines.push_back(upload.name + " was not listed (" + OutcomeName(upload.outcome) +
                    "): " + upload.reason);
  }
  return lines;
}

const char* OutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Listed:
      return "listed";
    case UploadOutcome::Duplicate:
      return "duplicate";
    case UploadOutcome::FailedScan:
      return "failed-scan";
    case UploadOutcome::NotScanned:
      return "not-scanned";
    case UploadOutcome::NotListed:
      return "not-listed";
  }
  return "not-listed";
}
