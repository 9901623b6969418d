// A device run of about 2,000 files (1 GiB, mixed sizes, half of them compressible) from a folder-backed
// device, plain and as .gz files, against `cp -r --preserve=timestamps` and `tar -cz` of the same folder.
// BENCH_PORTAKEEP_MB makes the data smaller or larger (the number of files shrinks with it).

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

double DeviceRun(const QString& devices, const QString& dest, bool gz) {
  return bench::BestOf(
      [&] {
        QDir(dest).removeRecursively();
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
      },
      1);
}

} // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const char* mb = std::getenv("BENCH_PORTAKEEP_MB");
  const qint64 megabytes = mb ? std::atoll(mb) : 1024;
  const int files = int(std::max<qint64>(20, 2000 * megabytes / 1024));
  QTemporaryDir tmp;
  const QString devices = tmp.path() + "/devices";
  const QString source = devices + "/p/Int/Data";
  QDir().mkpath(source);
  MakeData(source, megabytes * 1024 * 1024, files);
  const std::string src = source.toStdString(), out = (tmp.path() + "/ref").toStdString();

  const double plain = DeviceRun(devices, tmp.path() + "/dest", false);
  const double cp = bench::BestOf(
      [&] {
        bench::RunPeer("rm -rf '" + out + "' && cp -r --preserve=timestamps '" + src + "' '" + out + "'");
      },
      1);
  bench::PrintRatio("device plain", plain, cp);

  const double gz = DeviceRun(devices, tmp.path() + "/dest", true);
  const double tar =
      bench::BestOf([&] { bench::RunPeer("tar -czf '" + out + ".tgz' -C '" + src + "' ."); }, 1);
  bench::PrintRatio("device gz", gz, tar);
  return 0;
}
