/*
 * Registers, lists, starts and stops scheduled tasks, once with everything in memory and once with
 * each task as an XML file in a folder tree from which systemd user units are made. In both, a
 * registration first goes through PrepareRegistration, which checks it and fills in the account
 * and the path. On disk the XML is written first, and SyncUnits then brings the units and the user
 * manager in line with it. GetRunState combines what the manager says with the run record beside
 * the XML. Where no user manager answers, Run starts the program as a child process kept in
 * FChildren, and ReapChild records its end at a later call. Task and folder names match in any
 * letter case, so stored names are searched for rather than built from the caller's spelling.
 */
#include "platform/TaskService.h"

#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/GetText.h"
#include "platform/PrivateAccess.h"
#include "platform/TaskCalendar.h"
#include "platform/TaskGuard.h"
#include "platform/TaskUnits.h"
#include "platform/XdgDirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace sv {

namespace {

HRESULT Win(int code) {
  return HResultFromWin32(code);
}

// Task and folder names match as on Windows: "Backup" and "backup" are one task. A file system
// that tells them apart needs a search, as in FindTaskFile.
bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits "\A\B" into the folder "\A" and the name "B".
void SplitTaskPath(const QString& taskPath, QString& folder, QString& name) {
  QString path = taskPath;
  // Both separators are accepted: "/A/B" splits like "\A\B".
  path.replace(u'/', u'\\');
  const qsizetype at = path.lastIndexOf(u'\\');
  // A path without a separator lies in the root, so "B" gives the folder "\" and the name "B". A
  // path that ends in a separator gives an empty name.
  folder = NormalTaskFolder(at < 0 ? QString() : path.left(at));
  name = path.mid(at + 1);
}

// Checks a registration and gives the definition as it is stored: with the account it runs as and the task's
// path.
HRESULT PrepareRegistration(ITaskService& service, const QString& folder, const QString& name,
                            const TTaskDefinitionData& definition, const QString& user,
                            const QString& password, int logonType, const QDateTime& now,
                            TTaskDefinitionData& stored, QString& detail) {
  // The caller's detail is cleared before the first check, so that a refusal which has only a code
  // is not shown with the words of an earlier one.
  detail.clear();
  if (const HRESULT hr = CheckTaskName(name); hr != S_OK) return hr;
  if (const HRESULT hr = service.GetFolder(folder); hr != S_OK) return hr;
  if (const HRESULT hr = CheckTaskPrincipal(user, password, logonType); hr != S_OK) return hr;
  QString account = user;
  if (const qsizetype at = account.lastIndexOf(u'\\'); at >= 0) account = account.mid(at + 1);
  stored = definition;
  // CheckTaskPrincipal let through only an empty account or the current user's, so the task is
  // stored under the user of this process either way.
  stored.Principal.UserId = account.isEmpty() ? CurrentUserName() : account;
  stored.Principal.LogonType = logonType;
  stored.RegistrationInfo.Uri = JoinTaskPath(folder, name);
  // The completed copy is checked, not the caller's definition, and before anything is stored: a
  // refusal here leaves an existing task of that name as it was.
  if (const int code = CheckTaskUnitValues(stored, now, detail)) return Win(code);
  return S_OK;
}

// Parses "systemctl show" output (Key=Value lines).
QMap<QString, QString> ShowProperties(const QByteArray& output) {
  QMap<QString, QString> map;
  for (const QByteArray& line : output.split('\n')) {
    // The split is at the first "=", so "Environment=A=1" gives the key "Environment" with the
    // value "A=1". Lines without a key are skipped, and a key that comes twice keeps its last
    // value.
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) map.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
  }
  return map;
}

// Why a start by hand does not start a task that runs (or is being started by another start by hand).
QString RunningAlready() {
  return _("The task is running already; it is not started again.");
}

