#pragma once
// The settings of a watchdog test as the main backup program and an earlier run leave them: a task file
// for one monitored folder, SvWatchdog.ini with that task, and SorvBackup.ini naming the log folder, all
// written by python3 in UTF-16.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

namespace sv {

// Writes the settings and a task file as the main backup program does, with python3.
inline void WriteSetup(const QString& settings, const QString& src, const QString& dest, int compress,
                       int retain, int interval, const QString& extra = {}) {
  const QString py = QString(R"(
import sys
settings, src, dest, comp, retain, interval, extra = sys.argv[1:8]
def ini(path, text):
    open(path, 'w', encoding='utf-16', newline='\r\n').write(text)
ini(settings + '/task.buj', f"""[Global]
Destination={dest}
DestMode=1
Compress={1 if comp != '0' else 0}
CompressAsZip={1 if comp == '2' else 0}
NoCompTypes=
DirCount=1
[Dir000]
Source={src}
BackupMode=1
Exclude=
{extra}
""")
ini(settings + '/SvWatchdog.ini', f"""[Config]
Interval={interval}
WriteLog=1
Count=1
[Monitor00]
BackupTask={settings}/task.buj
Directory={src}
RetainBak={retain}
Enabled=1
Count=0
""")
ini(settings + '/SorvBackup.ini', f"""[Config]
ProtDir={settings}/logs
""")
)");
  QDir().mkpath(settings + "/logs");
  const auto r = test::RunCommand("python3", {"-c", py, settings, src, dest, QString::number(compress),
                                              QString::number(retain), QString::number(interval), extra});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

} // namespace sv
