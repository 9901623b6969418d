/*
 * Works out where the suite's programs keep and look for their settings, tasks, logs, help pages
 * and main program, and builds the paths, command-line parts and texts that go with them.
 * InitSettingsPath fills the two shared globals, SettingsPath and SuiteIniName, which the
 * task-folder, log-folder and ini-name functions read later, so it has to run before them. Task
 * destinations and log names pass through a chain: a volume path is resolved to a mount point
 * first, then the placeholders in it are expanded. The date and time texts are built from display
 * patterns that SetLocaleTimeFormats stores.
 */
#include "foundation/SvUtils.h"

#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/MemIniFile.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinExecute.h"
#include "foundation/XlFileUtils.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/GetText.h"
#include "platform/PrivateAccess.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sv {

// Empty until InitSettingsPath has run. GetLogDir takes an empty value as a sign to use the
// application-data folder, while ProgramIniName would return a bare file name without a folder.
QString SettingsPath;
QString SuiteIniName;

namespace {

QString FileNameOf(const QString& path) {
  // Without a "/" lastIndexOf gives -1, so mid(0) returns the whole text; a path that ends in "/"
  // gives an empty name.
  return path.mid(path.lastIndexOf(u'/') + 1);
}

bool IsFile(const QString& path) {
  return FileExists(path, true);
}

// A display pattern of the class library (yyyy, mm or MM for the month, dd, hh, nn, ss, am/pm) in Qt's
// notation.
QString ToQtPattern(const QString& pattern) {
  QString qt = pattern;
  // Noted before the marker is rewritten to "AP", because the hour replacement at the end depends
  // on it.
  const bool twelveHours = qt.contains(QStringLiteral("am/pm"), Qt::CaseInsensitive);
  qt.replace(QStringLiteral("am/pm"), QStringLiteral("AP"), Qt::CaseInsensitive);
  // The order matters: months must become "MM" before "nn" becomes "mm", or the minutes would be
  // turned into months as well. "dd.MM.yyyy hh:nn" ends as "dd.MM.yyyy HH:mm", and "hh:nn am/pm"
  // as "hh:mm AP", where Qt reads "hh" as a 12-hour value.
  qt.replace(QStringLiteral("mm"), QStringLiteral("MM"));
  qt.replace(QStringLiteral("nn"), QStringLiteral("mm"));
  if (!twelveHours) qt.replace(QStringLiteral("hh"), QStringLiteral("HH"));
  return qt;
}

} // namespace

void GetSuiteDirs(QString& AppPath, QString& UserPath, QString& ProgPath, const TXdgDirs& Dirs) {
  GetSuiteDirs(AppPath, UserPath, Dirs);
  ProgPath = AddPathDelimiter(GetProgramFilesDir());
}

// Both results may be empty when the system names no such folder; GetSettingsFolder tests AppPath
// for that and then falls back to the program folder.
void GetSuiteDirs(QString& AppPath, QString& UserPath, const TXdgDirs& Dirs) {
  AppPath = AddPathDelimiter(GetAppDataSubDir(SuiteSubDir, false, Dirs));
  UserPath = AddPathDelimiter(GetDocumentsDir(Dirs));
}

// Default is handed over exactly as given, with no delimiter added, so a caller that needs a
// trailing "/" must pass one. A relative registry value is not resolved here; GetSettingsFolder
// does that for itself.
void GetSuiteIniPath(const QString& Default, QString& Path, const TRegistryStore& Registry) {
  QString value;
  if (Registry.ReadString(TRegistryRoot::rrCurrentUser, SuiteRegistryKey, QStringLiteral("IniPath"), value) &&
      !value.isEmpty())
    Path = AddPathDelimiter(value);
  else
    Path = Default;
}

void MigrateOldSettings(const QString& Folder, const QString& FileName) {
  const QString old = AddPathDelimiter(Folder) + OldSuiteSubDir + FileNameOf(FileName);
  // An existing FileName is never overwritten, so settings the user already has in the new place
  // win over the old generation's.
  if (IsFile(FileName) || !IsFile(old)) return;
  try {
    CopyFileWithAttributes(old, FileName);
  } catch (const Exception&) {
    // the program starts with default settings
  }
}