// Gives the exit code of systemctl, or -1 when it could not be started, did not finish in 20
// seconds or was ended by a signal. It blocks the calling thread meanwhile. The output is touched
// only when the process finished, so the caller has to clear it before.
int DefaultSystemctl(const QStringList& args, QByteArray& output) {
  QProcess process;
  // Error messages stay out of the output, which ShowProperties parses.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args);
  if (!process.waitForStarted(5000)) return -1;
  // systemctl sees the end of its input at once, so it cannot sit waiting for an answer.
  process.closeWriteChannel();
  if (!process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished(1000);
    return -1;
  }
  output = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// Keeps the words of a refusal beside its code, for a caller that wants to show more than the code
// says. They stay until a call clears them: RegisterTask does, and so do Run and SetEnabled of the
// store on disk.
HRESULT ITaskService::Refuse(int code, const QString& detail) {
  FErrorDetail = detail;
  return Win(code);
}

QString JoinTaskPath(const QString& folder, const QString& name) {
  const QString f = NormalTaskFolder(folder);
  // The root already ends in the separator: "\" and "B" give "\B", while "\A" and "B" give "\A\B".
  return f == u"\\" ? u'\\' + name : f + u'\\' + name;
}

// Gives one spelling for a folder, with one backslash in front and none at the end: "A/B/" and
// "\\A\B" both give "\A\B", and an empty text gives the root. Doubled separators inside the path
// stay.
QString NormalTaskFolder(const QString& folder) {
  QString f = folder;
  f.replace(u'/', u'\\');
  while (f.endsWith(u'\\'))
    f.chop(1);
  while (f.startsWith(u'\\'))
    f.remove(0, 1);
  return u'\\' + f;
}

// The name becomes a file or folder name in the store on disk, so separators, "." and ".." are
// refused: it must not point to another folder. The limit of 200 counts UTF-16 units, not the
// bytes of the file name.
HRESULT CheckTaskName(const QString& name) {
  if (name.trimmed().isEmpty() || name == u"." || name == u".." || name.size() > 200)
    return Win(ERROR_INVALID_NAME);
  for (QChar c : name)
    if (c.unicode() < 32 || QStringView(u"\\/:*?\"<>|").contains(c)) return Win(ERROR_INVALID_NAME);
  return S_OK;
}

QString CurrentUserName() {
  // The entry lies in storage that the next passwd lookup may overwrite, so the name is copied out
  // at once. An account without an entry is named by its number.
  const passwd* pw = getpwuid(getuid());
  return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(getuid());
}

// Allows what the user's own service manager can do: run as the current user without a stored
// password. The password type is refused whether or not a password is given; for the combined type
// a given password is the reason to refuse, and for the other two it is not looked at.
HRESULT CheckTaskPrincipal(const QString& user, const QString& password, int logonType) {
  switch (logonType) {
  case TASK_LOGON_PASSWORD:
    return Win(ERROR_ACCOUNT_RESTRICTION);
  case TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD:
    if (!password.isEmpty()) return Win(ERROR_ACCOUNT_RESTRICTION);
    break;
  case TASK_LOGON_NONE:
  case TASK_LOGON_INTERACTIVE_TOKEN:
    break;
  default:
    return Win(ERROR_INVALID_PARAMETER);
  }
  QString account = user;
  if (const qsizetype at = account.lastIndexOf(u'\\'); at >= 0) account = account.mid(at + 1);
  // Unlike task names, account names are compared with their letter case, as Unix does.
  if (account.isEmpty() || account == CurrentUserName()) return S_OK;
  // The code tells the two cases apart: an account that exists but is not the current one is a
  // restriction, one that passwd does not know is an unknown name.
  return getpwnam(account.toLocal8Bit().constData()) ? Win(ERROR_ACCOUNT_RESTRICTION)
                                                     : Win(ERROR_NONE_MAPPED);
}

// ---------------------------------------------------------------------------------------------------------
// In memory

TMemoryTaskService::TTask* TMemoryTaskService::Find(const QString& taskPath) {
  // The pointer leads into FTasks and holds only until a task is added or erased there.
  QString folder, name;
  SplitTaskPath(taskPath, folder, name);
  // Split and joined again, so that "A/B" finds the task stored as "\A\B".
  const QString path = JoinTaskPath(folder, name);
  for (TTask& t : FTasks)
    if (SameName(t.Data.Path, path)) return &t;
  return nullptr;
}

// The folders are a flat list of full paths here, so a folder exists only when it is listed
// itself: "\A\B" in the list does not make "\A" exist.
HRESULT TMemoryTaskService::GetFolder(const QString& path) {
  const QString f = NormalTaskFolder(path);
  return std::any_of(FFolders.begin(), FFolders.end(), [&](const QString& x) { return SameName(x, f); })
             ? S_OK
             : Win(ERROR_FILE_NOT_FOUND);
}

HRESULT TMemoryTaskService::GetTasks(const QString& folder, bool includeHidden,
                                     QList<TRegisteredTaskData>& tasks) {
  tasks.clear();
  // While FailListing is set, this listing and GetFolders return its code with an empty result.
  if (FailListing != S_OK) return FailListing;
  if (const HRESULT hr = GetFolder(folder); hr != S_OK) return hr;
  for (const TTask& t : FTasks) {
    QString f, n;
    SplitTaskPath(t.Data.Path, f, n);
    // Only tasks directly in the folder count; those of its subfolders have another parent path.
    if (SameName(f, NormalTaskFolder(folder)) && (includeHidden || !t.Data.Definition.Settings.Hidden))
      tasks.append(t.Data);
  }
  return S_OK;
}

HRESULT TMemoryTaskService::GetTask(const QString& taskPath, TRegisteredTaskData& task) {
  const TTask* t = Find(taskPath);
  if (!t) return Win(ERROR_FILE_NOT_FOUND);
  task = t->Data;
  return S_OK;
}

HRESULT TMemoryTaskService::GetFolders(const QString& folder, QStringList& names) {
  names.clear();
  if (FailListing != S_OK) return FailListing;
  if (const HRESULT hr = GetFolder(folder); hr != S_OK) return hr;
  const QString f = NormalTaskFolder(folder);
  for (const QString& x : FFolders) {
    // The root would split into itself as the parent and an empty name, and so be listed as a
    // folder within itself.
    if (x == u"\\") continue;
    QString parent, name;
    SplitTaskPath(x, parent, name);
    if (SameName(parent, f)) names << name;
  }
  return S_OK;
}

HRESULT TMemoryTaskService::RegisterTask(const QString& folder, const QString& name,
                                         const TTaskDefinitionData& definition, const QString& user,
                                         const QString& password, int logonType) {
  TTaskDefinitionData stored;
  if (const HRESULT hr = PrepareRegistration(*this, folder, name, definition, user, password, logonType,
                                             Clock(), stored, FErrorDetail);
      hr != S_OK)
    return hr;
  const QString path = stored.RegistrationInfo.Uri;
  TTask* t = Find(path);
  if (!t) {
    FTasks.append(TTask{});
    t = &FTasks.last();
  }
  // Only Data is replaced: a task registered again keeps its last run and its state in Run. The
  // path takes the letter case of the new name.
  t->Data = {name, path, stored, TaskDefinitionToXml(stored)};
  return S_OK;
}

HRESULT TMemoryTaskService::DeleteTask(const QString& folder, const QString& name) {
  const QString path = JoinTaskPath(folder, name);
  const auto it =
      std::find_if(FTasks.begin(), FTasks.end(), [&](const TTask& t) { return SameName(t.Data.Path, path); });
  if (it == FTasks.end()) return Win(ERROR_FILE_NOT_FOUND);
  FTasks.erase(it);
  return S_OK;
}

HRESULT TMemoryTaskService::CreateFolder(const QString& folder, const QString& name) {
  if (const HRESULT hr = CheckTaskName(name); hr != S_OK) return hr;
  if (const HRESULT hr = GetFolder(folder); hr != S_OK) return hr;
  const QString path = JoinTaskPath(folder, name);
  // Letter case does not count here either: "Logs" cannot be created beside "logs".
  if (GetFolder(path) == S_OK) return Win(ERROR_ALREADY_EXISTS);
  FFolders << path;
  return S_OK;
}

HRESULT TMemoryTaskService::DeleteFolder(const QString& folder, const QString& name) {
  const QString path = JoinTaskPath(folder, name);
  const auto it =
      std::find_if(FFolders.begin(), FFolders.end(), [&](const QString& x) { return SameName(x, path); });
  if (it == FFolders.end()) return Win(ERROR_FILE_NOT_FOUND);
  QList<TRegisteredTaskData> tasks;
  QStringList folders;
  // Hidden tasks are asked for too, so a folder that looks empty in a plain listing can still be
  // refused. Neither listing changes FFolders, so the iterator stays good for the erase.
  GetTasks(path, true, tasks);
  GetFolders(path, folders);
  if (!tasks.isEmpty() || !folders.isEmpty()) return Win(ERROR_DIR_NOT_EMPTY);
  FFolders.erase(it);
  return S_OK;
}

HRESULT TMemoryTaskService::SetEnabled(const QString& taskPath, bool enabled) {
  TTask* t = Find(taskPath);
  if (!t) return Win(ERROR_FILE_NOT_FOUND);
  t->Data.Definition.Settings.Enabled = enabled;
  // The XML is a second copy of the definition and is made anew, so that both say the same.
  t->Data.Xml = TaskDefinitionToXml(t->Data.Definition);
  return S_OK;
}

HRESULT TMemoryTaskService::Run(const QString& taskPath) {
  TTask* t = Find(taskPath);
  if (!t) return Win(ERROR_FILE_NOT_FOUND);
  if (!t->Data.Definition.Settings.AllowDemandStart) return Win(ERROR_ACCESS_DENIED);
  // No program is started: the path is noted in Started, and the task counts as running until
  // Stop. A task that runs already is simply started again, which the store on disk refuses.
  Started << t->Data.Path;
  t->Run.LastRunTime = Clock();
  t->Run.LastResult = SCHED_S_TASK_RUNNING;
  t->Run.State = TASK_STATE_RUNNING;
  return S_OK;
}

HRESULT TMemoryTaskService::Stop(const QString& taskPath) {
  TTask* t = Find(taskPath);
  if (!t) return Win(ERROR_FILE_NOT_FOUND);
  // Stopping a task that does not run succeeds and leaves its last result alone.
  if (t->Run.State == TASK_STATE_RUNNING) {
    t->Run.State = TASK_STATE_READY;
    t->Run.LastResult = 0x41306; // terminated by the user
  }
  return S_OK;
}

HRESULT TMemoryTaskService::GetRunState(const QString& taskPath, TTaskRunState& state) {
  TTask* t = Find(taskPath);
  if (!t) return Win(ERROR_FILE_NOT_FOUND);
  state = t->Run;
  // Disabled goes before running here: a task switched off during its run is given as disabled,
  // while the store on disk gives it as running until it ends.
  if (!t->Data.Definition.Settings.Enabled)
    state.State = TASK_STATE_DISABLED;
  else if (state.State != TASK_STATE_RUNNING)
    state.State = TASK_STATE_READY;
  state.NextRunTime = TaskNextRunTime(t->Data.Definition, Clock());
  return S_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Store on disk, driving systemd

TTaskStoreService::TTaskStoreService(TTaskStoreOptions options) : FOptions(std::move(options)) {
  // Only what the caller left empty is filled in, so the folders, the systemctl runner, the
  // guard's command and the clock can each be replaced.
  const TXdgDirs dirs;
  if (FOptions.Root.isEmpty()) FOptions.Root = dirs.DataHome() + QStringLiteral("/SorvaneBackup6/tasks");
  if (FOptions.UnitDir.isEmpty()) FOptions.UnitDir = dirs.ConfigHome() + QStringLiteral("/systemd/user");
  // The guard is this same program, called back by the units with a switch in front of the guard's
  // own arguments.
  if (FOptions.GuardCommand.isEmpty())
    FOptions.GuardCommand = {QCoreApplication::applicationFilePath(), QStringLiteral("--task-guard")};
  if (!FOptions.Systemctl) FOptions.Systemctl = DefaultSystemctl;
  if (!FOptions.Clock) FOptions.Clock = [] { return QDateTime::currentDateTime(); };
}

TTaskStoreService::~TTaskStoreService() = default;

int TTaskStoreService::Systemctl(const QStringList& args, QByteArray& output) const {
  // A runner may give up without touching the output, as DefaultSystemctl does on a timeout.
  // Callers use one buffer for several commands and would then parse the answer to an earlier one.
  output.clear();
  return FOptions.Systemctl(args, output);
}

// The command changes nothing and fails when no user manager answers; its output is not used. The
// answer is not kept, so with the default runner each call starts a process.
bool TTaskStoreService::IsRunning() {
  QByteArray output;
  return Systemctl({QStringLiteral("show-environment")}, output) == 0;
}

// Has to come before the first registration in a new store: RegisterTask asks GetFolder, which
// finds the root only when its directory is there.
HRESULT TTaskStoreService::Connect() {
  if (const int code = os::ForceDirectories(FOptions.Root, 0700)) return Win(code);
  return S_OK;
}

QString TTaskStoreService::FolderDir(const QString& folder) const {
  // "\A\B" gives the directory A/B under the root of the store, and "\" the root itself. The path
  // is only built here; GetFolder checks its parts.
  QString f = NormalTaskFolder(folder).mid(1);
  f.replace(u'\\', u'/');
  return f.isEmpty() ? FOptions.Root : FOptions.Root + u'/' + f;
}

QString TTaskStoreService::TaskFile(const QString& taskPath) const {
  QString folder, name;
  SplitTaskPath(taskPath, folder, name);
  // A stored file wins, in whatever letter case it has; otherwise this is the path a new file
  // would get. The result therefore does not tell whether the task exists.
  const QString found = FindTaskFile(folder, name);
  return found.isEmpty() ? FolderDir(folder) + u'/' + name + QStringLiteral(".xml") : found;
}

QString TTaskStoreService::FindTaskFile(const QString& folder, const QString& name) const {
  // The folder is searched because the file system may tell letter case apart where task names do
  // not. The filter takes "B.XML" too, and cutting four characters removes the extension in either
  // case.
  const QDir dir(FolderDir(folder));
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden))
    if (SameName(info.completeBaseName(), name) || SameName(info.fileName().chopped(4), name))
      return info.filePath();
  return {};
}

