#pragma once
// Byte streams in place of the class library's: an abstract stream with position and size, a stream in
// memory, and a stream over an open file descriptor. Reads and writes of the descriptor stream never hide an
// operating-system failure: it raises EInOutError with the Windows code instead of reporting a short count.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sv {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes of the class library. Linux has no share modes: the share bits are accepted and ignored.
enum : std::uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to `count` bytes; returns how many were read, 0 at the end of the data.
  virtual qint64 Read(void* buffer, qint64 count) = 0;
  // Writes up to `count` bytes; returns how many were written.
  virtual qint64 Write(const void* buffer, qint64 count) = 0;
  // Moves the position and returns the new one.
  virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;
  virtual qint64 Size();
  virtual void SetSize(qint64 newSize);

  qint64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(qint64 position) { Seek(position, TSeekOrigin::soBeginning); }

  // Read or write exactly `count` bytes, raising EReadError "Stream read error" or EWriteError
  // "Stream write error" when fewer could be moved.
  void ReadBuffer(void* buffer, qint64 count);
  void WriteBuffer(const void* buffer, qint64 count);
  void WriteBuffer(const QByteArray& bytes) { WriteBuffer(bytes.constData(), bytes.size()); }

  // Copies `count` bytes from the current position of `source`; a count of 0 copies all of `source` from its
  // beginning. Returns the bytes copied; raises when the source ends early.
  qint64 CopyFrom(TStream& source, qint64 count);

  // Copies up to `count` bytes from the current position to the current position of the open file `fd`
  // inside the kernel, the data never passing through this process; `done` gets the bytes copied (fewer only
  // at the end of the data) and both positions move on by them. Gives a Windows code: ERROR_NOT_SUPPORTED
  // (the default) for data the kernel cannot copy, which the caller then reads and writes itself; any other
  // failure may be of either side. A stream may raise as its Read does.
  virtual int CopyToHandle(int fd, qint64 count, qint64& done);
};

// A growable stream in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(QByteArray data) : FData(std::move(data)) {}

  qint64 Read(void* buffer, qint64 count) override;
  qint64 Write(const void* buffer, qint64 count) override;
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;
  qint64 Size() override { return FData.size(); }
  void SetSize(qint64 newSize) override;

  const QByteArray& Data() const { return FData; }
  // Makes room for `capacity` bytes at once, for a writer that knows about how much it will write.
  void Reserve(qint64 capacity) { FData.reserve(capacity); }
  void Clear() {
    FData.clear();
    FPosition = 0;
  }

 private:
  QByteArray FData;
  qint64 FPosition = 0;
};

// A stream over a file descriptor it does not own (a derived class may close it in its destructor).
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle) : FHandle(handle) {}

  qint64 Read(void* buffer, qint64 count) override;
  qint64 Write(const void* buffer, qint64 count) override;
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;
  qint64 Size() override;
  void SetSize(qint64 newSize) override;
  int CopyToHandle(int fd, qint64 count, qint64& done) override;

  int Handle() const { return FHandle; }

 protected:
  int FHandle;
};

} // namespace sv