bool CopySuiteSettingsFile(const QString& FileName, const TXdgDirs& Dirs) {
  const QString source = GetAppDataSubDir(SuiteSubDir, false, Dirs) + FileNameOf(FileName);
  // Must come before the existence test: when FileName is the default folder's own file and
  // exists, the next line would answer false.
  if (os::SameFile(source, FileName)) return true;
  if (IsFile(FileName) || !IsFile(source)) return false;
  try {
    CopyFileWithAttributes(source, FileName);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Chooses the folder in three steps: the program folder for the special cases, then the IniPath
// folder, then the default suite folder when the chosen one cannot be made private. Apart from the
// program folder, the chosen folder is created here if needed, so the call has an effect on the
// disk.
QString GetSettingsFolder(bool CheckUsb, const TStartEnvironment& Env, QString* Refused) {
  const TXdgDirs dirs = Env.Dirs();
  QString appPath;
  QString userPath;
  GetSuiteDirs(appPath, userPath, dirs);
  // The program folder is returned as it stands, without the registry being read or
  // CreatePrivateFolder being called. The drive is examined only when CheckUsb asks for it.
  if (appPath.isEmpty() || (CheckUsb && IsUsbDrive(PrgPath, Env.Roots))) return PrgPath;
  QString path;
  GetSuiteIniPath(appPath, path, Env.Registry());
  // A relative IniPath is joined to the application-data folder itself, not to the suite folder in
  // it: "Backup" becomes <application data>/Backup/.
  if (!IsAbsolutePath(path)) path = AddPathDelimiter(JoinPath(GetAppDataDir(dirs), path));
  // The settings name the user's folders and accounts: a folder made for them is the user's alone, and one
  // another user could change is not used.
  QString culprit;
  if (const int code = CreatePrivateFolder(path, &culprit); code != ERROR_SUCCESS) {
    // Every failure leads to the default folder, but only a refusal with a known culprit produces
    // a message; other errors switch folders silently.
    if (Refused && code == ERROR_ACCESS_DENIED && !culprit.isEmpty())
      *Refused = RefusedFolderText(path, culprit);
    // The default folder takes the settings instead, made as the chosen one would have been.
    if (path != appPath) CreatePrivateFolder(appPath);
    path = appPath;
  }
  return path;
}

// The message is collected in a local text first, so the caller's Refused is left alone when
// nothing was refused, and because its second sentence can be written only once SettingsPath is
// known.
void InitSettingsPath(bool CheckUsb, const TStartEnvironment& Env, QString* Refused) {
  QString refused;
  SettingsPath = GetSettingsFolder(CheckUsb, Env, &refused);
  if (Refused && !refused.isEmpty())
    *Refused =
        refused + u' ' +
        _("The settings are read from and saved in \"%1\" instead.").arg(QDir::cleanPath(SettingsPath));
  // Here and in ProgramIniName the file name is appended directly, which relies on SettingsPath
  // ending in "/".
  SuiteIniName = SettingsPath + SuiteIniFile;
}

QString ProgramIniName() {
  return SettingsPath + PrgName + QStringLiteral(".ini");
}

// FileName comes back in all cases, even when no source held the file or a copy failed, so a
// caller has to be ready for a file that does not exist.
QString PrepareSettingsFile(const QString& FileName, const TXdgDirs& Dirs) {
  if (IsFile(FileName)) return FileName;
  // CopySuiteSettingsFile also answers true for the default folder's own file, which it cannot bring from
  // anywhere; so the previous generation is asked whenever the file is still missing, not only after a false.
  // Otherwise a user of the default folder, the common case, would never get the old settings.
  CopySuiteSettingsFile(FileName, Dirs);
  // The folder passed is the application-data folder, because the old generation's folder lies
  // beside the current suite folder, not in it. After a successful copy above, this call finds
  // FileName present and does nothing, so the newer settings keep priority.
  MigrateOldSettings(GetAppDataDir(Dirs), FileName);
  return FileName;
}

QString DefaultTaskDir(const QString& UserPath) {
  return AddPathDelimiter(UserPath) + TaskSubDir;
}

// Reads the suite's ini file anew on each call, so a changed JobDir takes effect without a
// restart. InitSettingsPath must have set SuiteIniName before. A JobDir whose folder has gone is
// passed over in favour of the default.
QString GetSuiteTaskDir(const QString& UserPath) {
  QString jobDir;
  try {
    jobDir = TMemIniFile(SuiteIniName).ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), {});
  } catch (const Exception&) {
    // an unreadable settings file leaves the default
  }
  if (!jobDir.isEmpty() && DirectoryExists(jobDir, true)) return AddPathDelimiter(jobDir);
  return DefaultTaskDir(UserPath);
}

void StartProgram(const TStartEnvironment& Env) {
  QString location;
  // The default given here is the relative suite folder name, not a full path as in
  // GetSettingsFolder, so location may be relative when it reaches InitProgramPaths.
  GetSuiteIniPath(SuiteSubDir, location, Env.Registry());
  InitProgramPaths(location, SuiteCfgName, {QtTextDomain, UnitsTextDomain}, Env);
  // The translator is a direct child of the application, which therefore owns and deletes it. The
  // child also serves as the mark that it is installed, so a second StartProgram adds no second
  // one. Without an application object this step is skipped.
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr &&
      app->findChild<TCatalogueTranslator*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
    QCoreApplication::installTranslator(new TCatalogueTranslator(TextDomains(), app));
}

// ---- The suite itself ----

QStringList HelpFolders(const QString& ProgramDir) {
  QStringList folders;
  for (const QString& name : {_(DefaultHelpName), DefaultHelpName}) {
    const QString folder = JoinPath(ProgramDir, name);
    // An untranslated name equals DefaultHelpName and would list the same folder twice, also in
    // the message that ShowHelp builds.
    if (!folders.contains(folder)) folders << folder;
  }
  // An installed program, then one of the build tree (whose help folder is one up from the programs').
  for (const QString& path : {QStringLiteral(SV_HELP_FROM_APP_DIR), QStringLiteral("../" SV_HELP_DIR)}) {
    // Cleaning folds the ".." away, so that equal folders compare equal and the user sees a plain
    // path: "/build/bin" with "../share" gives "/build/share".
    const QString folder = QDir::cleanPath(JoinPath(ProgramDir, path));
    if (!folders.contains(folder)) folders << folder;
  }
  return folders;
}

