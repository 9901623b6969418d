/*
 * Holds what the backup program does apart from its window: reading the command line, keeping the
 * settings and the log, finding a task's device and folders, and running the backup. A run takes
 * its folders as object indexes, so OpenTaskDevice must first read the device's tree and turn the
 * task's paths into indexes. RunLoggedBackup then frames the copying with start and end lines.
 * TBackupJob calls it on a worker thread with a log of its own, while RunForcedTask goes through
 * the whole chain in the caller's thread and sums it up as one result code.
 */
#include "device-backup/PkProgram.h"

#include "device-backup/PkUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "foundation/ListUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/Exceptions.h"
#include "platform/FileNameCodec.h"
#include "platform/PrivateAccess.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace sv {

void InitPortakeepInfo() {
  QString name, version, date;
  // Three fields, as the suite's other programs show their version (6.0.0, not the file version 6.0.0.0).
  InitProgramInfo(PortakeepName, {}, {}, 3, name, version, date);
}

bool PrepareTaskDir(const QString& JobDir, QString& Error) {
  // The device tasks name the user's folders: a task folder made here is for its owner only, and one that
  // exists must be a folder no other user can change.
  QString culprit;
  // An empty JobDir counts as success and creates nothing. Error is written only when the result
  // is false.
  const int code = JobDir.isEmpty() ? ERROR_SUCCESS : CreatePrivateFolder(JobDir, &culprit);
  if (code == ERROR_SUCCESS) return true;
  Error = code == ERROR_ACCESS_DENIED && !culprit.isEmpty()
              ? RefusedFolderText(JobDir, culprit)
              : SafeFormat(QStringLiteral("Error accessing directory: \"%s\""), {JobDir});
  return false;
}

// Arguments are taken in order and a later task name replaces an earlier one. After "--" every
// argument is a task name, even one that looks like an option. Options that match no keyword are
// collected in Unknown and do not stop the parsing.
TPkCommandLine ParsePkCommandLine(const QStringList& Args, const QString& JobDir) {
  TPkCommandLine cl;
  bool options = true;
  for (const QString& arg : Args) {
    if (arg.isEmpty()) continue;
    if (options && arg == u"--") {
      options = false;
      continue;
    }
    // The suite's common start options (/lang:de, /ini:..., /portable, /design:plain) are read at the
    // program's start.
    if (options && IsStartOption(arg)) continue;
    // On this system an absolute task path also starts with "/": an option is "/" or "-" and a word.
    const QString option = arg.mid(1);
    // "/force" is all letters and so an option; "/home/a.dbj" holds a slash and a dot and so is a
    // path. A path of one plain word such as "/tasks" reads as an option unless "--" comes before
    // it. all_of is true for an empty text, so a lone "/" also gets into the branch below and is
    // dropped there.
    const bool isWord = std::all_of(option.begin(), option.end(), [](QChar c) { return c.isLetter(); });
    if (options && (arg.startsWith(u'-') || (arg.startsWith(u'/') && isWord))) {
      // An empty option would match every keyword: it is ignored.
      if (option.isEmpty()) continue;
      if (MatchesAbbreviation(option, QStringLiteral("dark")))
        cl.UseDarkMode = true;
      else if (MatchesAbbreviation(option, QStringLiteral("close")))
        cl.CloseProg = true;
      else if (MatchesAbbreviation(option, QStringLiteral("force")))
        cl.ForceTask = true;
      else
        cl.Unknown.append(arg);
      continue;
    }
    // Placeholders are expanded before the path is made absolute, as the expanded text may itself
    // be an absolute path. "phone" becomes phone.dbj in JobDir, while a name that has an extension
    // keeps it.
    const QString name = MakeAbsolutePath(JobDir, ExpandPathPlaceholders(arg));
    cl.TaskName = ExtractExt(name).isEmpty() ? AddExt(name, QStringLiteral("dbj"), 0) : name;
  }
  return cl;
}

QString ContentIconName(TContentType Type) {
  switch (Type) {
  case ctImage:
    return QStringLiteral("ct-image");
  case ctDocument:
    return QStringLiteral("ct-document");
  case ctContact:
    return QStringLiteral("ct-contact");
  case ctAudio:
  case ctPlayList:
    return QStringLiteral("ct-audio");
  case ctVideo:
  case ctTelevision:
  case ctMediaCast:
    return QStringLiteral("ct-video");
  case ctMemo:
    return QStringLiteral("ct-memo");
  case ctEmail:
  case ctGenericMessage:
    return QStringLiteral("ct-message");
  case ctProgram:
    return QStringLiteral("ct-program");
  case ctCalendar:
    return QStringLiteral("ct-calendar");
  case ctTypeCertificate:
    return QStringLiteral("ct-certificate");
  default:
    return QStringLiteral("ct-file");
  }
}