// The root has no parts and passes the check of names. A folder exists when its directory does,
// with or without tasks in it.
HRESULT TTaskStoreService::GetFolder(const QString& path) {
  // Every part of the path must be a name, so that no path leads out of the store.
  for (const QString& part : NormalTaskFolder(path).mid(1).split(u'\\', Qt::SkipEmptyParts))
    if (CheckTaskName(part) != S_OK) return Win(ERROR_INVALID_NAME);
  return QFileInfo(FolderDir(path)).isDir() ? S_OK : Win(ERROR_FILE_NOT_FOUND);
}

HRESULT TTaskStoreService::ReadTask(const QString& file, const QString& folder,
                                    TRegisteredTaskData& task) const {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return Win(f.exists() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  task.Xml = QString::fromUtf8(f.readAll());
  // After a failed read the text may be cut short, so the error is asked for before parsing:
  // otherwise a read fault would be told as a corrupt file.
  if (f.error() != QFileDevice::NoError) return Win(ERROR_READ_FAULT);
  QString error;
  if (!TaskDefinitionFromXml(task.Xml, task.Definition, error)) return Win(ERROR_FILE_CORRUPT);
  // The name comes from the file, not from the caller, so it has the stored letter case. The path
  // made from it is what the unit names are derived from.
  task.Name = QFileInfo(file).fileName().chopped(4);
  task.Path = JoinTaskPath(folder, task.Name);
  return S_OK;
}

// Narrows unit files that the group or others can read or write to the owner alone. It runs
// whenever a task is read, so units written with wider rights are put right without a new
// registration.
void TTaskStoreService::KeepUnitsPrivate(const QString& taskPath) const {
  const QString base = FOptions.UnitDir + u'/' + TaskUnitBaseName(taskPath);
  for (const QString& unit : {base + QStringLiteral(".service"), base + QStringLiteral(".timer")}) {
    const QFileInfo info(unit);
    // A missing unit is no file and is skipped. A link is left alone, because the permissions
    // would be set on the file it points to.
    if (info.isFile() && !info.isSymLink() &&
        (info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)))
      QFile::setPermissions(unit, QFile::ReadOwner | QFile::WriteOwner);
  }
}

