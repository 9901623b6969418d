#pragma once
// Mailkeep.ini, the program's own settings: the window's place, the backup folder, the last profile, the
// calendar choice, the status window of a backup started from the window and the excluded files and types.
// The section [Directories] of the same file holds the history of the directory chooser, which the chooser
// reads and writes itself; saving these settings keeps it.

#include <QString>

namespace sv {

// The running client's lock files are never backed up nor restored: on this system "lock" (a symbolic link)
// and ".parentlock", and the other system's "parent.lock" of a profile carried over from it.
inline const QString DefaultExcludedFiles =
    QStringLiteral("parent.lock,lock,.parentlock,global-messages-db.sqlite");
inline const QString DefaultExcludedTypes = QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
// The section of the directory chooser's history.
inline const QString DirectoriesSection = QStringLiteral("Directories");

struct TMkSettings {
  int Top = 0;
  int Left = 0;
  QString BackupDirectory; // empty: the first start, which asks for one
  QString MailProfile;     // the last profile
  bool BackupCalendar = true;
  int WaitTime = 5;     // seconds of status display, 1 to 99
  int StatusWindow = 1; // the status-window choice
  QString ExcludedFiles = DefaultExcludedFiles;
  QString ExcludedTypes = DefaultExcludedTypes;

  // Reads the file; what it does not hold keeps its default, and so does everything when the file is missing
  // or cannot be read. A wait time outside 1 to 99 is brought into that range.
  void Load(const QString& IniName);
  // Writes the keys with the program's name and version, keeping every other section and key of the file;
  // raises EWriteError (EInOutError for a file that exists but cannot be read) on failure.
  void Save(const QString& IniName, const QString& Program, const QString& Version) const;
};

} // namespace sv
