#pragma once
// Raw deflate (window bits -15, as gzip and zip members hold it) of one stream on several threads.
//
// The input is cut into blocks. Each block is deflated on its own by a worker thread, primed with the last
// 32 KiB of the block before it as the dictionary, so matches reach back over the cut as they would in one
// stream. A block that is not the last ends with a full flush (byte-aligned, no pending bits), so the blocks'
// outputs joined in order are one valid deflate stream whose final block is the last one's. The CRC-32 of
// each block is taken by its worker and the CRC-32s are combined in order.
//
// Memory stays bounded: at most a fixed number of blocks (twice the workers) are in flight; Write waits
// for the oldest one and writes it to the destination before it takes a further block. Everything that
// reaches the destination is written on the calling thread, in order, so its failures raise from Write or
// Finish there, as they do from TZCompressionStream. A stream destroyed before Finish (a cancelled or failed
// run) stops its workers and writes nothing more.

#include "foundation/ZLibEx.h"
#include "platform/Streams.h"

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sv {

// Bytes that a resize leaves as they are: the room for deflate output is written before it is read, and
// clearing it first would cost as much as a good part of the deflating.
template <class T> struct TUninitializedAllocator : std::allocator<T> {
  template <class U> struct rebind { using other = TUninitializedAllocator<U>; };
  TUninitializedAllocator() = default;
  template <class U> TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept {}
  template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
  template <class U, class... A> void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

// Room for deflate output, and other bytes that are written before they are read.
using TByteBuffer = std::vector<unsigned char, TUninitializedAllocator<unsigned char>>;

// One raw deflate state (window bits -15), reset for each use: setting one up costs more than a small block.
class TDeflateState {
 public:
  explicit TDeflateState(int level);
  ~TDeflateState();
  TDeflateState(const TDeflateState&) = delete;
  TDeflateState& operator=(const TDeflateState&) = delete;

  // Deflates `input` on its own, primed with `dictionary` (may be empty), and appends the output to `out`:
  // with `last` the stream's final block, else ending in a full flush. Gives 0 or the zlib code of the
  // failure; raises std::bad_alloc when `out` cannot grow.
  int DeflateBlock(const unsigned char* input, std::size_t size, const unsigned char* dictionary,
                   std::size_t dictionarySize, bool last, TByteBuffer& out);

 private:
  z_stream FZ{};
  int FInit;
};

// Deflates an input held whole in memory on the calling thread into the very bytes that deflating it as a
// stream gives: one piece for a small input (as TZCompressionStream), the blocks of TParallelDeflateStream
// (BlockSizeFor, each primed with the one before) for a larger one. Data packed this way can therefore stand
// in for data packed by a copy thread. The object keeps its deflate state for the next input.
class TWholeDeflater {
 public:
  explicit TWholeDeflater(TZCompressionLevel level = zcDefault);

  // Appends the deflate data of `size` bytes at `input` to `out`. `proceed` (when set) is asked before each
  // block: false stops, and false is returned. Raises EZCompressionError when deflate fails.
  bool Deflate(const unsigned char* input, std::size_t size, TByteBuffer& out,
               const std::function<bool()>& proceed = {});

 private:
  TDeflateState FState;
};

class TParallelDeflateStream : public TStream {
 public:
  static constexpr qint64 kDefaultBlockSize = 131072;
  static constexpr qint64 kMaxBlockSize = 1048576;
  static constexpr qint64 kDictionarySize = 32768;

  // `threads` 0 means the machine's cores; `blockSize` is raised to at least the dictionary size.
  explicit TParallelDeflateStream(TStream& dest, TZCompressionLevel level = zcDefault, int threads = 0,
                                  qint64 blockSize = kDefaultBlockSize);
  // Stops the workers; output not yet written is dropped.
  ~TParallelDeflateStream() override;

  // Whether `size` bytes of input are worth the threads: more than one block on a machine of several cores.
  // Smaller inputs go through TZCompressionStream, which writes the same data in one piece.
  static bool Worthwhile(qint64 size, qint64 blockSize = kDefaultBlockSize);
  // The workers used for `threads` 0.
  static int DefaultThreads();
  // A block size for an input of `size` bytes: the default for small inputs, up to 1 MiB for large ones
  // (fewer cuts deflate a little better and cost less), so that every worker still gets blocks.
  static qint64 BlockSizeFor(qint64 size);

  // Takes `count` bytes; returns `count`. Raises when writing to the destination or deflate fails.
  qint64 Write(const void* buffer, qint64 count) override;
  qint64 Read(void* buffer, qint64 count) override;
  // Only Seek(0, soCurrent) is allowed: it returns the bytes taken in so far.
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;

  // Deflates the rest as the final block and writes all output. Raises on failure; further writes are
  // refused afterwards; a second call does nothing.
  void Finish();

  // The CRC-32 of the bytes taken, valid after Finish.
  std::uint32_t Crc() const { return FCrc; }
  qint64 TotalIn() const { return FTotalIn; }
  qint64 TotalOut() const { return FTotalOut; }

 private:
  using TOutput = TByteBuffer;
  struct TBlock {
    std::vector<unsigned char> input;
    std::vector<unsigned char> dictionary;
    TOutput output;
    bool last = false;
    bool done = false;
    int error = 0; // a zlib code when deflate failed
    std::uint32_t crc = 0;
  };

  // Hands the gathered input to the workers as a block.
  void Submit(bool last);
  // Waits for the oldest block in flight and writes its output to the destination.
  void WriteOldest();
  void Work();

  // Deflate, with a failure to get memory noted in the block.
  void DeflateHere(TBlock& block, TDeflateState& deflater) const;
  void WriteToDest(const unsigned char* bytes, std::size_t count);

  TStream& FDest;
  THandleStream* const FHandleDest;
  const int FLevel;
  const int FThreads;
  const qint64 FBlockSize;
  const std::size_t FMaxInFlight;

  std::vector<unsigned char> FGathering; // the input of the next block
  // Buffers of blocks written out, for the next blocks: fresh memory for every block costs a page fault
  // every few KiB. Used by the calling thread only.
  std::vector<std::vector<unsigned char>> FSpareInputs;
  std::vector<TOutput> FSpareOutputs;
  std::vector<unsigned char> FDictionary; // the last bytes of the block handed over before it
  qint64 FTotalIn = 0;
  qint64 FTotalOut = 0;
  std::uint32_t FCrc = 0;
  bool FFinished = false;

  std::mutex FLock;
  std::condition_variable FWork;                 // a block waits for a worker, or the workers are to stop
  std::condition_variable FDone;                 // a block was deflated
  std::deque<std::shared_ptr<TBlock>> FInFlight; // in order; the workers take the ones not started
  std::deque<std::shared_ptr<TBlock>> FQueue;    // not yet taken by a worker
  bool FStop = false;
  std::vector<std::jthread> FWorkers;          // started as blocks need them, up to FThreads (none for one)
  std::unique_ptr<TDeflateState> FOwnDeflater; // of the calling thread
  int FIdle = 0;
};

} // namespace sv
