#include "foundation/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace sv {

namespace {

const QString kInvalidOperation = QStringLiteral("Invalid ZStream operation!");

// The most workers one stream starts, however many cores the machine has.
constexpr int kMaxThreads = 32;

} // namespace

int TParallelDeflateStream::DefaultThreads() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

qint64 TParallelDeflateStream::BlockSizeFor(qint64 size) {
  return std::clamp(size / (4 * qint64(DefaultThreads())), kDefaultBlockSize, kMaxBlockSize);
}

bool TParallelDeflateStream::Worthwhile(qint64 size, qint64 blockSize) {
  return DefaultThreads() > 1 && size > std::max(blockSize, kDictionarySize);
}

TParallelDeflateStream::TParallelDeflateStream(TStream& dest, TZCompressionLevel level, int threads,
                                               qint64 blockSize)
    : FDest(dest), FHandleDest(dynamic_cast<THandleStream*>(&dest)), FLevel(zlibex::ZLibLevel(level)),
      FThreads(threads > 0 ? std::min(threads, kMaxThreads) : DefaultThreads()),
      FBlockSize(std::clamp<qint64>(blockSize, kDictionarySize, qint64(1) << 30)),
      FMaxInFlight(2 * static_cast<std::size_t>(FThreads)) {
  FGathering.reserve(static_cast<std::size_t>(FBlockSize));
}