QString GetHelpFileName() {
  const QStringList folders = HelpFolders();
  for (const QString& folder : folders)
    if (IsDirectory(folder)) return folder;
  // The list is never empty, since HelpFolders adds at least the first name, so last() has an
  // entry to return.
  return folders.last();
}

namespace {

// The page and the anchor of a topic ("sv-sched.html#tasks"); the index page for an empty one.
std::pair<QString, QString> SplitTopic(const QString& Topic) {
  QString page = Topic;
  QString anchor;
  // "sv-sched.html#tasks" gives the page "sv-sched.html" and the anchor "tasks". Emptiness is
  // tested only after the cut, so "#tasks" alone means that anchor on the index page.
  const qsizetype hash = page.indexOf(u'#');
  if (hash >= 0) {
    anchor = page.mid(hash + 1);
    page.truncate(hash);
  }
  if (page.isEmpty()) page = QStringLiteral("index.html");
  return {page, anchor};
}

} // namespace

QUrl HelpUrl(const QString& Topic, const QString& ProgramDir) {
  const auto [page, anchor] = SplitTopic(Topic);
  // A topic names a page inside a help folder, never a path out of it.
  if (page.contains(QStringLiteral("..")) || page.contains(u'/')) return {};
  // The search goes on page by page, not just to the first folder that exists: a translated help
  // folder that lacks this page leaves it to the next folder.
  for (const QString& folder : HelpFolders(ProgramDir)) {
    const QString file = folder + u'/' + page;
    if (!FileExists(file, true)) continue;
    // The anchor is set separately, because fromLocalFile would take a "#" in its argument as part
    // of the file name.
    QUrl url = QUrl::fromLocalFile(file);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    return url;
  }
  return {};
}

bool ShowHelp(const QString& Topic, const std::function<bool(const QUrl&)>& OpenUrl,
              const std::function<void(const QString&)>& ShowError, const QString& ProgramDir) {
  const QUrl url = HelpUrl(Topic, ProgramDir);
  // A topic that HelpUrl rejects gives an empty address too and gets the same message as a missing
  // page.
  if (url.isEmpty()) {
    // Pages that should be there and are not: the user learns which one and where it was looked for.
    if (ShowError)
      ShowError(SafeFormat(_("The help page \"%s\" was not found.\r\nIt was looked for in:\r\n%s"),
                           {SplitTopic(Topic).first, HelpFolders(ProgramDir).join(QStringLiteral("\r\n"))}));
    return false;
  }
  // Without an opener the result is false and no message is shown, even though the page exists.
  if (!OpenUrl) return false;
  if (OpenUrl(url)) return true;
  // The page is there: the user can still open it by hand.
  if (ShowError)
    ShowError(_("Help is not available on this system!") + QStringLiteral("\r\n") +
              SafeFormat(_("No program could show the help page. It lies at:\r\n%s"),
                         {url.isLocalFile() ? url.toLocalFile() : url.toString()}));
  return false;
}

QString InstalledBinFolder(const QString& ProgramDir) {
  // The install puts the programs into SV_APP_DIR below the prefix and their links into SV_BIN_DIR.
  const QString appDir = QStringLiteral("/" SV_APP_DIR);
  // cleanPath drops the trailing "/", which would otherwise defeat endsWith. The leading "/" of
  // appDir makes the match begin at a whole folder name. With the layout lib/sorvane-backup,
  // "/usr/lib/sorvane-backup/" gives "/usr/bin".
  const QString dir = QDir::cleanPath(ProgramDir);
  if (!dir.endsWith(appDir)) return {};
  return dir.left(dir.size() - appDir.size()) + QStringLiteral("/" SV_BIN_DIR);
}

namespace {

// The value Program of the machine's registry: the path the main backup program was installed at.
QString RegisteredSuiteProgram(const TRegistryStore& Registry) {
  QString path;
  if (!Registry.ReadString(TRegistryRoot::rrLocalMachine, SuiteRegistryKey, QStringLiteral("Program"), path))
    return {};
  // A relative path would be taken from the current folder.
  return QDir::isAbsolutePath(path) ? path : QString();
}

} // namespace

// The first existing file wins, so the order of the list is the priority. A place that does not
// apply is an empty text and is skipped, which keeps a bare file name from being tried against the
// current folder. SuiteProgramPlaces describes the same places and must be changed along with this
// list.
QString FindSuiteProgram(const TRegistryStore& Registry) {
  const QString bin = InstalledBinFolder();
  for (const QString& path :
       {PrgPath.isEmpty() ? QString() : JoinPath(PrgPath, SuiteProgramName), RegisteredSuiteProgram(Registry),
        bin.isEmpty() ? QString() : JoinPath(bin, SuiteProgramName)})
    if (!path.isEmpty() && IsFile(path)) return path;
  return {};
}

