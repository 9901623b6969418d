/*
 * Keeps a list of monitored folders and turns the changes seen in them into timed backups. A
 * directory watch reports a relative name, the name passes the destination and filter tests and
 * waits in its task's FileList, and a countdown hands the list to a backup thread. While that
 * thread runs, the names stand in InFlight; when it has ended, the failed ones return to FileList
 * under the names they have by then. LoadSettings or AddTask fills the list, StartMonitoring
 * attaches the watches, Tick drives the runs, and StopMonitoring makes a last run and waits for
 * it. Watches know their task by its position in FTasks plus one, so the order must stay fixed
 * while they exist.
 */
#include "watchdog/WatchdogCore.h"

#include "foundation/FileUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/MaskMatcher.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinDevUtils.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace sv {

// The fallback when no other list is set. Types named in the suite's own settings are merged into
// it by LoadSettings and do not replace it.
const char* const kDefaultNoCompress = "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,"
                                       "mpg,odg,odp,ods,odt,otp,ots,ott,pdf,"
                                       "png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

namespace {

const QString kGlobal = QStringLiteral("Global");
const QString kConfig = QStringLiteral("Config");

// Two digits padded with zeros, so task 7 is stored in "Monitor07". Loading and saving both depend
// on this form.
QString MonSection(int n) {
  return QStringLiteral("Monitor%1").arg(n, 2, 10, QChar(u'0'));
}
// Three digits here, unlike the monitor sections: folder 4 of a task file is "Dir004".
QString DirSection(int n) {
  return QStringLiteral("Dir%1").arg(n, 3, 10, QChar(u'0'));
}
// Gives numbered keys such as "File012" for key "File" and number 12.
QString Num3(const QString& key, int n) {
  return key + QStringLiteral("%1").arg(n, 3, 10, QChar(u'0'));
}

// An empty path stays empty; adding the slash would turn a path that is not set into the root
// folder.
QString WithDelimiter(const QString& s) {
  return s.isEmpty() || s.endsWith(u'/') ? s : s + u'/';
}

// Opens the file for real instead of asking for its permissions, so the answer covers whatever
// else could make opening fail. The handle closes with the local object.
bool Readable(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly);
}

} // namespace

// The explicit resets fix the order, watch before thread, whatever order the members are declared
// in.
TMonTask::~TMonTask() {
  DirWatch.reset();
  BuThread.reset();
}

// Also leaves the invalid state behind, without a check of its own: StartMonitoring tests the task
// file again before it attaches a watch.
void TMonTask::SetEnabled(bool AValue) {
  StoredEnabled = AValue;
  MonStatus = AValue ? mtEnabled : mtDisabled;
}

// A second call must not touch StoredEnabled: the status is mtInvalid by then, would read as "not
// enabled", and the user's choice would be lost.
void TMonTask::MarkInvalid() {
  if (MonStatus != mtInvalid) StoredEnabled = MonStatus == mtEnabled;
  MonStatus = mtInvalid;
}

// The watch decides first: a task without one reports rsNone even while it holds a backup thread.
// An ended thread still counts as rsBackup until ReapThreads releases it.
TRunStatus TMonTask::GetRunStatus() const {
  if (!DirWatch) return rsNone;
  return BuThread ? rsBackup : rsWatch;
}

// Two percent signs anywhere in the destination count as a placeholder, a single one does not.
// Only "%hour%" is tolerated: "/b/%hour%" gives false, "/b/%hour%/%x%" still has a pair after the
// removal and gives true.
bool HasDestPlaceholders(const QString& TaskFile) {
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(TaskFile);
  QString d = WithDelimiter(ini.ReadString(kGlobal, QStringLiteral("Destination"), {}));
  auto placeholder = [](const QString& s) {
    const int a = int(s.indexOf(u'%'));
    return a >= 0 && s.indexOf(u'%', a + 1) > a;
  };
  if (!placeholder(d)) return false;
  d.remove(QStringLiteral("%hour%"), Qt::CaseInsensitive);
  return placeholder(d);
}

// Returns 0 for a usable task file, 1 for settings that cannot be monitored, 2 when there is no
// such file and 3 when it cannot be read. Without a List the source folders are not looked at, so
// 0 then speaks for the global settings alone.
int CheckTaskFile(const QString& FileName, QStringList* List, QStringList* Missing) {
  if (!QFileInfo(FileName).isFile()) return 2;
  if (!Readable(FileName)) return 3;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    // The defaults are the permitted values, so a key that is absent does not rule the task out.
    bool usable = !ini.ReadBool(kGlobal, QStringLiteral("FtpBackup"), false) &&
                  ini.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0) <= 1 &&
                  ini.ReadInteger(kGlobal, QStringLiteral("Encrypt"), 0) == 0 &&
                  !HasDestPlaceholders(FileName);
    // Sources that are not existing folders go to Missing but leave the result at 0; the caller
    // has to look at both lists. Nothing is collected once the global settings have ruled the task
    // out.
    if (usable && List) {
      const int count = ini.ReadInteger(kGlobal, QStringLiteral("DirCount"), 0);
      if (count == 0) usable = false;
      for (const int n : NumberedSections(ini, QStringLiteral("Dir"), 3, count)) {
        const QString src = ini.ReadString(DirSection(n), QStringLiteral("Source"), {});
        if (!src.isEmpty() && QFileInfo(src).isDir())
          *List << src;
        else if (!src.isEmpty() && Missing)
          *Missing << src;
      }
    }
    return usable ? 0 : 1;
  } catch (const Exception&) {
    return 3;
  }
}

// The conditions named here mirror the tests in CheckTaskFile and have to change together with
// them.
QString InvalidTaskText(const TMonTask& Task) {
  return QStringList{
      QStringLiteral("The backup task \"%1\" has invalid settings!").arg(Task.BuTask),
      QStringLiteral("The following conditions must be met for SvWatchdog:"),
      QStringLiteral("Backup method: Separate files - Separate directories for drives"),
      QStringLiteral("or Original full directory structure, no FTP, no encryption, no placeholders")}
      .join(QStringLiteral("\r\n"));
}

// Picks the largest unit that fits after rounding down, so the user sees a round number. 7300 is
// cut to 7200 and shown as 2 hours; 3700 is cut to 3660 and shown as 61 minutes; 200 stays 200
// seconds. Values outside a unit's range are clamped: 3 seconds become 5, and 50000 seconds (13
// whole hours) become 12 hours.
TIntervalShow IntervalDisplay(int ASeconds) {
  if (ASeconds < 1) return {};
  int t = ASeconds;
  if (t > 7199)
    t -= t % 3600;
  else if (t > 299)
    t -= t % 60;
  if (t % 3600 == 0) return {std::clamp(t / 3600, 1, 12), 2, 1, 12};
  if (t % 60 == 0) return {std::clamp(t / 60, 1, 360), 1, 1, 360};
  return {std::clamp(t, 5, 295), 0, 5, 295};
}

