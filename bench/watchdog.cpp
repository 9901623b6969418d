// One backup run of the watchdog over 10,000 changed files of 4-64 KiB in plain mode, keeping two versions,
// against rsync making one backup copy of each replaced file, on the same files into the same kind of
// destination (every file there already, older).

#include "bench/BenchSupport.h"
#include "foundation/SvUtils.h"
#include "watchdog/BackupThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>

using namespace sv;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  const QString src = tmp.path() + "/src";
  const int kFiles = 10000;
  TMatchList list(false);
  QRandomGenerator rng(17);
  QStringList names;
  for (int i = 0; i < kFiles; ++i) {
    const QString rel = QString("d%1/f%2.dat").arg(i / 500).arg(i);
    QDir().mkpath(src + "/" + rel.section('/', 0, 0));
    QFile f(src + "/" + rel);
    f.open(QIODevice::WriteOnly);
    QByteArray data(4096 + int(rng.bounded(60 * 1024)), Qt::Uninitialized);
    for (char& c : data)
      c = char(rng.generate() & 0xFF);
    f.write(data);
    list.Add(rel);
    names << rel;
  }
  QFile lf(tmp.path() + "/list.txt");
  lf.open(QIODevice::WriteOnly);
  lf.write(names.join('\n').toUtf8() + '\n');
  lf.close();
  QString rest = src.mid(ExtractFileDrive(src).size());
  while (rest.startsWith('/'))
    rest.remove(0, 1);

  const std::string t = tmp.path().toStdString(), s = src.toStdString(), r = rest.toStdString();
  auto prepare = [&](const std::string& dest, const std::string& inner) {
    bench::RunPeer("rm -rf '" + dest + "' && mkdir -p '" + dest + "/" + inner + "' && cp -a '" + s + "/.' '" +
                   dest + "/" + inner + "/' && find '" + dest + "' -type f -exec touch -d 2000-01-01 {} +");
  };
  auto timed = [](const std::function<void()>& prep, const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      prep();
      const auto a = std::chrono::steady_clock::now();
      work();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    return best;
  };
  const double ours =
      timed([&] { prepare(t + "/ours", r); },
            [&] {
              TBackupThread th(1, "bench.buj", tmp.path() + "/ours/", src, {}, {}, list, 0, 2, {}, {});
              while (!th.Finished())
                QThread::msleep(1);
              if (!th.FailedFiles().isEmpty())
                std::fprintf(stderr, "%d files failed\n", int(th.FailedFiles().size()));
            });
  const double peer = timed([&] { prepare(t + "/peer", ""); },
                            [&] {
                              bench::RunPeer("rsync -a --backup --suffix=.bak-1 --files-from='" + t +
                                             "/list.txt' '" + s + "/' '" + t + "/peer/'");
                            });
  bench::PrintRatio("watchdog run", ours, peer);
  return 0;
}