QStringList ContentIconNames() {
  QStringList names;
  // The loop relies on ctUnknown and ctUnspecified being the lowest and highest type: the icon of
  // a type outside that range would be missing here. Types that share an icon add its name once,
  // at its first appearance.
  for (int type = ctUnknown; type <= ctUnspecified; ++type) {
    const QString name = ContentIconName(TContentType(type));
    if (!names.contains(name)) names.append(name);
  }
  return names;
}

TProgramHelp PkProgramHelp() {
  return {
      QStringLiteral("Portakeep"),
      QStringLiteral("[switches] [task]"),
      QStringLiteral("Copies the files of a portable device; the task is a task file (.dbj)."),
      {{QStringLiteral("/dark"), QStringLiteral("dark style")},
       {QStringLiteral("/force"), QStringLiteral("start the backup of the task at once")},
       {QStringLiteral("/close"), QStringLiteral("with /force: run without a window and end with the run's "
                                                 "result")}},
      QStringLiteral("sv-device.html")};
}

// The present values are passed as defaults, so a key missing from the file leaves the position as
// it was.
void TPkSettings::Load(const QString& IniName) {
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  const QString config = QStringLiteral("Config");
  Top = ini.ReadInteger(config, "Top", Top);
  Left = ini.ReadInteger(config, "Left", Left);
  Task.ReadSettings(ini);
  LoadHistory(ini, QStringLiteral("Destination"), QStringLiteral("History"), Destinations, MaxDestinations,
              false);
}

void TPkSettings::Save(const QString& IniName) const {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo("Program", PortakeepName);
  if (!PrgInfo.Version.isEmpty()) ini.WriteProgramInfo("Version", PrgInfo.Version);
  const QString config = QStringLiteral("Config");
  ini.WriteInteger(config, "Top", Top);
  ini.WriteInteger(config, "Left", Left);
  Task.WriteSettings(ini);
  SaveHistory(ini, QStringLiteral("Destination"), QStringLiteral("History"), true, Destinations,
              MaxDestinations, false);
  // Must stay last, so that it covers everything written above.
  ini.UpdateFile();
}

// Keeps the order in which the folders were chosen: what is no longer selected goes, what is new
// is appended. Order 5, 2, 9 with the selection 2, 7, 9 becomes 2, 9, 7. An index that occurs
// twice in Selected is added once.
void UpdateSelectionOrder(QList<int>& Order, const QList<int>& Selected) {
  Order.removeIf([&Selected](int index) { return !Selected.contains(index); });
  for (const int index : Selected)
    if (!Order.contains(index)) Order.append(index);
}

// Each limit is the first value of the next icon: 25 gives 0, 26 gives 1, 51 gives 2 and 76 gives
// 3. Values above 100 also give 3.
int BatteryIconIndex(std::uint32_t PowerLevel) {
  if (PowerLevel < 26) return 0;
  if (PowerLevel < 51) return 1;
  if (PowerLevel < 76) return 2;
  return 3;
}

// A second click on the same column turns the direction round. A new column starts descending,
// except column 0, which starts ascending: from column 0, a click on column 2 gives 2 descending,
// the next one 2 ascending.
TFileSort NextFileSort(TFileSort Current, int Column) {
  if (Column == Current.Column) return {Column, !Current.Descending};
  return {Column, Column != 0};
}

TTaskShortcut TaskShortcut(const QString& TaskName, const QString& Folder) {
  // Only the last extension is cut: "my.phone.dbj" gives "my.phone".
  const QString base = QFileInfo(TaskName).completeBaseName();
  return {AddPathDelimiter(Folder) + QStringLiteral("Sv-Porta-") + base + ShellLinkExt,
          QStringLiteral("Device backup: ") + base, CmdNameAndOptions(TaskName, QStringLiteral(" /f"))};
}

void TPkLog::Add(int Indent, const QString& Text) {
  const QString line = QString(Indent, u' ') + Text;
  // The line is stored before OnLine is called, so a receiver that looks at the log finds it there
  // already.
  FLines.append(line);
  if (OnLine) OnLine(line);
}

bool TPkLog::SaveTo(const QString& FileName) const {
  QByteArray data("\xEF\xBB\xBF");
  // A name's byte that is no valid UTF-8 goes into the log as the byte it is on disk, so that the name the
  // log states can be looked up there.
  for (const QString& line : FLines)
    data += EncodeFileName(line) + "\n";
  return ReplaceFileContents(FileName, data, true);
}

// Only the task's file name counts, not its folder: phone.dbj gives db-phone.log in the settings
// folder.
QString TaskLogFileName(const QString& SettingsFolder, const QString& TaskName) {
  return AddPathDelimiter(SettingsFolder) + QStringLiteral("db-") +
         ChangeExt(QFileInfo(TaskName).fileName(), QStringLiteral("log"));
}

