// The copy threads on a 512 MiB file of mixed text and binary data, in one run: the plain copy against
// "cp --preserve=all" and the gzip copy (default level, that is 6) against "gzip -6" and "pigz -6".
//
// Both sides write a fresh name on a settled disk in alternating rounds (BestOfAlternating), and the plain
// copy has one untimed round of each first.

#include "bench/BenchSupport.h"
#include "bench/DeflateBench.h"
#include "foundation/ExtFileTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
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
  bench::PrintFileSystem(dir.path());
  const std::string src = source.toStdString();
  const QString peerCopy = dir.filePath("peer.bin"), peerGz = dir.filePath("peer.gz");
  const QString ourCopy = dir.filePath("ours.bin"), ourGz = dir.filePath("ours.gz");
  const bench::TSide ourGzip{ourGz, [&] {
                               TGZipThread thread(source, ourGz, nullptr);
                               RunThread(thread);
                             }};

  const bench::TPair plain = bench::BestOfAlternating(
      {ourCopy,
       [&] {
         TCopyThread thread(source, ourCopy);
         RunThread(thread);
       }},
      {peerCopy, [&] { bench::RunPeer("cp --preserve=all '" + src + "' '" + peerCopy.toStdString() + "'"); }},
      true);
  bench::PrintRatio("plain copy", plain);

  const bench::TPair gzip = bench::BestOfAlternating(
      ourGzip, {peerGz, [&] { bench::RunPeer("gzip -6 -c '" + src + "' > '" + peerGz.toStdString() + "'"); }},
      false);
  bench::PrintRatio("gzip copy", gzip);

  // pigz deflates one member on all cores, as the gzip copy does for a source of more than one block.
  const bench::TPair pigz = bench::BestOfAlternating(
      ourGzip, {peerGz, [&] { bench::RunPeer("pigz -6 -c '" + src + "' > '" + peerGz.toStdString() + "'"); }},
      false);
  bench::PrintRatio("gzip copy pigz", pigz);
  return 0;
}
