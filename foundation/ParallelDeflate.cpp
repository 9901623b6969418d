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
    if (!FOwnDeflater) FOwnDeflater = std::make_unique<TDeflater>(FLevel);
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
  TDeflater deflater(FLevel);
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

TParallelDeflateStream::TDeflater::TDeflater(int level) {
  init = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

TParallelDeflateStream::TDeflater::~TDeflater() {
  if (init == Z_OK) deflateEnd(&z);
}

void TParallelDeflateStream::DeflateHere(TBlock& block, TDeflater& deflater) const {
  try {
    Deflate(block, deflater);
  } catch (const std::bad_alloc&) {
    block.error = Z_MEM_ERROR;
  }
}

void TParallelDeflateStream::Deflate(TBlock& block, TDeflater& deflater) const {
  block.crc = static_cast<std::uint32_t>(
      crc32(0, block.input.data(), static_cast<uInt>(block.input.size()))); // a block stays below 4 GiB
  z_stream& z = deflater.z;
  int code = deflater.init == Z_OK ? deflateReset(&z) : deflater.init;
  if (code != Z_OK) {
    block.error = code;
    return;
  }
  if (!block.dictionary.empty())
    code = deflateSetDictionary(&z, block.dictionary.data(), static_cast<uInt>(block.dictionary.size()));
  if (code == Z_OK) {
    // Room for all of it at once in nearly every case; the loop grows the room for the rest.
    block.output.resize(deflateBound(&z, static_cast<uLong>(block.input.size())) + 16);
    z.next_in = block.input.data();
    z.avail_in = static_cast<uInt>(block.input.size());
    const int flush = block.last ? Z_FINISH : Z_FULL_FLUSH;
    std::size_t used = 0;
    for (;;) {
      z.next_out = block.output.data() + used;
      z.avail_out = static_cast<uInt>(block.output.size() - used);
      code = deflate(&z, flush);
      used = block.output.size() - z.avail_out;
      if (code == Z_STREAM_ERROR) break;
      // Z_BUF_ERROR after a flush: nothing was left to write when the room ran out exactly.
      if (code == Z_BUF_ERROR && !block.last) {
        code = Z_OK;
        break;
      }
      // Done: the final block ended the stream, or a flush left room to spare (all output is out).
      if (code == Z_STREAM_END || (!block.last && z.avail_in == 0 && z.avail_out > 0)) {
        code = Z_OK;
        break;
      }
      block.output.resize(block.output.size() * 2);
    }
    block.output.resize(used);
  }
  block.error = code == Z_OK ? 0 : code;
  std::vector<unsigned char>().swap(block.dictionary);
}

} // namespace sv
