// linuxhost/exit/signals.cpp - the signal handlers, the exit status of a signal, the exit cleanups'
// table.
#include "linuxhost/exit/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// ---- the registry: constant-initialized, so that it is in place before any code runs, and
// lock-free, so that a handler reads it whatever the main line was doing.

struct Registered {
  std::atomic<ExitCleanup> cleanup{nullptr};
  std::atomic<bool> atExit{false};
};
static_assert(std::atomic<ExitCleanup>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<StopSignalHook>::is_always_lock_free);
static_assert(std::atomic<SuspendHook>::is_always_lock_free);
static_assert(static_cast<int>(ExitCleanupSlot::Terminal) + 1 == ExitCleanupSlots);

Registered Cleanups[ExitCleanupSlots];
std::atomic<StopSignalHook> StopHook{nullptr};
std::atomic<SuspendHook> Suspend{nullptr};

volatile std::sig_atomic_t StopsSeen = 0;  // SIGTERM and SIGINT so far
bool Installed = false;

// The stop signals: the first finishes the batch offline.
constexpr int StopSignals[] = {SIGTERM, SIGINT};
// Sent from outside, ending the host at once (and held while an entry is written).
constexpr int SentSignals[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Raised by a fault of the host itself, or by abort(): never held (the action found at
// start, e.g. a sanitizer's report, still happens after the cleanup).
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int MaxSignal = 65;
struct sigaction Previous[MaxSignal];

// Every registered cleanup in the slots' order; at exit (fatal false) the fatal-only ones are
// left out.
void CleanUpNow(bool fatal) {
  for (Registered& slot : Cleanups) {
    const ExitCleanup cleanup = slot.cleanup.load();
    if (cleanup == nullptr || (!fatal && !slot.atExit.load())) continue;
    const int saved = errno;
    cleanup(fatal);
    errno = saved;
  }
}

// The status of a run ended by a signal: 128 + its number, as a shell reports it. A board
// that reads only the exit status of a process killed by a signal would read 0 (accepted).
void ExitBySignal(int number) {
  _exit(128 + number);
}

// Cleans up and ends the host with the status 128 + number. A handler found at start (a
// sanitizer's) is put back and the signal raised again instead: it is delivered with that
// action when the handler returns, so its report still happens.
void OnFatalSignal(int number) {
  const int saved = errno;
  CleanUpNow(true);
  if (Previous[number].sa_handler == SIG_DFL && (Previous[number].sa_flags & SA_SIGINFO) == 0)
    ExitBySignal(number);
  sigaction(number, &Previous[number], nullptr);
  raise(number);
  errno = saved;
}

// SIGHUP, SIGTERM, SIGINT: the stop hook (offline); a second SIGTERM or SIGINT ends the host.
void OnStopSignal(int number) {
  if (number != SIGHUP) {
    if (StopsSeen > 0) {
      OnFatalSignal(number);
      return;
    }
    StopsSeen = 1;
  }
  const StopSignalHook hook = StopHook.load();
  if (hook != nullptr) hook(number);
}

void OnEarlySignal(int number);

// A signal the host was started with ignored (nohup) stays ignored. The handlers run with
// the held signals blocked, so a second one waits for the first's handler to end. The early
// action (InstallEarlyExitStatus) is this file's own: found, it counts as the default.
void Catch(int number, void (*handler)(int), int flags) {
  struct sigaction found {};
  if (sigaction(number, nullptr, &found) != 0) return;
  if (found.sa_handler == SIG_IGN) return;
  if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == OnEarlySignal) {
    found = {};
    found.sa_handler = SIG_DFL;
  }
  if (number < MaxSignal) Previous[number] = found;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HeldEndingSignals();
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

void OnStop(int) {
  const int saved = errno;
  const SuspendHook hook = Suspend.load();
  if (hook != nullptr) hook(true);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  std::signal(SIGTSTP, OnStop);
  if (hook != nullptr) hook(false);
  errno = saved;
}

void AtExit() {
  CleanUpNow(false);
}

// Before the handlers are installed: nothing to clean up yet, the status alone.
void OnEarlySignal(int number) {
  ExitBySignal(number);
}

// Every signal whose default ends the host, in the groups the handlers take them.
template <typename Each>
void ForEachEndingSignal(Each each) {
  each(SIGHUP);
  for (int number : StopSignals) each(number);
  for (int number : SentSignals) each(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX && number < MaxSignal; ++number) each(number);
  for (int number : FaultSignals) each(number);
}

}  // namespace

void InstallEarlyExitStatus() {
  ForEachEndingSignal([](int number) {
    struct sigaction found {};
    if (sigaction(number, nullptr, &found) != 0 || found.sa_handler != SIG_DFL ||
        (found.sa_flags & SA_SIGINFO) != 0)
      return;  // ignored (nohup), or a handler of its own (a sanitizer's)
    struct sigaction action {};
    action.sa_handler = OnEarlySignal;
    sigfillset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  });
}

sigset_t HeldEndingSignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  for (int number : StopSignals) sigaddset(&held, number);
  for (int number : SentSignals) sigaddset(&held, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&held, number);
  return held;
}

void InstallExitCleanup() {
  if (Installed) return;
  Installed = true;
  // The run goes on after these: interrupted system calls are restarted (a wait for a key
  // is woken through OfflineWakeFd instead).
  Catch(SIGHUP, OnStopSignal, SA_RESTART);
  for (int number : StopSignals) Catch(number, OnStopSignal, SA_RESTART);
  for (int number : SentSignals) Catch(number, OnFatalSignal, 0);
  for (int number = SIGRTMIN; number <= SIGRTMAX && number < MaxSignal; ++number)
    Catch(number, OnFatalSignal, 0);
  for (int number : FaultSignals) Catch(number, OnFatalSignal, 0);
  Catch(SIGTSTP, OnStop, 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(AtExit);
}

void RegisterExitCleanup(ExitCleanupSlot slot, ExitCleanup cleanup, ExitCleanupWhen when) {
  const int index = static_cast<int>(slot);
  if (index < 0 || index >= ExitCleanupSlots) return;
  // The flag before the cleanup: a handler that finds the cleanup finds its flag too.
  Cleanups[index].atExit.store(when == ExitCleanupWhen::FatalSignalAndExit);
  Cleanups[index].cleanup.store(cleanup);
}

void RegisterStopSignalHook(StopSignalHook hook) {
  StopHook.store(hook);
}

void RegisterSuspendHook(SuspendHook hook) {
  Suspend.store(hook);
}