// A failed refresh becomes a log line and does not reach the caller; the count of devices is
// logged in either case.
void LoadDeviceList(TPortableDeviceManager& Manager, TPkLog& Log, const QString& FirstLine) {
  if (!FirstLine.isEmpty()) Log.Add(0, FirstLine);
  Log.Add(2, QStringLiteral("Loading device list"));
  try {
    Manager.Refresh();
  } catch (const Exception& e) {
    Log.Add(0, QStringLiteral("  *** ") + e.Message());
  }
  const int count = Manager.DeviceCount();
  Log.Add(4,
          FormatCount(QStringLiteral("No portable device found"), QStringLiteral("1 portable device found"),
                      QStringLiteral("%u portable devices found"), true, count));
}

// Returns false only when there is no device. Folders that are not found do not fail the call:
// they come back in MissingFolders, for the caller to pass on to the run.
bool OpenTaskDevice(TPortableDeviceManager& Manager, const TDeviceTask& Task, TPkLog& Log,
                    TPortableDevice*& Device, QList<int>& Folders, QStringList& MissingFolders) {
  Device = nullptr;
  Folders.clear();
  MissingFolders.clear();
  bool caseIgnored = false;
  try {
    Device = Manager.GetDeviceByName(Task.DeviceName, &caseIgnored);
  } catch (const Exception& e) {
    Log.Add(0, QStringLiteral("  *** ") + e.Message());
  }
  if (!Device) {
    Log.Add(0, QStringLiteral("  *** Portable device \"%1\" is not ready!").arg(Task.DeviceName));
    return false;
  }
  Log.Add(2, QStringLiteral("Selected: ") + Device->DeviceName());
  if (caseIgnored)
    Log.Add(4,
            QStringLiteral("The task names the device \"%1\": the only device of that name ignoring letter "
                           "case is taken")
                .arg(Task.DeviceName));
  Log.Add(2, QStringLiteral("Reading the directory structure"));
  TPortableDeviceContent* content = Device->Content();
  // The tree has to be read before the folder lookup below, which searches this content.
  content->Refresh();
  Log.Add(4, QStringLiteral("%1 directories found").arg(content->FolderCount()));
  const TErrorList& errors = content->ErrorObjects();
  if (errors.Count() > 0) {
    Log.Add(2, QStringLiteral("* Errors occurred when reading the directory structure:"));
    for (int i = 0; i < errors.Count(); ++i) {
      // An error may belong to an ID without an object; its name then stays empty in the log.
      const TPortableDeviceObject* object = content->GetObjectByID(errors.Strings(i));
      const QString name = object ? const_cast<TPortableDeviceObject*>(object)->DisplayName() : QString();
      Log.Add(4, QStringLiteral("Object \"%1\" (%2): %3")
                     .arg(errors.Strings(i), name, WpdErrorText(HRESULT(errors.ErrorCode(i)))));
    }
  }
  for (const QString& dir : Task.Dirs) {
    // The lookup wants "/", so "DCIM\Camera" is searched as "DCIM/Camera". The log and
    // MissingFolders keep the task's own spelling.
    QString path = dir;
    path.replace(u'\\', u'/');
    bool folderCaseIgnored = false;
    const int index = content->GetObjectIndexByPath(path, &folderCaseIgnored);
    if (index < 0) {
      Log.Add(0, QStringLiteral("  *** Directory not found on the device: ") + dir);
      MissingFolders.append(dir);
    } else {
      if (folderCaseIgnored)
        Log.Add(4,
                QStringLiteral("Directory \"%1\" of the task is taken as \"%2\", the only one of that name "
                               "ignoring letter case")
                    .arg(dir, content->GetObject(index)->Path()));
      Folders.append(index);
    }
  }
  return true;
}

// The start and end lines always go to Log. The lines of the run itself go to Hooks.Log if the
// caller has set it, otherwise to Log as well.
TRunResult RunLoggedBackup(TPortableDevice& Device, const TDeviceTask& Task, const QList<int>& Folders,
                           const QString& TaskName, TPkLog& Log, TRunHooks Hooks,
                           const QStringList& Missing) {
  TTextFilter filter(true, true);
  Task.ApplyFilter(filter);
  Log.Add(0, QString(25, u'='));
  const QDateTime start = QDateTime::currentDateTime();
  QString startLine = QStringLiteral("==> Start: ") + DateTimeText(start);
  if (!TaskName.isEmpty()) startLine += QStringLiteral(" - Backup task: ") + QFileInfo(TaskName).fileName();
  Log.Add(0, startLine);
  if (!Hooks.Log) Hooks.Log = [&Log](int indent, const QString& text) { Log.Add(indent, text); };
  TBackupRun run(Device, Task, filter, std::move(Hooks));
  const TRunResult r = run.Run(Folders, Missing);
  const QDateTime end = QDateTime::currentDateTime();
  // 3725 seconds are shown as 01:02:05. The hours are not wrapped into days, so a run of 30 hours
  // shows 30.
  const qint64 secs = start.secsTo(end);
  Log.Add(0, QStringLiteral("==> Backup finished: ") + DateTimeText(end) +
                 QStringLiteral(" (%1:%2:%3)")
                     .arg(secs / 3600, 2, 10, QChar(u'0'))
                     .arg(secs / 60 % 60, 2, 10, QChar(u'0'))
                     .arg(secs % 60, 2, 10, QChar(u'0')));
  return r;
}