// Turns a displayed value back into seconds. The rounding of IntervalDisplay is not undone: 3700
// seconds shown as 61 minutes come back as 3660.
int IntervalSeconds(const TIntervalShow& AShow) {
  return AShow.Value * (AShow.Unit == 2 ? 3600 : AShow.Unit == 1 ? 60 : 1);
}

// Digits are grouped by the locale only from 10000 on; 9999 is printed plainly.
QString CountText(int ACount) {
  if (ACount == 0) return QStringLiteral("No files");
  if (ACount == 1) return QStringLiteral("1 file");
  QString n = QString::number(ACount);
  if (ACount > 9999) n = QLocale().toString(ACount);
  return QStringLiteral("%1 files").arg(n);
}

// An empty clock is replaced by the local system time, so the other methods can call FClock
// without testing it. A caller with its own clock controls the log's time stamps and file date,
// but not the UTC times kept for scans.
TWatchdogCore::TWatchdogCore(const QString& ASettingsDir, IWatchdogView* AView, TClock AClock)
    : FSettingsDir(WithDelimiter(ASettingsDir)), FView(AView), FClock(std::move(AClock)) {
  if (!FClock) FClock = [] { return QDateTime::currentDateTime(); };
  FIniName = FSettingsDir + QStringLiteral("SvWatchdog.ini");
  FNoCompress = QString::fromLatin1(kDefaultNoCompress);
  FDriveId = DriveNameTemplate();
  FLogDir = FSettingsDir;
  // The suite's one default place of task files, where Mailkeep and Portakeep keep theirs too.
  FJobDir = DefaultTaskDir(GetDocumentsDir());
  // One set for the whole object: it is passed to each backup thread, so threads of different
  // tasks use the same locks.
  FShared.Copier = std::make_shared<TWdCopier>();
  FShared.Ops = std::make_shared<IWdFileOps>();
  FShared.Locks = std::make_shared<TTargetLocks>();
}

TWatchdogCore::~TWatchdogCore() {
  // The watches go before the wait, so that no new change comes in while it lasts. The threads
  // must have ended before this object goes, because their log callback points to it.
  for (auto& t : FTasks)
    t->DirWatch.reset();
  WaitForBackups();
  CloseDailyLog();
}

QString TWatchdogCore::NowText() const {
  return TimeStampText(FClock());
}

// Replaces the task list and the settings in memory, taking defaults for absent keys. It assigns
// FSysTray outright, so it belongs before ParseCommandLine, which only adds to that value.
void TWatchdogCore::LoadSettings() {
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
  // Tells a value that was never stored from a stored 0, so that SaveSettings can leave absent
  // window positions absent.
  auto stored = [&](const char* key) -> std::optional<int> {
    const QString k = QString::fromLatin1(key);
    if (!ini.ValueExists(kConfig, k)) return std::nullopt;
    return ini.ReadInteger(kConfig, k, 0);
  };
  FLayout = {stored("Top"), stored("Left"), stored("Height"), stored("Width")};
  FJobDir = ini.ReadString(kConfig, QStringLiteral("JobDir"), FJobDir);
  SetBuInterval(ini.ReadInteger(kConfig, QStringLiteral("Interval"), 1800));
  FSysTray = ini.ReadBool(kConfig, QStringLiteral("SysTray"), false);
  FWriteLog = ini.ReadBool(kConfig, QStringLiteral("WriteLog"), false);
  const int count = std::min(ini.ReadInteger(kConfig, QStringLiteral("Count"), 0), kMaxMonTasks);
  FTasks.clear();
  FFileCount = 0;
  for (int n = 0; n < count; ++n) {
    const QString sec = MonSection(n);
    const QString task = ini.ReadString(sec, QStringLiteral("BackupTask"), {});
    // A section without a task name is skipped and later tasks move up: with only sections 0 and 2
    // filled, they become tasks 1 and 2 and are saved as sections 0 and 1.
    if (task.isEmpty()) continue;
    auto t = std::make_unique<TMonTask>(task, ini.ReadString(sec, QStringLiteral("Directory"), {}));
    t->RetainBak = ini.ReadInteger(sec, QStringLiteral("RetainBak"), 0);
    t->StoredEnabled = ini.ReadBool(sec, QStringLiteral("Enabled"), true);
    t->MonStatus = t->StoredEnabled ? mtEnabled : mtDisabled;
    // A task file that cannot be reached now keeps its task (and its pending files): it is checked again
    // when monitoring starts.
    if (!QFileInfo(task).isFile()) t->MonStatus = mtInvalid;
    const int files = ini.ReadInteger(sec, QStringLiteral("Count"), 0);
    for (const int i : NumberedKeys(ini, sec, QStringLiteral("File"), 3, files)) {
      const QString f = ini.ReadString(sec, Num3(QStringLiteral("File"), i), {});
      if (!f.isEmpty()) t->FileList.Add(f);
    }
    FTasks.push_back(std::move(t));
  }
  CountFiles();

  const QString sbIni = FSettingsDir + QStringLiteral("SorvBackup.ini");
  // Set back to the defaults first, so that a repeated load keeps nothing from an earlier one when
  // the suite's ini file is gone or lacks a key.
  FDriveId = DriveNameTemplate();
  FNoCompress = QString::fromLatin1(kDefaultNoCompress);
  FLogDir.clear();
  FWNotes = true;
  FPrinterIniName.clear();
  if (QFileInfo::exists(sbIni)) {
    FPrinterIniName = sbIni;
    const TUnicodeIniFile sb = TUnicodeIniFile::CreateForRead(sbIni);
    FDriveId = sb.ReadString(kConfig, QStringLiteral("DriveId"), FDriveId);
    const QString nc = sb.ReadString(kConfig, QStringLiteral("NoCompress"), {});
    if (!nc.isEmpty()) FNoCompress = SortedUniqueCommaText(nc + u',' + FNoCompress);
    FLogDir = sb.ReadString(kConfig, QStringLiteral("ProtDir"), {});
    FWNotes = sb.ReadBool(kConfig, QStringLiteral("ShowNotifications"), true);
  }
  // Covers both a log folder that was never set and one that does not exist now.
  if (FLogDir.isEmpty() || !QFileInfo(FLogDir).isDir()) FLogDir = FSettingsDir;
  FLogDir = WithDelimiter(FLogDir);
}

