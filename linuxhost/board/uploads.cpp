// linuxhost/board/uploads.cpp - the uploads of the command line and the upload list made of them.
#include "linuxhost/board/uploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// The messages of PlanUploads and NameProblem spell out 99 and 79, so a change to this limit or
// the next must be made there too.
constexpr std::size_t MostUploads = 99;
constexpr std::size_t MostNameCharacters = 79;
// Counts the closing backslash, which PlanUploads appends before it asks IsCarried.
constexpr std::size_t MostDirectoryCharacters = 84;
// The plug-in's own paths: the files list's (upload directory and FilesBBSName) in 80
// bytes, an upload's (directory and name) in 100.
constexpr std::size_t MostFilesListPathCharacters = 79;
constexpr std::size_t MostUploadPathCharacters = 99;

std::string Why(int error) {
  return std::strerror(error);
}

// Why the list cannot carry the name, or "".
std::string NameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "is not a file name";
  if (name.size() > MostNameCharacters) return "is longer than 79 characters";
  for (char c : name) {
    // Unsigned, so that bytes from 0x80 up are not taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') return "holds a blank (the upload list ends a name there)";
    if (byte < 0x20 || byte == 0x7F) return "holds a control character";
    if (byte == '\\' || byte == ':') return "holds a backslash or colon (a DOS path separator)";
  }
  return {};
}

// The DOS directory the list and the commands can carry: no blank, no control byte, no
// colon after the drive's, at most 84 characters with its closing backslash.
bool IsCarried(const std::string& dosDirectory) {
  if (dosDirectory.size() > MostDirectoryCharacters) return false;
  for (std::size_t i = 0; i < dosDirectory.size(); ++i) {
    const auto byte = static_cast<unsigned char>(dosDirectory[i]);
    // The test up to 0x20 covers the blank as well. Only the colon at index 1, as in "C:\UP\", is
    // the drive's.
    if (byte <= 0x20 || byte == 0x7F || (byte == ':' && i != 1)) return false;
  }
  return true;
}

// Gives 0 when no letter is left, which PlanUploads turns into an error. The letters named are
// compared as they are, so they must be upper case.
char FreeLetter(const DriveMap& drives, const std::string& lettersNamed) {
  auto isFree = [&](char letter) {
    return !drives.Root(letter) && lettersNamed.find(letter) == std::string::npos;
  };
  if (isFree('U')) return 'U';
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    if (isFree(letter)) return letter;
  }
  return 0;
}

// "/up/A.ZIP" gives "/up", "/A.ZIP" gives "/" and a bare "A.ZIP" gives ".".
std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Resolves links and ".." so that two spellings of one directory compare equal. On failure the
// result is empty and errno tells CheckUpload why.
std::string RealDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// One upload: a regular file whose name the list can carry. Its size, or the reason.
std::string CheckUpload(const std::string& path, UploadFile& file, std::string& directory) {
  struct stat info {};
  // lstat looks at the link itself; stat would report the file behind it and the next check could
  // never match.
  if (lstat(path.c_str(), &info) != 0) return "upload " + path + ": " + Why(errno);
  if (S_ISLNK(info.st_mode)) return "upload " + path + " is a symbolic link, not a regular file";
  if (!S_ISREG(info.st_mode)) return "upload " + path + " is not a regular file";
  if (info.st_size > INT32_MAX)
    return "upload " + path + " is larger than the board's list can say (2147483647 bytes)";
  file.name = BaseName(path);
  const std::string problem = NameProblem(file.name);
  if (!problem.empty()) return "upload " + path + ": its name " + problem;
  file.size = info.st_size;
  // Only the directory is resolved. It may therefore be reached through a link, though the upload
  // itself may not be one.
  directory = RealDirectory(Parent(path));
  if (directory.empty()) return "upload " + path + ": its directory cannot be found: " + Why(errno);
  return {};
}

}  // namespace

UploadsPlan PlanUploads(const std::vector<std::string>& paths, const DriveMap& drives,
                        const std::string& lettersNamed, const std::string& filesListName) {
  UploadsPlan plan;
  if (paths.size() > MostUploads) {
    plan.error = "at most 99 uploads at once (" + std::to_string(paths.size()) + " given)";
    return plan;
  }
  std::set<std::string> names;
  for (const std::string& path : paths) {
    UploadFile file;
    std::string directory;
    plan.error = CheckUpload(path, file, directory);
    if (!plan.error.empty()) return plan;
    // CheckUpload never succeeds with an empty directory, so empty means that this is the first
    // upload; it sets the directory for all others.
    if (plan.directory.empty()) plan.directory = directory;
    if (directory != plan.directory) {
      plan.error = "the uploads lie in different directories (" + plan.directory + " and " +
                   directory + "): one batch is one directory";
      return plan;
    }
    // Comparing names is enough, as all uploads so far lie in the same directory.
    if (!names.insert(file.name).second) {
      plan.error = "upload " + file.name + " is named twice";
      return plan;
    }
    plan.files.push_back(file);
  }
  if (std::optional<std::string> dos = drives.ToDos(plan.directory)) {
    std::string dosDirectory = *dos;
    if (dosDirectory.back() != '\\') dosDirectory += '\\';
    // With FILES.BBS, 9 characters, a directory of 70 gives 79 and fits, while one of 71 gives 80
    // and needs its own drive.
    bool same = IsCarried(dosDirectory) &&
                dosDirectory.size() + filesListName.size() <= MostFilesListPathCharacters;
    for (const UploadFile& file : plan.files) {  // each name must come back to its own file
      // The DOS path must resolve back to the same native file, else the list would name another
      // one. A directory of 20 and a name of 79 make 99, which still fits. For "/" the directory
      // part is left empty, so that the path does not start with two slashes.
      same = same && dosDirectory.size() + file.name.size() <= MostUploadPathCharacters &&
             drives.Resolve(dosDirectory + file.name) ==
                 (plan.directory == "/" ? "" : plan.directory) + "/" + file.name;
    }
    if (same) {
      plan.dosDirectory = dosDirectory;
      return plan;
    }
  }
  // Reached when no drive holds the directory and also when its DOS path was not usable. The
  // letter is only chosen here: drives is const, so the caller has to map it to plan.directory.
  plan.newDrive = FreeLetter(drives, lettersNamed);
  if (plan.newDrive == 0) {
    plan.error = "no free drive letter for the uploads' directory " + plan.directory;
    return plan;
  }
  plan.dosDirectory = std::string(1, plan.newDrive) + ":\\";
  return plan;
}

std::string UploadListText(const UploadsPlan& plan) {
  std::string text;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    // Numbers start from 1 in the order the uploads were given. No backslash is added, since
    // dosDirectory already ends with one.
    text += "U " + std::to_string(i + 1) + " " + plan.dosDirectory + plan.files[i].name + " " +
            std::to_string(plan.files[i].size) + "\r\n";
  }
  return text;
}
