#include "foundation/ZipReadAhead.h"

#include "foundation/FileUtils.h"
#include "foundation/ParallelDeflate.h"
#include "foundation/ZipThreads.h"

#include <algorithm>

namespace sv {

namespace {

constexpr std::uint32_t kWorkerBufferSize = 65536;

} // namespace

TZipReadAhead::TZipReadAhead(std::vector<TFile> files, const TEncryption* encryption, int bufferSize,
                             int workers)
    : FFiles(std::move(files)), FBufferSize(bufferSize),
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
    for (TZipWriteThread* packer : FRunning)
      packer->SetPaused(paused);
  }
  FChanged.notify_all();
}

void TZipReadAhead::Cancel() {
  {
    const std::lock_guard lock(FLock);
    FStop = true;
    for (TZipWriteThread* packer : FRunning) {
      packer->CancelThread();
      packer->SetPaused(false);
    }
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
      job = std::make_shared<TPackedAhead>(FFiles[FNext].Path, FFiles[FNext].Size);
      FAhead.emplace(FNext, job);
      FReserved += job->Size;
      ++FNext;
    }
    Pack(*job, encryption.get());
    job->MarkDone();
  }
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
  TMemoryStream dest;
  // Deflate data grow beyond their source by a few bytes per block at most; AES adds salt and codes.
  dest.Reserve(job.Size + job.Size / 256 + 1024);
  // The same member thread as at the file's turn, so that the data are the same bytes, run on this worker;
  // its deflate stays here too, as the other workers pack other files.
  TZipWriteThread packer(std::move(file), encryption, &dest, true, false,
                         ZipBufferSize(job.Size, FBufferSize), {});
  packer.SetSourceIdentity(job.Identity);
  packer.SetDeflateThreads(1);
  {
    const std::lock_guard lock(FLock);
    if (FStop) return;
    FRunning.push_back(&packer);
    if (FPaused) packer.SetPaused(true);
  }
  packer.RunHere();
  {
    const std::lock_guard lock(FLock);
    FRunning.erase(std::find(FRunning.begin(), FRunning.end(), &packer));
  }
  if (packer.ErrorCode() != 0 || packer.UncompressedTotal() != job.Size) return;
  job.Data = dest.Data();
  job.Crc = packer.Crc();
  job.Ok = true;
}

} // namespace sv