// Rewrites the units of a task whose service lacks the line that sets ScheduledRunVariable. A
// service that has the line costs one read and stays as it is; a task without a service file gets
// none here.
void TTaskStoreService::UpdateEarlierUnits(const TRegisteredTaskData& task) {
  const QString servicePath =
      FOptions.UnitDir + u'/' + TaskUnitBaseName(task.Path) + QStringLiteral(".service");
  QFile service(servicePath);
  if (!service.open(QIODevice::ReadOnly)) return;
  // The line breaks at both ends make this match a whole line, not a part of a longer one.
  const QByteArray mark = QStringLiteral("\nEnvironment=%1=1\n").arg(ScheduledRunVariable).toUtf8();
  if (service.read(1024 * 1024).contains(mark)) return;
  const TTaskUnits units =
      MakeTaskUnits(task.Path, TaskFile(task.Path), task.Definition, FOptions.GuardCommand, FOptions.Clock());
  // A task that is not scheduled can have a service file as well, put there by Run; it is left
  // alone.
  if (units.ErrorCode || !units.Scheduled()) return;
  // When the service cannot be written, the timer stays as it was too, so that the two still
  // belong together.
  if (WriteFileReplacing(servicePath, units.Service.toUtf8(), 0600)) return;
  if (!units.Timer.isEmpty())
    WriteFileReplacing(FOptions.UnitDir + u'/' + units.TimerName, units.Timer.toUtf8(), 0600);
  QByteArray output;
  // The manager goes by the units it has loaded until it is told to read them again. Unlike
  // SyncUnits this stops and enables nothing, so a run that is going on is not disturbed.
  if (IsRunning()) Systemctl({QStringLiteral("daemon-reload")}, output);
}

// Listing changes the store: expired tasks are deleted on the way, and the unit files of the
// others are put right, including those of hidden tasks that are then left out of the result.
HRESULT TTaskStoreService::GetTasks(const QString& folder, bool includeHidden,
                                    QList<TRegisteredTaskData>& tasks) {
  tasks.clear();
  if (const HRESULT hr = GetFolder(folder); hr != S_OK) return hr;
  const QDir dir(FolderDir(folder));
  for (const QFileInfo& info :
       dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name)) {
    TRegisteredTaskData task;
    // A file that cannot be read as a task is not listed rather than hiding every other task.
    if (ReadTask(info.filePath(), folder, task) != S_OK || DeleteIfExpired(folder, task)) continue;
    KeepUnitsPrivate(task.Path);
    UpdateEarlierUnits(task);
    if (includeHidden || !task.Definition.Settings.Hidden) tasks.append(task);
  }
  return S_OK;
}

HRESULT TTaskStoreService::GetTask(const QString& taskPath, TRegisteredTaskData& task) {
  QString folder, name;
  SplitTaskPath(taskPath, folder, name);
  const QString file = FindTaskFile(folder, name);
  if (file.isEmpty()) return Win(ERROR_FILE_NOT_FOUND);
  if (const HRESULT hr = ReadTask(file, folder, task); hr != S_OK) return hr;
  // A task that expires at this look is gone for the caller, as if it had not been found.
  if (DeleteIfExpired(folder, task)) return Win(ERROR_FILE_NOT_FOUND);
  KeepUnitsPrivate(task.Path);
  UpdateEarlierUnits(task);
  return S_OK;
}