// Failure is shown in the view and returned as false instead of being thrown. RunBackups calls
// this at its end, which keeps the stored pending files in step with the runs.
bool TWatchdogCore::SaveSettings() {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
    ini.EraseSection(kGlobal);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("SvWatchdog"));
    ini.WriteProgramInfo(
        QStringLiteral("Version"),
        QStringLiteral("%1.%2.%3").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH));
    // A run without a window (a forced start) leaves the window's values as they are.
    const std::pair<const char*, const std::optional<int>&> layout[] = {
        {"Top", FLayout.Top}, {"Left", FLayout.Left}, {"Height", FLayout.Height}, {"Width", FLayout.Width}};
    for (const auto& [key, value] : layout)
      if (value) ini.WriteInteger(kConfig, QString::fromLatin1(key), *value);
    ini.WriteString(kConfig, QStringLiteral("JobDir"), FJobDir);
    ini.WriteInteger(kConfig, QStringLiteral("Interval"), FBuInterval);
    ini.WriteBool(kConfig, QStringLiteral("SysTray"), FSysTray);
    ini.WriteBool(kConfig, QStringLiteral("WriteLog"), FWriteLog);
    ini.WriteInteger(kConfig, QStringLiteral("Count"), int(FTasks.size()));
    // The whole possible range is erased, not just the sections in use: after a task was removed
    // or a file list became shorter, old sections and "File" keys would otherwise remain.
    for (int n = 0; n < kMaxMonTasks; ++n)
      if (ini.SectionExists(MonSection(n))) ini.EraseSection(MonSection(n));
    for (int n = 0; n < int(FTasks.size()) && n < kMaxMonTasks; ++n) {
      const TMonTask& t = *FTasks[n];
      const QString sec = MonSection(n);
      ini.WriteString(sec, QStringLiteral("BackupTask"), t.BuTask);
      ini.WriteString(sec, QStringLiteral("Directory"), t.Dir);
      ini.WriteInteger(sec, QStringLiteral("RetainBak"), t.RetainBak);
      // An invalid task keeps the user's choice: it is checked again at the next start.
      ini.WriteBool(sec, QStringLiteral("Enabled"),
                    t.MonStatus == mtInvalid ? t.StoredEnabled : t.MonStatus == mtEnabled);
      // Files handed to a running backup are kept too: a crash before its end must not lose them.
      TMatchList pending(false);
      // The two lists are joined in a copy, so saving leaves the live ones as they are.
      pending.Assign(t.FileList);
      for (const QString& f : t.InFlight.Items())
        pending.Add(f);
      ini.WriteInteger(sec, QStringLiteral("Count"), pending.Count());
      for (int i = 0; i < pending.Count(); ++i)
        ini.WriteString(sec, Num3(QStringLiteral("File"), i), pending[i]);
    }
    ini.UpdateFile();
    return true;
  } catch (const Exception& e) {
    if (FView) FView->ShowMessage(e.Message());
    return false;
  }
}

// Switches may start with a slash or a dash, and the first match in the order hide, dark, force is
// taken. An unknown switch is collected for the caller to report.
TWdCommandLine ParseWdCommandLine(const QStringList& AArgs) {
  TWdCommandLine cl;
  // "--" ends the switches: the program takes no names, so what follows it is passed over. The suite's common
  // start options are read at the program's start.
  for (const QString& a : AArgs.first(EndOfSwitches(AArgs))) {
    // A plain word and a lone "-" or "/" are passed over silently and do not count as unknown.
    if (a.size() < 2 || (!a.startsWith(u'/') && !a.startsWith(u'-')) || IsStartOption(a)) continue;
    const QString s = a.mid(1);
    if (MatchesAbbreviation(s, QStringLiteral("hide")))
      cl.Hide = true;
    else if (MatchesAbbreviation(s, QStringLiteral("dark")))
      cl.Dark = true;
    else if (MatchesAbbreviation(s, QStringLiteral("force")))
      cl.Force = true;
    else
      cl.Unknown.append(a);
  }
  return cl;
}

// These switches are matched in ParseWdCommandLine; a change there needs one here.
TProgramHelp WdProgramHelp() {
  return {QStringLiteral("SvWatchdog"),
          QStringLiteral("[switches]"),
          QStringLiteral("Watches folders and backs up every changed file at an interval, keeping older "
                         "versions."),
          {{QStringLiteral("/force"), QStringLiteral("start monitoring at once")},
           {QStringLiteral("/hide"), QStringLiteral("with /force: go into the background (the tray)")},
           {QStringLiteral("/dark"), QStringLiteral("dark style")}},
          QStringLiteral("sv-watchdog.html")};
}

// Switches only turn things on. Without /hide a stored tray setting stays in force.
void TWatchdogCore::ParseCommandLine(const QStringList& AArgs) {
  const TWdCommandLine cl = ParseWdCommandLine(AArgs);
  FSysTray = FSysTray || cl.Hide;
  FUseDarkMode = FUseDarkMode || cl.Dark;
  FForce = FForce || cl.Force;
  // Used up by the next StartMonitoring, so a later start by hand reports its problems in the
  // normal way.
  FUnattendedStart = FUnattendedStart || cl.Force;
}

// True means that monitoring runs and the program should go into the background. False does not
// mean that the start failed: without the tray setting it is returned after a successful start
// too.
bool TWatchdogCore::CheckForce() {
  if (!FForce) return false;
  if (StartMonitoring() && FSysTray) {
    FGoStandby = true;
    return true;
  }
  return false;
}

// The list owns the task and the result is only a reference to it, or null at the limit. Since the
// list holds pointers, adding more tasks does not move existing ones.
TMonTask* TWatchdogCore::AddTask(const QString& ATask, const QString& ADir) {
  if (int(FTasks.size()) >= kMaxMonTasks) {
    if (FView)
      FView->ShowMessage(QStringLiteral("No more than %1 directories can be monitored!").arg(kMaxMonTasks));
    return nullptr;
  }
  FTasks.push_back(std::make_unique<TMonTask>(ATask, ADir));
  return FTasks.back().get();
}

