// The copy threads on a 512 MiB file of mixed text and binary data, in one run: the plain copy against
// "cp --preserve=all" and the gzip copy (default level, that is 6) against "gzip -6" and "pigz -6".
//
// Both sides meet the same situation in every round: they write a fresh name (the output of the round before
// is removed first, outside the time), and the disk has settled before the clock starts, so that neither
// pays for the write-back of data the other (or the making of the source) left in the page cache. The
// rounds alternate between the two, and the plain copy has one untimed round of each first, so that the
// first allocation of page cache falls on neither side's time.

#include "bench/BenchSupport.h"
#include "bench/DeflateBench.h"
#include "foundation/ExtFileTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

namespace {

template <class T> void RunThread(T& thread) {
  thread.Start();
  while (!thread.Done())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (thread.ErrorCode() != 0) {
    std::fprintf(stderr, "copy failed: %x %s\n", thread.ErrorCode(), qPrintable(thread.SysErrorMsg()));
    std::exit(1);
  }
}

struct TPair {
  double ours = std::numeric_limits<double>::max();
  double peer = std::numeric_limits<double>::max();
};

// The best of `rounds` alternating timed runs of each side; each run writes `ourOut` or `peerOut` anew.
TPair BestOfAlternating(const QString& ourOut, const std::function<void()>& ours, const QString& peerOut,
                        const std::function<void()>& peer, bool warmUp, int rounds = 3) {
  const auto timed = [](const QString& out, const std::function<void()>& work) {
    QFile::remove(out);
    ::sync();
    return sv::bench::BestOf(work, 1);
  };
  if (warmUp) {
    timed(ourOut, ours);
    timed(peerOut, peer);
  }
  TPair best;
  for (int i = 0; i < rounds; ++i) {
    best.ours = std::min(best.ours, timed(ourOut, ours));
    best.peer = std::min(best.peer, timed(peerOut, peer));
  }
  return best;
}

} // namespace

int main() {
  using namespace sv;
  QTemporaryDir dir(QStringLiteral("/var/tmp/sv-bench-copy-XXXXXX"));
  const QString source = dir.filePath("source.bin");
  {
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    file.write(bench::zstreams::MixedData(qint64(512) << 20));
  }
  const std::string src = source.toStdString();
  const QString peerCopy = dir.filePath("peer.bin"), peerGz = dir.filePath("peer.gz");
  const QString ourCopy = dir.filePath("ours.bin"), ourGz = dir.filePath("ours.gz");

  const TPair plain = BestOfAlternating(
      ourCopy,
      [&] {
        TCopyThread thread(source, ourCopy);
        RunThread(thread);
      },
      peerCopy, [&] { bench::RunPeer("cp --preserve=all '" + src + "' '" + peerCopy.toStdString() + "'"); },
      true);
  bench::PrintRatio("plain copy", plain.ours, plain.peer);

  const TPair gzip = BestOfAlternating(
      ourGz,
      [&] {
        TGZipThread thread(source, ourGz, nullptr);
        RunThread(thread);
      },
      peerGz, [&] { bench::RunPeer("gzip -6 -c '" + src + "' > '" + peerGz.toStdString() + "'"); }, false);
  bench::PrintRatio("gzip copy", gzip.ours, gzip.peer);

  // pigz deflates one member on all cores, as the gzip copy does for a source of more than one block.
  const TPair pigz = BestOfAlternating(
      ourGz,
      [&] {
        TGZipThread thread(source, ourGz, nullptr);
        RunThread(thread);
      },
      peerGz, [&] { bench::RunPeer("pigz -6 -c '" + src + "' > '" + peerGz.toStdString() + "'"); }, false);
  bench::PrintRatio("gzip copy pigz", pigz.ours, pigz.peer);
  return 0;
}
