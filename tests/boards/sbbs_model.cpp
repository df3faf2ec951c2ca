// tests/boards/sbbs_model.cpp - a model of what Synchronet does around a testable-file command,
// written from its documented behaviour, for one upload:
//
//   - its own name check first (the characters it never allows in an uploaded name; blanks
//     only with "allow spaces", which the model leaves off);
//   - the user record: user.tab in <data>/user/, record N (from 1) at byte (N - 1) * 1000,
//     999 bytes of TAB-separated fields (number, alias, real name, ...) padded with TABs, an LF;
//   - sbbsfile.nam (the upload's name) and sbbsfile.des (the typed description) written into
//     the node directory before the command;
//   - the configured command cut at 100 characters, then the specifiers filled: %1 to %9 the
//     user's number, %a the alias and %f the file's path (both in double quotes when they hold
//     a blank), %n the node directory, %j the data directory, %k the control directory, %# the
//     node number, %s the description, %% a percent sign;
//   - the command run through "$SHELL -c" when the filled text holds one of < > | ; ", else
//     split at every blank and started directly (execvp); stdin and stdout /dev/null, stderr
//     to the log line by line; SBBSNODE, SBBSDATA, SBBSCTRL in the environment;
//   - the exit status as WEXITSTATUS gives it (a program killed by a signal reads as 0);
//   - status 0: the first line of sbbsfile.nam and of sbbsfile.des read back, the file (under
//     that name) added to the file base; any other status: "HAD ERRORS - NOT UPLOADED!" and
//     the file deleted.
//
// Usage: sbbs_model --command-file F [--map FROM=TO]... --ctrl D --data D --node D
//                   --node-number N --user N --alias A --name R --dir D --file NAME
//                   [--desc TEXT] --log F --base F
// --map replaces a path of the configured command after the cut (the test machine's binary and
// VORTANEX directory for the recipe's /usr/bin/vortanex and /srv/vortanex).
// Prints key=value lines: route (shell or split), argc, argN, status, outcome (accepted,
// rejected, refused-name), name, description. Exits 0 unless the model itself failed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CommandLimit = 100;
constexpr std::size_t RecordLength = 1000;

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "sbbs_model: " << why << "\n";
  std::exit(2);
}

std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAllOf(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write " + path);
}