// NotFound is written only on failure; after a success it still holds what the caller had in it,
// so test the returned path, not the message.
QString RefreshSuiteProgram(const QString& Known, QString& NotFound, const TRegistryStore& Registry) {
  if (!Known.isEmpty() && IsFile(Known)) return Known;
  const QString found = FindSuiteProgram(Registry);
  if (found.isEmpty()) NotFound = SuiteProgramNotFoundText(Registry);
  return found;
}

QString SuiteProgramPlaces(const TRegistryStore& Registry) {
  QStringList places;
  if (!PrgPath.isEmpty()) places << JoinPath(PrgPath, SuiteProgramName);
  // This line names the registry place, not the path stored there, so it appears even when the
  // value is missing or relative.
  places << SafeFormat(_("the path of the value \"Program\" of [%s] in %s"),
                       {SuiteRegistryKey, Registry.FileName(TRegistryRoot::rrLocalMachine)});
  const QString bin = InstalledBinFolder();
  if (!bin.isEmpty()) places << JoinPath(bin, SuiteProgramName);
  return places.join(QStringLiteral("\r\n"));
}

QString SuiteProgramNotFoundText(const TRegistryStore& Registry) {
  return SafeFormat(_("\"%s\" not found on this system!"), {SuiteProgramName}) + QStringLiteral("\r\n") +
         _("It was looked for as:") + QStringLiteral("\r\n") + SuiteProgramPlaces(Registry);
}

QString GetLogDir(const TXdgDirs& Dirs) {
  if (!SuiteSettings.Directories.LogDir.isEmpty()) return AddPathDelimiter(SuiteSettings.Directories.LogDir);
  if (!SettingsPath.isEmpty()) return AddPathDelimiter(SettingsPath);
  // A log folder is a folder: its callers put a file name right after it.
  return AddPathDelimiter(GetAppDataDir(Dirs));
}

QString EvarValue(const QString& Item, const QProcessEnvironment& Env) {
  // In "evar(HOME)" the brackets stand at 4 and 9, so mid(5, 4) gives "HOME". The search for ")"
  // starts after the "(", so an earlier ")" does no harm.
  const qsizetype open = Item.indexOf(u'(');
  if (open < 0) return {};
  const qsizetype close = Item.indexOf(u')', open + 1);
  if (close < 0) return {};
  return Env.value(Item.mid(open + 1, close - open - 1));
}

QString ExpandDestination(const QString& Text, const QString& VolumeName, int Count,
                          const QLocale& FormatSettings, const QDateTime& Now,
                          const QProcessEnvironment& Env) {
  QString result = Text;
  result.replace(QStringLiteral("%volume%"), VolumeName, Qt::CaseInsensitive);
  // The items are found in the text before any value went in, so that a value holding "%" is never taken
  // for a placeholder.
  const QString scanned = result;
  qsizetype pos = 0;
  QString item;
  // Each item comes with both "%" signs, which mid(1, size - 2) strips before the lookup:
  // "%evar(HOME)%" becomes "evar(HOME)". The replace covers all equal items at once, so meeting
  // the same one again changes nothing. A variable that is set but empty is treated like an unset
  // one and its item stays.
  while (NextEnclosedItem(scanned, u'%', pos, item)) {
    if (!item.startsWith(QStringLiteral("%evar"), Qt::CaseInsensitive)) continue;
    const QString value = EvarValue(item.mid(1, item.size() - 2), Env);
    if (!value.isEmpty()) result.replace(item, value);
  }
  return ExpandDatePlaceholders(result, FormatSettings, Count, Now);
}

QString ExtractFileDrive(const QString& Path, const TSystemRoots& Roots) {
  if (!IsAbsolutePath(Path)) return {};
  const auto mount = TMountTable(Roots).MountOf(Path);
  if (!mount) return {};
  QString drive = mount->MountPoint;
  // The size test keeps the root as "/"; cutting it would give the empty text that means "no
  // drive" to the callers.
  if (drive.size() > 1 && drive.endsWith(u'/')) drive.chop(1);
  return drive;
}

namespace {

// The label of the volume a destination lies on: of the medium of a volume path when it is there, else of
// the drive of a local or removable path; empty otherwise.
QString DestinationVolume(const QString& Destination, const TSystemRoots& Roots) {
  if (Destination.startsWith(u':')) {
    // Works on a copy, since ResolveVolumePath rewrites its argument. The empty prompt means the
    // user is not asked for a missing medium merely to fill in a log name.
    QString path = Destination;
    QString label;
    return ResolveVolumePath(path, label, {}, Roots) == 1 ? label : QString();
  }
  QString label;
  if (IsLocalPath(Destination, Roots) && GetVolumeLabel(Destination, label, Roots)) return label;
  return {};
}

QString LogPlaceholderValue(QStringView placeholder, const QString& Destination, const QDateTime& When,
                            const TSystemRoots& Roots) {
  // The comparisons are case-sensitive because ExpandLogName passes the entry of LogPlaceholders,
  // not the spelling found in the name. An entry without a branch here yields an empty text and so
  // vanishes from the name. The patterns are already in Qt's notation and do not go through
  // ToQtPattern: 14:05:09 gives "140509".
  const QDate date = When.date();
  if (placeholder == u"%date%") return date.toString(QStringLiteral("yyyy-MM-dd"));
  if (placeholder == u"%time%") return When.time().toString(QStringLiteral("hhmmss"));
  if (placeholder == u"%yaw%") return YearAndWeek(date);
  if (placeholder == u"%yam%") return date.toString(QStringLiteral("yyyy-MM"));
  if (placeholder == u"%year%") return date.toString(QStringLiteral("yyyy"));
  if (placeholder == u"%username%") return GetCurrentUserName();
  if (placeholder == u"%computername%") return GetComputerNameText();
  if (placeholder == u"%dest%") return Destination;
  if (placeholder == u"%drive%") return ExtractFileDrive(Destination, Roots);
  if (placeholder == u"%volume%") return DestinationVolume(Destination, Roots);
  return {};
}

} // namespace

