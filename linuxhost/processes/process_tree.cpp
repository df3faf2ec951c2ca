// linuxhost/processes/process_tree.cpp - finds, stops, kills and reaps the host's descendants.
#include "linuxhost/processes/process_tree.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "linuxhost/exit/signals.h"
#include "linuxhost/files/raw_directory.h"
#include "sysio/calls.h"

namespace {

// The processes found below the host by the last KillProgramTree. Static storage: the
// signal path must not allocate. A tree larger than this is still killed (each process as it
// is found), only not waited for.
constexpr int MaxTree = 4096;
pid_t Tree[MaxTree];
int TreeSize = 0;
volatile std::sig_atomic_t Walking = 0;
pid_t Spared[16];
int SparedCount = 0;

bool IsSpared(pid_t pid) {
  for (int i = 0; i < SparedCount; ++i) {
    if (Spared[i] == pid) return true;
  }
  return false;
}

// ---- async-signal-safe text helpers

int ParseNumber(const char* text, int length, bool& ok) {
  long value = 0;
  ok = length > 0;
  for (int i = 0; i < length && ok; ++i) {
    if (text[i] < '0' || text[i] > '9') ok = false;
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFF) ok = false;
  }
  return ok ? static_cast<int>(value) : 0;
}

// "/proc/<pid>/stat" into path (at least 32 bytes).
void StatPath(char* path, pid_t pid) {
  char digits[16];
  int n = 0;
  unsigned value = static_cast<unsigned>(pid);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const char prefix[] = "/proc/";
  int at = 0;
  for (const char* p = prefix; *p != '\0'; ++p) path[at++] = *p;
  while (n > 0) path[at++] = digits[--n];
  for (const char* p = "/stat"; *p != '\0'; ++p) path[at++] = *p;
  path[at] = '\0';
}

// The parent and the state letter of a process, from /proc/<pid>/stat: "pid (comm) S ppid".
// The name may hold blanks and parentheses, so the fields are read after its last ')'.
bool ReadStat(pid_t pid, pid_t& parent, char& state) {
  char path[32];
  StatPath(path, pid);
  const int fd = SysOpen(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = SysRead(fd, text, sizeof text - 1);
  SysClose(fd);
  if (got <= 0) return false;
  int paren = -1;
  for (int i = 0; i < got; ++i) {
    if (text[i] == ')') paren = i;
  }
  if (paren < 0 || paren + 4 >= got) return false;
  state = text[paren + 2];
  int start = paren + 4;
  int end = start;
  while (end < got && text[end] != ' ') ++end;
  bool ok = false;
  parent = ParseNumber(text + start, end - start, ok);
  return ok;
}

bool InTree(pid_t pid) {
  for (int i = 0; i < TreeSize; ++i) {
    if (Tree[i] == pid) return true;
  }
  return false;
}

// One pass over /proc: every process whose parent is the host or in the tree, and that is
// not in it yet, is stopped and added. The count of processes added (or killed outright
// when the tree is full). Sets settled to false when a process of the tree is not yet
// stopped (it may still be in the middle of a fork).
int StopNewDescendants(pid_t self, bool& settled) {
  const int proc = SysOpen("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  int added = 0;
  alignas(8) char entries[4096];
  for (;;) {
    const long got = ReadDirectoryEntries(proc, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(entries + at);
      at += entry->reclen;
      int length = 0;
      while (entry->name[length] != '\0') ++length;
      bool ok = false;
      const pid_t pid = ParseNumber(entry->name, length, ok);
      if (!ok || pid == self) continue;
      pid_t parent = 0;
      char state = '?';
      if (!ReadStat(pid, parent, state)) continue;
      const bool known = InTree(pid);
      if (known) {
        if (state != 'T' && state != 't' && state != 'Z' && state != 'X') settled = false;
        continue;
      }
      if (parent != self && !InTree(parent)) continue;
      if (IsSpared(pid)) continue;
      if (TreeSize < MaxTree) {
        kill(pid, SIGSTOP);
        Tree[TreeSize++] = pid;
        settled = false;
      } else {
        kill(pid, SIGKILL);
      }
      ++added;
    }
  }
  SysClose(proc);
  return added;
}

void Sleep(long nanoseconds) {
  SysSleep(0, nanoseconds);
}

}  // namespace

void SpareFromProgramTree(const int* pids, int count) {
  SparedCount = 0;
  for (int i = 0; i < count && i < 16; ++i) Spared[SparedCount++] = pids[i];
}

bool HostHasChildren() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT) == 0 ||
         errno != ECHILD;
}

// The exit cleanup: every process below the host; on a fatal signal the scanner's clamd too.
void KillProgramTreeOnExit(bool fatal) {
  if (fatal) SpareFromProgramTree(nullptr, 0);
  KillProgramTree();
}

bool AdoptOrphans() {
  RegisterExitCleanup(ExitCleanupSlot::ProgramTree, KillProgramTreeOnExit,
                      ExitCleanupWhen::FatalSignalAndExit);
  static bool adopted = false;
  if (!adopted) adopted = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  return adopted;
}

int KillProgramTree() {
  if (Walking) return 0;  // a signal arrived while the host itself was walking the tree
  Walking = 1;
  const int saved = errno;
  const pid_t self = getpid();
  TreeSize = 0;
  // Passes until one finds nothing new and every process found has stopped: none of them
  // can start another one then. Bounded, so that a process that does not stop (in the
  // kernel, uninterruptible) cannot hold the host: what is found is killed in any case.
  for (int pass = 0; pass < 200; ++pass) {
    bool settled = true;
    const int added = StopNewDescendants(self, settled);
    if (added == 0 && settled) break;
    if (added == 0) Sleep(1000 * 1000);  // a process on its way to the stop: a moment
  }
  for (int i = 0; i < TreeSize; ++i) kill(Tree[i], SIGKILL);
  errno = saved;
  Walking = 0;
  return TreeSize;
}

void ReapProgramTree(int boundMilliseconds) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // Every child that has ended, whichever it is: all of them were programs.
    while (SysWaitPid(-1, nullptr, WNOHANG) > 0) {
    }
    bool left = false;
    for (int i = 0; i < TreeSize && !left; ++i) left = kill(Tree[i], 0) == 0 || errno != ESRCH;
    if (!left) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / (1000 * 1000);
    if (elapsed >= boundMilliseconds) break;
    Sleep(2 * 1000 * 1000);
  }
  TreeSize = 0;
}
