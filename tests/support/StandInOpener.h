#pragma once
// A stand-in for the desktop's opener (xdg-open), first on PATH while the object lives: it writes down each
// address it is given and ends with the exit code chosen. 0 is an opener that found a program; 3 is what
// xdg-open answers where no program shows the file (no browser installed).

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

namespace sv::test {

class TStandInOpener {
 public:
  explicit TStandInOpener(int ExitCode = 0) : FPath(qgetenv("PATH")) {
    WriteFileBytes(FDir.filePath(QStringLiteral("xdg-open")),
                   QByteArray("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit ") +
                       QByteArray::number(ExitCode) + '\n');
    QFile::setPermissions(FDir.filePath(QStringLiteral("xdg-open")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(FDir.path()) + ':' + FPath);
  }
  ~TStandInOpener() { qputenv("PATH", FPath); }
  TStandInOpener(const TStandInOpener&) = delete;
  TStandInOpener& operator=(const TStandInOpener&) = delete;

  // The addresses the opener was given, in order.
  QList<QUrl> Opened() const {
    QList<QUrl> urls;
    QFile file(FDir.filePath(QStringLiteral("opened")));
    if (!file.open(QIODevice::ReadOnly)) return urls;
    for (const QByteArray& line : file.readAll().split('\n'))
      if (!line.isEmpty()) urls << QUrl::fromEncoded(line);
    return urls;
  }

 private:
  QTemporaryDir FDir;
  QByteArray FPath;
};

} // namespace sv::test
