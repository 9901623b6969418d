// The zip writer against zip and 7z on a folder of 2,000 mixed files (about 512 MiB): deflated at level 6,
// and deflated with AES-256 encryption. The two sides alternate on a settled disk (BestOfAlternating).

#include "bench/BenchSupport.h"
#include "foundation/ZipWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

// Text, random bytes and repeated runs in turn, files of 16 KiB to about 500 KiB.
void MakeFolder(const QString& root) {
  std::mt19937 random(42);
  constexpr qint64 kTotal = 512LL << 20;
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    const qint64 size = 16384 + static_cast<qint64>(random() % (2 * (kTotal / kFiles) - 32768));
    QByteArray data;
    data.reserve(size);
    while (data.size() < size) {
      switch (random() % 3) {
      case 0:
        for (int l = 0; l < 50; ++l)
          data += "Entry " + QByteArray::number(random() % 1000000) + " of the log, all went well\n";
        break;
      case 1:
        for (int b = 0; b < 8192; ++b)
          data += static_cast<char>(random());
        break;
      default:
        data += QByteArray(2000 + random() % 6000, static_cast<char>('a' + random() % 26));
      }
    }
    data.truncate(size);
    const QString sub = root + QString("/d%1").arg(i % 40);
    QDir().mkpath(sub);
    QFile f(sub + QString("/file%1.dat").arg(i));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) std::exit(1);
  }
}

void ZipFolder(const QString& root, const QString& zip, const QString& password) {
  QFile::remove(zip);
  sv::TZipWrite writer(zip, root, password, password.isEmpty() ? 0 : 3);
  // Each folder's files are handed over at once, as a backup of a folder does: the writer reads and packs
  // the files ahead of the one it writes.
  for (const QString& sub : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    writer.AddDir(root + "/" + sub);
    int count = 0;
    writer.AddFiles(root + "/" + sub, "*", sub, count);
  }
  writer.WriteDirectory();
}

} // namespace

int main() {
  QTemporaryDir dir;
  const QString root = dir.filePath("data");
  MakeFolder(root);
  const std::string r = root.toStdString();
  const std::string out = dir.filePath("peer.zip").toStdString();
  const QString ours = dir.filePath("ours.zip");

  sv::bench::PrintFileSystem(dir.path());
  const QString peer = QString::fromStdString(out);

  const sv::bench::TPair deflate = sv::bench::BestOfAlternating(
      {ours, [&] { ZipFolder(root, ours, {}); }},
      {peer, [&] { sv::bench::RunPeer("cd '" + r + "' && zip -6 -r -q '" + out + "' ."); }}, false);
  sv::bench::PrintRatio("zip deflate", deflate);

  const sv::bench::TPair aes = sv::bench::BestOfAlternating(
      {ours, [&] { ZipFolder(root, ours, "bench password"); }},
      {peer,
       [&] {
         sv::bench::RunPeer("cd '" + r + "' && 7z a -tzip -mx5 -mem=AES256 -pbench' 'password '" + out +
                            "' . > /dev/null");
       }},
      false);
  sv::bench::PrintRatio("zip aes", aes);
  const double oursAes = aes.Ours;

  // For information only: the same run with 7z held to one thread.
  const double sevenAesOneThread = sv::bench::BestOf([&] {
    sv::bench::RunPeer("rm -f '" + out + "' && cd '" + r +
                       "' && 7z a -tzip -mx5 -mmt=1 -mem=AES256 -pbench' 'password '" + out +
                       "' . > /dev/null");
  });
  std::printf("info zip aes against 7z on one thread (-mmt=1): %.2f   (ours %.3f s, 7z %.3f s)\n",
              oursAes / sevenAesOneThread, oursAes, sevenAesOneThread);
  return 0;
}