QString ExpandLogName(const QString& LogName, const QString& Destination, const QDateTime& When,
                      const TSystemRoots& Roots) {
  QString result = LogName;
  for (const QStringView placeholder : LogPlaceholders) {
    // Values are worked out only for placeholders that occur, which spares the mount and label
    // lookups for names that do not need them.
    if (!result.contains(placeholder, Qt::CaseInsensitive)) continue;
    result.replace(placeholder.toString(), LogPlaceholderValue(placeholder, Destination, When, Roots),
                   Qt::CaseInsensitive);
  }
  return result;
}

QString GetTaskLogFile(const QString& TaskFile, const QDateTime& Now, const TSystemRoots& Roots,
                       QString* Problem) {
  // Stores the reason and returns the empty result, so an error path is a single return. Problem
  // may be null.
  const auto fail = [Problem](const QString& why) {
    if (Problem != nullptr) *Problem = why;
    return QString();
  };
  // Cleared first, so that a text left from an earlier call is not taken for a failure of this
  // one.
  if (Problem != nullptr) Problem->clear();
  if (TaskFile.isEmpty() || !IsFile(TaskFile)) return fail(_("The task file does not exist."));
  const QString global = QStringLiteral("Global");
  QString logName;
  QString lastBackup;
  QString destination;
  QString volume;
  int count = 1;
  try {
    const TMemIniFile ini(TaskFile);
    logName = ini.ReadString(global, QStringLiteral("LogName"), {});
    lastBackup = ini.ReadString(global, QStringLiteral("LastBackup"), {});
    destination = ini.ReadString(global, QStringLiteral("Destination"), {});
    count = ini.ReadInteger(global, QStringLiteral("BackupCount"), 1);
    volume = ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), {});
  } catch (const Exception& e) {
    return fail(e.Message());
  }
  if (logName.isEmpty()) return fail(_("The task has no log file."));

  // Replaced here because LogPlaceholderValue knows only the destination and the time, not the
  // task. Only the last extension is dropped: a task file "daily.home.job" gives "daily.home".
  logName.replace(QStringLiteral("%taskname%"), QFileInfo(TaskFile).completeBaseName(), Qt::CaseInsensitive);
  QDateTime when = Now;
  if (!lastBackup.isEmpty()) {
    when = QDateTime::fromString(lastBackup, LastBackupFormat);
    // Taking an unreadable date for "now" would name the log of another run.
    if (!when.isValid())
      return fail(SafeFormat(_("The date of the last backup cannot be read: \"%s\""), {lastBackup}));
  }

  QString result;
  // Only a leading %dest% makes the log's location depend on the destination, so only then is the
  // destination resolved. In other names the placeholders get the destination text as the task
  // file holds it.
  if (!logName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive)) {
    result = ExpandLogName(logName, destination, when, Roots);
  } else if (VolumeAvailable(destination, Roots)) {
    // The volume path is resolved first, then the placeholders are expanded with the stored volume
    // name, the counter and the time of the last run, not the present time. An empty destination
    // does not get here, since VolumeAvailable answers false for it.
    const QString resolved =
        ExpandDestination(ExpandVolumePath(destination, {}, Roots), volume, count, QLocale(), when);
    result = ExpandLogName(logName, resolved, when, Roots);
  } else {
    // Without its medium the destination has no path yet: the name stays as it is rather than naming a log
    // below the log folder that no run ever wrote.
    result = logName;
  }
  // A name that still starts with %dest% is returned unexpanded, so a caller must expect a text
  // that is not a usable path.
  if (IsAbsolutePath(result) || result.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive))
    return result;
  return JoinPath(GetLogDir(), result);
}

QString DriveNameTemplate() {
  return LangCode.startsWith(QStringLiteral("de"), Qt::CaseInsensitive) ? QStringLiteral("Lw?")
                                                                        : QStringLiteral("Drv?");
}

