// sysio/faults.h - the one seam where the files-list writes can be made to fail.
//
// Every system call of the files-list commit and the journal that can fail for lack of room
// or an I/O error asks here first. A test build of the board sets VORTANEX_FAULTS_FOR_TEST
// to "point=ERRNO" (every call of that point fails) or "point=ERRNO@N" (only its Nth call,
// counted from 1), several separated by commas; points are journal (a journal record),
// reserve (the room for a piece of an entry), write (the entry's one write) and fsync (the
// files list's sync); ERRNO is ENOSPC, EIO or EFBIG. Unset, nothing is injected.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

enum class FaultPoint { Journal, Reserve, Write, Fsync };

// The error to fail this call of the point with (its count advances), or 0.
int InjectedFaultForTest(FaultPoint point);

// The seam's system calls: the real call unless a fault is injected (errno set, -1).
ssize_t SeamPwrite(FaultPoint point, int fd, const void* bytes, std::size_t length, off_t at);
int SeamFsync(FaultPoint point, int fd);
// Room for length bytes at offset without changing the file's size: fallocate, or where the
// file system has none, the free space statvfs reports. 0 or -1 with errno.
int SeamReserve(int fd, off_t offset, off_t length);