// Returns 0 or 2, and with 2 the task is already marked invalid, so callers need not do that. R
// starts at 2 so that an exception before the file is open counts as a failure.
int TWatchdogCore::LoadTaskSettings(TMonTask& Task) {
  int R = 2;
  try {
    if (!Readable(Task.BuTask)) throw Exception(QStringLiteral("Cannot open file \"%1\"").arg(Task.BuTask));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Task.BuTask);
    R = 0;
    const int count = ini.ReadInteger(kGlobal, QStringLiteral("DirCount"), 0);
    int found = -1;
    for (const int n : NumberedSections(ini, QStringLiteral("Dir"), 3, count)) {
      const QString src = ini.ReadString(DirSection(n), QStringLiteral("Source"), {});
      // The monitored folder must be one of the task's sources; the first section that names it
      // supplies the filters.
      if (!src.isEmpty() && SameDirectory(src, Task.Dir)) {
        found = n;
        break;
      }
    }
    if (found < 0) {
      TaskNotice(Task, QStringLiteral("Directory \"%1\" not specified in %2!").arg(Task.Dir, Task.BuTask));
      R = 2;
    } else if (!QFileInfo(Task.Dir).isDir()) {
      TaskNotice(Task, QStringLiteral("Directory \"%1\" not found!").arg(Task.Dir));
      R = 2;
    } else {
      Task.DestDir = WithDelimiter(ini.ReadString(kGlobal, QStringLiteral("Destination"), {}));
      Task.DestMode = ini.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0);
      // A folder per drive (mode 0) is told by a template that is not empty: an empty one stands for the
      // mount point alone, as "?" does.
      const QString drvId = ini.ReadString(kGlobal, QStringLiteral("DriveId"), FDriveId);
      Task.DrvId = Task.DestMode != 0 ? QString() : drvId.isEmpty() ? QStringLiteral("?") : drvId;
      const bool comp = ini.ReadBool(kGlobal, QStringLiteral("Compress"), false);
      // 0 is no compression, 1 compression and 2 compression as zip. CompressAsZip has no effect
      // unless Compress is set as well.
      Task.Compress = comp ? (ini.ReadBool(kGlobal, QStringLiteral("CompressAsZip"), false) ? 2 : 1) : 0;
      const QString nc = ini.ReadString(kGlobal, QStringLiteral("NoCompTypes"), {});
      // Three cases: "#" is a list left empty on purpose, so no type is exempt; an empty or absent
      // value takes the program's list; anything else replaces that list.
      Task.NoCompCommaText = nc == QStringLiteral("#") ? QString() : nc.isEmpty() ? FNoCompress : nc;

      const QString sec = DirSection(found);
      TMonFilter& mf = Task.MonFilter;
      mf.FileFilter.SetRegular(ini.ReadBool(sec, QStringLiteral("Regular"), false));
      mf.FileFilter.SetMode(TFilterMode(ini.ReadInteger(sec, QStringLiteral("FilterMode"), 0)));
      QString ff = ini.ReadString(sec, QStringLiteral("Filter"), mf.FileFilter.MatchAll());
      // As a plain mask "*.*" asks for a dot and would pass over names such as "Makefile", so it
      // is read as "everything".
      if (ff == QStringLiteral("*.*")) ff = mf.FileFilter.MatchAll();
      try {
        mf.FileFilter.SetFilter(ff);
      } catch (const Exception&) {
      }
      // A mask that matches everything selects nothing, so the filter is switched off whatever
      // mode was stored.
      if (!mf.FileFilter.Regular() && mf.FileFilter.Filter() == QStringLiteral("*"))
        mf.FileFilter.SetMode(fmOff);
      // Decides which list is read: with BackupMode 0 ExtList holds the types to back up, with any
      // other value the types to leave out.
      const bool inc = ini.ReadInteger(sec, QStringLiteral("BackupMode"), 0) == 0;
      mf.IncludeExts = inc;
      mf.ExtList.SetCommaText(
          ini.ReadString(sec, inc ? QStringLiteral("Include") : QStringLiteral("Exclude"), {}));
      mf.IncludeSubDirs = ini.ReadBool(sec, QStringLiteral("IncludeDirs"), false);
      mf.SubDirList.Clear();
      const int subs = ini.ReadInteger(sec, QStringLiteral("SubCount"), 0);
      const QList<int> present = NumberedKeys(ini, sec, QStringLiteral("SubDir"), 3, subs);
      // A key within the count that is missing reads as an empty entry, as an empty value does.
      if (present.size() < subs) mf.SubDirList.Add(QString());
      for (const int i : present) {
        QString s = ini.ReadString(sec, Num3(QStringLiteral("SubDir"), i), {});
        // Removes one surrounding pair of quotes. The length test keeps a value that is just one
        // quote from being taken for a pair.
        if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) s = s.mid(1, s.size() - 2);
        // Only an absolute path names no sub-folder: ":" is a character of a folder name like any other.
        if (s.startsWith(u'/')) continue;
        mf.SubDirList.Add(s);
      }
      mf.SubDirFilter.SetRegular(false);
      QString df = ini.ReadString(sec, QStringLiteral("DirFilter"), {});
      if (df.isEmpty()) {
        mf.SubDirFilter.SetMode(fmOff);
      } else {
        // A leading "#" marks a regular expression and a doubled one a literal "#": "#ab+" becomes
        // the expression "ab+", while "##tmp" becomes the plain mask "#tmp". The marker has to go
        // before the pattern is set.
        if (df.startsWith(u'#')) {
          mf.SubDirFilter.SetRegular(df.size() >= 2 && df[1] != u'#');
          df.remove(0, 1);
        }
        // Commas separate the alternatives in the task file, the filter wants bars: "bin,obj"
        // becomes "bin|obj".
        df.replace(u',', u'|');
        mf.SubDirFilter.SetMode(fmInclude);
        try {
          mf.SubDirFilter.SetFilter(df);
        } catch (const Exception&) {
        }
      }
    }
  } catch (const Exception& e) {
    TaskNotice(Task, Task.BuTask + QStringLiteral(": ") + e.Message());
    R = 2;
  }
  // One place for the folder errors above and for exceptions alike.
  if (R == 2) Task.MarkInvalid();
  return R;
}

// The tests go from the missing file to the detailed settings, so that the log names the most
// basic cause. Lines go through AddLogLine and not Notice, so this check does not open the daily
// log by itself.
void TWatchdogCore::CheckTasks() {
  for (auto& t : FTasks) {
    if (t->DirWatch) continue; // a watched task keeps its settings until monitoring stops
    if (!QFileInfo(t->BuTask).isFile()) {
      AddLogLine(QStringLiteral("Task not found: ") + t->BuTask);
      t->MarkInvalid();
    } else if (!QFileInfo(t->Dir).isDir()) {
      AddLogLine(QStringLiteral("Directory \"%1\" not found!").arg(t->Dir));
      t->MarkInvalid();
    } else if (CheckTaskFile(t->BuTask) != 0) {
      t->MarkInvalid();
      AddLogLine(QStringLiteral("The backup task \"%1\" has invalid settings!").arg(t->BuTask));
    } else if (LoadTaskSettings(*t) != 0) {
      AddLogLine(QStringLiteral("The backup task \"%1\" has invalid settings!").arg(t->BuTask));
    }
  }
}

