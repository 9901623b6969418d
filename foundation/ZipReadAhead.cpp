#include "foundation/ZipReadAhead.h"

#include "foundation/FileUtils.h"
#include "platform/Streams.h"

#include <QAbstractEventDispatcher>

#include <zlib.h>

#include <algorithm>

namespace sv {

namespace {

constexpr std::uint32_t kWorkerBufferSize = 65536;

// A stream that appends to a buffer, for the few bytes of an AES header and trailer.
class TAppendStream : public TStream {
 public:
  explicit TAppendStream(TByteBuffer& buffer) : FBuffer(buffer) {}
  qint64 Read(void*, qint64) override { return 0; }
  qint64 Write(const void* buffer, qint64 count) override {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    FBuffer.insert(FBuffer.end(), bytes, bytes + count);
    return count;
  }
  qint64 Seek(qint64, TSeekOrigin) override { return static_cast<qint64>(FBuffer.size()); }

 private:
  TByteBuffer& FBuffer;
};

} // namespace

TByteBuffer TZipPackPool::TakeBuffer(std::size_t capacity) {
  TByteBuffer buffer;
  {
    const std::lock_guard lock(FLock);
    // The smallest spare buffer that is large enough, else the largest one (it grows once).
    auto best = FBuffers.end();
    for (auto it = FBuffers.begin(); it != FBuffers.end(); ++it) {
      if (best == FBuffers.end()) {
        best = it;
        continue;
      }
      const bool fits = it->capacity() >= capacity;
      const bool bestFits = best->capacity() >= capacity;
      if (fits ? !bestFits || it->capacity() < best->capacity()
               : !bestFits && it->capacity() > best->capacity())
        best = it;
    }
    if (best != FBuffers.end()) {
      buffer = std::move(*best);
      FBuffers.erase(best);
      FRetained -= static_cast<qint64>(buffer.capacity());
    }
  }
  buffer.reserve(capacity);
  return buffer;
}

void TZipPackPool::GiveBuffer(TByteBuffer buffer) {
  buffer.clear();
  const auto capacity = static_cast<qint64>(buffer.capacity());
  const std::lock_guard lock(FLock);
  if (capacity == 0 || FRetained + capacity > kRetained) return;
  FRetained += capacity;
  FBuffers.push_back(std::move(buffer));
}

std::unique_ptr<TWholeDeflater> TZipPackPool::TakeDeflater() {
  {
    const std::lock_guard lock(FLock);
    if (!FDeflaters.empty()) {
      std::unique_ptr<TWholeDeflater> deflater = std::move(FDeflaters.back());
      FDeflaters.pop_back();
      return deflater;
    }
  }
  return std::make_unique<TWholeDeflater>();
}

void TZipPackPool::GiveDeflater(std::unique_ptr<TWholeDeflater> deflater) {
  const std::lock_guard lock(FLock);
  FDeflaters.push_back(std::move(deflater));
}

// ---------------------------------------------------------------------------------------------------------

TPackedAhead::~TPackedAhead() {
  if (FPool) FPool->GiveBuffer(std::move(Data));
}

void TPackedAhead::MarkDone() {
  FDone.SetEvent();
  if (QAbstractEventDispatcher* const dispatcher = FWake.load()) dispatcher->wakeUp();
}

bool TPackedAhead::Fits(TExtFileStream& file) const {
  return Ok && file.Position() == 0 && Identity.Check(file.Handle()) == 0;
}

// ---------------------------------------------------------------------------------------------------------

TZipReadAhead::TZipReadAhead(std::vector<TFile> files, const TEncryption* encryption, int bufferSize,
                             int workers, std::shared_ptr<TZipPackPool> pool)
    : FFiles(std::move(files)), FBufferSize(bufferSize),
      FPool(pool ? std::move(pool) : std::make_shared<TZipPackPool>()),
      FMaxAhead(4 *
                static_cast<std::size_t>(workers > 0 ? workers : TParallelDeflateStream::DefaultThreads())) {
  const int count = workers > 0 ? workers : TParallelDeflateStream::DefaultThreads();
  for (int i = 0; i < count; ++i)
    FWorkers.emplace_back([this, encryption] { Work(encryption); });
}

TZipReadAhead::~TZipReadAhead() {
  Cancel();
  FWorkers.clear(); // joins
}

bool TZipReadAhead::Worthwhile(std::size_t count) {
  return count >= 2 && TParallelDeflateStream::DefaultThreads() > 1;
}

bool TZipReadAhead::Eligible(std::size_t index) const {
  // An empty file has no data to pack; a large one is deflated on every core at its turn.
  return FFiles[index].Size > 0 && FFiles[index].Size <= kMaxFileSize;
}

std::shared_ptr<TPackedAhead> TZipReadAhead::Turn(std::size_t index) {
  std::shared_ptr<TPackedAhead> job;
  {
    const std::lock_guard lock(FLock);
    // A file passed over (its entry failed before its data were wanted) gives back its room as well.
    for (auto it = FAhead.begin(); it != FAhead.end() && it->first <= index;) {
      if (it->first == index) job = it->second;
      FReserved -= it->second->Size;
      it = FAhead.erase(it);
    }
    FCurrent = std::max(FCurrent, index + 1);
  }
  FChanged.notify_all();
  return job;
}

void TZipReadAhead::SetPaused(bool paused) {
  {
    const std::lock_guard lock(FLock);
    if (FPaused == paused) return;
    FPaused = paused;
  }
  FChanged.notify_all();
}

void TZipReadAhead::Cancel() {
  {
    const std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
}

void TZipReadAhead::Work(const TEncryption* source) {
  // Each worker encrypts with an object of its own, made here rather than in the writer's thread: one
  // object serves one entry at a time. The files read ahead are small: so is its buffer.
  const std::unique_ptr<TEncryption> encryption = source ? source->Clone(kWorkerBufferSize) : nullptr;
  for (;;) {
    std::shared_ptr<TPackedAhead> job;
    {
      std::unique_lock lock(FLock);
      for (;;) {
        if (FStop) return;
        while (FNext < FFiles.size() && (FNext < FCurrent || !Eligible(FNext)))
          ++FNext;
        if (FNext >= FFiles.size()) return;
        // Always one file, however large, so that reading ahead never stalls on a file above the budget.
        const qint64 size = FFiles[FNext].Size;
        if (!FPaused && FAhead.size() < FMaxAhead && (FReserved == 0 || FReserved + size <= kBudget)) break;
        FChanged.wait(lock);
      }
      job = std::make_shared<TPackedAhead>(FFiles[FNext].Path, FFiles[FNext].Size, FPool);
      FAhead.emplace(FNext, job);
      FReserved += job->Size;
      ++FNext;
    }
    Pack(*job, encryption.get());
    job->MarkDone();
  }
}

bool TZipReadAhead::Proceed() {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return FStop || !FPaused; });
  return !FStop;
}

