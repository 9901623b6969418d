// Directory watch against inotifywait on the same tree: the time to start watching a tree of 10,000 folders
// and 100,000 files, and the time until a burst of new files has been reported to the owner. The two sides
// alternate, each burst in folders of its own, and the disk settles before each timed run.
#include "bench/BenchSupport.h"
#include "watchdog/DirectoryWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99;     // 100 + 100 * 99 = 10,000 folders
constexpr int kFilesPerFolder = 10; // 10 per folder = 100,000 files
constexpr int kBurstFolders = 20;
constexpr int kBurstFiles = 1000; // 20,000 new files per burst

void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void Mkdir(const std::string& path) {
  ::mkdir(path.c_str(), 0755);
}

void BuildTree(const std::string& root) {
  Mkdir(root);
  for (int t = 0; t < kTopFolders; ++t) {
    const std::string top = root + "/t" + std::to_string(t);
    Mkdir(top);
    for (int f = 0; f < kFilesPerFolder; ++f)
      Touch(top + "/file" + std::to_string(f) + ".dat");
    for (int s = 0; s < kSubFolders; ++s) {
      const std::string sub = top + "/s" + std::to_string(s);
      Mkdir(sub);
      for (int f = 0; f < kFilesPerFolder; ++f)
        Touch(sub + "/file" + std::to_string(f) + ".dat");
    }
  }
}

// The folders a burst writes into, made before the watch sees the burst.
void PrepareBurst(const std::string& folder) {
  Mkdir(folder);
  for (int d = 0; d < kBurstFolders; ++d) {
    Mkdir(folder + "/t" + std::to_string(d));
    Mkdir(folder + "/t" + std::to_string(d) + "/s0");
  }
}

void Burst(const std::string& folder) {
  for (int d = 0; d < kBurstFolders; ++d)
    for (int f = 0; f < kBurstFiles; ++f)
      Touch(folder + "/t" + std::to_string(d) + "/s0/n" + std::to_string(f));
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Starts inotifywait on the tree and returns when it says its watches are in place.
bool StartPeer(QProcess& peer, const QString& root) {
  peer.start(QStringLiteral("inotifywait"),
             {QStringLiteral("-m"), QStringLiteral("-r"), QStringLiteral("-e"), QStringLiteral("create"),
              QStringLiteral("--format"), QStringLiteral("%w%f"), root});
  peer.setReadChannel(QProcess::StandardError);
  QByteArray err;
  while (!err.contains("Watches established")) {
    if (!peer.waitForReadyRead(60000) && peer.state() != QProcess::Running) return false;
    err += peer.readAllStandardError();
  }
  peer.setReadChannel(QProcess::StandardOutput);
  return true;
}

void StopPeer(QProcess& peer) {
  peer.terminate();
  peer.waitForFinished();
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  const std::string root = temp.filePath(QStringLiteral("tree")).toStdString();
  const QString qroot = QString::fromStdString(root);
  BuildTree(root);
  std::printf("tree: %d folders, %d files\n", kTopFolders * (kSubFolders + 1),
              kTopFolders * (kSubFolders + 1) * kFilesPerFolder);

  sv::bench::PrintFileSystem(qroot);
  sv::bench::Settle();

  double ours = 1e9, peerTime = 1e9;
  for (int run = 0; run < 3; ++run) {
    {
      sv::TDirectoryWatch watch(1);
      watch.SetDirectory(qroot);
      const auto start = std::chrono::steady_clock::now();
      watch.Start();
      ours = std::min(ours, Seconds(start));
    }
    QProcess peer;
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = std::chrono::steady_clock::now();
    if (!StartPeer(peer, qroot)) {
      std::fprintf(stderr, "inotifywait failed to start\n");
      return 1;
    }
    peerTime = std::min(peerTime, Seconds(start));
    StopPeer(peer);
  }
  sv::bench::PrintRatio("watch setup", ours, peerTime);

  // A burst of new files, from its first file until the last one has been reported.
  const int expected = kBurstFolders * kBurstFiles;
  double oursEvents = 1e9, peerEvents = 1e9;
  for (int run = 0; run < 3; ++run) {

    int seen = 0;
    {
      sv::TDirectoryWatch watch(1);
      watch.SetDirectory(qroot);
      watch.OnNotify = [&](sv::TDirectoryWatch*, std::int32_t, sv::TWatchAction action, const QString&) {
        if (action == sv::waAdded) ++seen;
      };
      int errors = 0;
      watch.OnError = [&](sv::TDirectoryWatch*, std::int32_t, const QString&) { ++errors; };
      watch.Start();
      const std::string folder = root + "/burst-ours-" + std::to_string(run);
      PrepareBurst(folder);
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      seen = 0;
      sv::bench::Settle();
      // The owner waits for its events as a window thread does. Spinning instead would take a processor from
      // the producer, whose pace both sides follow (the peer's side waits on its pipe).
      QTimer tick; // wakes the wait now and then, so that the time limit is seen
      tick.start(100);
      const auto start = std::chrono::steady_clock::now();
      std::thread producer(Burst, folder);
      while (seen < expected && errors == 0 && Seconds(start) < 120)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      const double took = Seconds(start);
      producer.join();
      if (seen < expected) std::fprintf(stderr, "ours saw %d of %d (errors %d)\n", seen, expected, errors);
      oursEvents = std::min(oursEvents, took);
    }
    {
      const std::string folder = root + "/burst-peer-" + std::to_string(run);
      PrepareBurst(folder);
      QProcess peer;
      if (!StartPeer(peer, qroot)) return 1;
      sv::bench::Settle();
      const auto start = std::chrono::steady_clock::now();
      std::thread producer(Burst, folder);
      int lines = 0;
      while (lines < expected && Seconds(start) < 120) {
        peer.waitForReadyRead(100);
        lines += int(peer.readAllStandardOutput().count('\n'));
      }
      const double took = Seconds(start);
      producer.join();
      if (lines < expected) std::fprintf(stderr, "inotifywait saw %d of %d\n", lines, expected);
      peerEvents = std::min(peerEvents, took);
      StopPeer(peer);
    }
  }
  std::printf("burst: %d new files, ours %.0f events/s, inotifywait %.0f events/s\n", expected,
              expected / oursEvents, expected / peerEvents);
  sv::bench::PrintRatio("watch events", oursEvents, peerEvents);
  return 0;
}