bool TWatchdogCore::StartMonitoring() {
  // A start from the command line has nobody at the window to answer a message: what keeps a directory from
  // being monitored goes to the log and to the hint window, which waits for no one.
  const bool unattended = std::exchange(FUnattendedStart, false);
  QStringList missing;
  // Shared by both ways of having nothing to monitor: no enabled task, and no watch that could be
  // started. The warning may have opened the daily log, hence the close, unless a backup thread
  // still writes to it.
  const auto notStarted = [&] {
    const QString text = QStringLiteral("Please specify at least one directory to be monitored!");
    if (!unattended) {
      if (FView) FView->ShowMessage(text);
      return false;
    }
    LogWarning(text);
    if (!AnyRunning()) CloseDailyLog();
    if (FView) FView->ShowDestWarning((missing + QStringList{text}).join(QStringLiteral("\r\n")));
    return false;
  };
  for (auto& t : FTasks) {
    // Gives a task that was invalid another chance, for example when its medium is back. A task
    // the user had disabled keeps its state.
    if (t->MonStatus == mtInvalid && t->StoredEnabled) t->MonStatus = mtEnabled; // checked again now
    if (t->MonStatus != mtEnabled) continue;
    if (CheckTaskFile(t->BuTask) != 0) {
      t->MarkInvalid();
      TaskNotice(*t, QStringLiteral("The backup task \"%1\" has invalid settings!").arg(t->BuTask));
    } else {
      LoadTaskSettings(*t); // marks the task invalid when it fails
    }
    if (t->MonStatus == mtInvalid && !QFileInfo(t->Dir).isDir())
      missing << QStringLiteral("Directory \"%1\" not found!").arg(t->Dir);
  }
  if (std::none_of(FTasks.begin(), FTasks.end(), [](auto& t) { return t->MonStatus == mtEnabled; }))
    return notStarted();
  // -1 means backup on demand. Tick counts down only above zero and runs at exactly zero, so -1
  // never starts a timed run, whereas 0 would start one on every tick.
  FBuInterval = FBuInterval < 1 ? -1 : FBuInterval;
  FTimeCount = FBuInterval;
  // Taken before the first watch starts, so that a later ScanTree also covers changes made while
  // the watches were being set up.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // k is the id the watch reports back and the number shown in the log. It counts skipped tasks
  // too, since TaskOf turns it straight into a position.
  for (int k = 1; k <= int(FTasks.size()); ++k) {
    TMonTask& t = *FTasks[k - 1];
    if (t.MonStatus != mtEnabled || !QFileInfo(t.Dir).isDir()) continue;
    // An error while one directory starts marks that task; the others are still monitored.
    try {
      auto w = std::make_unique<TDirectoryWatch>(k);
      w->SetDirectory(t.Dir);
      w->SetWatchSubTree(true);
      w->SetWatchActions({waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew});
      w->SetWatchOptions(t.Watches);
      w->SetLimits(FWatchLimits);
      // The callbacks carry the id and not a pointer to the task; TaskOf checks it against the
      // list when an event arrives.
      w->OnNotify = [this](TDirectoryWatch*, std::int32_t id, TWatchAction a, const QString& name) {
        FileChanged(id, a, name);
      };
      w->OnError = [this](TDirectoryWatch* s, std::int32_t code, const QString& msg) {
        WatchError(s->Id(), code, msg);
      };
      w->Start();
      // Stored only after a successful start, so a task that has a watch object is one whose watch
      // was started.
      t.DirWatch = std::move(w);
      t.LastScan = now;
    } catch (const Exception& e) {
      t.MarkInvalid();
      TaskNotice(t, e.Message());
    }
  }
  CountFiles();
  FMonitoring = std::any_of(FTasks.begin(), FTasks.end(), [](auto& t) { return t->DirWatch != nullptr; });
  if (!FMonitoring) return notStarted();
  // The others are monitored; the user still learns which directory is missing.
  if (unattended && !missing.isEmpty() && FView) FView->ShowDestWarning(missing.join(QStringLiteral("\r\n")));
  FTray = tbsWait;
  return true;
}

void TWatchdogCore::StopMonitoring() {
  // The watches are stopped before the last run, so the list of pending files no longer grows
  // under it, and their objects are released only after the wait.
  for (auto& t : FTasks)
    if (t->DirWatch) t->DirWatch->Stop();
  CountFiles();
  if (FFileCount > 0) RunBackups(true);
  // Needed even when nothing was pending: a thread from an earlier run may still be at work.
  WaitForBackups();
  for (auto& t : FTasks)
    t->DirWatch.reset();
  FMonitoring = false;
  FTray = tbsOff;
  if (FView) {
    IWatchdogView::TState s;
    s.Tray = tbsOff;
    FView->ShowState(s);
  }
}

// Counts afresh after changes to whole lists; Collect and RunBackups adjust the total directly
// instead. Files in InFlight are not part of it.
void TWatchdogCore::CountFiles() {
  FFileCount = 0;
  for (auto& t : FTasks)
    FFileCount += t->FileList.Count();
}

// Ids start at 1, and one out of range gives null, which callers take as "ignore".
TMonTask* TWatchdogCore::TaskOf(int AId) {
  if (AId < 1 || AId > int(FTasks.size())) return nullptr;
  return FTasks[AId - 1].get();
}

// Despite its name, true means that the file passes and is to be backed up. "docs/old/a.txt" is
// split into the folder part "docs/old/" and the name "a.txt"; a file directly in the monitored
// folder has an empty folder part.
bool TWatchdogCore::Filtered(TMonTask& Task, const QString& FileName) {
  const int slash = int(FileName.lastIndexOf(u'/'));
  const QString P = FileName.left(slash + 1);
  const QString N = FileName.mid(slash + 1);
  const QString E = ExtractExt(N);
  TMonFilter& mf = Task.MonFilter;
  bool ok = mf.IncludeExts ? mf.ExtList.Contains(E) : !mf.ExtList.Contains(E);
  ok = ok && mf.FileFilter.MatchesFilter(N);
  if (ok && !mf.SubDirList.IsEmpty()) {
    bool L = false;
    // Each entry is compared with the start of the folder part, so "docs/" also covers
    // "docs/old/". IncludeSubDirs then decides whether a hit admits the file or rejects it.
    for (const QString& s : mf.SubDirList.Items()) {
      const auto m = TMask::Compile(s + u'*');
      if (m && m->Matches(P)) {
        L = true;
        break;
      }
    }
    ok = mf.IncludeSubDirs ? L : !L;
  }
  if (ok && mf.SubDirFilter.Mode() != fmOff) {
    bool F = false;
    // The folder names are tested one by one, and a single hit is enough: for "docs/old/" first
    // "docs", then "old". A file directly in the monitored folder has none to test, so it is
    // rejected when including and kept when excluding.
    for (const QString& part : P.split(u'/', Qt::SkipEmptyParts))
      if (mf.SubDirFilter.MatchesFilter(part)) {
        F = true;
        break;
      }
    ok = mf.IncludeSubDirs ? F : !F;
  }
  return ok;
}

