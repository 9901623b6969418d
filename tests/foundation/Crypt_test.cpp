#include "foundation/Crypt.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace sv {
namespace {

// Bytes in stream order packed as the group functions hold them.
quint32 Pack(const QByteArray& bytes) {
  quint32 value = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i)
    value |= quint32(quint8(bytes[i])) << (8 * i);
  return value;
}

TEST(Crypt, Ascii85Groups) {
  struct Case {
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"00000000", "z"}, {"00000001", "!!!!\""}, {"41", "5l"},          {"000000", "!!!!"},
      {"00", "!!"},      {"ffffffff", "s8W-!"},  {"4d616e20", "9jqo^"}, {"ffffff", "s8W*"},
  };
  for (const Case& c : cases) {
    const QByteArray bytes = QByteArray::fromHex(c.hex);
    EXPECT_EQ(Ascii85EncodeGroup(Pack(bytes), int(bytes.size())).toStdString(), c.text) << c.hex;
    const quint32 decoded = Ascii85DecodeGroup(QString::fromLatin1(c.text));
    const quint32 mask = bytes.size() == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes.size())) - 1;
    EXPECT_EQ(decoded & mask, Pack(bytes)) << c.text;
  }
  // Bytes of the value beyond Count do not leak into a short group.
  EXPECT_EQ(Ascii85EncodeGroup(0xFFFFFF41u, 1), QStringLiteral("5l"));
}

// The whole-stream form (what an empty key stores) is python's a85encode, and python's encodings read back.
TEST(Crypt, Ascii85AndHexAgreeWithPython) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 missing";
  QList<QByteArray> samples = {QByteArray(1, '\0'), QByteArray(4, '\0'), QByteArray(9, '\0'),
                               QByteArray(7, '\xff'), QByteArray("\x00\x00\x00\x00\x01", 5)};
  QRandomGenerator random(20240101);
  for (int size = 1; size <= 40; ++size) {
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
      b = char(random.bounded(256));
    if (size % 5 == 0) bytes.replace(1, std::min(4, size - 1), QByteArray(4, '\0')); // zero groups inside
    samples << bytes;
  }
  QByteArray input;
  for (const QByteArray& s : samples)
    input += s.toHex() + '\n';
  const test::CommandResult peer = test::RunCommand(
      QStringLiteral("python3"),
      {QStringLiteral("-c"), QStringLiteral("import sys, base64\n"
                                            "for line in sys.stdin:\n"
                                            "    b = bytes.fromhex(line.strip())\n"
                                            "    print(base64.a85encode(b).decode(), b.hex().upper())\n")},
      input);
  ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
  const QList<QByteArray> lines = peer.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), samples.size());
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const QList<QByteArray> fields = lines[i].split(' ');
    ASSERT_EQ(fields.size(), 2);
    const QString a85 = QString::fromLatin1(fields[0]);
    EXPECT_EQ(EncryptString({}, samples[i], 0, false), a85) << samples[i].toHex().toStdString();
    EXPECT_EQ(EncryptString({}, samples[i], 0, true), QString::fromLatin1(fields[1]));
  }
  // python's encoding of a length prefix and a text reads back as the text.
  const test::CommandResult back =
      test::RunCommand(QStringLiteral("python3"),
                       {QStringLiteral("-c"), QStringLiteral("import base64\n"
                                                             "t = 'Grüße aus Köln'.encode()\n"
                                                             "b = bytes([len(t) + 33]) + t\n"
                                                             "print(base64.a85encode(b).decode())\n")});
  ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(DecryptString({}, QString::fromLatin1(back.out.trimmed()), false)),
            QStringLiteral("Grüße aus Köln"));
}

// The one- and two-byte forms of the length prefix, at their limits.
TEST(Crypt, LengthPrefix) {
  struct Case {
    int length;
    const char* prefixHex;
  };
  const Case cases[] = {{1, "22"}, {222, "FF"}, {223, "00DF"}, {300, "012C"}, {8191, "1FFF"}};
  for (const Case& c : cases) {
    const QByteArray text(c.length, 'x');
    const QString stored = EncryptString({}, text, c.length, true);
    EXPECT_TRUE(stored.startsWith(QLatin1String(c.prefixHex))) << c.length;
    EXPECT_EQ(DecryptString({}, stored, true), text) << c.length;
    EXPECT_EQ(DecryptString({}, EncryptString({}, text, c.length, false), false), text) << c.length;
  }
  // A length the prefix cannot hold stores nothing rather than a text that reads back wrong.
  EXPECT_EQ(EncryptString({}, QByteArray(8192, 'x'), 8192, false), QString());
  EXPECT_EQ(EncryptString({}, QByteArray(), 5, false), QString());
  // The reader returns only the prefix's count: the padding stays behind.
  EXPECT_EQ(DecryptString({}, EncryptString({}, QByteArray("abcPADDING"), 3, false), false),
            QByteArray("abc"));
}