// Trace for "Drv?" and "/media/usb": the "?" becomes the whole mount point, giving
// "Drv/media/usb", then "Drv/media/usb/". The root gives "Drv/", and "//srv/share" gives
// "srv/share/".
QString DriveToDirName(const QString& Template, const QString& Drive) {
  QString drive = Drive;
  drive.replace(u'\\', u'/');
  QString name;
  if (drive.startsWith(QStringLiteral("//"))) {
    name = drive;
  } else {
    QString pattern = Template;
    pattern.remove(u'/').remove(u'\\');
    if (drive.isEmpty()) drive = QStringLiteral("/");
    // The leading "/" separates the template's text from the first folder of the mount point;
    // without it "Drv?" and "media" would run together as "Drvmedia".
    if (!drive.startsWith(u'/')) drive.prepend(u'/');
    name = pattern.contains(u'?') ? pattern.replace(u'?', drive) : pattern + drive;
  }
  QStringList parts;
  for (const QString& part : name.split(u'/', Qt::SkipEmptyParts))
    if (part != u'.' && part != QStringLiteral("..")) parts << part;
  // With no parts left the result is empty rather than "/", so what a caller appends stays
  // relative to the destination.
  return parts.isEmpty() ? QString() : parts.join(u'/') + u'/';
}

QString PathInDriveFolder(const QString& Template, const QString& Path, const QString& Drive,
                          const TSystemRoots& Roots) {
  QString drive = Drive.isEmpty() ? ExtractFileDrive(Path, Roots) : Drive;
  if (drive.isEmpty()) drive = QStringLiteral("/");
  // For "/media/usb/photos/a.jpg" on "/media/usb" the rest is "/photos/a.jpg", then "photos/a.jpg"
  // once the slashes are gone. A path that does not start with the drive is kept whole apart from
  // its leading slashes.
  QString rest = Path.startsWith(drive) ? Path.mid(drive.size()) : Path;
  while (rest.startsWith(u'/'))
    rest.remove(0, 1);
  QString place = DriveToDirName(Template, drive) + rest;
  // Matters when Path is the drive's own root: the rest is empty and the folder name would keep
  // its trailing "/".
  if (place.endsWith(u'/')) place.chop(1);
  return place;
}

// ---- Volume paths ----

