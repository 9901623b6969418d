#include "mail-profile-backup/MailkeepCore.h"

#include "foundation/FileErrors.h"
#include "foundation/IniFileUtils.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/SvUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinExecute.h"
#include "foundation/WinUtils.h"
#include "foundation/XlFileUtils.h"
#include "mail-profile-backup/ProfileList.h"
#include "platform/GetText.h"
#include "platform/PrivateAccess.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>

namespace sv {

namespace {

// The reason code the after-run actions hand on: planned, by the user's choice.
constexpr unsigned PlannedShutdownReason = 0x80000000;

// Passes the actions on and keeps the error code of the last one, for the message when it failed.
class TResultKeepingPower : public IPowerControl {
 public:
  explicit TResultKeepingPower(IPowerControl& Inner) : FInner(Inner) {}
  int Perform(TPowerAction action, bool force) override {
    Code = FInner.Perform(action, force);
    return Code;
  }
  int Code = 0;

 private:
  IPowerControl& FInner;
};

// Clears the flag on every way out.
class TBusyScope {
 public:
  explicit TBusyScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;
  ~TBusyScope() { FFlag = false; }

 private:
  bool& FFlag;
};

} // namespace

int ForcedExitCode(int BackupResult) {
  if (BackupResult == 0) return 0;
  if (BackupResult > 0 && (BackupResult & ExitCodeFlag) != 0) {
    // The main backup program's own number; one whose low byte is 0 must still read as a failure.
    const int code = BackupResult & 0xFF;
    return code != 0 ? code : mkNotRun;
  }
  if (BackupResult == rbStartFailed || BackupResult == rbWaitFailed) return BackupResult;
  return mkNotRun;
}

TMailkeepCore::TMailkeepCore(IUserPrompt& Prompt, IPowerControl& Power, TMkStartup Startup)
    : ProcessMessages(ProcessWindowMessages), FPrompt(Prompt), FPower(Power), FStartup(std::move(Startup)),
      FProfileList(std::make_unique<TProfileList>()) {}

TMailkeepCore::~TMailkeepCore() = default;

void TMailkeepCore::Initialize() {
  const TStartEnvironment& env = FStartup.Env;
  const TXdgDirs dirs = env.Dirs();
  GetSuiteDirs(AppPath, UserPath, ProgPath, dirs);
  QString dateText;
  InitProgramTitle(MailkeepName, QStringLiteral(" - Vers. ") + MailkeepVersion, {}, 3, ProgVersDate,
                   dateText);

  // The settings stay beside the program when it runs from a USB drive; a folder that cannot be made gives
  // way to the suite's default one.
  SettingsRefused.clear();
  SettingsFolder = GetSettingsFolder(true, env, &SettingsRefused);
  SvPath = FStartup.SvPath.isEmpty() ? FindSuiteProgram(env.Registry()) : FStartup.SvPath;
  SvVers = {};
  if (!SvPath.isEmpty()) GetFileVersionRecord(SvPath, SvVers);
  MkApp =
      FStartup.ThunderbirdRoot.isEmpty() ? ThunderbirdRoot(dirs) : AddPathDelimiter(FStartup.ThunderbirdRoot);
  DriveId = DriveNameTemplate();
  ProfFound = FProfileList->ReadUserProfiles(MkApp);

  const TMkCommandLine cl = ParseMkCommandLine(env.Args);
  Force = cl.Force;
  UseDarkMode = cl.UseDarkMode;
  BuDir = cl.BuDir;
  LogMode = cl.LogMode;
  ExcludedDirs = cl.ExcludedDirs;
  LogOffMode = cl.LogOffMode;
  SuspendMode = cl.SuspendMode;
  WaitDelay = cl.WaitDelay;
  StatusPrompt = cl.StatusPrompt;
  LogDir = AddPathDelimiter(ExpandPathPlaceholders(cl.LogDir, dirs));

  // The settings name the user's folders and accounts: a folder made for them is the user's alone.
  if (CreatePrivateFolder(SettingsFolder) != ERROR_SUCCESS) SettingsFolder = AppPath;
  SuiteIni = SettingsFolder + SuiteIniFile;
  // The suite's helpers (GetLogDir: the test mail's log) work in the folder the program settled on.
  SettingsPath = SettingsFolder;
  SuiteIniName = SuiteIni;
  JobDir = ResolveJobDir(cl.TaskDir);
  PrinterIniName = QFileInfo::exists(SuiteIni) ? SuiteIni : QString();
  DarkMode = !CfgFileName.isEmpty() &&
             ReadIniBool(CfgFileName, QStringLiteral("Config"), QStringLiteral("DarkMode"), false);

  // A settings file named on the command line is read and written as those of the settings folder are: one
  // in a folder another user could change (and so swap the file) is neither, and the run stops as for a
  // refused settings folder.
  if (!cl.IniOption.isEmpty()) {
    IniName = ResolveIniOption(ExpandPathPlaceholders(cl.IniOption, dirs), SettingsFolder, env.CurrentDir);
    const QString folder = QFileInfo(IniName).path();
    if (QString culprit; CreatePrivateFolder(folder, &culprit) == ERROR_ACCESS_DENIED && !culprit.isEmpty()) {
      if (SettingsRefused.isEmpty()) SettingsRefused = RefusedFolderText(folder, culprit);
      IniName.clear();
    }
  }
  if (IniName.isEmpty()) IniName = PrepareSettingsFile(SettingsFolder + MailkeepIniName, dirs);

  TMkSettings settings;
  settings.Load(IniName);
  Top = settings.Top;
  Left = settings.Left;
  DestDir = settings.BackupDirectory;
  RealDir = ExpandVolumePath(DestDir, {}, env.Roots);
  BackupCalendar = settings.BackupCalendar;
  WaitTime = settings.WaitTime;
  StatusWindow = settings.StatusWindow;
  ExcludedFiles = settings.ExcludedFiles;
  ExcludedTypes = settings.ExcludedTypes;
  MailProfile = cl.Profile;
  if (MailProfile.isEmpty()) {
    // An unattended run always takes the default profile; the window the last one while it still exists.
    if (!Force && FProfileList->IsInList(settings.MailProfile))
      MailProfile = settings.MailProfile;
    else
      MailProfile = FProfileList->DefaultProfile();
  }
}

QString TMailkeepCore::ResolveJobDir(const QString& TaskDirOption) {
  const TStartEnvironment& env = FStartup.Env;
  QString dir;
  if (!TaskDirOption.isEmpty())
    dir = AddPathDelimiter(
        QDir::cleanPath(MakeAbsolutePath(env.CurrentDir, ExpandPathPlaceholders(TaskDirOption, env.Dirs()))));
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    dir = DefaultTaskDir(UserPath);
    // SorvBackup.ini is read only without a usable /taskdir: folder.
    if (QFileInfo::exists(SuiteIni)) {
      try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(SuiteIni);
        const QString config = QStringLiteral("Config");
        const QString jobDir = ini.ReadString(config, QStringLiteral("JobDir"), {});
        if (!jobDir.isEmpty()) {
          const QString absolute = AddPathDelimiter(MakeAbsolutePath(env.CurrentDir, jobDir));
          if (QFileInfo(absolute).isDir()) dir = absolute;
        }
        ProtDir = ini.ReadString(config, QStringLiteral("ProtDir"), {});
      } catch (const Exception&) {
        // An unreadable SorvBackup.ini leaves the defaults.
      }
    }
  }
  return AddPathDelimiter(QDir::cleanPath(MakeAbsolutePath(env.CurrentDir, dir)));
}