bool TWatchdogCore::InDestination(const TMonTask& Task, const QString& FileName) const {
  // Backups written into the monitored tree are no changes: they would be backed up again without end.
  const QString full = JoinPath(Task.Dir, FileName);
  // An empty destination excludes nothing.
  return !Task.DestDir.isEmpty() && (IsSubPath(Task.DestDir, full) || SamePath(Task.DestDir, full));
}

namespace {

// Whether the name is AFolder itself or lies below it.
bool AtOrBelow(const QString& AName, const QString& AFolder) {
  // The slash test keeps neighbours apart: "docs" covers "docs" and "docs/a.txt", but not
  // "docs2/a.txt".
  return AName.startsWith(AFolder) && (AName.size() == AFolder.size() || AName[AFolder.size()] == u'/');
}

// A name after the renames and removals (to an empty name) of AMoves: its name of now, or empty when gone.
QString FollowMoves(QString AName, const std::vector<std::pair<QString, QString>>& AMoves) {
  // The moves must be applied in the order they happened: after "a" to "b" and "b" to "c", the
  // name "a/x" becomes "b/x" and then "c/x".
  for (const auto& [from, to] : AMoves) {
    if (!AtOrBelow(AName, from)) continue;
    if (to.isEmpty()) return {};
    AName = to + AName.mid(from.size());
  }
  return AName;
}

} // namespace

// Renames AFrom and what lies below it in both lists, or removes it when ATo is empty. The result
// counts only names below AFrom, each once even if it stands in both lists. For a single file it
// is therefore 0, which is how FileChanged tells a removed folder from a removed file.
int TWatchdogCore::MoveEntries(TMonTask& Task, const QString& AFrom, const QString& ATo) {
  QSet<QString> below;
  for (TMatchList* list : {&Task.FileList, &Task.InFlight}) {
    for (const QString& name : list->TakeAtOrBelow(AFrom)) {
      if (name.size() > AFrom.size()) below.insert(name);
      if (ATo.isEmpty()) continue;
      // Only the leading part changes: when "docs" becomes "texts", "docs/a.txt" becomes
      // "texts/a.txt".
      const QString now = ATo + name.mid(AFrom.size());
      // A pending file that now lies in the destination or outside the filters is no change to back up.
      if (list == &Task.InFlight || (!InDestination(Task, now) && Filtered(Task, now))) list->Add(now);
    }
  }
  // The running thread still reports its results under the old names; ReapThreads replays these
  // moves to find the present ones.
  if (Task.BuThread) Task.RunMoves.emplace_back(AFrom, ATo);
  // A file keeps what the log told of its failure under its new name: while the destination stays full, a
  // renamed folder would otherwise have every failure of its files told again.
  TBackupThread::TReported reported;
  // After a removal FollowMoves gives an empty name, and the entry is dropped with its file.
  for (auto& [name, error] : Task.Reported)
    if (const QString now = FollowMoves(name, {{AFrom, ATo}}); !now.isEmpty())
      reported[now] = std::move(error);
  Task.Reported = std::move(reported);
  CountFiles();
  return int(below.size());
}

// Opens the daily log on demand, for messages that arrive between backup runs. With logging off
// the line still reaches the view.
void TWatchdogCore::Notice(const QString& AText) {
  if (FWriteLog) OpenDailyLog();
  AddLogLine(AText);
}

void TWatchdogCore::LogWarning(const QString& AText) {
  Notice(QStringLiteral(" *** %1 - %2").arg(NowText(), AText));
}

// Puts the task's number in front, such as "03: " for the third. A task that is not in the list is
// reported without a number.
void TWatchdogCore::TaskNotice(const TMonTask& Task, const QString& AText) {
  const auto at = std::find_if(FTasks.begin(), FTasks.end(), [&](auto& t) { return t.get() == &Task; });
  if (at == FTasks.end()) {
    LogWarning(AText);
    return;
  }
  LogWarning(QStringLiteral("%1: %2").arg(int(at - FTasks.begin()) + 1, 2, 10, QChar(u'0')).arg(AText));
}

// Handles one change for a task, using the old name kept from the previous event. All early
// returns after the rename handling leave the lists already corrected.
void TWatchdogCore::FileChanged(int AId, TWatchAction Action, const QString& FileName) {
  TMonTask* t = TaskOf(AId);
  if (!t) return;
  // A rename comes as its old name followed by its new one; the pending files of a renamed folder follow it
  // to its new name, and those of a folder that left the tree leave the list.
  const QString renamedFrom = std::exchange(t->RenamedFrom, QString());
  // An old name without a new one right after it means that the entry left the tree. This shows
  // only when the next event of the task arrives; until then its files stay pending.
  if (!renamedFrom.isEmpty() && Action != waRenamedNew) MoveEntries(*t, renamedFrom, {});
  if (Action == waRenamedOld) {
    t->RenamedFrom = FileName;
    return;
  }
  if (Action == waRenamedNew && !renamedFrom.isEmpty()) MoveEntries(*t, renamedFrom, FileName);
  if (Action == waRemoved) {
    // Silent for a single file, where the count is 0; only a folder that took unsaved changes with
    // it is worth a line.
    if (const int dropped = MoveEntries(*t, FileName, {}))
      Notice(QStringLiteral(" *** %1 - %2: Folder \"%3\" is no longer in the monitored directory: %4 changed "
                            "in it not backed up")
                 .arg(NowText())
                 .arg(AId, 2, 10, QChar(u'0'))
                 .arg(FileName, CountText(dropped)));
    return;
  }
  if (InDestination(*t, FileName)) return;
  // A folder is never a pending entry itself, so its added or modified event ends here.
  if (DirectoryExists(JoinPath(t->Dir, FileName), true)) {
    // The files of a folder renamed in the tree have their backups under the old name only: each is backed
    // up under the new one, as the files of a folder moved in from outside are.
    if (Action == waRenamedNew) CollectFolder(*t, FileName);
    return;
  }
  Collect(*t, FileName);
}

// The Contains test keeps names unique, which the count relies on. InFlight is not consulted on
// purpose of the data flow: a file changed again during its backup becomes pending once more and
// is saved by the next run.
void TWatchdogCore::Collect(TMonTask& Task, const QString& FileName) {
  if (InDestination(Task, FileName)) return;
  if (Task.FileList.Contains(FileName) || !Filtered(Task, FileName)) return;
  Task.FileList.Add(FileName);
  ++FFileCount;
}

