// linuxhost/terminal/offline.cpp - whether the caller is still there: hang-ups, stop signals, the
// host.
#include "linuxhost/terminal/offline.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "linuxhost/exit/signals.h"
#include "linuxhost/terminal/diagnostics.h"
#include "sysio/calls.h"

namespace {

// Written by the signal handlers, read by the main line: sig_atomic_t and async-signal-safe
// calls only (write).
volatile std::sig_atomic_t HungUpBySignal = 0;   // SIGHUP came
volatile std::sig_atomic_t StoppedBySignal = 0;  // SIGTERM or SIGINT came
volatile std::sig_atomic_t GoneTold = 0;         // the line of the caller's going is written
volatile std::sig_atomic_t StopTold = 0;         // the line of the stop is written
int WakeRead = -1;
int WakeWrite = -1;

// Set by the host itself (the end of the input, a terminal that cannot be written, a run
// without a caller); cleared by LinuxHostBackOnline.
bool OfflineByHost = false;

const char* StopLine(int number) {
  return number == SIGINT ? "stopped by SIGINT: the batch is finished without the caller (a "
                            "second SIGTERM or SIGINT ends the run at once)"
                          : "stopped by SIGTERM: the batch is finished without the caller (a "
                            "second SIGTERM or SIGINT ends the run at once)";
}

// The stop signals are held while the main line looks at and sets the told flags.
struct StopSignalsHeld {
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&stops, number);
    sigprocmask(SIG_BLOCK, &stops, &before);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
  sigset_t before{};
};

// The signal handlers' stop hook (signals.h), registered when the program is loaded: whenever
// the handlers are installed, a hang-up or a first stop signal takes the run offline.
[[maybe_unused]] const bool StopHookRegistered = (RegisterStopSignalHook(GoOfflineBySignal), true);

}  // namespace

void LinuxHostGoOffline(const char* why) {
  StopSignalsHeld held;
  OfflineByHost = true;
  if (why == nullptr || GoneTold) return;
  GoneTold = 1;
  DiagnosticLine(why, ": the run goes on without the terminal");
}

void LinuxHostTellCallerGone(const char* why) {
  StopSignalsHeld held;
  if (why == nullptr || GoneTold) return;
  GoneTold = 1;
  DiagnosticLine(why, ": every wait is answered with Enter");
}

bool LinuxHostOffline() {
  return OfflineByHost || HungUpBySignal || StoppedBySignal;
}

bool LinuxHostStoppedBySignal() {
  return HungUpBySignal || StoppedBySignal;
}

bool LinuxHostBackOnline() {
  StopSignalsHeld held;
  if (HungUpBySignal || StoppedBySignal) return false;
  OfflineByHost = false;
  GoneTold = 0;
  return true;
}

void GoOfflineBySignal(int number) {
  const int saved = errno;
  if (number == SIGHUP) {
    HungUpBySignal = 1;
    if (!GoneTold) {
      GoneTold = 1;
      DiagnosticLine("the caller hung up (SIGHUP): the run goes on without the terminal");
    }
  } else {
    StoppedBySignal = 1;
    if (!StopTold) {
      StopTold = 1;
      DiagnosticLine(StopLine(number));
    }
  }
  if (WakeWrite >= 0) {
    SysWriteAll(WakeWrite, "!", 1);  // full already (EAGAIN): it is readable anyway
  }
  errno = saved;
}

int OfflineWakeFd() {
  return WakeRead;
}

void PrepareOfflineWake() {
  if (WakeRead >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then a wait wakes by EINTR only
  WakeRead = ends[0];
  WakeWrite = ends[1];
}
