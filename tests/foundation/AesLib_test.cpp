#include "foundation/AesLib.h"

#include "tests/foundation/CryptoOracle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace sv {
namespace {

using test::Bytes;

// A password beyond ASCII: the entry must open with the UTF-8 bytes of this text in other programs.
const QString kPassword = QStringLiteral("Pässwörd – ✓");

QByteArray Encrypt(TEncryption& encryption, const QByteArray& plain, bool* ok = nullptr) {
  TMemoryStream source(plain);
  TMemoryStream dest;
  const bool done = encryption.EncryptStream(source, dest, false);
  if (ok != nullptr) *ok = done;
  return dest.Data();
}

TOpResult Decrypt(TEncryption& encryption, const QByteArray& entry, QByteArray* plain = nullptr,
                  qint64 entryLength = -1) {
  TMemoryStream source(entry);
  TMemoryStream dest;
  const TOpResult result =
      encryption.DecryptStreamEx(source, &dest, entryLength < 0 ? entry.size() : entryLength, false, {});
  if (plain != nullptr) *plain = dest.Data();
  return result;
}

// Entries written here are read by an independent reader in python3, and the reverse, for every key mode.
TEST(AesLib, EntriesAgreeWithAnIndependentReaderAndWriter) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is missing";
  const QString script = QDir(test::PeersDir()).filePath(QStringLiteral("winzip_aes.py"));
  std::mt19937 random(8);
  const int sizes[] = {0, 1, 15, 16, 17, 1024 * 1024};
  QTemporaryDir dir;
  for (int mode = 1; mode <= 3; ++mode) {
    TEncryption encryption(kPassword, mode, 4096);
    QStringList ours;
    QStringList theirs;
    QList<QByteArray> plains;
    for (int size : sizes) {
      const QByteArray plain = test::RandomBytes(random, size);
      plains.append(plain);
      bool ok = false;
      const QByteArray entry = Encrypt(encryption, plain, &ok);
      ASSERT_TRUE(ok) << encryption.LastError().toStdString();
      EXPECT_EQ(entry.size(), size + SaltLength(mode) + 12);
      ours.append(dir.filePath(QStringLiteral("ours-%1-%2").arg(mode).arg(size)));
      test::WriteFileBytes(ours.last(), entry);
      theirs.append(dir.filePath(QStringLiteral("theirs-%1-%2").arg(mode).arg(size)));
      test::WriteFileBytes(theirs.last(), plain);
    }
    const auto run = [&](const char* command, const QStringList& files) {
      const test::CommandResult result = test::RunCommand(
          QStringLiteral("python3"),
          QStringList{script, QLatin1String(command), QString::number(mode), kPassword} + files);
      ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    };
    run("decrypt", ours);
    run("encrypt", theirs);
    for (qsizetype i = 0; i < plains.size(); ++i) {
      EXPECT_EQ(test::ReadFileBytes(ours[i] + QStringLiteral(".plain")), plains[i]) << ours[i].toStdString();
      const QByteArray entry = test::ReadFileBytes(theirs[i] + QStringLiteral(".aes"));
      QByteArray plain;
      EXPECT_EQ(Decrypt(encryption, entry, &plain), orOk) << encryption.LastError().toStdString();
      EXPECT_EQ(plain, plains[i]) << theirs[i].toStdString();
    }
  }
}

// An empty source gives salt, verifier and the code of no data; the same object or a new one made at the
// same moment never repeats a salt.
TEST(AesLib, EmptyEntryAndFreshSaltForEveryEntry) {
  TEncryption encryption(kPassword, 3, 1024);
  const QByteArray empty = Encrypt(encryption, {});
  ASSERT_EQ(empty.size(), 16 + 12);
  EXPECT_EQ(empty, test::OracleEntry(3, kPassword.toUtf8(), empty.left(16), {}));

  QSet<QByteArray> salts;
  for (int i = 0; i < 20; ++i) {
    TEncryption fresh(kPassword, 1, 1024);
    salts.insert(Encrypt(fresh, "same data").left(8));
    salts.insert(Encrypt(encryption, "same data").left(16));
  }
  EXPECT_EQ(salts.size(), 40);
}

