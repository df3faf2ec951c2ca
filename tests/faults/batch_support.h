// tests/faults/batch_support.h - what the journal and node tests share: a batch of five
// uploads, the files list cut into entries, a check that every entry is whole and its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

// One upload of a batch and how its entry comes about.
struct Upload {
  std::string name;
  std::string diz;    // imported when not empty
  std::string typed;  // the caller's one typed line otherwise
};

// Five uploads: three imported (one with a long description), two typed.
inline std::vector<Upload> FiveUploads(const std::string& tag) {
  std::string longDiz;
  for (int line = 1; line <= 40; ++line)
    longDiz += "Line " + std::to_string(line) + " of the long description of " + tag + "\r\n";
  return {
      {tag + "A.ZIP", "Games of " + tag + "\r\nSecond line\r\n", ""},
      {tag + "B.TXT", "", "Typed for " + tag + " B"},
      {tag + "C.ARJ", longDiz, ""},
      {tag + "D.TXT", "", "Typed for " + tag + " D"},
      {tag + "E.LZH", "Tools\r\n", ""},
  };
}

// Lays the uploads down and writes the upload list (at `listPath`, relative to the drive).
inline void PrepareBatch(const Board& b, const std::vector<Upload>& uploads,
                         const std::string& listPath = "PB/VORTANEX.LOG") {
  std::string list;
  for (const Upload& u : uploads) {
    b.AddUpload(u.name, "data of " + u.name);
    if (!u.diz.empty()) b.SetDiz(u.name, u.diz);
    list += "1 Sysop C:\\FILES\\UPLOADS\\" + u.name + " 100\r\n";
  }
  b.Write(listPath, list);
}

// The caller's keys for the batch: one line and the empty line per typed upload, then Enter.
inline std::string TypedKeys(const std::vector<Upload>& uploads) {
  std::string keys;
  for (const Upload& u : uploads) {
    if (u.diz.empty()) keys += u.typed + "\r\n\r\n";
  }
  return keys + "\r";
}

inline std::string UploaderLine(const std::string& caller) {
  return "+Uploaded by: " + caller;
}

// The entry of an upload as the caller gave it.
inline std::string FullEntry(const Upload& u, const std::string& caller) {
  return u.diz.empty() ? Entry(u.name, {u.typed}, UploaderLine(caller))
                       : ImportedEntry(u.name, u.diz, UploaderLine(caller));
}

// The entry of an upload finished offline: a typed description is empty.
inline std::string OfflineEntry(const Upload& u, const std::string& caller) {
  return u.diz.empty() ? Entry(u.name, {""}, UploaderLine(caller)) : FullEntry(u, caller);
}

// The files list cut into entries: each starts at a line that does not start with '+'.
// A last piece without its line end is kept as it is (and matches no entry).
inline std::vector<std::string> SplitEntries(const std::string& list) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find("\r\n", at);
    end = end == std::string::npos ? list.size() : end + 2;
    const std::string line = list.substr(at, end - at);
    if (entries.empty() || line[0] != '+') {
      entries.push_back(line);
    } else {
      entries.back() += line;
    }
    at = end;
  }
  return entries;
}

// Checks that the list after `before` holds exactly the entries allowed: every upload's
// entry once, each one of its accepted forms. The empty text when it does, else what is
// wrong.
// With missingAllowed, an upload may lack its entry: its name is added to *missing.
inline std::string CheckEntries(
    const std::string& list, const std::string& before,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& wanted,
    std::vector<std::string>* missing = nullptr) {
  if (list.compare(0, before.size(), before) != 0) return "the old content changed";
  std::vector<std::string> entries = SplitEntries(list.substr(before.size()));
  std::string problems;
  std::vector<bool> seen(wanted.size(), false);
  for (const std::string& entry : entries) {
    bool matched = false;
    for (std::size_t i = 0; i < wanted.size() && !matched; ++i) {
      for (const std::string& form : wanted[i].second) {
        if (entry == form) {
          if (seen[i]) problems += "listed twice: " + wanted[i].first + "\n";
          seen[i] = matched = true;
          break;
        }
      }
    }
    if (!matched)
      problems += "an entry that is not whole or not its own: [" +
                  TraceEscape(entry.substr(0, 300)) + "]\n";
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (seen[i]) continue;
    if (missing != nullptr) {
      missing->push_back(wanted[i].first);
    } else {
      problems += "missing: " + wanted[i].first + "\n";
    }
  }
  return problems;
}

// ---- journals planted by the tests (the form the host writes, computed here on its own)

// CRC-32 (the zip polynomial, reflected), bit by bit.
inline std::uint32_t TestCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// "<type> <id> <length> <crc>\n<payload>\n", the crc over "<type> <id> <length>\n" and the
// payload.
inline std::string JournalRecordText(char type, int id, const std::string& payload) {
  const std::string head =
      std::string(1, type) + " " + std::to_string(id) + " " + std::to_string(payload.size());
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", TestCrc32(head + "\n" + payload));
  return head + " " + crc + "\n" + payload + "\n";
}

inline const char* JournalHeaderText() {
  return "VORTANEX journal 2\n";
}

// The start of a journal as a run over board b writes it: the header, the caller, the drives
// (C: the board's root, and more lines when given).
inline std::string JournalStart(const Board& b, const std::string& caller,
                                const std::string& moreDrives = "") {
  return JournalHeaderText() + JournalRecordText('C', 0, caller + "\n0") +
         JournalRecordText('M', 0, "C " + b.Root() + moreDrives);
}

}  // namespace e2e