void Append(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << "\n";
}

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// The first line, without its line end and trailing blanks (fgets and truncsp).
std::string FirstLine(const std::string& bytes) {
  std::string line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// Synchronet's upload name rules with "allow spaces" and extended characters off.
bool NameAllowed(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  if (name[0] == '-' || name[0] == '.' || name[0] == ' ' || name.back() == '.') return false;
  for (unsigned char c : name) {
    if (std::strchr("\\/|<>:\";,%?*$` ", c) != nullptr && c != 0) return false;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string Quoted(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

struct Values {
  std::string user, alias, path, node, data, ctrl, nodeNumber, desc;
};

std::string Expand(const std::string& command, const Values& v) {
  std::string out;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '%' || i + 1 == command.size()) {
      out += command[i];
      continue;
    }
    const char c = command[++i];
    if (c >= '1' && c <= '9') {
      out += v.user;
    } else if (c == 'a' || c == 'A') {
      out += c == 'a' ? Quoted(v.alias) : v.alias;
    } else if (c == 'f' || c == 'F') {
      out += c == 'f' ? Quoted(v.path) : v.path;
    } else if (c == 'n' || c == 'N') {
      out += v.node;
    } else if (c == 'j' || c == 'J') {
      out += v.data;
    } else if (c == 'k' || c == 'K') {
      out += v.ctrl;
    } else if (c == '#') {
      out += v.nodeNumber;
    } else if (c == 's' || c == 'S') {
      out += v.desc;
    } else if (c == '%') {
      out += '%';
    }
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The user's record written where Synchronet keeps it; the other records stay (two nodes at
// once take turns on the file).
void WriteUserRecord(const std::string& data, long number, const std::string& alias,
                     const std::string& name) {
  const std::string path = WithSlash(data) + "user/user.tab";
  const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) Fail("cannot lock " + path);
  std::string file = ReadAllOf(path);
  const std::size_t at = static_cast<std::size_t>(number - 1) * RecordLength;
  while (file.size() < at + RecordLength) file += std::string(RecordLength - 1, '\t') + "\n";
  std::string record = std::to_string(number) + "\t" + alias + "\t" + name;
  record.resize(RecordLength - 1, '\t');
  file.replace(at, RecordLength, record + "\n");
  if (pwrite(lock, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size()))
    Fail("cannot write " + path);
  close(lock);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::map<std::string, std::string> option;
  std::vector<std::pair<std::string, std::string>> maps;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--map") {
      const std::string value = argv[i + 1];
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) Fail("--map needs FROM=TO");
      maps.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else {
      option[name.substr(2)] = argv[i + 1];
    }
  }
  for (const char* needed : {"command-file", "ctrl", "data", "node", "node-number", "user", "alias",
                             "name", "dir", "file", "log", "base"}) {
    if (option.count(needed) == 0) Fail(std::string("--") + needed + " is missing");
  }
  const std::string node = WithSlash(option["node"]);
  const std::string data = WithSlash(option["data"]);
  const std::string ctrl = WithSlash(option["ctrl"]);
  const std::string name = option["file"];
  const std::string path = WithSlash(option["dir"]) + name;
  const long number = std::atol(option["user"].c_str());
  if (number < 1) Fail("--user needs a number from 1");
  WriteUserRecord(data, number, option["alias"], option["name"]);

  if (!NameAllowed(name)) {
    std::cout << "outcome=refused-name\n";
    ::unlink(path.c_str());
    return 0;
  }
  WriteAllOf(node + "sbbsfile.nam", name);
  WriteAllOf(node + "sbbsfile.des", option["desc"]);

  std::string command = FirstLine(ReadAllOf(option["command-file"]));
  if (command.size() > CommandLimit) command.resize(CommandLimit);  // cut, silently
  for (const auto& [from, to] : maps) ReplaceAll(command, from, to);
  const Values values{std::to_string(number), option["alias"], path, node, data, ctrl,
                      option["node-number"],  option["desc"]};
  std::string expanded = Expand(command, values);

  std::vector<std::string> words;
  const bool shell = expanded.find_first_of("<>|;\"") != std::string::npos;
  if (shell) {
    const char* comspec = std::getenv("SHELL");
    words = {comspec != nullptr ? comspec : "/bin/sh", "-c", expanded};
  } else {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= expanded.size(); ++i) {
      if (i == expanded.size() || expanded[i] == ' ') {
        words.push_back(expanded.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  std::cout << "route=" << (shell ? "shell" : "split") << "\nargc=" << words.size() << "\n";
  for (std::size_t i = 0; i < words.size(); ++i) std::cout << "arg" << i << "=" << words[i] << "\n";
  std::cout.flush();

  int errors[2];
  if (pipe(errors) != 0) Fail("pipe");
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    setenv("SBBSNODE", node.c_str(), 1);
    setenv("SBBSDATA", data.c_str(), 1);
    setenv("SBBSCTRL", ctrl.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    close(errors[0]);
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(255);  // -1 as an exit status
  }
  close(errors[1]);
  std::string pending;
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
      const std::string line = FirstLine(pending.substr(0, lf));
      if (!line.empty()) Append(option["log"], "Node " + option["node-number"] + " " + line);
      pending.erase(0, lf + 1);
    }
  }
  if (!FirstLine(pending).empty())
    Append(option["log"], "Node " + option["node-number"] + " " + FirstLine(pending));
  close(errors[0]);
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
  }
  const int status = WEXITSTATUS(raw);  // 0 for a program killed by a signal
  std::cout << "status=" << status << "\n";

  if (status != 0) {
    Append(option["log"],
           "Node " + option["node-number"] + " " + name + " HAD ERRORS - NOT UPLOADED!");
    ::unlink(path.c_str());
    std::cout << "outcome=rejected\n";
    return 0;
  }
  const std::string newName = FirstLine(ReadAllOf(node + "sbbsfile.nam"));
  const std::string description = FirstLine(ReadAllOf(node + "sbbsfile.des"));
  struct stat info {};
  if (newName.empty() || stat((WithSlash(option["dir"]) + newName).c_str(), &info) != 0) {
    std::cout << "outcome=not-received\nname=" << newName << "\n";
    return 0;
  }
  Append(option["base"], newName + "\t" + description + "\t" + option["alias"]);
  std::cout << "outcome=accepted\nname=" << newName << "\ndescription=" << description << "\n";
  return 0;
}
