/*
 * Checks the memory and descriptor-backed streams through the calls they share: writing, reading,
 * positioning and resizing. Read may come back with fewer bytes than asked, while ReadBuffer
 * throws EReadError. System call failures must surface as EInOutError with a Windows error code.
 */
#include "platform/Streams.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace sv {
namespace {

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream stream;
  stream.WriteBuffer(QByteArray("hello world"));
  EXPECT_EQ(stream.Size(), 11);
  // Five back from the end of 11 bytes is offset 6, where "world" starts.
  stream.Seek(-5, TSeekOrigin::soEnd);
  char word[5];
  stream.ReadBuffer(word, 5);
  EXPECT_EQ(QByteArray(word, 5), "world");
  EXPECT_EQ(stream.Read(word, 5), 0);
  EXPECT_THROW(stream.ReadBuffer(word, 1), EReadError);
  stream.SetSize(5);
  EXPECT_EQ(stream.Data(), "hello");
  // The position stood at 11, so shrinking has to pull it back to the new end.
  EXPECT_EQ(stream.Position(), 5);
}

TEST(Streams, CopyFromZeroCopiesTheWholeSourceFromItsStart) {
  TMemoryStream source(QByteArray(300000, 'x'));
  // Moves off the start, so a copy from the current position would give only 299900 bytes.
  source.Seek(100, TSeekOrigin::soBeginning);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 300000);
  EXPECT_EQ(target.Data(), source.Data());
  source.SetPosition(299990);
  // Only 10 bytes remain after 299990.
  EXPECT_THROW(target.CopyFrom(source, 20), EReadError);
}

TEST(Streams, HandleStreamRaisesTheOsErrorInsteadOfAShortCount) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath("data.bin"));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    THandleStream stream(fd);
    stream.WriteBuffer(QByteArray("abcdef"));
    EXPECT_EQ(stream.Size(), 6);
    stream.SetPosition(2);
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(QByteArray(two, 2), "cd");
    stream.SetSize(3);
    EXPECT_EQ(stream.Size(), 3);
  }
  ::close(fd);
  const int readOnly = ::open(path.constData(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  THandleStream stream(readOnly);
  try {
    stream.Write("x", 1);
    FAIL() << "writing a read-only descriptor must raise";
  } catch (const EInOutError& e) {
    // The write fails with EBADF, which maps to this code.
    EXPECT_EQ(e.ErrorCode(), ERROR_INVALID_HANDLE);
  }
  ::close(readOnly);
}

TEST(Streams, HandleStreamOnAFullDeviceRaisesDiskFull) {
  // Linux fails writes to this device with ENOSPC.
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  THandleStream stream(fd);
  try {
    stream.WriteBuffer(QByteArray(100, 'x'));
    FAIL() << "a full device must raise";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_DISK_FULL);
  }
  ::close(fd);
}

} // namespace
} // namespace sv