// Deletes a task once the delay after the end of its last trigger has passed, and tells whether it
// did. With triggers that end on day 1 and day 3 and a delay of one day, the task goes at the
// first look from day 4 on. Nothing watches for that moment: GetTask and GetTasks ask here.
bool TTaskStoreService::DeleteIfExpired(const QString& folder, const TRegisteredTaskData& task) {
  const std::int64_t after = TaskDurationSecs(task.Definition.Settings.DeleteExpiredTaskAfter);
  // An empty text keeps the task, while a duration of zero deletes it as soon as its last trigger
  // has ended. A task without triggers has nothing that could end.
  if (task.Definition.Settings.DeleteExpiredTaskAfter.trimmed().isEmpty() || after < 0 ||
      task.Definition.Triggers.isEmpty())
    return false;
  // Expired when every trigger has ended; a trigger without an end never does.
  QDateTime expired;
  // Disabled triggers count as well, so one without an end keeps the task even while it is
  // switched off.
  for (const TTaskTriggerData& t : task.Definition.Triggers) {
    const QDateTime end = ReadTaskBoundary(t.EndBoundary).Instant;
    if (!end.isValid()) return false;
    if (!expired.isValid() || end > expired) expired = end;
  }
  const QString file = FindTaskFile(folder, task.Name);
  // A task that runs is left for a later look: a child of this process is in FChildren under its
  // path in lower case, a run of the user manager shows in the record.
  if (FOptions.Clock() < expired.addSecs(after) || FChildren.count(task.Path.toLower()) ||
      TTaskRunRecord::Read(file).LastResult == SCHED_S_TASK_RUNNING)
    return false;
  return DeleteTask(folder, task.Name) == S_OK;
}

HRESULT TTaskStoreService::GetFolders(const QString& folder, QStringList& names) {
  names.clear();
  if (const HRESULT hr = GetFolder(folder); hr != S_OK) return hr;
  // Hidden directories are included because a folder's name may begin with a dot.
  names = QDir(FolderDir(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  return S_OK;
}

HRESULT TTaskStoreService::WriteTask(const QString& file, const TTaskDefinitionData& definition) {
  const int code = WriteFileReplacing(file, TaskDefinitionToXml(definition).toUtf8(), 0600);
  return code ? Win(code) : S_OK;
}

// Brings the units in line with the definition, or removes them when it is null. The units are
// made before anything is touched, so a definition that gives none leaves the old schedule in
// place. Then the order is: disable, change the files, reload, enable. Disabling with --now also
// stops a run that is going on, when a task is registered again as well as when it is deleted.
HRESULT TTaskStoreService::SyncUnits(const QString& taskPath, const QString& file,
                                     const TTaskDefinitionData* definition) {
  TTaskUnits units;
  if (definition) {
    units = MakeTaskUnits(taskPath, file, *definition, FOptions.GuardCommand, FOptions.Clock());
    if (units.ErrorCode) return Refuse(units.ErrorCode, units.ErrorText);
  } else {
    // Without a definition only the names are filled in; they are all it takes to disable the
    // units and delete their files.
    const QString base = TaskUnitBaseName(taskPath);
    units.ServiceName = base + QStringLiteral(".service");
    units.TimerName = base + QStringLiteral(".timer");
  }
  const QString servicePath = FOptions.UnitDir + u'/' + units.ServiceName;
  const QString timerPath = FOptions.UnitDir + u'/' + units.TimerName;
  QByteArray output;
  // Asked once, so that the files, the links and the calls below go by the same answer.
  const bool manager = IsRunning();
  // The user manager forgets the old schedule before the files change.
  if (manager)
    Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), units.TimerName, units.ServiceName},
              output);
  // The units name the user's folders and programs: they are the user's alone, as the task files are.
  if (units.Scheduled()) {
    if (const int code = os::ForceDirectories(FOptions.UnitDir, 0700)) return Win(code);
    // The service is written before the timer that starts it, so a failure between the two leaves
    // no new timer without its service.
    if (const int code = WriteFileReplacing(servicePath, units.Service.toUtf8(), 0600)) return Win(code);
    if (!units.Timer.isEmpty()) {
      if (const int code = WriteFileReplacing(timerPath, units.Timer.toUtf8(), 0600)) return Win(code);
    } else {
      // A task that now starts only at logon has no timer, and the one of its earlier definition
      // must not stay behind.
      QFile::remove(timerPath);
    }
  } else {
    QFile::remove(servicePath);
    QFile::remove(timerPath);
  }
  if (!manager) {
    // The links "systemctl enable" would make, so that a user manager that starts later knows the schedule.
    const auto link = [&](const char* target, const QString& unit, const QString& file, bool wanted) {
      const QString dir = FOptions.UnitDir + u'/' + QLatin1String(target) + QStringLiteral(".wants");
      // The old link goes first in either case: QFile::link does not replace an existing file, and
      // a link that is no longer wanted would keep the unit enabled.
      QFile::remove(dir + u'/' + unit);
      if (!wanted) return true;
      return os::ForceDirectories(dir, 0700) == ERROR_SUCCESS && QFile::link(file, dir + u'/' + unit);
    };
    // The timer hangs on timers.target, the start at logon on default.target. Where neither is
    // wanted, as for a deleted task, the two calls just remove old links.
    const bool linked = link("timers.target", units.TimerName, timerPath, !units.Timer.isEmpty()) &&
                        link("default.target", units.ServiceName, servicePath, units.RunsAtLogon);
    return linked ? S_OK : Win(ERROR_ACCESS_DENIED);
  }
  // The manager has to take in the new files, and forget the removed ones, before anything is
  // enabled.
  Systemctl({QStringLiteral("daemon-reload")}, output);
  if (!units.Timer.isEmpty() &&
      Systemctl({QStringLiteral("enable"), QStringLiteral("--now"), units.TimerName}, output) != 0)
    return Win(ERROR_GEN_FAILURE);
  // Enabled without --now, which would run the task at once instead of at the next logon.
  if (units.RunsAtLogon && Systemctl({QStringLiteral("enable"), units.ServiceName}, output) != 0)
    return Win(ERROR_GEN_FAILURE);
  return S_OK;
}

