/*
 * Tests the compressing and decompressing streams on top of zlib, with Python's zlib as a second
 * opinion on the format. Data runs from MixedData through a TZCompressionStream into a memory or
 * handle stream, and back through a TZDecompressionStream that may start in the middle of its
 * source. The end of the compressed data is written only by Finish or the destructor, so output is
 * examined after one of them. Other tests cover limits, seeking, damaged input, failing
 * destinations and progress calls. Window bits of -15 mean raw deflate data and 15 the zlib format
 * with header and check value.
 */
#include "foundation/ZLibEx.h"

#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <random>

namespace sv {
namespace {

// Text lines and random bytes in turn, so that the deflater meets both kinds of data.
QByteArray MixedData(qint64 size, unsigned seed = 1) {
  // A fixed seed makes the data the same in every run, so a failure can be repeated.
  std::mt19937 random(seed);
  QByteArray data;
  data.reserve(size);
  while (data.size() < size) {
    if (random() % 2 == 0) {
      const int lines = 1 + random() % 40;
      for (int i = 0; i < lines; ++i)
        data += "Line " + QByteArray::number(random() % 100000) + ": the quick brown fox jumps over it\n";
    } else {
      const int bytes = 1 + random() % 3000;
      for (int i = 0; i < bytes; ++i)
        data += static_cast<char>(random());
    }
  }
  // Whole blocks are appended until the size is reached, so the last one usually overshoots and is
  // cut here.
  data.truncate(size);
  return data;
}

// python3's zlib stands as the independent inflater and deflater.
QByteArray Python(const QString& script, const QByteArray& input) {
  // The data travels through standard input and output. A failing script is recorded, yet its
  // output is still returned, so the caller's comparison runs as well.
  const test::CommandResult result = test::RunCommand(QStringLiteral("python3"), {"-c", script}, input);
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  return result.out;
}

QByteArray PyInflate(const QByteArray& data, int windowBits) {
  return Python(
      QStringLiteral("import sys,zlib;sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(),%1))")
          .arg(windowBits),
      data);
}

QByteArray PyDeflate(const QByteArray& data, int windowBits) {
  return Python(QStringLiteral("import sys,zlib;c=zlib.compressobj(6,zlib.DEFLATED,%1);"
                               "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read())+c.flush())")
                    .arg(windowBits),
                data);
}

// Finish has to come before Data() is read, because until then the tail of the output is still
// held in the stream.
QByteArray Compress(const QByteArray& data, TZCompressionLevel level, int windowBits) {
  TMemoryStream dest;
  TZCompressionStream stream(dest, level, windowBits);
  stream.WriteBuffer(data);
  stream.Finish();
  return dest.Data();
}

// Catches only the expected type E. Any other exception passes through and fails the test, and a
// call that does not throw records a failure and yields an empty text.
template <typename E, typename F> QString MessageOf(F&& operation) {
  try {
    operation();
  } catch (const E& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

TEST(ZLibEx, CompressedOutputInflatesToTheInput) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  struct Case {
    qint64 size;
    TZCompressionLevel level;
    int windowBits;
  };
  const Case cases[] = {
      {0, zcDefault, -15},       {0, zcNone, -15},     {0, zcDefault, 15},  {1, zcFastest, -15},
      {65536, zcDefault, -15},   {65537, zcNone, -15}, {200000, zcMax, 15}, {1 << 20, zcFastest, -15},
      {3 << 20, zcDefault, -15}, {300000, zcNone, 15},
  };
  for (const Case& c : cases) {
    const QByteArray data = MixedData(c.size, static_cast<unsigned>(c.size));
    TMemoryStream dest;
    // Existing content in the destination must survive: compression starts at the current
    // position, not at zero.
    dest.WriteBuffer(QByteArray("HEADER"));
    TZCompressionStream stream(dest, c.level, c.windowBits);
    // Before any input there is nothing to divide by, so the rate has to be a plain zero.
    EXPECT_EQ(stream.CompressionRate(), 0.0f);
    // Written in two halves, with the destination moved by somebody else in between.
    const qint64 half = c.size / 2;
    stream.WriteBuffer(data.constData(), half);
    // The stream must remember its own write position. Otherwise output after this point would
    // land on top of HEADER.
    dest.SetPosition(0);
    stream.WriteBuffer(data.constData() + half, c.size - half);
    EXPECT_EQ(stream.Position(), c.size) << "the position counts the bytes taken in";
    stream.Finish();
    ASSERT_TRUE(dest.Data().startsWith("HEADER"));
    const QByteArray compressed = dest.Data().mid(6);
    EXPECT_EQ(PyInflate(compressed, c.windowBits), data) << c.size << " level " << c.level;
    // Level zcNone stores the data with some overhead, and very small input may not shrink, so
    // neither can promise a positive rate.
    if (c.level != zcNone && c.size > 1000) {
      EXPECT_GT(stream.CompressionRate(), 0.0f);
    }
  }
  // The end of an empty raw deflate stream is the empty fixed block.
  EXPECT_EQ(Compress({}, zcDefault, -15), QByteArray::fromHex("0300"));
  EXPECT_EQ(Compress({}, zcMax, -15), QByteArray::fromHex("0300"));
}

// The zlib header and the end of an empty stream show the level that reached zlib, for both level types.
TEST(ZLibEx, LevelsOfBothLevelTypesReachZlib) {
  struct Case {
    TZCompressionLevel level;
    TCompressionLevel libraryLevel;
    const char* empty; // a zlib-format stream of no data
  };
  // The header alone does not separate zcNone from zcFastest, as both begin with 7801; the bytes
  // that follow it do.
  const Case cases[] = {
      {zcNone, clNone, "7801010000ffff00000001"},
      {zcFastest, clFastest, "7801030000000001"},
      {zcDefault, clDefault, "789c030000000001"},
      {zcMax, clMax, "78da030000000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compress({}, c.level, 15).toHex(), QByteArray(c.empty)) << c.level;
    // The stream lives in a block of its own so that its destructor has finished the output before
    // it is compared.
    TMemoryStream dest;
    { TZCompressionStream stream(c.libraryLevel, dest); }
    EXPECT_EQ(dest.Data().toHex(), QByteArray(c.empty)) << c.libraryLevel;
  }
  // The short form: default level, zlib format.
  TMemoryStream dest;
  { TZCompressionStream stream(dest); }
  EXPECT_EQ(dest.Data().toHex(), "789c030000000001");
}

TEST(ZLibEx, ResultChecksRaiseForNegativeResultsWithZlibsText) {
  // Z_STREAM_END and Z_NEED_DICT are positive in zlib, so they pass through unchanged; only
  // negative results raise.
  for (const int ok : {Z_OK, Z_STREAM_END, Z_NEED_DICT}) {
    EXPECT_EQ(CompressCheck(ok), ok);
    EXPECT_EQ(DecompressCheck(ok), ok);
  }
  EXPECT_EQ(MessageOf<EZCompressionError>([] { CompressCheck(Z_STREAM_ERROR); }), "stream error");
  EXPECT_EQ(MessageOf<EZDecompressionError>([] { DecompressCheck(Z_DATA_ERROR); }), "data error");
  EXPECT_EQ(MessageOf<EZCompressionError>([] { CompressCheck(Z_BUF_ERROR); }), "buffer error");
  EXPECT_EQ(MessageOf<EZDecompressionError>([] { DecompressCheck(Z_MEM_ERROR); }), "insufficient memory");
  // zlib reports a buffer error when it can make no progress for now, which need not be fatal.
  // These variants return that one code and still raise for the other errors.
  EXPECT_EQ(CompressCheckAllowBufError(Z_BUF_ERROR), Z_BUF_ERROR);
  EXPECT_EQ(DecompressCheckAllowBufError(Z_BUF_ERROR), Z_BUF_ERROR);
  EXPECT_THROW(CompressCheckAllowBufError(Z_STREAM_ERROR), EZCompressionError);
  EXPECT_THROW(DecompressCheckAllowBufError(Z_DATA_ERROR), EZDecompressionError);
  // Both belong to the unit's common class, which callers catch for any zlib failure.
  EXPECT_THROW(DecompressCheck(Z_VERSION_ERROR), EZLibError);
}

// Both streams get the same pieces: 28 of 7001 bytes and a last one of 3972. The first is finished
// explicitly and the second by leaving the block, so equal output covers both endings.
TEST(ZLibEx, BothWriteOverloadsAndTheDestructorGiveTheSameOutput) {
  const QByteArray data = MixedData(200000, 7);
  const qint64 piece = 7001;
  TMemoryStream viaPointer;
  TMemoryStream viaArray;
  {
    TZCompressionStream a(viaPointer, zcDefault, -15);
    TZCompressionStream b(viaArray, zcDefault, -15);
    for (qint64 at = 0; at < data.size(); at += piece) {
      const qint64 n = std::min(piece, data.size() - at);
      EXPECT_EQ(a.Write(data.constData() + at, n), n);
      EXPECT_EQ(b.Write(data, at, n), n);
    }
    a.Finish();
    // b is finished by its destructor.
  }
  EXPECT_FALSE(viaPointer.Data().isEmpty());
  EXPECT_EQ(viaPointer.Data(), viaArray.Data());
  // Made only after the comparison, because this stream writes into viaArray too.
  TZCompressionStream c(viaArray);
  // Offset 199999 plus 2 bytes reaches one past the end of the 200000 byte array, which must raise
  // before anything is read.
  EXPECT_THROW(c.Write(data, 199999, 2), EStreamError);
}

// A prefix, the deflate data of `data` and a trailer; sources are positioned at the deflate data.
struct SourceFixture {
  QByteArray data = MixedData(300000, 3);
  QByteArray prefix = "PREFIX-BYTES";
  // Members are initialised in the order of their declaration, so data has to stay above this
  // line.
  QByteArray compressed = PyDeflate(data, -15);
  QByteArray trailer = "TRAILER-THAT-IS-NOT-DEFLATE";

  // Every call gives a new stream, standing at position 12, just behind the prefix.
  std::unique_ptr<TMemoryStream> NewSource() const {
    auto source = std::make_unique<TMemoryStream>(prefix + compressed + trailer);
    source->SetPosition(prefix.size());
    return source;
  }
  qint64 DataEnd() const { return prefix.size() + compressed.size(); }
};

// Reads until a call returns 0, so short reads are fine and only the end of the data stops the
// loop.
QByteArray ReadAll(TStream& stream, qint64 piece = 10000) {
  QByteArray out;
  QByteArray buffer(piece, Qt::Uninitialized);
  for (qint64 n; (n = stream.Read(buffer.data(), piece)) > 0;)
    out += buffer.left(n);
  return out;
}

// The limit counts compressed bytes from where the source stood, and 0 means none. The inflater
// may take in more than it needs, so the source must be set back to the byte behind the deflate
// data, leaving the trailer for the next reader. With a limit of 1 the source ends at 13.
TEST(ZLibEx, DecompressionStopsAtTheLimitOrRightBehindTheData) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  const SourceFixture f;
  const qint64 size = f.compressed.size();
  struct Case {
    const char* name;
    qint64 limit;
    bool whole;         // all the data comes out
    qint64 sourceAfter; // where the source stands at the end
  };
  const Case cases[] = {
      {"exact limit", size, true, f.DataEnd()},
      {"larger limit", size + 1000, true, f.DataEnd()},
      {"limit beyond the source", qint64(1) << 40, true, f.DataEnd()},
      {"no limit", 0, true, f.DataEnd()},
      {"smaller limit", size / 2, false, f.prefix.size() + size / 2},
      {"one byte", 1, false, f.prefix.size() + 1},
  };
  for (const Case& c : cases) {
    const auto source = f.NewSource();
    TZDecompressionStream stream(*source, c.limit, -15);
    if (c.limit == 0) {
      // SLength covers the prefix as well, although decompression begins behind it.
      EXPECT_EQ(stream.SLength(), source->Size()) << "the whole source, counted from its start";
    }
    // Read in pieces, with the source moved by somebody else in between.
    QByteArray out;
    QByteArray buffer(30000, Qt::Uninitialized);
    for (qint64 n; (n = stream.Read(buffer, 0, buffer.size())) > 0;) {
      out += buffer.left(n);
      EXPECT_EQ(stream.Position(), out.size()) << c.name;
      // The next read must go back to the stream's own position in the source instead of reading
      // the prefix as deflate data.
      source->SetPosition(0);
    }
    if (c.whole)
      EXPECT_EQ(out, f.data) << c.name;
    else
      EXPECT_TRUE(out.size() < f.data.size() && f.data.startsWith(out)) << c.name << " gave " << out.size();
    EXPECT_EQ(stream.Read(buffer.data(), 1), 0) << c.name;
    // Even a read that yields nothing has to put the source back at the end position, which the
    // last check looks at.
    source->SetPosition(0);
    char one;
    stream.Read(&one, 1);
    EXPECT_EQ(source->Position(), c.sourceAfter) << c.name;
  }
}

// Inflate may have taken the last input while output of it is still pending (the rest of a long match when
// the caller's buffer filled up). Small reads at the end of the data must still get all of it.
TEST(ZLibEx, SmallReadsGetTheWholeDataAtTheEndOfTheInput) {
  // Runs of 300 equal letters give the longest matches deflate knows, 258 bytes, so one code
  // produces far more output than a small buffer can take.
  QByteArray data;
  for (int i = 0; i < 200000; ++i)
    data += static_cast<char>('a' + (i / 300) % 3);
  const QByteArray compressed = Compress(data, zcDefault, -15);
  for (const qint64 piece : {1, 2, 5, 100, 8192}) {
    for (const qint64 limit : {qint64(0), qint64(compressed.size())}) {
      TMemoryStream source(compressed);
      TZDecompressionStream stream(source, limit, -15);
      const QByteArray out = ReadAll(stream, piece);
      EXPECT_EQ(out.size(), data.size()) << "pieces of " << piece << ", limit " << limit;
      EXPECT_TRUE(out == data) << "pieces of " << piece << ", limit " << limit;
    }
  }
  // The form with window bits alone reads raw deflate without a limit.
  TMemoryStream source(compressed);
  TZDecompressionStream stream(source, -15);
  // Equal to the compressed size because this source starts at 0 and holds nothing else.
  EXPECT_EQ(stream.SLength(), compressed.size());
  EXPECT_TRUE(ReadAll(stream) == data);
}

// Seeking works by decompressing and discarding up to the new position, so it goes forward, or
// back to the very start, where inflation begins anew.
TEST(ZLibEx, DecompressionSeeks) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  const SourceFixture f;
  const auto source = f.NewSource();
  TZDecompressionStream stream(*source, f.compressed.size(), -15);
  QByteArray piece(1000, Qt::Uninitialized);
  EXPECT_EQ(stream.Seek(70000, TSeekOrigin::soCurrent), 70000);
  stream.ReadBuffer(piece.data(), piece.size());
  EXPECT_EQ(piece, f.data.mid(70000, 1000));
  // The position is 71000 here, so this absolute target is still a step forward of 29000 bytes.
  EXPECT_EQ(stream.Seek(100000, TSeekOrigin::soBeginning), 100000);
  stream.ReadBuffer(piece.data(), piece.size());
  EXPECT_EQ(piece, f.data.mid(100000, 1000));
  // The size is not known in advance; seeking to the end inflates the rest and returns the total.
  EXPECT_EQ(stream.Seek(0, TSeekOrigin::soEnd), f.data.size());
  // Back to the start: the whole data again, within the same limit.
  EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(stream.SLength(), f.compressed.size());
  EXPECT_EQ(ReadAll(stream), f.data);
  EXPECT_EQ(source->Position(), f.DataEnd());

  const QString invalid = QStringLiteral("Invalid ZStream operation!");
  // The stream stands at 300000 after the full read. One byte back and position 10 are both
  // backward moves to somewhere other than the start, and an offset from the end other than 0 is
  // refused too.
  EXPECT_EQ(MessageOf<EZDecompressionError>([&] { stream.Seek(-1, TSeekOrigin::soCurrent); }), invalid);
  EXPECT_EQ(MessageOf<EZDecompressionError>([&] { stream.Seek(10, TSeekOrigin::soBeginning); }), invalid);
  EXPECT_EQ(MessageOf<EZDecompressionError>([&] { stream.Seek(-5, TSeekOrigin::soEnd); }), invalid);
  EXPECT_EQ(MessageOf<EZDecompressionError>([&] { stream.Write("x", 1); }), invalid);
  TMemoryStream dest;
  TZCompressionStream compressor(dest);
  EXPECT_EQ(MessageOf<EZCompressionError>([&] { compressor.Read(piece.data(), 1); }), invalid);
  EXPECT_EQ(MessageOf<EZCompressionError>([&] { compressor.Seek(1, TSeekOrigin::soCurrent); }), invalid);
  // Refused even though nothing has been compressed yet.
  EXPECT_EQ(MessageOf<EZCompressionError>([&] { compressor.Seek(0, TSeekOrigin::soBeginning); }), invalid);
  compressor.Finish();
  EXPECT_EQ(MessageOf<EZCompressionError>([&] { compressor.Write("x", 1); }), invalid)
      << "nothing may follow the end of the deflate data";
}

TEST(ZLibEx, CorruptInputRaisesInsteadOfHanging) {
  const QByteArray good = Compress(MixedData(100000, 5), zcDefault, 15);
  QByteArray flipped = good;
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
  QByteArray badCheck = good;
  // The zlib format ends with the check value, so the data itself inflates correctly and only the
  // final comparison can fail.
  badCheck[good.size() - 1] = static_cast<char>(badCheck[good.size() - 1] ^ 1);
  struct Case {
    const char* name;
    QByteArray data;
    int windowBits;
    const char* message;
  };
  // The last case puts a header that asks for a dictionary in place of the first two bytes.
  // Z_NEED_DICT is positive and passes DecompressCheck, so the stream has to raise for it
  // separately or reading would get nowhere.
  const Case cases[] = {
      {"invalid block type", QByteArray(5000, '\xFF'), -15, "data error"},
      {"not a zlib header", QByteArray("not compressed at all"), 15, "data error"},
      {"a flipped byte", flipped, 15, "data error"},
      {"a wrong check value", badCheck, 15, "data error"},
      {"a preset dictionary", QByteArray::fromHex("782000000001") + good.mid(2), 15, "need dictionary"},
  };
  for (const Case& c : cases) {
    TMemoryStream source(c.data);
    TZDecompressionStream stream(source, 0, c.windowBits);
    EXPECT_EQ(MessageOf<EZDecompressionError>([&] { ReadAll(stream); }), QString::fromLatin1(c.message))
        << c.name;
  }
}

// A destination that takes only part of each write, as a full medium does.
class TShortStream : public TMemoryStream {
 public:
  qint64 Write(const void* buffer, qint64 count) override { return TMemoryStream::Write(buffer, count / 2); }
};

TEST(ZLibEx, AFailedWriteToTheDestinationRaises) {
  const QByteArray data = MixedData(200000, 9); // more than one output buffer
  TShortStream shortStream;
  {
    // Stored data is no smaller than the input, so an output buffer fills up and is written during
    // WriteBuffer, not first at Finish. Leaving the block then runs the destructor on a failed
    // stream, which must not throw.
    TZCompressionStream stream(shortStream, zcNone, -15);
    EXPECT_THROW(stream.WriteBuffer(data), EWriteError);
  }

  struct Case {
    const char* name;
    const char* path;
    int flags;
    int code;
  };
  QTemporaryDir dir;
  // Needs a variable of its own because the case table keeps only a pointer to its characters.
  const QByteArray readOnlyPath = QFile::encodeName(dir.filePath("read-only.bin"));
  test::WriteFileBytes(QString::fromLocal8Bit(readOnlyPath), "x");
  // On Linux, /dev/full accepts an open but fails writes for lack of space; a descriptor opened
  // for reading rejects them as invalid. The two system errors must arrive as different Win32
  // codes.
  const Case cases[] = {
      {"full device", "/dev/full", O_WRONLY, ERROR_DISK_FULL},
      {"descriptor open for reading", readOnlyPath.constData(), O_RDONLY, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    const int fd = ::open(c.path, c.flags);
    // Records the failure and goes on, so that the other case is still tried.
    if (fd < 0) {
      ADD_FAILURE() << c.name << " cannot be opened";
      continue;
    }
    // The message ends with the code as eight hexadecimal digits: ERROR_DISK_FULL, 112, appears as
    // (0x00000070).
    const QString message = WinErrorText(c.code) + QString::asprintf(" (0x%.8X)", c.code);
    THandleStream handle(fd);
    {
      // A large write fails while data is written.
      TZCompressionStream stream(handle, zcNone, -15);
      try {
        stream.WriteBuffer(data);
        ADD_FAILURE() << c.name << ": no exception";
      } catch (const zlibex::EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
        EXPECT_EQ(e.Message(), message) << c.name;
      }
    }
    {
      // A small one fails when finishing; the destructor after a failed Finish stays quiet.
      TZCompressionStream stream(handle, zcDefault, -15);
      // Three bytes stay in the stream's buffers, so nothing reaches the descriptor and no error
      // can arise before Finish.
      stream.WriteBuffer("abc", 3);
      try {
        stream.Finish();
        ADD_FAILURE() << c.name << ": no exception";
      } catch (const zlibex::EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
      }
    }
    {
      // Without Finish the destructor finishes quietly.
      TZCompressionStream stream(handle, zcDefault, -15);
      // Here the destructor makes the first attempt to write and meets the error itself. An
      // exception leaving a destructor would end the program, so the failure is swallowed; only an
      // explicit Finish reports it.
      stream.WriteBuffer("abc", 3);
    }
    ::close(fd);
  }
}

TEST(ZLibEx, HandleDestinationGetsTheDataAndProgressComesPerBuffer) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  QTemporaryDir dir;
  const QString path = dir.filePath("out.deflate");
  const QByteArray data = MixedData(1 << 20, 11);
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  int calls = 0;
  {
    THandleStream handle(fd);
    handle.WriteBuffer(QByteArray("HDR"));
    TZCompressionStream stream(handle, zcFastest, -15);
    // The callback receives the stream itself, which lets one handler serve several streams.
    stream.SetOnProgress([&](TCustomZStream& sender) {
      EXPECT_EQ(&sender, &stream);
      ++calls;
    });
    // Pieces of 1000 bytes are far from the buffer size, which shows that progress follows full
    // output buffers and not the number of writes.
    for (qint64 at = 0; at < data.size(); at += 1000)
      stream.Write(data.constData() + at, std::min<qint64>(1000, data.size() - at));
    stream.Finish();
  }
  ::close(fd);
  const QByteArray file = test::ReadFileBytes(path);
  ASSERT_TRUE(file.startsWith("HDR"));
  // The integer division drops the last, partly filled buffer, which Finish writes without a
  // progress call. The 3 is the length of HDR, which went to the handle before the stream existed.
  EXPECT_EQ(calls, (file.size() - 3) / TCustomZStream::kBufferSize) << "once per full buffer written";
  EXPECT_EQ(PyInflate(file.mid(3), -15), data);
}

} // namespace
} // namespace sv