void TWatchdogCore::CollectFolder(TMonTask& Task, const QString& AFolder) {
  // A list of folders still to visit takes the place of recursion, so deep trees do not use up the
  // call stack. Names stay relative to the monitored folder.
  std::vector<QString> folders{AFolder};
  while (!folders.empty()) {
    const QString folder = std::move(folders.back());
    folders.pop_back();
    std::vector<os::TFolderEntry> entries;
    // A folder that cannot be listed, perhaps because it is already gone, is skipped and the rest
    // is still collected.
    if (os::ListFolder(JoinPath(Task.Dir, folder), entries) != 0) continue;
    for (const os::TFolderEntry& e : entries) {
      const QString name = folder + u'/' + e.Name;
      if (e.Folder)
        folders.push_back(name);
      else if (e.RegularFile)
        Collect(Task, name);
    }
  }
}

void TWatchdogCore::DropVanished(TMonTask& Task, int AId) {
  // Only while the monitored directory is there: a missing medium makes no file vanish.
  if (!DirectoryExists(Task.Dir, true)) return;
  // Runs backwards, because deleting an entry moves the ones after it.
  for (int i = Task.FileList.Count() - 1; i >= 0; --i) {
    const QString name = Task.FileList[i];
    if (FileExists(JoinPath(Task.Dir, name), true)) continue;
    Task.FileList.Delete(i);
    Notice(QStringLiteral(" *** %1 - %2: \"%3\" no longer exists and is no longer pending")
               .arg(NowText())
               .arg(AId, 2, 10, QChar(u'0'))
               .arg(name));
  }
  CountFiles();
}

void TWatchdogCore::WatchError(int AId, int ACode, const QString& AMessage) {
  AddLogLine(QStringLiteral(" *** %1 - %2: %3").arg(NowText()).arg(AId, 2, 10, QChar(u'0')).arg(AMessage));
  // Only this code leads to a full scan, which makes up for changes that were not reported one by
  // one; other errors are just logged.
  if (ACode == 1022)
    if (TMonTask* t = TaskOf(AId)) ScanTree(*t);
}

void TWatchdogCore::ScanTree(TMonTask& Task) {
  // Changes were dropped: every file changed since the last backup of this task becomes pending.
  // File times come from a coarser clock than ours: look a little further back (a file too many is harmless).
  const QDateTime since = Task.LastScan.isValid() ? Task.LastScan.addSecs(-2) : QDateTime();
  QDirIterator it(Task.Dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  const QDir base(Task.Dir);
  int id = 0;
  // FileChanged wants an id, so the task's position is looked up. A task outside the list would
  // keep 0, which TaskOf turns into null.
  for (int k = 0; k < int(FTasks.size()); ++k)
    if (FTasks[k].get() == &Task) id = k + 1;
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo fi = it.fileInfo();
    // A file is skipped only if both times are old. One moved in or copied with its old
    // modification time is still found by the time its metadata changed.
    if (since.isValid() && fi.lastModified().toUTC() < since && fi.metadataChangeTime().toUTC() < since)
      continue;
    // Goes the same way as a reported change, so destination, filters and duplicates are treated
    // alike; events use relative names too.
    FileChanged(id, waModified, base.relativeFilePath(path));
  }
}

// The precision drops as the time grows: 125 gives "2 m 5 s", 700 gives "11 m" and 3725 gives "1 h
// 2 m".
QString TWatchdogCore::NextBackupText() const {
  if (FBuInterval < 1) return QStringLiteral("on demand");
  const int T = std::max(FTimeCount, 0);
  if (T >= 3600) return QStringLiteral("%1 h %2 m").arg(T / 3600).arg((T / 60) % 60);
  if (T >= 600) return QStringLiteral("%1 m").arg(T / 60);
  if (T >= 60) return QStringLiteral("%1 m %2 s").arg(T / 60).arg(T % 60);
  return QStringLiteral("%1 s").arg(T);
}

// A thread that has ended but is not yet released does not count, so WaitForBackups can finish
// before ReapThreads clears up.
bool TWatchdogCore::AnyRunning() const {
  return std::any_of(FTasks.begin(), FTasks.end(),
                     [](auto& t) { return t->BuThread && !t->BuThread->Finished(); });
}

// Takes back the results of ended threads and frees their tasks for the next run; running threads
// are left alone.
void TWatchdogCore::ReapThreads() {
  for (auto& t : FTasks) {
    if (!t->BuThread || !t->BuThread->Finished()) continue;
    // Files whose backup failed stay pending for the next run, under the names they have now; those that
    // left the tree meanwhile are gone (the log said so when they left).
    for (const QString& f : t->BuThread->FailedFiles()) {
      // The filters are asked again only for a file whose name changed, since the old name passed
      // them when it was collected.
      const QString now = FollowMoves(f, t->RunMoves);
      if (now.isEmpty() || (now != f && (InDestination(*t, now) || !Filtered(*t, now)))) continue;
      t->FileList.Add(now);
    }
    // What the log told of the files that failed, so that the next run does not tell it again.
    t->Reported.clear();
    for (const auto& [f, error] : t->BuThread->Reported())
      if (const QString now = FollowMoves(f, t->RunMoves); !now.isEmpty()) t->Reported[now] = error;
    // Cleared only after the results were translated, as the moves belong to this one thread.
    t->InFlight.Clear();
    t->RunMoves.clear();
    t->BuThread.reset();
  }
  CountFiles();
}