void TZipReadAhead::Pack(TPackedAhead& job, TEncryption* encryption) {
  // Whatever goes wrong here is left to the file's turn, which tries again and reports it.
  std::unique_ptr<TExtFileStream> file;
  try {
    file = std::make_unique<TExtFileStream>(job.Path, fmOpenRead | fmShareDenyNone);
  } catch (const Exception&) {
    return;
  }
  // The budget was taken for the size listed: a file that has grown since is left to its turn.
  if (job.Identity.Take(file->Handle(), job.Path) != 0 || !job.Identity.RegularFile() ||
      job.Identity.Size() != job.Size)
    return;
  const auto size = static_cast<std::size_t>(job.Size);
  TByteBuffer input = FPool->TakeBuffer(size);
  std::unique_ptr<TWholeDeflater> deflater = FPool->TakeDeflater();
  // Both go back to the pool however this ends.
  struct TGiveBack {
    TZipPackPool& pool;
    TByteBuffer& input;
    std::unique_ptr<TWholeDeflater>& deflater;
    ~TGiveBack() {
      pool.GiveBuffer(std::move(input));
      pool.GiveDeflater(std::move(deflater));
    }
  } giveBack{*FPool, input, deflater};
  try {
    // The whole source first, a buffer's length at a time so that a pause holds it soon.
    input.resize(size);
    qint64 got = 0;
    const qint64 chunk = std::max(FBufferSize, 65536);
    while (got < job.Size) {
      if (!Proceed()) return;
      const qint64 n = file->Read(input.data() + got, std::min(chunk, job.Size - got));
      if (n <= 0) return;
      got += n;
    }
    if (job.Identity.Check(file->Handle(), got) != 0) return;
    file.reset();
    job.Crc = static_cast<std::uint32_t>(crc32_z(0, input.data(), size));
    // The entry data: AES header, deflate data encrypted in place, authentication code; or only deflate data.
    TByteBuffer& data = job.Data;
    data = FPool->TakeBuffer(size + size / 256 + 1024);
    TAppendStream out(data);
    if (encryption && !encryption->WriteHeader(out)) return;
    const std::size_t start = data.size();
    const bool whole = deflater->Deflate(input.data(), size, data, [this] { return Proceed(); });
    if (whole && encryption) {
      encryption->EncryptBlock(data.data() + start, data.size() - start);
      if (!encryption->WriteTrailer(out)) return;
    }
    job.Ok = whole;
  } catch (const std::exception&) {
    // Out of memory, a read or deflate that raised: the file's turn packs it as usual.
  }
}

} // namespace sv