// A damaged stored form reads back as nothing and never reads beyond its data.
TEST(Crypt, DamagedStoredFormsReadAsEmpty) {
  const char* ascii85[] = {"~", "ab{cd", "!!z!!", "uuuuu", "s8W-\"", "#"};
  for (const char* stored : ascii85)
    EXPECT_EQ(DecryptString({}, QString::fromLatin1(stored), false), QByteArray()) << stored;
  // A prefix that promises more than there is.
  EXPECT_EQ(DecryptString({}, QStringLiteral("2A"), true), QByteArray()); // 9 bytes promised, none follow
  EXPECT_EQ(DecryptString({}, QStringLiteral("01"), true), QByteArray()); // two-byte prefix cut short
  // Pairs that are no number give 0 bytes; an odd last digit is dropped.
  EXPECT_EQ(DecryptString({}, QStringLiteral("24xy4142"), true), QByteArray("\0AB", 3));
  EXPECT_EQ(DecryptString({}, QStringLiteral("2341424"), true), QByteArray("AB"));
  EXPECT_EQ(DecryptText({}, QString(), false), QString());
}

TEST(Crypt, UnscrambleKey) {
  // Length 2 and "AB" spread over six bytes by hand, each XORed with the program's value.
  EXPECT_EQ(UnscrambleKey(u"A5A7E7B7A5A3"), QByteArray("AB"));
  EXPECT_EQ(UnscrambleKey(u"a5a7e7b7a5a3"), QByteArray("AB"));
  EXPECT_EQ(UnscrambleKey(u""), QByteArray());
  // The suite's key: a change of it would leave every stored password unreadable.
  const QByteArray key = UnscrambleKey(StoredPasswordKey);
  EXPECT_EQ(key.toHex().toUpper(), QByteArray("90EA42C7E696E3D8E99062"));
  // A length byte beyond the data gives what there is.
  EXPECT_EQ(UnscrambleKey(u"58A7E7B7A5A3").size(), 2);
}

TEST(Crypt, PaddingWithoutKey) {
  struct Case {
    int characters;
    int plainBytes;
  };
  // 63 characters fill the 64 bytes without padding; 64 get a 65-byte plaintext; 70 are cut to 64.
  const Case cases[] = {{1, 64}, {10, 64}, {62, 64}, {63, 64}, {64, 65}, {70, 65}};
  for (const Case& c : cases) {
    QString text;
    for (int i = 0; i < c.characters; ++i)
      text += QChar(u'a' + i % 26);
    const QString stored = EncryptPadded({}, text, StoredPasswordPadLength, true);
    const QByteArray plain = QByteArray::fromHex(stored.toLatin1());
    EXPECT_EQ(plain.size(), c.plainBytes) << c.characters;
    for (const char ch : plain.mid(1 + std::min(c.characters, 64)))
      EXPECT_TRUE(ch >= '!' && ch <= '`') << "padding " << int(ch);
    EXPECT_EQ(DecryptText({}, stored, true), text.left(64));
  }
  EXPECT_EQ(EncryptPadded({}, QString(), StoredPasswordPadLength, false), QString());
  // A cut never splits a character that needs two UTF-16 units.
  const QString clef = QString(63, u'a') + QString::fromUtf8("\xF0\x9D\x84\x9E");
  EXPECT_EQ(DecryptText({}, EncryptPadded({}, clef, StoredPasswordPadLength, false), false),
            QString(63, u'a'));
}

QByteArray SuiteKey() {
  return UnscrambleKey(StoredPasswordKey);
}

TEST(Crypt, StoredPasswordsRoundTrip) {
  const QByteArray key = SuiteKey();
  const QString texts[] = {QStringLiteral("a"), QStringLiteral("correct horse battery staple"),
                           QStringLiteral("Pässwörd €uro ☃ 密码 \U0001F511"), QString(63, u'x'),
                           QString(64, u'y')};
  for (const QString& text : texts) {
    for (const bool hex : {false, true}) {
      const QString stored = EncryptPadded(key, text, StoredPasswordPadLength, hex);
      EXPECT_EQ(DecryptText(key, stored, hex), text) << text.toStdString() << " hex " << hex;
      // Salt, verifier, the padded plaintext and the authentication code.
      const qsizetype entry = 8 + 2 + std::max<qsizetype>(64, 1 + text.toUtf8().size()) + 10;
      if (hex)
        EXPECT_EQ(stored.size(), 2 * entry);
      else
        EXPECT_EQ(stored.size(), entry / 4 * 5 + (entry % 4 ? entry % 4 + 1 : 0)) << "no zero group expected";
      for (const QChar ch : stored)
        EXPECT_TRUE(hex ? ch.isDigit() || (ch >= u'A' && ch <= u'F') : ch >= u'!' && ch <= u'u');
    }
  }
  EXPECT_EQ(EncryptPadded(key, QString(), StoredPasswordPadLength, false), QString());
  EXPECT_EQ(DecryptText(key, QString(), false), QString());

  // Texts beyond the pad length, with the one- and the two-byte length prefix.
  for (const int size : {128, 300}) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
      bytes[i] = char(i * 7 + 1);
    EXPECT_EQ(DecryptString(key, EncryptString(key, bytes, size, false), false), bytes) << size;
    EXPECT_EQ(DecryptString(key, EncryptString(key, bytes, size, true), true), bytes) << size;
  }
  const QString long128 = QString(128, u'ä');
  EXPECT_EQ(DecryptText(key, EncryptPadded(key, long128, 200, false), false), long128);
  EXPECT_EQ(DecryptText(key, EncryptPadded(key, long128, StoredPasswordPadLength, false), false),
            long128.left(64));
}

