// sysio/faults.h - the one fault switch of the system-call layer (test builds and tests).
//
// Every call of sysio/calls.h asks here before it reaches the kernel, once per attempt, under
// two names: the point its caller passes (the site) and the call's own name. The switch is
// the environment variable VORTANEX_FAULTS_FOR_TEST: items "name=CODE" (every attempt of that
// name fails) or "name=CODE@N" (only its Nth attempt, counted from 1 in this process),
// separated by commas. Each name has its own count; a count advances on every attempt while
// any rule is set, whether or not a rule fires. For one name, a rule for this very attempt
// ("@N") is used before a rule for every attempt, and the first of equals. When both names
// have a rule for the same attempt, the point's rule is the one used.
//
// Points (the site, passed by the caller):
//   journal           a journal record's write or sync
//   reserve           the room for a piece of a files-list entry
//   write             a files-list entry's write (and of its spill file)
//   fsync             the files list's sync
//   description-read  a description file read by the host (asked with SysFaultForTest)
//   describe-write    a description written by the describe adapter (SysFaultForTest)
// Calls (every call of the layer under that name, whatever the site):
//   sys-open (open, openat)  sys-read (read, pread, recv)  sys-write (write, pwrite, send)
//   sys-fsync (fsync, fdatasync)  sys-rename (rename, renameat)  sys-flock  sys-close
//   sys-truncate  sys-reserve  sys-unlink (unlink, unlinkat)  sys-waitpid  sys-poll
// Codes:
//   ENOSPC EIO EFBIG EAGAIN   the attempt fails: -1 and that errno (a close still closes)
//   EINTR                     the attempt fails with EINTR and the layer makes it again (counted
//                             by SysRetriesForTest); only with @N, since an EINTR on every
//                             attempt would never end: "sys-read=EINTR" alone is ignored
//   ZERO                      a write or read attempt transfers nothing and returns 0 (a write
//                             of 0 is then a failure with EIO; a read of 0 is the end); other
//                             calls ignore it
//   SHORT                     a write or read attempt moves at most one byte; others ignore it
// An item that does not parse (unknown name or code, "@" not followed by a whole number from
// 1, anything after the number) is ignored, and the others still apply; empty items are
// ignored; past 32 rules the rest are ignored. Unset (or with no valid item), nothing is
// injected and nothing is counted: one load and compare per attempt.
//
// The variable is read once, before main (a static initializer of the layer; SysFaultsInit
// and the first attempt of any call read it too if that has not happened). Reading it
// allocates nothing, so even a first attempt inside a signal handler would be safe; the
// rules and counts are lock-free atomics.
#pragma once

enum class SysPoint : unsigned char {
  None,             // no site of its own: only the call's name is asked
  Journal,          // "journal"
  Reserve,          // "reserve"
  Write,            // "write"
  Fsync,            // "fsync"
  DescriptionRead,  // "description-read"
  DescribeWrite,    // "describe-write"
};

enum class SysCall : unsigned char {
  Open,      // "sys-open"
  Read,      // "sys-read"
  Write,     // "sys-write"
  Sync,      // "sys-fsync"
  Rename,    // "sys-rename"
  Flock,     // "sys-flock"
  Close,     // "sys-close"
  Truncate,  // "sys-truncate"
  Reserve,   // "sys-reserve"
  Unlink,    // "sys-unlink"
  WaitPid,   // "sys-waitpid"
  Poll,      // "sys-poll"
};

// What an attempt is told by the switch: 0 (nothing), an errno, or one of these.
constexpr int SysInjectZero = -1;
constexpr int SysInjectShort = -2;

// Reads VORTANEX_FAULTS_FOR_TEST if it was not read yet. Allocates nothing.
void SysFaultsInit();

// The error the point's rule gives this attempt of the point (its count advances), or 0;
// for a site that is not a system call of the layer (a read the host fakes, a write an
// adapter checks). ZERO and SHORT are not errors: they give 0 here.
int SysFaultForTest(SysPoint point);

// What the switch gives this attempt of the call at the point (both counts advance): 0, an
// errno, SysInjectZero or SysInjectShort. Used by the layer itself.
int SysInjected(SysPoint point, SysCall call);

// Counts one retry after EINTR (real or injected).
void SysCountRetry();

// The retries after EINTR since the start (or the last SysFaultsSetForTest).
long SysRetriesForTest();

// Tests only: the rules of text (nullptr: none) in place of the environment's, every count
// and the retry count back to 0. Not to be called while another thread makes calls.
void SysFaultsSetForTest(const char* text);
