#pragma once
// The device backup program without its window: the command line, loading the device list, opening a task
// on its device, and the forced run that backs the task up, saves the log and ends with an exit code.

#include "device-backup/PkBackupRun.h"
#include "device-backup/PkTask.h"
#include "device-backup/PortableDevices.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace sv {

struct TPkCommandLine {
  QString TaskName; // absolute, with ".dbj"; empty when none was given
  bool UseDarkMode = false;
  bool CloseProg = false;
  bool ForceTask = false;
};

// Options after "/" or "-" by any prefix of "dark", "close", "force" ("/" then only before a plain word, so
// that an absolute path is not taken for an option); any other parameter is the task,
// placeholders expanded and made absolute to JobDir (the last one wins).
TPkCommandLine ParsePkCommandLine(const QStringList& Args, const QString& JobDir);

// How a forced run ended, as the program's exit code.
enum TForcedRunResult {
  frOk = 0,          // every chosen file was backed up or skipped by the rules
  frFileErrors = 1,  // the run went through, but some files could not be backed up
  frNotStarted = 2,  // the task, its device or its destination could not be used
  frLogNotSaved = 3, // the backup ran, but its log could not be written
};

// The log: lines of text, each with its indent.
class TPkLog {
 public:
  void Add(int Indent, const QString& Text);
  void Clear() { FLines.clear(); }
  const QStringList& Lines() const { return FLines; }
  // Written in UTF-8 with byte order mark, replacing the file; false when it cannot be written.
  bool SaveTo(const QString& FileName) const;
  // Called for every new line (the window shows it).
  std::function<void(const QString& Line)> OnLine;

 private:
  QStringList FLines;
};

// The log file of a task: SettingsFolder + "db-" + the task's file name with the extension "log".
QString TaskLogFileName(const QString& SettingsFolder, const QString& TaskName);

// Fills the log with the device list (names only: a device that cannot be opened never stops the list).
void LoadDeviceList(TPortableDeviceManager& Manager, TPkLog& Log, const QString& FirstLine = {});

// Opens the task's device and finds its folders; the list indexes of the folders found, in task order. False
// (with the reason logged) when the device is not there or cannot be read.
bool OpenTaskDevice(TPortableDeviceManager& Manager, const TDeviceTask& Task, TPkLog& Log,
                    TPortableDevice*& Device, QList<int>& Folders, int& MissingFolders);

// The whole unattended run of a task file: load it, open the device, back up, log, save the log (when
// SaveLog), with no question asked on the way.
TForcedRunResult RunForcedTask(const QString& TaskFile, TPortableDeviceManager& Manager, TPkLog& Log,
                               const QString& SettingsFolder, bool SaveLog, TRunHooks Hooks = {});

} // namespace sv
