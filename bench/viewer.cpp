// Opening a large log in the text viewer: the time from the call until the text is shown, against iconv
// converting the same file to UTF-8.
#include "bench/BenchSupport.h"
#include "dialogs/ShowMemo.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <string>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("big.log"));
  {
    // About 100 MB of log lines in UTF-8, a few with non-ASCII characters.
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    QByteArray chunk;
    for (int i = 0; i < 10000; ++i) {
      chunk += QByteArrayLiteral("2026-12-12 18:00:03  Copying /home/anna/Documents/Projekte/");
      chunk += QByteArray::number(i);
      chunk += (i % 100 == 0) ? QByteArray("/Gr\xC3\xBC\xC3\x9F"
                                           "e.odt  ok\n")
                              : QByteArray("/report.odt  ok\n");
    }
    while (file.size() < 100 * 1024 * 1024)
      file.write(chunk);
  }
  const std::string path = name.toStdString();
  const std::string out = dir.filePath(QStringLiteral("out.txt")).toStdString();
  const double iconv = sv::bench::BestOf(
      [&] { sv::bench::RunPeer("iconv -f UTF-8 -t UTF-8 '" + path + "' > '" + out + "'"); });

  sv::TScriptedPrompt prompt;
  const double ours = sv::bench::BestOf(
      [&] {
        sv::TShowTextDialog viewer;
        viewer.SetPrompt(&prompt);
        viewer.Execute(QStringLiteral("Log"), name, {}, {}, {}, {}, {}, {}, {}, QPoint(0, 0), -1, sv::stShow,
                       sv::sbSearch, 0);
        QApplication::processEvents();
        viewer.close();
      },
      1); // one run: it takes long enough that the noise of one is small
  sv::bench::PrintRatio("viewer open", ours, iconv);
  return 0;
}