// The task, folders and hooks are held by the job, but the device is only referenced and must
// outlive it. The caller's Cancelled hook is replaced by one that reads the job's own flag.
TBackupJob::TBackupJob(TPortableDevice& Device, TDeviceTask Task, QList<int> Folders, QString TaskName,
                       TRunHooks Hooks, QStringList Missing)
    : FDevice(Device), FTask(std::move(Task)), FFolders(std::move(Folders)), FMissing(std::move(Missing)),
      FTaskName(std::move(TaskName)), FHooks(std::move(Hooks)) {
  FHooks.Cancelled = [this] { return FCancel.load(); };
  FHooks.ProcessMessages = nullptr; // nothing to pump on the worker thread
}

// The thread uses the job's members, so it must have ended before they go; destroying a
// std::thread that is still joinable would also end the program.
TBackupJob::~TBackupJob() {
  Cancel();
  Wait();
}

// The worker fills a log of its own and hands each finished line, already indented and therefore
// with indent 0, to the caller's Log hook. That hook and OnFinished are called on the worker
// thread: a receiver there must not call Wait or delete the job, as the thread would then join
// itself.
void TBackupJob::Start() {
  FThread = std::thread([this] {
    TPkLog log;
    const auto sink = FHooks.Log;
    log.OnLine = [sink](const QString& line) {
      if (sink) sink(0, line);
    };
    TRunHooks hooks = FHooks;
    hooks.Log = [&log](int indent, const QString& text) { log.Add(indent, text); };
    try {
      FResult = RunLoggedBackup(FDevice, FTask, FFolders, FTaskName, log, hooks, FMissing);
    } catch (const std::exception& e) {
      // Nothing may leave the thread: the failure is the run's last line.
      log.Add(0, QStringLiteral("  *** ") + QString::fromUtf8(e.what()));
      ++FResult.Errors;
    }
    // Set after the last change to FResult and with release order, so a thread that sees the flag
    // with an acquire load also sees the complete result. It comes before OnFinished, so the
    // receiver finds the job marked as finished.
    FFinished.store(true, std::memory_order_release);
    if (OnFinished) OnFinished();
  });
}

void TBackupJob::Wait() {
  // The check makes Wait harmless before Start and when called again after the join.
  if (FThread.joinable()) FThread.join();
}

// The version and device list are logged first, so that even a task that cannot be loaded leaves a
// useful log.
TForcedRunResult RunForcedTask(const QString& TaskFile, TPortableDeviceManager& Manager, TPkLog& Log,
                               const QString& SettingsFolder, bool SaveLog, TRunHooks Hooks) {
  LoadDeviceList(Manager, Log, ProgramVersionText(4));
  TForcedRunResult result = frOk;
  TDeviceTask task;
  QString error;
  TPortableDevice* device = nullptr;
  QList<int> folders;
  QStringList missing;
  if (!task.Load(TaskFile, error)) {
    Log.Add(0, QStringLiteral("  *** ") + error);
    result = frNotStarted;
  } else if (!OpenTaskDevice(Manager, task, Log, device, folders, missing)) {
    result = frNotStarted;
  } else {
    // With an empty hook RunLoggedBackup puts in one that writes to Log; a hook left by the caller
    // would keep the run's lines out of the saved file.
    Hooks.Log = nullptr; // the lines go into Log
    const TRunResult r = RunLoggedBackup(*device, task, folders, TaskFile, Log, std::move(Hooks), missing);
    // Errors from reading the device's tree count as file errors even if the run itself had none,
    // since folders or files may be missing from what it saw.
    if (!r.Started)
      result = frNotStarted;
    else if (r.Errors > 0 || device->Content()->ErrorObjects().Count() > 0)
      result = frFileErrors;
  }
  // The log is saved after a failed start too. If that fails, frLogNotSaved replaces whatever
  // result the run had.
  if (SaveLog && !Log.SaveTo(TaskLogFileName(SettingsFolder, TaskFile))) return frLogNotSaved;
  return result;
}

} // namespace sv