HRESULT TTaskStoreService::RegisterTask(const QString& folder, const QString& name,
                                        const TTaskDefinitionData& definition, const QString& user,
                                        const QString& password, int logonType) {
  TTaskDefinitionData stored;
  if (const HRESULT hr = PrepareRegistration(*this, folder, name, definition, user, password, logonType,
                                             FOptions.Clock(), stored, FErrorDetail);
      hr != S_OK)
    return hr;
  const QString path = stored.RegistrationInfo.Uri;
  const QString file = FolderDir(folder) + u'/' + name + QStringLiteral(".xml");
  // Looked up before the new file is written: afterwards the folder could hold two files that
  // match the name.
  const QString old = FindTaskFile(folder, name);
  // The XML comes before the units, so when SyncUnits fails below, its code is returned but the
  // task is stored.
  if (const HRESULT hr = WriteTask(file, stored); hr != S_OK) return hr;
  // The same task under a name in other letter case is replaced, not kept beside it.
  if (!old.isEmpty() && old != file) {
    // The record moves along, so the task keeps its last run and result under the new spelling.
    QFile::rename(TaskRunRecordFile(old), TaskRunRecordFile(file));
    QFile::remove(old);
    // The old spelling's units go before the new ones are made. Were the unit names the same for
    // both spellings, the other order would remove what was just written.
    SyncUnits(JoinTaskPath(folder, QFileInfo(old).fileName().chopped(4)), old, nullptr);
  }
  return SyncUnits(path, file, &stored);
}

HRESULT TTaskStoreService::DeleteTask(const QString& folder, const QString& name) {
  const QString file = FindTaskFile(folder, name);
  if (file.isEmpty()) return Win(ERROR_FILE_NOT_FOUND);
  // The path is made from the stored file name, not from the caller's spelling, because the units
  // were made under it.
  const QString path = JoinTaskPath(folder, QFileInfo(file).fileName().chopped(4));
  // The XML goes first: when it cannot be removed, the record and the units are still untouched
  // and the task stays whole.
  if (!QFile::remove(file)) return Win(ERROR_ACCESS_DENIED);
  for (const QString& beside :
       {TaskRunRecordFile(file), TaskRunRequestFile(file), TaskStopRequestFile(file), TaskRunLockFile(file)})
    QFile::remove(beside);
  // The task is gone by now, so a failure from here on concerns its units alone.
  return SyncUnits(path, file, nullptr);
}

HRESULT TTaskStoreService::CreateFolder(const QString& folder, const QString& name) {
  if (const HRESULT hr = CheckTaskName(name); hr != S_OK) return hr;
  if (const HRESULT hr = GetFolder(folder); hr != S_OK) return hr;
  const QString path = JoinTaskPath(folder, name);
  QStringList existing;
  GetFolders(folder, existing);
  // The file system may allow "logs" beside "Logs", so the names are compared here.
  if (std::any_of(existing.begin(), existing.end(), [&](const QString& x) { return SameName(x, name); }))
    return Win(ERROR_ALREADY_EXISTS);
  const int code = os::ForceDirectories(FolderDir(path), 0700);
  return code == ERROR_SUCCESS ? S_OK : Win(code);
}

