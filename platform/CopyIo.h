#pragma once
// Descriptor calls of the copy threads: creating a destination, access hints, syncing to disk and copying a
// range inside the kernel. Every function gives a Windows error code (0 for success) and never raises.

#include <QString>

namespace sv::os {

// Creates `path` for writing: with overwrite an existing file is truncated, else an existing file (or link)
// gives ERROR_FILE_EXISTS. New files get 0666 less the umask.
int CreateWriteFile(const QString& path, bool overwrite, int& fd);
// Tells the system that the file is read or written from start to end (read-ahead, early write-back).
void AdviseSequential(int fd);
// Makes what was written durable.
int SyncFile(int fd);
// Copies up to `count` bytes from the current position of `in` to the current position of `out` inside the
// kernel, also between two file systems; `done` gets the bytes copied (fewer only at the end of `in`).
// ERROR_NOT_SUPPORTED when the two files do not allow it (the caller then copies through a buffer). A
// failure after some bytes were copied gives its code with `done` set: either file may have failed.
int CopyRange(int in, int out, qint64 count, qint64& done);

} // namespace sv::os
