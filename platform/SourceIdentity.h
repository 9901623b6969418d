#pragma once
// The rule every reader of a source file follows, so that a file that another program writes while a backup
// reads it never yields a copy or an archive entry reported as good.
//
// The reader notes the identity and state of the source when it opens it: the device and inode (which file
// it is), its size and its last-write time. After the last byte is read, and between two passes over the
// same source (a second open), it checks them again: the open file must still have the size and time noted,
// and the name must still lead to that same file. Anything else gives ERROR_SOURCE_CHANGED: what was read
// may hold the start of one version and the end of another, so the copy is given up and can be tried again.
//
// Size and time are only compared for regular files; a pipe or a device has neither in a useful sense, and
// only its identity is checked. A change that keeps size and last-write time alike (a rewrite within the
// file system's time granularity, or a program that restores the old time) cannot be seen.

#include "platform/FileSystem.h"

#include <QString>

#include <cstdint>

namespace sv {

class TSourceIdentity {
 public:
  // What is noted of a file.
  struct TState {
    bool Regular = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    qint64 Size = 0;
    std::int64_t Seconds = 0; // last-write time
    long Nanoseconds = 0;
  };

  // Notes the file open as `fd`. `path` is the name it was opened by; empty when the reader got only the
  // descriptor, and then the name is not checked. Gives a Windows code, 0 for success.
  int Take(int fd, const QString& path);
  // Notes the file `path` leads to now (links followed), for a reader that opens it later (Check then
  // compares that open with this state).
  int TakeByName(const QString& path);
  bool Taken() const { return FTaken; }
  void Clear() { *this = {}; }

  // 0 when the file open as `fd` is the one noted, with the size and last-write time noted, and the name
  // still leads to it; ERROR_SOURCE_CHANGED when not; another Windows code when the state cannot be read.
  // With `bytesRead` 0 or more, a regular file must also have given exactly its noted size. Nothing noted
  // gives 0.
  int Check(int fd, qint64 bytesRead = -1) const;

  // The state noted.
  qint64 Size() const { return FState.Size; }
  FILETIME LastWriteTime() const;
  bool RegularFile() const { return FState.Regular; }

 private:
  int CheckName() const;

  bool FTaken = false;
  QString FPath;
  TState FState;
};

} // namespace sv