bool TMailkeepCore::UseProfile(const QString& Profile) {
  if (Profile.isEmpty() || !FProfileList->IsInList(Profile)) return false;
  MailProfile = Profile;
  MailDir = FProfileList->GetFullPath(Profile);
  BuTaskName = TaskFileName(JobDir, Profile);
  ReTaskName = RestoreTaskFileName(BuTaskName);
  return true;
}

bool TMailkeepCore::CheckPrerequisites(bool NeedsProgram) {
  if (!ProfFound) {
    ShowError(_("No Thunderbird profiles found!"));
    return false;
  }
  if (NeedsProgram) {
    const TStartEnvironment& env = FStartup.Env;
    // The program may have been installed or removed while the window was open.
    QString notFound;
    SvPath = RefreshSuiteProgram(SvPath, notFound, env.Registry());
    if (SvPath.isEmpty()) {
      ShowError(notFound);
      return false;
    }
  }
  // A settings folder (IniPath) that another user could change was not used: the run does not go on with
  // other settings than the user chose.
  if (!SettingsRefused.isEmpty()) {
    ShowError(SettingsRefused);
    return false;
  }
  // The task files hold passwords: a task folder made here is for its owner only, and one that exists must
  // be a folder no other user can change (or swap the task in before the main backup program reads it).
  int code = ERROR_PATH_NOT_FOUND;
  if (!JobDir.isEmpty() && RefusedFolder(JobDir, code)) return false;
  if (code != ERROR_SUCCESS) {
    ShowError(SafeFormat(_("Error accessing directory: \"%s\""), {JobDir}));
    return false;
  }
  // The main backup program writes its log into the log folder as the user: not into one where another
  // user could put his link in its place. (One that cannot be made is the main program's to tell.)
  return LogDir.isEmpty() || !RefusedFolder(LogDir, code);
}