TEST(AesLib, KeyModeAndSizes) {
  struct Case {
    int mode;
    int passwordLength;
    int keyMode;
  };
  const Case cases[] = {{0, 0, 1},   {0, 31, 1},  {0, 32, 2}, {0, 47, 2}, {0, 48, 3},
                        {4, 128, 3}, {-1, 10, 1}, {2, 0, 2},  {3, 5, 3}};
  for (const Case& c : cases) {
    TEncryption encryption(QByteArray(c.passwordLength, 'x'), c.mode, 16);
    EXPECT_EQ(encryption.KeyMode(), c.keyMode) << c.mode << " " << c.passwordLength;
    EXPECT_EQ(encryption.GetHeaderSize(), 4 * c.keyMode + 6);
    EXPECT_EQ(encryption.GetTrailerSize(), 10);
  }
}

// A password is never cut: one of more than 128 bytes (also counted in UTF-8) is refused with a clear error.
TEST(AesLib, PasswordsOver128BytesAreRefused) {
  EXPECT_NO_THROW(TEncryption(QByteArray(128, 'p'), 3, 16));
  EXPECT_NO_THROW(TEncryption(QString(42, QChar(0x20AC)), 3, 16)); // 126 bytes
  for (const QString& password : {QString(129, QLatin1Char('p')), QString(43, QChar(0x20AC))}) {
    try {
      TEncryption encryption(password, 3, 16);
      ADD_FAILURE() << "accepted " << password.toUtf8().size() << " bytes";
    } catch (const ECryptError& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("128"))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(QStringLiteral("129"))) << e.Message().toStdString();
    }
  }
}

// The text and the bytes forms agree: the text is used as UTF-8.
TEST(AesLib, TextPasswordIsItsUtf8Bytes) {
  TEncryption text(kPassword, 2, 64);
  TEncryption bytes(kPassword.toUtf8(), 2, 64);
  TEncryption latin1(kPassword.toLatin1(), 2, 64);
  const QByteArray entry = Encrypt(text, "some data");
  QByteArray plain;
  EXPECT_EQ(Decrypt(bytes, entry, &plain), orOk);
  EXPECT_EQ(plain, "some data");
  EXPECT_EQ(Decrypt(latin1, entry), orError);

  // An empty password is still a password: its entry opens with an empty password only.
  TEncryption none(QString(), 1, 64);
  const QByteArray noneEntry = Encrypt(none, "some data");
  EXPECT_EQ(noneEntry, test::OracleEntry(1, {}, noneEntry.left(8), "some data"));
  EXPECT_EQ(Decrypt(none, noneEntry, &plain), orOk);
  EXPECT_EQ(plain, "some data");
}

TEST(AesLib, WrongPasswordDamagedDataAndCutEntriesFail) {
  TEncryption writer(kPassword, 1, 100);
  const QByteArray plain(1000, 'd');
  // A 2-byte verifier lets one wrong password in 65536 pass; pick a salt for which this one does not.
  QByteArray entry;
  do {
    entry = Encrypt(writer, plain);
  } while (test::OraclePbkdf2("wrong", entry.left(8), 1000, 34).right(2) == entry.mid(8, 2));

  TEncryption wrong(QStringLiteral("wrong"), 1, 100);
  QByteArray written;
  EXPECT_EQ(Decrypt(wrong, entry, &written), orError);
  EXPECT_TRUE(written.isEmpty());
  EXPECT_TRUE(wrong.LastError().contains(QStringLiteral("password"))) << wrong.LastError().toStdString();

  TEncryption reader(kPassword, 1, 100);
  QByteArray damaged = entry;
  damaged[500] = static_cast<char>(damaged[500] ^ 0x20);
  EXPECT_EQ(Decrypt(reader, damaged, &written), orError);
  EXPECT_EQ(written.size(), plain.size()); // all data written before the code was checked
  EXPECT_TRUE(reader.LastError().contains(QStringLiteral("authentication")))
      << reader.LastError().toStdString();

  // A source that ends before the entry length: within the data, within the code, and a length that claims
  // more than the source holds. Each ends with an error instead of waiting for bytes that never come.
  for (const qsizetype cut : {entry.size() - 500, entry.size() - 5, entry.size()}) {
    const qint64 claimed = cut == entry.size() ? entry.size() + 300 : entry.size();
    EXPECT_EQ(Decrypt(reader, entry.left(cut), nullptr, claimed), orError) << cut;
    EXPECT_FALSE(reader.LastError().isEmpty());
  }
  EXPECT_EQ(Decrypt(reader, entry.left(8), nullptr, 8), orError);
  EXPECT_TRUE(reader.LastError().contains(QStringLiteral("too short")));

  // Without a destination the entry is only checked.
  TMemoryStream source(entry);
  EXPECT_TRUE(reader.DecryptStream(source, nullptr, entry.size(), false));
  EXPECT_TRUE(reader.LastError().isEmpty());
}