HRESULT TTaskStoreService::DeleteFolder(const QString& folder, const QString& name) {
  QStringList existing;
  if (const HRESULT hr = GetFolders(folder, existing); hr != S_OK) return hr;
  const auto it =
      std::find_if(existing.begin(), existing.end(), [&](const QString& x) { return SameName(x, name); });
  if (it == existing.end()) return Win(ERROR_FILE_NOT_FOUND);
  const QString dir = FolderDir(JoinTaskPath(folder, *it));
  // Whatever lies in the directory counts, not just tasks: a subfolder or a leftover hidden file
  // also keeps it. rmdir removes only an empty directory, so something created since this look is
  // not lost.
  if (!QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    return Win(ERROR_DIR_NOT_EMPTY);
  return QDir().rmdir(dir) ? S_OK : Win(ERROR_ACCESS_DENIED);
}

HRESULT TTaskStoreService::SetEnabled(const QString& taskPath, bool enabled) {
  FErrorDetail.clear();
  QString folder, name;
  SplitTaskPath(taskPath, folder, name);
  const QString file = FindTaskFile(folder, name);
  if (file.isEmpty()) return Win(ERROR_FILE_NOT_FOUND);
  TRegisteredTaskData task;
  // Read from the file directly rather than through GetTask, which would delete an expired task.
  if (const HRESULT hr = ReadTask(file, folder, task); hr != S_OK) return hr;
  task.Definition.Settings.Enabled = enabled;
  // The values are checked against the present time before the file is written; when they are
  // refused, the stored task stays as it was.
  if (const int code = CheckTaskUnitValues(task.Definition, FOptions.Clock(), FErrorDetail)) return Win(code);
  if (const HRESULT hr = WriteTask(file, task.Definition); hr != S_OK) return hr;
  return SyncUnits(task.Path, file, &task.Definition);
}

// Records the end of a program that Run started as a child. Nothing is told when the child ends:
// the record says running until Run, Stop or GetRunState comes by here. Without a child, or while
// it still runs, this does nothing.
void TTaskStoreService::ReapChild(const QString& taskPath, const QString& file) {
  const auto it = FChildren.find(taskPath.toLower());
  if (it == FChildren.end()) return;
  // A wait of zero only looks and does not block.
  const auto result = it->second.Wait(0);
  if (result == TChildProcess::TWaitResult::wrTimeout) return;
  TTaskRunRecord record = TTaskRunRecord::Read(file);
  if (result == TChildProcess::TWaitResult::wrEnded) {
    record.LastResult = it->second.ExitCode();
    record.Text = ProgramEndText(it->second.ExitCode(), it->second.Signaled());
  } else {
    // Neither ended nor still running: waiting itself failed, and its error stands as the result.
    record.LastResult = Win(it->second.Error());
    record.Text.clear();
  }
  record.Write(file);
  // Erased after its last use above. Being in FChildren is what counts as running, so from here
  // the task can be started again.
  FChildren.erase(it);
}

// Goes one of two ways. With a user manager it starts the task's service, and the guard judges and
// records the run; without one it starts the program as a child of this process and writes the
// record itself.
HRESULT TTaskStoreService::Run(const QString& taskPath) {
  FErrorDetail.clear();
  TRegisteredTaskData task;
  if (const HRESULT hr = GetTask(taskPath, task); hr != S_OK) return hr;
  if (!task.Definition.Settings.AllowDemandStart) return Win(ERROR_ACCESS_DENIED);
  const QString file = TaskFile(task.Path);
  // A start that cannot happen in the task's working folder is refused, and listed as the task's last
  // run with why.
  if (const QString refusal = WorkingFolderRefusal(task.Definition); !refusal.isEmpty()) {
    TTaskRunRecord record = TTaskRunRecord::Read(file);
    // Start and end get the same moment, as nothing ran in between; the end also keeps the record
    // from looking like a run still open.
    record.LastRun = record.LastEnd = FOptions.Clock();
    record.LastResult = Win(ERROR_DIRECTORY);
    record.Text = refusal;
    record.Write(file);
    return Refuse(ERROR_DIRECTORY, refusal);
  }
  QByteArray output;
  if (IsRunning()) {
    // A task that the timer does not know (disabled, or without time triggers) has no unit to start.
    TTaskUnits units =
        MakeTaskUnits(task.Path, file, task.Definition, FOptions.GuardCommand, FOptions.Clock());
    if (units.ErrorCode) return Refuse(units.ErrorCode, units.ErrorText);
    if (units.Service.isEmpty()) return Win(ERROR_NOT_SUPPORTED);
    // A unit file that exists is used as it is. One written just now is unknown to the manager
    // until it reloads.
    if (!QFileInfo::exists(FOptions.UnitDir + u'/' + units.ServiceName)) {
      if (const int code = os::ForceDirectories(FOptions.UnitDir, 0700)) return Win(code);
      if (const int code =
              WriteFileReplacing(FOptions.UnitDir + u'/' + units.ServiceName, units.Service.toUtf8(), 0600))
        return Win(code);
      Systemctl({QStringLiteral("daemon-reload")}, output);
    }
    // One run at a time: a start while the task runs would be no start at all, so it is refused with why. A
    // start or an end on its way is waited for (a start of the timer that the guard is judging, the guard's
    // record after it): this start would join it unannounced, or come too early to start anything. Another
    // start by hand on its way (of this process or another) holds the lock until its run has begun.
    TExclusiveLock starting;
    // A lock held elsewhere means another start is on its way and is told as a running task; other
    // failures keep their own code.
    if (const int code = starting.Acquire(TaskRunLockFile(file)))
      return code == ERROR_LOCK_VIOLATION ? Refuse(ERROR_SERVICE_ALREADY_RUNNING, RunningAlready())
                                          : Win(code);
    bool busy = false;
    // Looks about ten times a second, with 300 pauses of 100 ms at most; the time of the systemctl
    // calls comes on top of these 30 seconds. A service still on its way after that counts as
    // busy.
    for (int waited = 0;; waited += 100) {
      Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("ActiveState,SubState"),
                 units.ServiceName},
                output);
      const QMap<QString, QString> service = ShowProperties(output);
      const QString active = service.value(QStringLiteral("ActiveState"));
      // In "auto-restart" systemd is pausing between a failed run and the next try. No program
      // runs then, so a start by hand may go ahead.
      const bool moving =
          (active == u"activating" && service.value(QStringLiteral("SubState")) != u"auto-restart") ||
          active == u"deactivating" || active == u"reloading";
      busy = moving || active == u"active";
      if (!moving || waited >= 30000) break;
      QThread::msleep(100);
    }
    if (busy) return Refuse(ERROR_SERVICE_ALREADY_RUNNING, RunningAlready());
    // The guard tells a start by hand from one of the timer by this request, which it uses up. The start
    // returns once the guard has decided and the program has started (or ended: a program that fails at
    // once fails the start too, but the guard has taken the request and records that run): a start the
    // service manager cannot make is told here, and the run has begun when the lock is let go.
    const QString request = TaskRunRequestFile(file);
    // Taken from the system's clock and not from FOptions.Clock, because the guard measures the
    // request's age by the system's clock.
    const QDateTime requested = QDateTime::currentDateTimeUtc();
    if (const int code = WriteTaskRequest(request, requested)) return Win(code);
    if (Systemctl({QStringLiteral("start"), units.ServiceName}, output) != 0 && QFile::exists(request)) {
      // A request left behind would stand for ten minutes, and the guard would take a start of the
      // timer in that time for one by hand.
      QFile::remove(request);
      return Refuse(ERROR_GEN_FAILURE, _("The service manager could not start the task."));
    }
    // The working folder may have gone since it was looked at: the guard refused the start then.
    const TTaskRunRecord record = TTaskRunRecord::Read(file);
    // The record keeps whole seconds: a request at 10:00:00.7 and a refusal at 10:00:00.9 read
    // back as 10:00:00 would seem to come before the request, hence the second's allowance. The
    // comparison itself keeps an older refusal from being taken for the answer to this start.
    if (record.LastResult == Win(ERROR_DIRECTORY) && record.LastRun >= requested.addSecs(-1))
      return Refuse(ERROR_DIRECTORY, record.Text);
    return S_OK;
  }
  // A child that has ended but was not collected is still in FChildren and would have this start
  // refused.
  ReapChild(task.Path, file);
  if (FChildren.count(task.Path.toLower())) return Refuse(ERROR_SERVICE_ALREADY_RUNNING, RunningAlready());
  // On this way the first action that runs a program is started, and no later one.
  const auto exec = std::find_if(task.Definition.Actions.begin(), task.Definition.Actions.end(),
                                 [](const TTaskActionData& a) { return a.Type == TASK_ACTION_EXEC; });
  if (exec == task.Definition.Actions.end()) return Win(ERROR_NOT_SUPPORTED);
  const QString program = TaskExecPath(exec->Path);
  const QString dir = TaskExecPath(exec->WorkingDirectory);
  TChildProcess child;
  const int code = child.Start(QStringList{program} + SplitArguments(exec->Arguments), dir);
  // A program that did not start leaves the record alone: the task's last run is still the one
  // before.
  if (code) return Win(code);
  TTaskRunRecord record = TTaskRunRecord::Read(file);
  record.LastRun = FOptions.Clock();
  record.LastResult = SCHED_S_TASK_RUNNING;
  record.Text.clear();
  record.Write(file);
  // The child has to outlive this call, since Stop and ReapChild find the process through it under
  // the same lower-case key.
  FChildren.emplace(task.Path.toLower(), std::move(child));
  return S_OK;
}

