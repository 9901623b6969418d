// One backup run of the watchdog over 10,000 changed files of 4-64 KiB in plain mode, keeping two versions,
// against rsync making one backup copy of each replaced file, on the same files into the same kind of
// destination (every file there already, older). The two sides alternate, each on a destination made afresh
// and a settled disk (BestOfAlternating).

#include "bench/BenchSupport.h"
#include "foundation/SvUtils.h"
#include "watchdog/BackupThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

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

  bench::PrintFileSystem(tmp.path());
  const std::string t = tmp.path().toStdString(), s = src.toStdString(), r = rest.toStdString();
  auto prepare = [&](const std::string& dest, const std::string& inner) {
    bench::RunPeer("rm -rf '" + dest + "' && mkdir -p '" + dest + "/" + inner + "' && cp -a '" + s + "/.' '" +
                   dest + "/" + inner + "/' && find '" + dest + "' -type f -exec touch -d 2000-01-01 {} +");
  };
  const QString ourDest = tmp.path() + "/ours", peerDest = tmp.path() + "/peer";
  const bench::TPair run = bench::BestOfAlternating(
      {ourDest,
       [&] {
         TBackupThread th(1, "bench.buj", ourDest + "/", src, {}, {}, list, 0, 2, {}, {});
         while (!th.Finished())
           QThread::msleep(1);
         if (!th.FailedFiles().isEmpty())
           std::fprintf(stderr, "%d files failed\n", int(th.FailedFiles().size()));
       },
       [&] { prepare(ourDest.toStdString(), r); }},
      {peerDest,
       [&] {
         bench::RunPeer("rsync -a --backup --suffix=.bak-1 --files-from='" + t + "/list.txt' '" + s + "/' '" +
                        peerDest.toStdString() + "/'");
       },
       [&] { prepare(peerDest.toStdString(), ""); }},
      false);
  bench::PrintRatio("watchdog run", run);
  return 0;
}
