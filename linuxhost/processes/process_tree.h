// linuxhost/processes/process_tree.h - every process a program started, found and killed with it.
//
// A program may leave processes behind that are no longer in its process group: a tool
// started by `timeout` (a group of its own), a daemon that called setsid, a grandchild whose
// parent has ended. The host makes itself the subreaper of its descendants, so that every
// one of them, orphaned or not, stays below it; after a program has ended or been stopped the
// whole tree below the host is stopped (SIGSTOP, so nothing in it can start more), then
// killed (SIGKILL), then reaped. Nothing outside the host's own descendants is ever
// signalled: no kill(-1), no process group that is not a program's.
#pragma once

// Makes the host the reaper of its orphaned descendants (PR_SET_CHILD_SUBREAPER). Once is
// enough; false when the kernel refuses. Registers the exit cleanup (signals.h) that kills the
// tree when the host ends, sparing no one on a fatal signal.
bool AdoptOrphans();

// Whether the host has a child process (running, stopped or ended and not yet reaped).
bool HostHasChildren();

// Processes that KillProgramTree leaves alone, with what they started: the scanner's clamd
// and its watchdog, which outlive a program on purpose and end with the run. At most 16.
void SpareFromProgramTree(const int* pids, int count);

// Stops, then kills every descendant of the host but the spared ones; the count killed.
// Async-signal-safe: only system calls on fixed storage, so the fatal-signal path may call it. It
// neither waits for nor reaps them.
int KillProgramTree();

// Reaps the host's children and waits (at most boundMilliseconds) until every process that
// the last KillProgramTree killed is gone. Not for a signal handler.
void ReapProgramTree(int boundMilliseconds = 5000);
