#include "foundation/ZipThreads.h"

#include "platform/WinError.h"
#include "tests/foundation/ZipTestData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

namespace sv {
namespace {

using test::RandomBytes;
using test::TextBytes;

std::uint32_t Crc(const QByteArray& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

QByteArray RawDeflate(const QByteArray& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray out(static_cast<int>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.truncate(static_cast<int>(z.total_out));
  deflateEnd(&z);
  return out;
}

QByteArray RawInflate(const QByteArray& data, qint64 size) {
  QByteArray out(static_cast<int>(size), '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// A source stream that tells when it is freed.
class TWatchedStream : public TMemoryStream {
 public:
  TWatchedStream(QByteArray data, bool& freed) : TMemoryStream(std::move(data)), FFreed(freed) {}
  ~TWatchedStream() override { FFreed = true; }

 private:
  bool& FFreed;
};

// A destination whose writes fail with `code` once it holds more than `room` bytes.
class TFullStream : public TMemoryStream {
 public:
  TFullStream(qint64 room, int code) : FRoom(room), FCode(code) {}
  qint64 Write(const void* buffer, qint64 count) override {
    if (Size() + count > FRoom) throw EInOutError(QStringLiteral("no room"), FCode);
    return TMemoryStream::Write(buffer, count);
  }

 private:
  qint64 FRoom;
  int FCode;
};

template <class T> int RunThread(T& thread) {
  EXPECT_TRUE(WaitForZipThread(thread, thread.EndSignal(), {}));
  EXPECT_TRUE(thread.Done());
  return thread.ErrorCode();
}

std::unique_ptr<TZipWriteThread> Member(QByteArray data, TEncryption* encryption, TStream* dest,
                                        bool compress, TFileProgressEvent progress = {}) {
  return std::make_unique<TZipWriteThread>(std::make_unique<TMemoryStream>(std::move(data)), encryption, dest,
                                           compress, true, 4096, std::move(progress));
}

// The entry data of a member thread: deflated or stored, CRC and sizes, and what the destination gets.
TEST(ZipWriteThread, PacksStoredAndDeflatedData) {
  const QByteArray text = TextBytes(50000);
  struct Case {
    const char* what;
    QByteArray data;
    bool compress;
    bool withDest;
  };
  const Case cases[] = {
      {"deflated", text, true, true},
      {"stored", text, false, true},
      {"read only", text, true, false},
      {"empty, compression asked", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream dest;
    dest.WriteBuffer("header", 6); // the thread writes from the position it finds
    auto thread = Member(c.data, nullptr, c.withDest ? &dest : nullptr, c.compress);
    ASSERT_EQ(RunThread(*thread), 0) << thread->SysErrorMsg().toStdString();
    EXPECT_EQ(thread->Crc(), c.data.isEmpty() ? 0u : Crc(c.data));
    EXPECT_EQ(thread->UncompressedTotal(), c.data.size());
    const QByteArray written = dest.Data().mid(6);
    if (!c.withDest) {
      EXPECT_TRUE(written.isEmpty());
      EXPECT_EQ(thread->CompressedTotal(), c.data.size());
      continue;
    }
    EXPECT_EQ(thread->CompressedTotal(), written.size());
    if (c.compress && !c.data.isEmpty()) {
      EXPECT_LT(written.size(), c.data.size() / 4);
      EXPECT_EQ(RawInflate(written, c.data.size()), c.data);
    } else {
      EXPECT_EQ(written, c.data); // an empty source is copied, never deflated: nothing is written
    }
  }
}

// An encrypted entry is salt, verifier, data and a 10-byte code; an empty one only the frame, with CRC 0.
TEST(ZipWriteThread, EncryptedEntriesVerifyWithThePassword) {
  for (const int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    const int salt = 4 * mode + 4;
    TEncryption encryption(QStringLiteral("secret"), mode, 4096);
    for (const QByteArray& data : {QByteArray(), TextBytes(30000)}) {
      TMemoryStream dest;
      auto thread = Member(data, &encryption, &dest, !data.isEmpty());
      ASSERT_EQ(RunThread(*thread), 0) << thread->SysErrorMsg().toStdString();
      EXPECT_EQ(thread->CompressedTotal(), dest.Size());
      EXPECT_EQ(thread->UncompressedTotal(), data.size());
      if (data.isEmpty()) {
        EXPECT_EQ(dest.Size(), 12 + salt);
        EXPECT_EQ(thread->Crc(), 0u);
      } else {
        EXPECT_LT(dest.Size(), data.size() / 4); // deflated before it was encrypted
        EXPECT_EQ(thread->Crc(), Crc(data));
      }
      thread.reset();
      dest.SetPosition(0);
      TZipVerifyThread verify(&encryption, 0, dest, dest.Size(), data.size(), true, true, 4096, {});
      EXPECT_EQ(RunThread(verify), 0) << verify.SysErrorMsg().toStdString();
    }
  }
}

// A stream handed to a member thread is the thread's: it is freed at the end of the run, whatever the result.
TEST(ZipWriteThread, FreesItsSourceStreamWhateverTheResult) {
  TEncryption encryption(QStringLiteral("pw"), 1, 4096);
  struct Case {
    const char* what;
    TEncryption* encryption;
    qint64 room;
    int expected;
  };
  const Case cases[] = {
      {"success", nullptr, 1 << 20, 0},
      {"archive full", nullptr, 1000, 0x4107},
      {"archive write fails", nullptr, 1000, 0x4105},
      {"encrypted, archive full", &encryption, 1000, 0x4107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool freed = false;
    TFullStream dest(c.room, c.expected == 0x4105 ? ERROR_ACCESS_DENIED : ERROR_DISK_FULL);
    TZipWriteThread thread(std::make_unique<TWatchedStream>(RandomBytes(20000, 1), freed), c.encryption,
                           &dest, true, true, 4096, {});
    // The encryption's failure comes from the archive, so it is told as such: the writer needs that to tell
    // a full archive from a broken source.
    EXPECT_EQ(RunThread(thread), c.expected) << thread.SysErrorMsg().toStdString();
    EXPECT_TRUE(freed);
  }
}

TEST(ZipWriteThread, SourceErrors) {
  QTemporaryDir dir;
  TMemoryStream dest;
  TZipWriteThread missing(dir.filePath("missing.txt"), nullptr, &dest, true, true, 4096, {});
  EXPECT_EQ(RunThread(missing), 0x4102);
  EXPECT_FALSE(missing.SysErrorMsg().isEmpty());
  TZipWriteThread none(std::unique_ptr<TStream>(), nullptr, &dest, true, true, 4096, {});
  EXPECT_EQ(RunThread(none), 0x4112);

  const QString file = dir.filePath("file.txt");
  test::WriteFileBytes(file, TextBytes(10000));
  TZipWriteThread named(file, nullptr, &dest, true, true, 4096, {});
  EXPECT_EQ(RunThread(named), 0);
  EXPECT_EQ(named.Crc(), Crc(TextBytes(10000)));
}

// The verify thread checks CRC and uncompressed size; damaged or short data fail.
TEST(ZipVerifyThread, ChecksCrcAndSize) {
  const QByteArray text = TextBytes(40000);
  const QByteArray deflated = RawDeflate(text);
  QByteArray altered = deflated;
  altered[deflated.size() / 2] = static_cast<char>(altered[deflated.size() / 2] ^ 0x20);
  QByteArray storedAltered = text;
  storedAltered[100] = 'X';
  struct Case {
    const char* what;
    QByteArray stored;
    qint64 length;
    qint64 size;
    bool compress;
    int expected;
  };
  const Case cases[] = {
      {"deflated", deflated, deflated.size(), text.size(), true, 0},
      {"stored", text, text.size(), text.size(), false, 0},
      {"deflated, wrong size", deflated, deflated.size(), text.size() + 1, true, 0x410C},
      {"stored, wrong size", text, text.size(), text.size() - 1, false, 0x410C},
      {"deflated, altered", altered, altered.size(), text.size(), true, 0x410C},
      {"stored, altered", storedAltered, text.size(), text.size(), false, 0x410C},
      // The stream ends before the length: a short read for stored data, a CRC mismatch for deflated ones.
      {"stored, short", text.left(30000), text.size(), text.size(), false, 0x4104},
      {"deflated, short", deflated.left(deflated.size() / 2), deflated.size(), text.size(), true, 0x410C},
      // Deflate data must reach their end marker, and reach it at the stored length: the last byte of a
      // stream may hold nothing but that marker, so a cut one gives every byte with the right CRC.
      {"deflated, cut by one byte", deflated.left(deflated.size() - 1), deflated.size() - 1, text.size(),
       true, 0x410C},
      {"deflated, last byte missing from the stream", deflated.left(deflated.size() - 1), deflated.size(),
       text.size(), true, 0x410C},
      {"deflated, a byte beyond the end marker", deflated + 'x', deflated.size() + 1, text.size(), true,
       0x410C},
      {"deflated, stored length one byte short", deflated + 'x', deflated.size() - 1, text.size(), true,
       0x410C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream source(c.stored);
    TZipVerifyThread thread(nullptr, Crc(text), source, c.length, c.size, c.compress, true, 4096, {});
    EXPECT_EQ(RunThread(thread), c.expected) << thread.SysErrorMsg().toStdString();
  }
}

// An altered encrypted entry fails at its authentication code, once all of its data have been read.
TEST(ZipVerifyThread, AlteredEncryptedEntryFailsAfterReadingAll) {
  TEncryption encryption(QStringLiteral("secret"), 3, 4096);
  TMemoryStream entry;
  auto member = Member(TextBytes(100000), &encryption, &entry, true);
  ASSERT_EQ(RunThread(*member), 0);
  member.reset();
  QByteArray bytes = entry.Data();
  bytes[40] = static_cast<char>(bytes[40] ^ 1);
  TMemoryStream altered(bytes);
  TZipVerifyThread thread(&encryption, 0, altered, bytes.size(), 100000, true, true, 4096, {});
  EXPECT_EQ(RunThread(thread), 0x410C);
  EXPECT_EQ(altered.Position(), bytes.size());

  TEncryption wrong(QStringLiteral("wrong"), 3, 4096);
  TMemoryStream original(entry.Data());
  TZipVerifyThread other(&wrong, 0, original, bytes.size(), 100000, true, true, 4096, {});
  EXPECT_EQ(RunThread(other), 0x410C);
}

// Progress reaches the handler in the window thread while the owner waits; a paused thread can be cancelled,
// and the time-out question ends a wait early.
TEST(ZipWriteThread, WaitServesProgressPauseAndCancel) {
  const QByteArray text = TextBytes(200000);
  TMemoryStream dest;
  std::vector<std::pair<TFileAction, qint64>> reports;
  bool inWindowThread = true;
  auto thread = Member(text, nullptr, &dest, true, [&](TFileAction action, qint64 count, bool) {
    reports.emplace_back(action, count);
    inWindowThread = inWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  ASSERT_EQ(RunThread(*thread), 0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), std::make_pair(acCompress, -text.size()));
  EXPECT_EQ(reports.back(), std::make_pair(acCompress, text.size()));
  EXPECT_TRUE(inWindowThread);

  TMemoryStream dest2;
  auto paused = Member(text, nullptr, &dest2, true);
  paused->SetPaused(true);
  int asked = 0;
  EXPECT_FALSE(WaitForZipThread(*paused, paused->EndSignal(), [&] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(paused->Done());
  paused->CancelThread();
  paused->SetPaused(false);
  EXPECT_TRUE(WaitForZipThread(*paused, paused->EndSignal(), {}));
  EXPECT_EQ(paused->ErrorCode(), 0x4080);
}

} // namespace
} // namespace sv