bool TMailkeepCore::RefusedFolder(const QString& Folder, int& Code) {
  QString culprit;
  Code = CreatePrivateFolder(Folder, &culprit);
  if (Code != ERROR_ACCESS_DENIED || culprit.isEmpty()) return false;
  ShowError(RefusedFolderText(Folder, culprit));
  return true;
}

bool TMailkeepCore::CheckMailDir() {
  if (!MailDir.isEmpty() && QFileInfo(MailDir).isDir()) return true;
  ShowError(SafeFormat(_("The mail directory of profile \"%s\" was not found:\r\n\"%s\""),
                       {FProfileList->DisplayName(MailProfile), MailDir}));
  return false;
}

void TMailkeepCore::ShowError(const QString& Text) {
  TMessageRequest request;
  request.DlgType = mdtError;
  if (WindowVisible) {
    request.Text = Text;
    request.Pos = DialogPos;
  } else {
    request.Text = MailkeepName + u'\n' + Text;
    request.Pos = ScreenCenterPos;
  }
  FPrompt.Message(request);
}

bool TMailkeepCore::CheckForce() {
  if (!Force) return false;
  FExitCode = mkNotRun;
  if (CheckPrerequisites()) {
    if (!UseProfile(MailProfile)) {
      ShowError(SafeFormat(_("Profile \"%s\" not found!"), {MailProfile}));
      return true;
    }
    LoadTask();
    FExitCode = ForcedExitCode(StartBackup(BuTaskName, true));
  }
  // The user left the machine to shut down or sleep after the run; a failed check must not keep it running
  // (its message and the exit code tell what went wrong). An unknown profile above is the exception: nothing
  // of the run the user asked for has been tried.
  ClearShutdownBlockReason(0);
  if (LogOffMode != TDownMode::dmNone)
    ShutdownOrLogoff();
  else if (SuspendMode != TSuspendMode::smNone)
    SuspendSystem();
  return true;
}

QString TMailkeepCore::StatusSwitches(bool Forced) const {
  // "Show always on top" is not stored, so an unattended run shows its status normally.
  if (Forced) return ::sv::StatusSwitches(StatusPrompt, WaitDelay, false);
  return ::sv::StatusSwitches(StatusWindow, WaitTime, StatusOnTop);
}

TBackupTaskSettings TMailkeepCore::CurrentTaskSettings(bool Forced) const {
  TBackupTaskSettings s = Task;
  s.Destination = DestDir;
  s.DriveId = DriveId;
  s.LogDir = LogDir;
  s.MailDir = MailDir;
  s.IncludeCalendar = BackupCalendar;
  s.ExcludedFiles = ExcludedFiles;
  s.ExcludedTypes = ExcludedTypes;
  s.ExcludedDirs = ExcludedDirs;
  s.BackupCount = BackupCount;
  s.Forced = Forced;
  s.BuDir = BuDir;
  s.LogMode = LogMode;
  return s;
}

int TMailkeepCore::StartBackup(const QString& TaskName, bool Forced) {
  // The wait below processes the window's events: a second start from there would run the main backup
  // program twice on the same task.
  if (FBusy) return rbBusy;
  const TBusyScope busy(FBusy);
  return RunBackup(TaskName, Forced);
}

bool TMailkeepCore::ResolveDestination(QString& Dest, bool Forced) {
  Dest = Forced && !BuDir.isEmpty() ? BuDir : RealDir;
  QString label;
  // Only someone at the window can insert the medium.
  TRetryPrompt retry;
  if (!Forced) retry = [this](const QString& Message) { return FPrompt.ConfirmRetry(Message); };
  if (!Dest.isEmpty() && ResolveVolumePath(Dest, label, retry, FStartup.Env.Roots) == 2) {
    // A medium that is not there must not turn into a folder named after its label.
    ShowError(SafeFormat(_("Volume %s not found!"), {u'"' + VolumeLabelOfPath(Dest) + u'"'}));
    return false;
  }
  return true;
}

bool TMailkeepCore::MakeDestination(QString& Dest, bool Forced) {
  if (!ResolveDestination(Dest, Forced)) return false;
  // A task that was never run counts its first backup as 1, as the main backup program does; with 0 a cyclic
  // placeholder would stay in the name, and the profile record would miss the folder the backup goes to.
  Dest = ExpandDatePlaceholders(Dest, BackupCount > 0 ? BackupCount : 1);
  if (Dest.isEmpty()) {
    ShowError(_("Destination") + _(": ") + _("No directory specified!"));
    return false;
  }
  // The profile record is written into it: another user's folder, or one on a way others can change, is
  // refused before anything is made or written there.
  QString culprit;
  if (const int code = CheckOwnFolder(Dest, culprit); code == ERROR_ACCESS_DENIED) {
    ShowError(RefusedFolderText(Dest, culprit));
    return false;
  }
  if (!ForceDirectoriesXL(Dest)) {
    ShowError(SafeFormat(_("Could not create directory:\r\n\"%s\""), {Dest}));
    return false;
  }
  if (CheckOwnFolder(Dest, culprit) == ERROR_ACCESS_DENIED) {
    ShowError(RefusedFolderText(Dest, culprit));
    return false;
  }
  return true;
}