int ResolveVolumePath(QString& Path, QString& VolumeLabel, const TRetryPrompt& Prompt,
                      const TSystemRoots& Roots) {
  // VolumeLabel is cleared on every call, but Path is changed only at the end, after the medium
  // was found. Results 0 and 2 therefore leave the caller's path untouched.
  VolumeLabel.clear();
  if (Path.isEmpty()) return 2;
  if (!Path.startsWith(u':')) return 0;
  QString rest = Path;
  const QString label = ReadNextQuotedItem(rest, u'/', u':');
  // An empty label names no medium: it must never pick the first drive that happens to have none.
  if (label.trimmed().isEmpty()) return 2;
  QString drive;
  // Searches again after each Retry and ends when the medium appears or the user gives up. Without
  // a prompt there is a single attempt.
  for (;;) {
    FindDriveByLabel(label, 0, drive, Roots);
    if (!drive.isEmpty()) break;
    if (!Prompt ||
        !Prompt(SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"), {u'"' + label + u'"'})))
      return 2;
  }
  // With the medium mounted at "/media/usb", ":USB:/photos" becomes "/media/usb/photos".
  Path = drive + rest;
  VolumeLabel = label;
  return 1;
}

QString ExpandVolumePath(const QString& Path, const TRetryPrompt& Prompt, const TSystemRoots& Roots) {
  QString path = Path;
  QString label;
  return ResolveVolumePath(path, label, Prompt, Roots) == 2 ? Path : path;
}

bool VolumeAvailable(const QString& Path, const TSystemRoots& Roots) {
  QString path = Path;
  QString label;
  // A non-empty path that is no volume path gives 0 and so counts as available; whether its folder
  // exists is not looked at.
  return ResolveVolumePath(path, label, {}, Roots) != 2;
}

QString MakeVolumePath(const QString& Path, const TRetryPrompt& Prompt, const TErrorReport& ShowError,
                       const TSystemRoots& Roots) {
  if (Path.startsWith(u':')) {
    QString path = Path;
    QString label;
    // A missing medium gives an empty result without a call to ShowError; only the prompt, if
    // given, has told the user.
    return ResolveVolumePath(path, label, Prompt, Roots) == 1 ? path : QString();
  }
  const QString drive = ExtractFileDrive(Path, Roots);
  QString label;
  // A blank label is refused because ResolveVolumePath would refuse it too, and the path made from
  // it could not be turned back.
  if (!drive.isEmpty() && IsLocalPath(Path, Roots) && GetVolumeLabel(Path, label, Roots) &&
      !label.trimmed().isEmpty()) {
    QString rest = drive == u'/' ? Path : Path.mid(drive.size());
    // Needed when Path is the mount point itself: "/media/usb" labelled USB leaves an empty rest
    // and becomes ":USB:/".
    if (!rest.startsWith(u'/')) rest.prepend(u'/');
    return u':' + label + u':' + rest;
  }
  if (ShowError) ShowError(_("No volume name available for ") + (drive.isEmpty() ? Path : drive));
  return {};
}

// ---- Texts ----

QString BackupStatusText(int Code) {
  if ((Code & ExitCodeFlag) != 0) Code &= ~ExitCodeFlag;
  QString text;
  switch (Code) {
  case 0:
    text = _("Backup completed without errors");
    break;
  case 1:
    text = _("Task not found");
    break;
  case 2:
    text = _("Destination path not found");
    break;
  case 3:
    text = _("Source directory not found");
    break;
  case 4:
    text = _("Errors during backup");
    break;
  case 5:
    text = _("The backup was aborted by the user or due to an error");
    break;
  case 6:
    text = _("Invalid task configuration");
    break;
  default:
    text = _("Unexpected error");
  }
  // The mark is added after translation, so the translated texts must not carry one themselves.
  return text + u'!';
}

QString DateTimeText(const QDateTime& DT) {
  // 2000-01-01 itself is still shown; an earlier or invalid date gives an empty text instead of a
  // misleading one.
  if (!DT.isValid() || DT.date() < QDate(2000, 1, 1)) return {};
  return DT.toString(ToQtPattern(DefDateFormat + u' ' + DefShortTimeFormat));
}

QString TimeStampText(const QDateTime& DT, bool Seconds) {
  return DT.toString(ToQtPattern(DefDateFormat + u' ' + (Seconds ? DefTimeFormat : DefShortTimeFormat)));
}

QString DateText(const QDate& D) {
  return D.toString(ToQtPattern(DefDateFormat));
}

QString ShortTimeText(const QTime& T) {
  return T.toString(ToQtPattern(DefShortTimeFormat));
}

QString OrdinalText(int N) {
  if (N == 0) return _("no ");
  const int lastTwo = std::abs(N) % 100;
  const int last = std::abs(N) % 10;
  // The teens take "th" whatever their last digit: 112 has lastTwo 12 and gives "112th ", while
  // 121 has lastTwo 21 and last 1 and gives "121st ". The trailing blank lets the next word follow
  // directly.
  if (lastTwo < 11 || lastTwo > 13) {
    if (last == 1) return QString::number(N) + _("st ");
    if (last == 2) return QString::number(N) + _("nd ");
    if (last == 3) return QString::number(N) + _("rd ");
  }
  return QString::number(N) + _("th ");
}

QString CmdOption(const QString& Name) {
  // Name goes in unquoted here, unlike in the form with a value, so it must not hold a blank. The
  // leading blank lets options be appended to one another.
  return QStringLiteral(" /") + Name;
}

QString CmdOption(const QString& Name, const QString& Value) {
  return u' ' + JoinArguments({u'/' + Name + u':' + Value});
}

QString CmdOption(const QString& Name, int Value) {
  return CmdOption(Name, QString::number(Value));
}

bool ReadAsSwitch(const QString& Argument) {
  return Argument.startsWith(u'-') || Argument.startsWith(u'/');
}

QString CmdNameAndOptions(const QString& Name, const QString& Options) {
  // The plain form relies on Options being empty or starting with a blank, as CmdOption makes it:
  // "daily" and " /auto" give "daily /auto". The name "/home/me/a.job" gives "/auto --
  // /home/me/a.job" instead.
  if (!ReadAsSwitch(Name)) return JoinArguments({Name}) + Options;
  const QString options = Options.trimmed();
  return (options.isEmpty() ? QString() : options + u' ') + QStringLiteral("-- ") + JoinArguments({Name});
}

QString MakeTitle(const QString& Text, const QString& FileName) {
  QString title = PrgInfo.InternalName;
  if (!Text.isEmpty()) title += QStringLiteral(" - ") + Text;
  if (!FileName.isEmpty()) title += QStringLiteral(" [") + QFileInfo(FileName).fileName() + u']';
  return title;
}

QString UserNameText() {
  return _("User name: ") + GetCurrentUserName();
}

QString PlatformText() {
  return IsProcess64Bit() ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");
}

QString ProgramVersionText(int Fields) {
  QString text = PrgInfo.InternalName + PlatformText();
  // With Fields of 0 or less the version is left out altogether, whereas AboutText falls back to
  // three fields for the program's own version.
  if (Fields > 0) text += QStringLiteral(" (") + GetVersionText(Fields, QStringLiteral("0.0.0.0")) + u')';
  return text;
}

QString CopyrightText() {
  return QStringLiteral("\u00a9 The Sorvane Backup developers\r\nhttps://sorvane-backup.example/");
}

QString AboutText(const QString& FileName, const QString& Text, int Fields) {
  // The program's version with as many fields as the title and the rest of the window show (4.8.0, not the
  // file version 4.8.0.0).
  QString text = PrgInfo.InternalName + PlatformText() + QStringLiteral(" (") +
                 FormatVersionText(PrgInfo.Version, Fields > 0 ? Fields : 3) + u')';
  if (!Text.isEmpty()) text += QStringLiteral(" - ") + Text;
  text += QStringLiteral("\r\n") + CopyrightText();
  TFileVersionInfo info;
  // Without a readable version record the package part is simply left out. The package's version
  // appears only with Fields above 0, with no fallback to three.
  if (!FileName.isEmpty() && GetFileVersionRecord(FileName, info)) {
    text += QStringLiteral("\r\n") + _("Part of program package:") + QStringLiteral("\r\n") +
            info.InternalName + PlatformText();
    if (Fields > 0) text += QStringLiteral(" (") + FormatVersionText(info.Version, Fields) + u')';
  }
  return text;
}

void SetFileDateFormat(TSvSecCopySettings& SecCopySettings, int Index) {
  // The check guards the array access below. Setting and current pattern are changed together or
  // not at all, so the two stay in step.
  if (Index < 0 || Index >= int(FileDateFormats.size())) return;
  SecCopySettings.FileDateFormat = Index;
  CurrentFileDateFormat = FileDateFormats[std::size_t(Index)];
}

void SetLocaleTimeFormats(const QLocale& Locale) {
  const QString time = Locale.timeFormat(QLocale::ShortFormat);
  // In Qt's locale formats the letter "a" in either case stands for the AM/PM marker.
  const bool twelveHours = time.contains(u'a', Qt::CaseInsensitive);
  // These two patterns use "nn" for minutes and must pass through ToQtPattern before Qt formats
  // with them; PickerTimeFormat is already in Qt's notation.
  DefShortTimeFormat = twelveHours ? QStringLiteral("hh:nn am/pm") : QStringLiteral("hh:nn");
  DefTimeFormat = twelveHours ? QStringLiteral("hh:nn:ss am/pm") : QStringLiteral("hh:nn:ss");
  PickerTimeFormat = QStringLiteral("HH:mm");

  // The order of day, month and year in the locale's short date.
  const QString date = Locale.dateFormat(QLocale::ShortFormat);
  const qsizetype day = date.indexOf(u'd');
  // Only the order of the parts is taken from the locale, not its separators: "M/d/yy" gives
  // "MM/dd/yyyy", and both "dd.MM.yy" and "dd/MM/yyyy" give "dd.MM.yyyy". Other orders, or a part
  // that is missing, keep the year-first pattern.
  const qsizetype month = date.indexOf(u'M');
  const qsizetype year = date.indexOf(u'y');
  QString pattern = QStringLiteral("yyyy-MM-dd");
  if (day >= 0 && month >= 0 && year >= 0) {
    if (month < day && day < year)
      pattern = QStringLiteral("MM/dd/yyyy");
    else if (day < month && month < year)
      pattern = QStringLiteral("dd.MM.yyyy");
  }
  PickerDateFormat = pattern;
  // One pattern serves both uses because its "MM" means the month in either notation and
  // ToQtPattern leaves it unchanged.
  DefDateFormat = pattern;
}

namespace {

QLocale LocaleOfLcid(int Lcid) {
  const QString name = LocaleNameFromLcid(Lcid);
  return name.isEmpty() ? QLocale::system() : QLocale(name);
}

// A date-time text as TDateTime-ordered milliseconds; an unreadable text is the earliest time.
qint64 DateTimeOfText(const QString& Text) {
  // This is Qt's default locale, not SuiteFormatSettings, so SetLocaleFormats does not change how
  // CompareDateTimeStr reads its texts.
  const QLocale locale;
  for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
    const QDateTime dt = locale.toDateTime(Text.trimmed(), format);
    if (dt.isValid()) return dt.toMSecsSinceEpoch();
  }
  return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

void SetLocaleTimeFormats(int Lcid) {
  SetLocaleTimeFormats(LocaleOfLcid(Lcid));
}

void SetLocaleFormats(const QLocale& Locale) {
  SuiteFormatSettings = Locale;
  SetLocaleTimeFormats(Locale);
}

void SetLocaleFormats(int Lcid) {
  SetLocaleFormats(LocaleOfLcid(Lcid));
}

int CompareDateTimeStr(const QString& A, const QString& B) {
  const qint64 a = DateTimeOfText(A), b = DateTimeOfText(B);
  // Two unreadable texts share the same fallback time and compare as equal. Comparing instead of
  // subtracting avoids squeezing a 64-bit difference into an int.
  return a < b ? -1 : (a > b ? 1 : 0);
}

QString PathWithoutDrive(const QString& FileName, const TSystemRoots& Roots) {
  const QString drive = ExtractFileDrive(FileName, Roots);
  if (drive.isEmpty()) return FileName;
  QString rest = FileName.mid(drive.size());
  // Strips the separator left behind the mount point, so the result is relative: "/media/usb/a/b"
  // on "/media/usb" gives "a/b".
  while (rest.startsWith(u'/'))
    rest.remove(0, 1);
  return rest;
}

QString VolumeLabelOfPath(const QString& Path) {
  // Only the text is examined and no drive is searched, so the label is returned even when the
  // medium is absent; ResolveVolumePath is the one that looks for it.
  if (!Path.startsWith(u':')) return {};
  QString rest = Path;
  const QString label = ReadNextQuotedItem(rest, u'/', u':');
  // Without its closing ":" the text names no volume.
  return label.startsWith(u':') ? QString() : label;
}

bool HasVolumeLabel(const QString& Path, QString& Label) {
  // Label is overwritten even when the answer is false, and is then empty.
  Label = VolumeLabelOfPath(Path);
  return !Label.isEmpty();
}

} // namespace sv
