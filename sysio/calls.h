// sysio/calls.h - the one system-call layer of the Linux host, the file layer and the adapters.
//
// What it owns: the calls a failure path depends on (open, read, write, send, recv, sync,
// rename, flock, close, truncate, reserve, unlink, waitpid, poll, sleep), each with one
// stated result. Its rules:
// - EINTR is never a result: an interrupted call is made again (SysRetriesForTest counts it).
//   The one exception is SysClose, never made again (see there).
// - A short read is a result; 0 is the end of the file (or the pipe's far end closed).
// - SysWriteAll is the one write loop: a short write goes on from where it stopped; a write
//   that returns 0 is a failure with EIO (never made again); EAGAIN or EWOULDBLOCK of a
//   non-blocking descriptor is returned as -1 with that errno, the caller decides.
// - Each attempt asks the fault switch (sysio/faults.h) under the caller's point and the
//   call's own name ("sys-write", ...), so a test can fail any one call of any site.
// - Each function is async-signal-safe when its underlying call is: no allocation, no stdio,
//   no locks (the exit path calls them from signal handlers). errno is set as stated.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "sysio/faults.h"

// open(2). The descriptor, or -1 and errno.
int SysOpen(const char* path, int flags, mode_t mode = 0, SysPoint point = SysPoint::None);
// openat(2). The descriptor, or -1 and errno.
int SysOpenAt(int directory, const char* path, int flags, mode_t mode = 0,
              SysPoint point = SysPoint::None);

// read(2). The bytes read (fewer than length is a result, not a failure), 0 at the end, or
// -1 and errno (EAGAIN/EWOULDBLOCK of a non-blocking descriptor with nothing to read).
ssize_t SysRead(int fd, void* buffer, std::size_t length, SysPoint point = SysPoint::None);
// pread(2): as SysRead, at offset, the file position unchanged.
ssize_t SysReadAt(int fd, void* buffer, std::size_t length, off_t offset,
                  SysPoint point = SysPoint::None);
// Reads until length bytes or the end: the bytes read (fewer than length only at the end),
// or -1 and errno (the bytes before the failure are in buffer, not counted).
ssize_t SysReadFull(int fd, void* buffer, std::size_t length, SysPoint point = SysPoint::None);
// As SysReadFull, from offset with pread(2), the file position unchanged.
ssize_t SysReadFullAt(int fd, void* buffer, std::size_t length, off_t offset,
                      SysPoint point = SysPoint::None);

// Writes all length bytes with write(2). 0 when every byte is written; -1 and errno when a
// write fails (EIO when one returns 0; EAGAIN/EWOULDBLOCK when a non-blocking descriptor is
// full). written (when given) receives the bytes written before the result, in every case.
// Length 0 writes nothing and returns 0.
int SysWriteAll(int fd, const void* bytes, std::size_t length, SysPoint point = SysPoint::None,
                std::size_t* written = nullptr);
// As SysWriteAll, at offset with pwrite(2) (the file position unchanged).
int SysWriteAllAt(int fd, const void* bytes, std::size_t length, off_t offset,
                  SysPoint point = SysPoint::None, std::size_t* written = nullptr);

// recv(2) with flags: as SysRead, on a socket. Its call name is "sys-read".
ssize_t SysRecv(int fd, void* buffer, std::size_t length, int flags,
                SysPoint point = SysPoint::None);
// As SysWriteAll, over a socket with send(2) and flags (MSG_NOSIGNAL: a closed peer is EPIPE,
// not a SIGPIPE). Its call name is "sys-write".
int SysSendAll(int fd, const void* bytes, std::size_t length, int flags,
               SysPoint point = SysPoint::None, std::size_t* written = nullptr);

// fsync(2): the data and the metadata. 0, or -1 and errno.
int SysFsync(int fd, SysPoint point = SysPoint::None);
// fdatasync(2): the data and the size, all a reader needs back. 0, or -1 and errno. Its
// call name is "sys-fsync" too.
int SysFdatasync(int fd, SysPoint point = SysPoint::None);

// rename(2). 0, or -1 and errno.
int SysRename(const char* from, const char* to, SysPoint point = SysPoint::None);
// renameat(2). 0, or -1 and errno.
int SysRenameAt(int fromDirectory, const char* from, int toDirectory, const char* to,
                SysPoint point = SysPoint::None);
// unlink(2). 0, or -1 and errno.
int SysUnlink(const char* path, SysPoint point = SysPoint::None);
// unlinkat(2) (AT_REMOVEDIR in flags: a directory). 0, or -1 and errno. Its call name is
// "sys-unlink" too.
int SysUnlinkAt(int directory, const char* path, int flags, SysPoint point = SysPoint::None);

// flock(2). 0, or -1 and errno (EWOULDBLOCK when LOCK_NB finds the lock held).
int SysFlock(int fd, int operation, SysPoint point = SysPoint::None);

// ftruncate(2). 0, or -1 and errno.
int SysFtruncate(int fd, off_t length, SysPoint point = SysPoint::None);

// Room for length bytes at offset without changing the file's size: fallocate(2), or where
// the file system has none, the free space fstatvfs(2) reports. 0 when the room is there (or
// nothing can be known: the write itself will tell; also for a length of 0 or less); -1 and
// errno (ENOSPC, or fallocate's own error). Its call name is "sys-reserve"; the switch is
// asked once per call, before the length is looked at.
int SysReserve(int fd, off_t offset, off_t length, SysPoint point = SysPoint::None);

// close(2), made once: on Linux the descriptor is released even when close reports EINTR,
// and a second close could close a descriptor another thread has just been given. 0 when
// closed (EINTR included); -1 and errno for another error (EIO: written data may be lost),
// the descriptor closed all the same. An injected fault closes the descriptor too.
int SysClose(int fd, SysPoint point = SysPoint::None);

// waitpid(2). The child's pid (0 with WNOHANG and nothing to reap), or -1 and errno.
pid_t SysWaitPid(pid_t pid, int* status, int options, SysPoint point = SysPoint::None);

// poll(2) with the timeout in milliseconds (-1: none); after an interruption it waits again
// for what is left of the timeout. The ready count (0: the timeout passed), or -1 and errno.
int SysPoll(pollfd* fds, nfds_t count, int timeout, SysPoint point = SysPoint::None);

// nanosleep(2) for the whole time, going on after an interruption with what is left.
void SysSleep(long seconds, long nanoseconds);
