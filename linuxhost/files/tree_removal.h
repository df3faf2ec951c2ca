// linuxhost/files/tree_removal.h - a directory tree removed from the signal path as from the main
// line.
//
// The run's private work directory and the scanners' run directory are removed on every way
// out, from a fatal signal's handler too: the removal makes system calls on fixed storage only
// (getdents64, never readdir), unlinks links and never follows them, and stops at a depth of 32
// levels, leaving a pathological tree in part rather than overrunning the stack.
#pragma once

// Removes the entry name of the open directory parent: a file or a link is unlinked, a
// directory emptied first. errno is kept. Async-signal-safe.
void RemoveTreeEntry(int parent, const char* name);
// Removes the directory tree at the absolute path the same way. Async-signal-safe.
void RemoveTreeSignalSafe(const char* path);