bool TMailkeepCore::LoadTask() {
  if (!LoadTaskSettings(BuTaskName, Task)) return false;
  DriveId = Task.DriveId;
  BackupCount = Task.BackupCount;
  Changed = false;
  return true;
}

bool TMailkeepCore::SaveTask() {
  QString message;
  if (!SaveBackupTask(BuTaskName, CurrentTaskSettings(false), MailkeepVersion, message)) {
    ShowError(message);
    return false;
  }
  Changed = false;
  return true;
}

int TMailkeepCore::RunBackup(const QString& TaskName, bool Forced) {
  // The source is checked first: a profile whose folder went away leaves no empty backup folder behind.
  if (!CheckMailDir()) return rbNotStarted;
  QString dest;
  if (!MakeDestination(dest, Forced)) return rbNotStarted;
  QString message;
  if (!SaveBackupTask(TaskName, CurrentTaskSettings(Forced), MailkeepVersion, message)) {
    ShowError(message);
    return rbNotStarted;
  }
  Changed = false;
  try {
    WriteProfileInfo(dest, MailProfile, MailDir);
  } catch (const Exception& e) {
    // Without it a restore could not tell which profile the backup holds.
    ShowError(e.Message());
    return rbNotStarted;
  }
  if (!QFileInfo(SvPath).isExecutable()) {
    // Said as it is, rather than as the system's "access denied" of the failed start.
    ShowError(
        SafeFormat(_("Error on starting Sorvane Backup: %s"),
                   {SafeFormat(_("\"%s\" is not marked as a program that may be started."), {SvPath})}));
    return rbStartFailed;
  }
  const QString commandLine = BackupCommandLine(SvPath, TaskName, StatusSwitches(Forced));
  const int result = RunBackupProgram(
      commandLine, message, ProcessMessages ? ProcessMessages : [] {});
  if (!message.isEmpty()) ShowError(message);
  // The main backup program counts its runs in the task: the next backup of this session goes to the folder
  // that count gives.
  TBackupTaskSettings stored;
  if (LoadTaskSettings(TaskName, stored)) BackupCount = stored.BackupCount;
  return result;
}

void TMailkeepCore::ShutdownOrLogoff() {
  TResultKeepingPower power(FPower);
  bool done;
  if (LogOffMode == TDownMode::dmLogOff)
    done = ExitWindowsConfirmed(FPrompt, power, {}, EWX_LOGOFF | EWX_FORCEIFHUNG, PlannedShutdownReason);
  else
    done = ShutdownConfirmed(FPrompt, power, {}, LogOffMode == TDownMode::dmRestart, PlannedShutdownReason);
  if (!done)
    FPrompt.Error(QStringLiteral("  *** ") + SafeFormat(_("Error on shutting down or logging off!\r\n%s"),
                                                        {SystemErrorMessage(power.Code)}));
}

void TMailkeepCore::SuspendSystem() {
  TResultKeepingPower power(FPower);
  if (!SuspendComputer(SuspendMode == TSuspendMode::smHibernate, false, false, power))
    FPrompt.Error(QStringLiteral("  *** ") +
                  SafeFormat(_("Error on suspending system!\r\n%s"), {SystemErrorMessage(power.Code)}));
}

void TMailkeepCore::InitWindowServices(std::shared_ptr<ITaskService> Service) {
  // The client key's password; it belongs to the key file shipped with the program.
  static const QString keyPassword = QStringLiteral("KmwTrbxQplzhVe");
  qMailer =
      std::make_unique<TqMailer>(nullptr, PrgPath, QStringLiteral("sorvbackroot.pem"),
                                 QStringLiteral("sorvback.crt"), QStringLiteral("sorvback.key"), keyPassword);
  qMailer->SetContentType(TContentType::ctUtf8);
  TaskSchedStatus = InitTaskScheduler(TaskScheduler, std::move(Service));
}

bool TMailkeepCore::SaveSettings() {
  TMkSettings settings;
  settings.Top = Top;
  settings.Left = Left;
  settings.BackupDirectory = DestDir;
  settings.MailProfile = MailProfile;
  settings.BackupCalendar = BackupCalendar;
  settings.WaitTime = WaitTime;
  settings.StatusWindow = StatusWindow;
  settings.ExcludedFiles = ExcludedFiles;
  settings.ExcludedTypes = ExcludedTypes;
  try {
    settings.Save(IniName, MailkeepName, MailkeepVersion);
  } catch (const Exception& e) {
    ShowError(e.Message());
    return false;
  }
  return true;
}

} // namespace sv