// A source that delivers a few bytes per read (a pipe, a device) is read to its end, not taken as ended.
class TTrickleStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  qint64 Read(void* buffer, qint64 count) override {
    return TMemoryStream::Read(buffer, std::min<qint64>(count, 7));
  }
};

// A destination that fails after some bytes, as a full disk does.
class TFailingStream : public TMemoryStream {
 public:
  qint64 Write(const void* buffer, qint64 count) override {
    if (Size() + count > 300) throw EWriteError(QStringLiteral("Stream write error"));
    return TMemoryStream::Write(buffer, count);
  }
};

TEST(AesLib, ShortReadsAreReadToTheEndAndStreamFailuresReportError) {
  TEncryption encryption(kPassword, 3, 256);
  const QByteArray plain(5000, 'x');
  TTrickleStream source(plain);
  TMemoryStream entry;
  ASSERT_EQ(encryption.EncryptStreamEx(source, entry, false, {}), orOk);
  EXPECT_EQ(entry.Size(), plain.size() + 28);
  TTrickleStream trickled(entry.Data());
  TMemoryStream back;
  EXPECT_EQ(encryption.DecryptStreamEx(trickled, &back, entry.Size(), false, {}), orOk);
  EXPECT_EQ(back.Data(), plain);

  TMemoryStream again(plain);
  TFailingStream full;
  EXPECT_EQ(encryption.EncryptStreamEx(again, full, false, {}), orError);
  EXPECT_EQ(encryption.LastError(), QStringLiteral("Stream write error"));
}

// A source that ends exactly at a buffer boundary takes one more round with a read of nothing, which still
// reports progress; cancel stops after the current block without a trailer.
TEST(AesLib, ProgressPerBufferAndCancel) {
  TEncryption encryption(kPassword, 1, 100);
  QList<std::pair<TFileAction, qint64>> reports;
  encryption.SetOnProgress([&](TFileAction action, qint64 count, bool speedLimit) {
    EXPECT_TRUE(speedLimit);
    reports.append({action, count});
  });
  TMemoryStream source(QByteArray(300, 'p'));
  TMemoryStream entry;
  ASSERT_EQ(encryption.EncryptStreamEx(source, entry, true, {}), orOk);
  const QList<std::pair<TFileAction, qint64>> encrypted = {
      {acEncrypt, 100}, {acEncrypt, 200}, {acEncrypt, 300}, {acEncrypt, 300}};
  EXPECT_EQ(reports, encrypted);
  EXPECT_EQ(entry.Size(), 300 + 8 + 12);

  reports.clear();
  entry.SetPosition(0);
  ASSERT_EQ(encryption.DecryptStreamEx(entry, nullptr, entry.Size(), true, {}), orOk);
  const QList<std::pair<TFileAction, qint64>> decrypted = {
      {acDecrypt, 100}, {acDecrypt, 200}, {acDecrypt, 300}};
  EXPECT_EQ(reports, decrypted);

  int asked = 0;
  TMemoryStream big(QByteArray(1000, 'b'));
  TMemoryStream partial;
  EXPECT_EQ(encryption.EncryptStreamEx(big, partial, true, [&] { return ++asked == 2; }), orUserBreak);
  EXPECT_EQ(partial.Size(), 10 + 200);
  entry.SetPosition(0);
  asked = 0;
  EXPECT_EQ(encryption.DecryptStreamEx(entry, nullptr, entry.Size(), true, [&] { return ++asked == 1; }),
            orUserBreak);
}

// While the pause gate is reset the operation stands before its next block.
TEST(AesLib, PauseGateHoldsTheLoop) {
  TEncryption encryption(kPassword, 1, 64);
  TEvent gate(false);
  encryption.SetEvent(&gate);
  std::atomic<int> reports = 0;
  encryption.SetOnProgress([&](TFileAction, qint64, bool) { ++reports; });
  TMemoryStream source(QByteArray(1000, 'g'));
  TMemoryStream dest;
  TOpResult result = orError;
  std::thread worker([&] { result = encryption.EncryptStreamEx(source, dest, false, {}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(reports, 0);
  gate.SetEvent();
  worker.join();
  encryption.SetEvent(nullptr);
  EXPECT_EQ(result, orOk);
  EXPECT_EQ(reports, 16);
}

} // namespace
} // namespace sv