// Random padding and a fresh salt: the same password never gives the same stored text twice.
TEST(Crypt, TwoStoresDiffer) {
  const QByteArray key = SuiteKey();
  const QString first = EncryptPadded(key, QStringLiteral("secret"), StoredPasswordPadLength, false);
  const QString second = EncryptPadded(key, QStringLiteral("secret"), StoredPasswordPadLength, false);
  EXPECT_NE(first, second);
  EXPECT_EQ(DecryptText(key, first, false), QStringLiteral("secret"));
  EXPECT_EQ(DecryptText(key, second, false), QStringLiteral("secret"));
}

// Whatever happened to a stored text, it reads back as no password, without a crash.
TEST(Crypt, DamagedEncryptedFormsReadAsEmpty) {
  const QByteArray key = SuiteKey();
  const QString stored = EncryptPadded(key, QStringLiteral("secret"), StoredPasswordPadLength, false);
  const QString storedHex = EncryptPadded(key, QStringLiteral("secret"), StoredPasswordPadLength, true);
  ASSERT_EQ(DecryptText(key, stored, false), QStringLiteral("secret"));

  for (qsizetype i = 0; i < stored.size(); ++i) {
    QString damaged = stored;
    damaged[i] = QChar(damaged[i] == u'!' ? u'"' : u'!');
    EXPECT_EQ(DecryptText(key, damaged, false), QString()) << "character " << i;
  }
  for (qsizetype length = 0; length < stored.size(); length += 7)
    EXPECT_EQ(DecryptText(key, stored.left(length), false), QString()) << "cut to " << length;
  for (qsizetype length = 1; length < storedHex.size(); length += 9)
    EXPECT_EQ(DecryptText(key, storedHex.left(length), true), QString()) << "cut to " << length;
  EXPECT_EQ(DecryptText(key, stored + QStringLiteral("!!!!!"), false), QString());
  EXPECT_EQ(DecryptText(key, stored, true), QString());     // read with the wrong form
  EXPECT_EQ(DecryptText(key, storedHex, false), QString()); // read with the wrong form
  EXPECT_EQ(DecryptText(QByteArray("other key"), stored, false), QString());
  QString badHex = storedHex;
  qsizetype pair = 20; // in the data, after salt and verifier
  while (QStringView(badHex).mid(pair, 2) == u"00")
    pair += 2;
  badHex[pair] = u'G'; // a pair that is no number becomes a 0 byte
  EXPECT_EQ(DecryptText(key, badHex, true), QString());
  // A key the entries cannot take stores nothing.
  EXPECT_EQ(EncryptString(QByteArray(129, 'k'), QByteArray("x"), 1, false), QString());
}

// The stored text is a genuine WinZip AES entry: an independent reader (python's hashlib and cryptography)
// finds the verifier and authentication code right and the length prefix and text inside.
TEST(Crypt, EntriesReadByAnIndependentReader) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 missing";
  const QByteArray key = SuiteKey();
  const QStringList texts = {QStringLiteral("a"), QStringLiteral("Pässwörd"), QString(63, u'z'),
                             QString(64, u'q')};
  QByteArray input;
  for (const QString& text : texts) {
    input +=
        key.toHex() + " a85 " + EncryptPadded(key, text, StoredPasswordPadLength, false).toLatin1() + '\n';
    input +=
        key.toHex() + " hex " + EncryptPadded(key, text, StoredPasswordPadLength, true).toLatin1() + '\n';
  }
  input += key.toHex() + " hex " + EncryptString(key, QByteArray(300, 'w'), 300, true).toLatin1() + '\n';
  const test::CommandResult peer =
      test::RunCommand(QStringLiteral("python3"), {test::PeersDir() + "/winzip_aes_entry.py"}, input);
  ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
  const QList<QByteArray> lines = peer.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2 * texts.size() + 1);
  for (qsizetype i = 0; i < lines.size() - 1; ++i) {
    const QByteArray text = texts[i / 2].toUtf8();
    const QByteArray plain = QByteArray::fromHex(lines[i]);
    ASSERT_FALSE(plain.isEmpty()) << lines[i].toStdString();
    EXPECT_EQ(quint8(plain[0]), text.size() + 33);
    EXPECT_EQ(plain.mid(1, text.size()), text);
    EXPECT_EQ(plain.size(), std::max<qsizetype>(64, text.size() + 1));
  }
  EXPECT_EQ(QByteArray::fromHex(lines.back()), QByteArray::fromHex("012C") + QByteArray(300, 'w'));
}

} // namespace
} // namespace sv