HRESULT TTaskStoreService::Stop(const QString& taskPath) {
  TRegisteredTaskData task;
  if (const HRESULT hr = GetTask(taskPath, task); hr != S_OK) return hr;
  QByteArray output;
  if (IsRunning()) {
    // The guard records the end of a run it was asked to stop as such, whatever exit code the program gives
    // on its way out.
    const QString service = TaskUnitBaseName(task.Path) + QStringLiteral(".service");
    Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("ActiveState"), service}, output);
    const QString active = ShowProperties(output).value(QStringLiteral("ActiveState"));
    const QString request = TaskStopRequestFile(TaskFile(task.Path));
    // A request is left only where there is a run whose end can use it up. On a service at rest it
    // would just lie there.
    if (active != u"inactive" && active != u"failed")
      WriteTaskRequest(request, QDateTime::currentDateTimeUtc());
    // systemctl waits for the service to end, including the guard's step after the run, so on
    // success the record is normally up to date when this returns.
    if (Systemctl({QStringLiteral("stop"), service}, output) != 0) {
      // Taken back, so that the run, which goes on, is not recorded as stopped on request when it
      // ends by itself later.
      QFile::remove(request);
      return Win(ERROR_GEN_FAILURE);
    }
    return S_OK;
  }
  const auto it = FChildren.find(task.Path.toLower());
  // Stopping a task that does not run is no error.
  if (it == FChildren.end()) return S_OK;
  // ESRCH means the process is gone already, which is what was asked for; ReapChild then looks at
  // how it ended.
  if (::kill(it->second.Pid(), SIGTERM) != 0 && errno != ESRCH) return Win(LastWinError());
  // The program gets five seconds to end and is not killed after them. If it takes longer, it
  // stays in FChildren and counts as running until a later call collects it, though this call
  // still succeeds.
  it->second.Wait(5000);
  ReapChild(task.Path, TaskFile(task.Path));
  return S_OK;
}

HRESULT TTaskStoreService::GetRunState(const QString& taskPath, TTaskRunState& state) {
  state = {};
  TRegisteredTaskData task;
  if (const HRESULT hr = GetTask(taskPath, task); hr != S_OK) return hr;
  const QString file = TaskFile(task.Path);
  // The run record says what really ran: the guard writes it at every start and end of a run on the user
  // manager, this service for a child it started itself.
  bool running = false;
  bool timerActive = false;
  if (IsRunning()) {
    const QString base = TaskUnitBaseName(task.Path);
    QByteArray output;
    Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("ActiveState,SubState"),
               base + QStringLiteral(".service")},
              output);
    const QMap<QString, QString> service = ShowProperties(output);
    Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("ActiveState"),
               base + QStringLiteral(".timer")},
              output);
    // Only an active timer has a next run to wait for; a disabled task's timer is not active and
    // leaves the time empty below.
    timerActive = ShowProperties(output).value(QStringLiteral("ActiveState")) == u"active";
    const QString active = service.value(QStringLiteral("ActiveState"));
    // While the guard decides, the task does not run yet; nor while systemd waits to start a failed run
    // again.
    const QString sub = service.value(QStringLiteral("SubState"));
    // Ending is a run only where one started: a start the guard refused ends too.
    running = active == u"active" || active == u"reloading" ||
              (active == u"deactivating" && TTaskRunRecord::Read(file).LastResult == SCHED_S_TASK_RUNNING) ||
              (active == u"activating" && sub != u"condition" && sub != u"auto-restart");
  } else {
    ReapChild(task.Path, file);
    running = FChildren.count(task.Path.toLower()) > 0;
    // No manager can be asked about the timer here, so the next run is given as the schedule has
    // it.
    timerActive = true;
  }
  // Read only now, because ReapChild may just have written how the run ended.
  const TTaskRunRecord record = TTaskRunRecord::Read(file);
  state.LastRunTime = TaskLocalTime(record.LastRun);
  state.LastResult = record.LastResult;
  state.LastResultText = record.Text;
  // What is seen to run goes before the record, which may still hold the result of the run before
  // or of a failed try.
  if (running) {
    state.LastResult = SCHED_S_TASK_RUNNING;
    state.LastResultText.clear();
  } else if (record.LastResult == SCHED_S_TASK_RUNNING) {
    // A run that ended without anyone recording how: its manager or the machine went down during it.
    state.LastResult = SCHED_S_TASK_TERMINATED;
    state.LastResultText = _("The run ended without a result.");
  }
  // Running comes first, so a task disabled during its run is still shown as running until it
  // ends.
  state.State = running                             ? TASK_STATE_RUNNING
                : !task.Definition.Settings.Enabled ? TASK_STATE_DISABLED
                                                    : TASK_STATE_READY;
  // The next run as the timer and the guard make it; none when the timer does not wait.
  if (timerActive) state.NextRunTime = TaskNextRunTime(task.Definition, FOptions.Clock());
  return S_OK;
}

} // namespace sv
