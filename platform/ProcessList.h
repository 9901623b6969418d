#pragma once
// The running processes, read from /proc (a root that tests may replace).

#include <QList>
#include <QString>

namespace sv {

struct TProcessEntry {
  qint64 Pid = 0;
  QString ExePath; // the full path of the executable; empty when it cannot be read (another user's process)
  QString ExeName; // the whole file name of the executable (never the 15-character short name when avoidable)
  bool OwnUser = false; // runs as this process's user (its real user id; the owner of its folder where the
                        // process list tells no ids)
};

QList<TProcessEntry> ListProcesses(const QString& procRoot = QStringLiteral("/proc"));

// The executable of a process, empty when it cannot be read.
QString ProcessExePath(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

// The executable of this process.
QString OwnExecutablePath();

} // namespace sv