// Blocks the caller but keeps delivering events, because log lines from the threads are queued to
// this object. Other events run here as well, so the object's state can differ after the call.
void TWatchdogCore::WaitForBackups() {
  while (AnyRunning()) {
    QThread::msleep(20);
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents(); // the report lines the threads posted before their end
  ReapThreads();
}

// The date is fixed when the file is opened: a run that passes midnight goes on in the file of the
// day it began. If the file cannot be created or opened, FLog stays null and lines go to the view
// alone.
void TWatchdogCore::OpenDailyLog() {
  std::lock_guard lock(FLogMutex);
  if (FLog) return;
  const QString name =
      FLogDir +
      QStringLiteral("SvWatchdog %1.log").arg(FClock().date().toString(QStringLiteral("yyyy-MM-dd")));
  auto f = std::make_unique<QFile>(name);
  if (!f->exists()) {
    // The mark at the start is written once, for a new file; an existing one is only appended to.
    if (CreateUtf8BomFile(name) != 0) return;
  }
  if (f->open(QIODevice::WriteOnly | QIODevice::Append)) FLog = std::move(f);
}

void TWatchdogCore::CloseDailyLog() {
  std::lock_guard lock(FLogMutex);
  FLog.reset();
}

// May be called from backup threads. The mutex covers the file only and is released before the
// view is called.
void TWatchdogCore::AddLogLine(const QString& AText) {
  {
    std::lock_guard lock(FLogMutex);
    if (FLog) {
      FLog->write((AText + QStringLiteral("\r\n")).toUtf8());
      // Flushed after each line, so that the log is not left in the program's buffer if it ends
      // abruptly.
      FLog->flush();
    }
  }
  if (!FView) return;
  // The view is touched only on this object's thread. From elsewhere the text is copied into a
  // queued call, which Qt discards if this object is destroyed first.
  if (QThread::currentThread() == thread())
    FView->AddLog(AText);
  else
    QMetaObject::invokeMethod(
        this, [this, AText] { FView->AddLog(AText); }, Qt::QueuedConnection);
}

// Starts at most one thread per task and, unless Wait is set, returns while they work. Files that
// cannot be handed over now stay in FileList for the next run.
void TWatchdogCore::RunBackups(bool Wait) {
  ReapThreads();
  // A file that is gone from its path (its folder was renamed or removed while nobody watched, or the change
  // was never reported) cannot be backed up there, and is not kept pending for ever.
  for (int k = 1; k <= int(FTasks.size()); ++k) {
    TMonTask& t = *FTasks[k - 1];
    if (t.MonStatus == mtEnabled && !t.BuThread && !t.FileList.IsEmpty()) DropVanished(t, k);
  }
  const bool any = std::any_of(FTasks.begin(), FTasks.end(), [](auto& t) { return !t->FileList.IsEmpty(); });
  if (any) {
    if (FWriteLog) OpenDailyLog();
    AddLogLine(NowText() + QStringLiteral("  ==> ") +
               (FFileCount == 1 ? QStringLiteral("1 file needs to be backed up")
                                : QStringLiteral("%1 need to be backed up").arg(CountText(FFileCount))));
    for (int k = 1; k <= int(FTasks.size()); ++k) {
      TMonTask& t = *FTasks[k - 1];
      if (t.MonStatus != mtEnabled || t.FileList.IsEmpty()) continue;
      // A backup of this task still runs: its files wait for the next run, so that no two threads write one
      // target.
      if (t.BuThread) continue;
      QString D = t.DestDir, label;
      // Resolved in a copy: DestDir keeps its stored form, so a medium that turns up elsewhere
      // next time is looked for again.
      const int resolved = ResolveVolumePath(D, label);
      if (resolved != 2 && GetPathType(D) != ptNotAvailable) {
        // Noted before the thread exists, so that a later scan includes files changed while it was
        // running.
        const QDateTime started = QDateTime::currentDateTimeUtc();
        t.InFlight.Assign(t.FileList);
        t.BuThread = std::make_unique<TBackupThread>(
            k, QFileInfo(t.BuTask).fileName(), D, t.Dir, t.DrvId, t.NoCompCommaText, t.FileList, t.Compress,
            t.RetainBak, [this](const QString& s) { AddLogLine(s); }, FShared, t.Reported);
        // Subtracted before the list is cleared, since its length is what is taken off.
        FFileCount -= t.FileList.Count();
        t.FileList.Clear();
        t.ErrCount = 0;
        t.LastScan = started;
      } else {
        // A medium named by its volume label is reported by that label, anything else by its drive.
        QString where;
        if (!HasVolumeLabel(t.DestDir, where)) where = ExtractFileDrive(D);
        AddLogLine(QStringLiteral(" *** %1 - %2: Drive \"%3\" not ready!")
                       .arg(NowText())
                       .arg(k, 2, 10, QChar(u'0'))
                       .arg(where.isEmpty() ? t.DestDir : where));
        // Counts failures in a row, as a run that can start sets it back to 0. The files remain
        // pending.
        ++t.ErrCount;
      }
    }
  }
  // The log is closed only after the wait, because the threads still write to it.
  if (Wait) {
    WaitForBackups();
    CloseDailyLog();
  }
  // Comes last so that files returned by failed backups are stored as pending; those of threads
  // still running are stored through InFlight.
  SaveSettings();
}

// Warns about the one enabled task with the most failures in a row; among equals the first is
// taken. The count must exceed Threshold: with 3 the warning starts at the fourth failure, with 0
// at the first.
void TWatchdogCore::ReportDestErrors(int Threshold) {
  TMonTask* worst = nullptr;
  int k = 0;
  for (int i = 0; i < int(FTasks.size()); ++i)
    if (FTasks[i]->MonStatus == mtEnabled && (!worst || FTasks[i]->ErrCount > worst->ErrCount)) {
      worst = FTasks[i].get();
      k = i + 1;
    }
  if (!worst || worst->ErrCount <= Threshold || !FView) return;
  QString text =
      QStringLiteral("Backup destination \"%1\" not available!\r\n").arg(worst->DestDir) +
      QStringLiteral("Monitored directory \"%1: %2\"\r\n").arg(k, 2, 10, QChar(u'0')).arg(worst->Dir);
  if (Threshold > 0)
    text += QStringLiteral("This was the case with the last %1 backups.\r\n").arg(worst->ErrCount);
  text += QStringLiteral("Please check that the backup medium is connected correctly!");
  FView->ShowDestWarning(text);
}

// Meant to be called once a second, since each call takes one off a countdown set in seconds.
// Ended threads are released before a run is started, so that their tasks can take part in it.
void TWatchdogCore::Tick() {
  if (!FMonitoring) return;
  if (FTimeCount > 0) --FTimeCount;
  // Ended threads are released on every tick, and the daily log closes once none runs.
  ReapThreads();
  if (!AnyRunning()) CloseDailyLog();
  if (FTimeCount == 0) {
    FTimeCount = FBuInterval;
    RunBackups(false);
    // A request for an instant backup that falls on the same tick is met by this run and must not
    // cause a second one.
    FInstantBackup = false;
    ReportDestErrors(3);
  } else if (FInstantBackup) {
    // A backup asked for by hand leaves the countdown as it is and reports an unavailable
    // destination at once, not after repeated failures.
    RunBackups(false);
    FInstantBackup = false;
    ReportDestErrors(0);
  }
  // Read after any run, so it shows what is still waiting and not what was just handed over.
  FTray = FFileCount > 0 ? tbsRun : tbsWait;
  if (FView) {
    IWatchdogView::TState s;
    s.Tray = FTray;
    s.FileCount = FFileCount;
    s.CountText = CountText(FFileCount);
    s.NextText = NextBackupText();
    s.Tip = QStringLiteral("SvWatchdog\r\nNext backup: %1\r\n%2 recognized as changed")
                .arg(s.NextText, s.CountText);
    // Seconds already passed: with an interval of 1800 and 1500 left it is 300. On demand there is
    // nothing to measure and it stays 0.
    s.Progress = FBuInterval > 0 ? FBuInterval - FTimeCount : 0;
    FView->ShowState(s);
  }
}

} // namespace sv