TParallelDeflateStream::~TParallelDeflateStream() {
  {
    const std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  FWorkers.clear(); // joins; a worker finishes the block it holds and takes no other
}

qint64 TParallelDeflateStream::Write(const void* buffer, qint64 count) {
  if (FFinished) throw EZCompressionError(kInvalidOperation);
  const auto* data = static_cast<const unsigned char*>(buffer);
  qint64 left = std::max<qint64>(count, 0);
  while (left > 0) {
    // A full block is handed over only when more input follows: the last block must be known as such.
    if (static_cast<qint64>(FGathering.size()) == FBlockSize) Submit(false);
    const qint64 n = std::min(left, FBlockSize - static_cast<qint64>(FGathering.size()));
    FGathering.insert(FGathering.end(), data, data + n);
    data += n;
    left -= n;
    FTotalIn += n;
  }
  return std::max<qint64>(count, 0);
}

qint64 TParallelDeflateStream::Read(void*, qint64) {
  throw EZCompressionError(kInvalidOperation);
}

qint64 TParallelDeflateStream::Seek(qint64 offset, TSeekOrigin origin) {
  if (offset != 0 || origin != TSeekOrigin::soCurrent) throw EZCompressionError(kInvalidOperation);
  return FTotalIn;
}

void TParallelDeflateStream::Finish() {
  if (FFinished) return;
  // Marked first: after a failure here the output is not whole, and nothing may be appended to it.
  FFinished = true;
  Submit(true);
  while (!FInFlight.empty())
    WriteOldest();
}

void TParallelDeflateStream::Submit(bool last) {
  while (FInFlight.size() >= FMaxInFlight)
    WriteOldest();
  auto block = std::make_shared<TBlock>();
  block->last = last;
  block->dictionary = std::move(FDictionary);
  if (!last) {
    const auto keep = static_cast<std::ptrdiff_t>(std::min<std::size_t>(FGathering.size(), kDictionarySize));
    FDictionary.assign(FGathering.end() - keep, FGathering.end());
  }
  block->input = std::move(FGathering);
  FGathering = {};
  if (!last && !FSpareInputs.empty()) {
    FGathering = std::move(FSpareInputs.back());
    FSpareInputs.pop_back();
  } else if (!last) {
    FGathering.reserve(static_cast<std::size_t>(FBlockSize));
  }
  if (!FSpareOutputs.empty()) {
    block->output = std::move(FSpareOutputs.back());
    FSpareOutputs.pop_back();
  }
  // The calling thread would only wait for the final block: it deflates that one itself while the workers
  // end theirs. With one thread it deflates every block: a worker would only take turns with it.
  if (last || FThreads == 1) {
    if (!FOwnDeflater) FOwnDeflater = std::make_unique<TDeflateState>(FLevel);
    DeflateHere(*block, *FOwnDeflater);
    block->done = true;
    {
      const std::lock_guard lock(FLock);
      FInFlight.push_back(std::move(block));
    }
    if (!last) WriteOldest();
    return;
  }
  {
    const std::lock_guard lock(FLock);
    FInFlight.push_back(block);
    FQueue.push_back(std::move(block));
    if (FQueue.size() > static_cast<std::size_t>(FIdle) && static_cast<int>(FWorkers.size()) < FThreads)
      FWorkers.emplace_back([this] { Work(); });
  }
  FWork.notify_one();
  // Whatever is ready already goes out now, so that the destination fills while the workers run.
  for (;;) {
    {
      const std::lock_guard lock(FLock);
      if (FInFlight.empty() || !FInFlight.front()->done) break;
    }
    WriteOldest();
  }
}

void TParallelDeflateStream::WriteOldest() {
  std::shared_ptr<TBlock> block;
  {
    std::unique_lock lock(FLock);
    FDone.wait(lock, [this] { return FInFlight.front()->done; });
    block = std::move(FInFlight.front());
    FInFlight.pop_front();
  }
  if (block->error != 0) throw EZCompressionError(QString::fromLatin1(zError(block->error)));
  WriteToDest(block->output.data(), block->output.size());
  FTotalOut += static_cast<qint64>(block->output.size());
  FCrc =
      static_cast<std::uint32_t>(crc32_combine(FCrc, block->crc, static_cast<z_off_t>(block->input.size())));
  if (FSpareInputs.size() <= FMaxInFlight) {
    block->input.clear();
    FSpareInputs.push_back(std::move(block->input));
  }
  if (FSpareOutputs.size() <= FMaxInFlight) {
    block->output.clear();
    FSpareOutputs.push_back(std::move(block->output));
  }
}

void TParallelDeflateStream::WriteToDest(const unsigned char* bytes, std::size_t count) {
  zlibex::WriteDeflated(FDest, FHandleDest, reinterpret_cast<const char*>(bytes), static_cast<qint64>(count));
}

void TParallelDeflateStream::Work() {
  // One deflate state per worker, reset for each block: setting one up costs more than a small block.
  TDeflateState deflater(FLevel);
  for (;;) {
    std::shared_ptr<TBlock> block;
    {
      std::unique_lock lock(FLock);
      ++FIdle;
      FWork.wait(lock, [this] { return FStop || !FQueue.empty(); });
      --FIdle;
      if (FStop) return;
      block = std::move(FQueue.front());
      FQueue.pop_front();
    }
    DeflateHere(*block, deflater);
    {
      const std::lock_guard lock(FLock);
      block->done = true;
    }
    FDone.notify_all();
  }
}

void TParallelDeflateStream::DeflateHere(TBlock& block, TDeflateState& deflater) const {
  block.crc = static_cast<std::uint32_t>(
      crc32(0, block.input.data(), static_cast<uInt>(block.input.size()))); // a block stays below 4 GiB
  try {
    block.error = deflater.DeflateBlock(block.input.data(), block.input.size(), block.dictionary.data(),
                                        block.dictionary.size(), block.last, block.output);
  } catch (const std::bad_alloc&) {
    block.error = Z_MEM_ERROR;
  }
  std::vector<unsigned char>().swap(block.dictionary);
}

// ---------------------------------------------------------------------------------------------------------

TDeflateState::TDeflateState(int level) {
  FInit = deflateInit2(&FZ, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

TDeflateState::~TDeflateState() {
  if (FInit == Z_OK) deflateEnd(&FZ);
}

int TDeflateState::DeflateBlock(const unsigned char* input, std::size_t size, const unsigned char* dictionary,
                                std::size_t dictionarySize, bool last, TByteBuffer& out) {
  int code = FInit == Z_OK ? deflateReset(&FZ) : FInit;
  if (code != Z_OK) return code;
  if (dictionarySize > 0) code = deflateSetDictionary(&FZ, dictionary, static_cast<uInt>(dictionarySize));
  if (code != Z_OK) return code;
  const std::size_t start = out.size();
  // Room for all of it at once in nearly every case; the loop grows the room for the rest.
  out.resize(start + deflateBound(&FZ, static_cast<uLong>(size)) + 16);
  FZ.next_in = const_cast<unsigned char*>(input); // zlib does not write to its input
  FZ.avail_in = static_cast<uInt>(size);          // a block stays below 4 GiB
  const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
  std::size_t used = start;
  for (;;) {
    FZ.next_out = out.data() + used;
    FZ.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT_MAX));
    code = deflate(&FZ, flush);
    used = static_cast<std::size_t>(FZ.next_out - out.data());
    if (code == Z_STREAM_ERROR) break;
    // Z_BUF_ERROR after a flush: nothing was left to write when the room ran out exactly.
    if (code == Z_BUF_ERROR && !last) {
      code = Z_OK;
      break;
    }
    // Done: the final block ended the stream, or a flush left room to spare (all output is out).
    if (code == Z_STREAM_END || (!last && FZ.avail_in == 0 && FZ.avail_out > 0)) {
      code = Z_OK;
      break;
    }
    out.resize(start + 2 * (out.size() - start));
  }
  out.resize(used);
  return code == Z_OK ? 0 : code;
}

// ---------------------------------------------------------------------------------------------------------

TWholeDeflater::TWholeDeflater(TZCompressionLevel level) : FState(zlibex::ZLibLevel(level)) {}

bool TWholeDeflater::Deflate(const unsigned char* input, std::size_t size, TByteBuffer& out,
                             const std::function<bool()>& proceed) {
  const auto total = static_cast<qint64>(size);
  // The cuts of TParallelDeflateStream for this size, or none where a stream would not be cut.
  const qint64 blockSize =
      TParallelDeflateStream::Worthwhile(total) ? TParallelDeflateStream::BlockSizeFor(total) : total;
  qint64 at = 0;
  do {
    if (proceed && !proceed()) return false;
    const qint64 n = std::min(blockSize, total - at);
    const qint64 dictionary = std::min(at, TParallelDeflateStream::kDictionarySize);
    int code = Z_MEM_ERROR;
    try {
      code = FState.DeflateBlock(input + at, static_cast<std::size_t>(n), input + at - dictionary,
                                 static_cast<std::size_t>(dictionary), at + n == total, out);
    } catch (const std::bad_alloc&) {
    }
    if (code != 0) throw EZCompressionError(QString::fromLatin1(zError(code)));
    at += n;
  } while (at < total);
  return true;
}

} // namespace sv
