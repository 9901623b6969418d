// The copy threads on a 512 MiB file of mixed text and binary data, in one run: the plain copy against
// "cp --preserve=all" and the gzip copy (default level, that is 6) against "gzip -6".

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
  const std::string src = source.toStdString(), peerCopy = dir.filePath("peer.bin").toStdString(),
                    peerGz = dir.filePath("peer.gz").toStdString();
  const QString ourCopy = dir.filePath("ours.bin"), ourGz = dir.filePath("ours.gz");

  const double plainOurs = bench::BestOf([&] {
    QFile::remove(ourCopy);
    TCopyThread thread(source, ourCopy);
    RunThread(thread);
  });
  const double plainPeer = bench::BestOf([&] {
    QFile::remove(QString::fromStdString(peerCopy));
    bench::RunPeer("cp --preserve=all '" + src + "' '" + peerCopy + "'");
  });
  bench::PrintRatio("plain copy", plainOurs, plainPeer);

  const double gzipOurs = bench::BestOf([&] {
    QFile::remove(ourGz);
    TGZipThread thread(source, ourGz, nullptr);
    RunThread(thread);
  });
  const double gzipPeer =
      bench::BestOf([&] { bench::RunPeer("gzip -6 -c '" + src + "' > '" + peerGz + "'"); });
  bench::PrintRatio("gzip copy", gzipOurs, gzipPeer);
  return 0;
}
