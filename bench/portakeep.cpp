// A device run of about 2,000 files (1 GiB, mixed sizes, half of them compressible) from a folder-backed
// device, plain and as .gz files, against `cp -r --preserve=timestamps` and `tar -cz` of the same folder.
// The two sides alternate on a settled disk, best of three each (BestOfAlternating). BENCH_PORTAKEEP_MB makes
// the data smaller or larger (the number of files shrinks with it); an argument "plain" or "gz" runs that
// comparison only; "ours" runs the plain copy of the suite alone, five times, for a profiler to watch, and
// "times" alternates it with cp, showing the processor time of each run.

#include "bench/BenchSupport.h"
#include "device-backup/PkBackupRun.h"
#include "device-backup/PortableDevices.h"
#include "platform/FolderDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>

using namespace sv;

namespace {

void MakeData(const QString& folder, qint64 totalBytes, int files) {
  QRandomGenerator rng(42);
  const qint64 average = totalBytes / files;
  QByteArray text;
  for (int i = 0; text.size() < 8 * 1024 * 1024; ++i)
    text += "line " + QByteArray::number(i) + " of some log text\n";
  for (int i = 0; i < files; ++i) {
    // Sizes from a few bytes to four times the average, small ones more often.
    const double f = rng.generateDouble();
    const qint64 size = std::max<qint64>(1, qint64(average * 4 * f * f * f * 1.0));
    const QString dir = folder + QStringLiteral("/d%1").arg(i % 20);
    QDir().mkpath(dir);
    QFile out(dir + QStringLiteral("/f%1.%2").arg(i).arg(i % 2 ? "bin" : "txt"));
    if (!out.open(QIODevice::WriteOnly)) std::exit(1);
    QByteArray block(qMin<qint64>(size, 1 << 20), 0);
    for (qint64 left = size; left > 0; left -= block.size()) {
      const qint64 n = qMin<qint64>(left, block.size());
      if (i % 2) {
        rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        out.write(block.constData(), n);
      } else {
        out.write(text.constData() + (left % 4096), qMin<qint64>(n, text.size() - 4096));
        if (n > text.size() - 4096) out.write(text.constData(), n - (text.size() - 4096));
      }
    }
  }
}

// One plain or .gz run of the device folder "Int/Data" into `dest`.
void DeviceRun(const QString& devices, const QString& dest, bool gz) {
  TPortableDeviceManager manager(std::make_shared<TFolderDeviceBackend>(devices));
  TPortableDevice* device = manager.GetDevice(0);
  device->Content()->Refresh();
  TDeviceTask task;
  task.Destination = dest;
  task.Compress = gz;
  task.NoCompTypes.clear();
  TTextFilter filter(true, true);
  task.ApplyFilter(filter);
  TBackupRun run(*device, task, filter, {});
  const TRunResult r = run.Run({device->Content()->GetObjectIndexByPath(QStringLiteral("Int/Data"))});
  if (r.Errors) std::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const char* mb = std::getenv("BENCH_PORTAKEEP_MB");
  const qint64 megabytes = mb ? std::atoll(mb) : 1024;
  const int files = int(std::max<qint64>(20, 2000 * megabytes / 1024));
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir tmp;
  const QString devices = tmp.path() + "/devices";
  const QString source = devices + "/p/Int/Data";
  QDir().mkpath(source);
  MakeData(source, megabytes * 1024 * 1024, files);
  bench::PrintFileSystem(tmp.path());
  const QString dest = tmp.path() + "/dest", ref = tmp.path() + "/ref";
  const std::string src = source.toStdString(), out = ref.toStdString();

  if (only == QStringLiteral("ours") || only == QStringLiteral("times")) {
    // Wall, user and system time of each plain run, ours alone (for a profiler) or alternating with cp.
    const auto show = [&](const char* who, const std::function<void()>& run) {
      bench::RemoveOutput(dest);
      bench::RemoveOutput(ref);
      bench::Settle();
      const bench::TCpuTimes before = bench::CpuTimes();
      const double wall = bench::BestOf(run, 1);
      const bench::TCpuTimes used = bench::CpuTimes() - before;
      std::printf("%-4s wall %.3f s, user %.3f s, system %.3f s\n", who, wall, used.User, used.System);
    };
    for (int i = 0; i < 5; ++i) {
      show("ours", [&] { DeviceRun(devices, dest, false); });
      if (only == QStringLiteral("times"))
        show("cp", [&] { bench::RunPeer("cp -r --preserve=timestamps '" + src + "' '" + out + "'"); });
    }
    return 0;
  }
  if (only.isEmpty() || only == QStringLiteral("plain")) {
    const bench::TPair plain = bench::BestOfAlternating(
        {dest, [&] { DeviceRun(devices, dest, false); }},
        {ref, [&] { bench::RunPeer("cp -r --preserve=timestamps '" + src + "' '" + out + "'"); }}, true);
    bench::PrintRatio("device plain", plain);
  }
  if (only.isEmpty() || only == QStringLiteral("gz")) {
    const bench::TPair gz = bench::BestOfAlternating(
        {dest, [&] { DeviceRun(devices, dest, true); }},
        {ref + ".tgz", [&] { bench::RunPeer("tar -czf '" + out + ".tgz' -C '" + src + "' ."); }}, false);
    bench::PrintRatio("device gz", gz);
  }
  return 0;
}
