#pragma once
// The mail-profile backup program without its window: what it knows after its start (folders, settings,
// the command line, the profile list, the main backup program), the checks before a backup, a backup run of
// the current profile through the main backup program, and the unattended run of "/force" with the
// shutdown, log-off or suspend it may ask for afterwards. The main window drives this class and shows what it
// holds; the unattended run needs no window at all.
//
// Every message goes through the IUserPrompt it is given (the message dialog in the window, a prompt that
// never waits in an unattended run), every power action through the IPowerControl it is given.

#include "foundation/BuConsts.h"
#include "foundation/InitProg.h"
#include "foundation/UserPrompt.h"
#include "mail-profile-backup/MkCommandLine.h"
#include "mail-profile-backup/MkSettings.h"
#include "mail-profile-backup/TaskFiles.h"
#include "mail-profile-backup/WinTask.h"
#include "mail-profile-backup/qMailer10.h"
#include "platform/PowerControl.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace sv {

class TProfileList;

// What the program finds at its start; the defaults are this process's own.
struct TMkStartup {
  TStartEnvironment Env = TStartEnvironment::Current();
  // The main backup program; empty: looked for in the current folder, then beside this program, then at the
  // path the machine's registry store gives.
  QString SvPath;
  // The folder that holds Thunderbird's profiles.ini; empty: the user's default one.
  QString ThunderbirdRoot;
};

// Results of StartBackup besides those of RunBackupProgram (0, a result number with ExitCodeFlag,
// rbStartFailed, rbWaitFailed).
enum : int {
  rbNotStarted = -1, // a check or preparation failed before the main backup program ran (its message shown)
  rbBusy = -2,       // a backup was still running: nothing was done
};

// The exit codes of an unattended run: 0 success; 1 to 6 (and any other number the main backup program ends
// with) that program's own result; 7 it could not be started; 8 waiting for it failed; mkNotRun when the
// backup never started because a check or its preparation failed.
inline constexpr int mkNotRun = 10;
// The exit code of an unattended run for a result of StartBackup.
int ForcedExitCode(int BackupResult);

// The program's name and version as the title and the settings file carry them.
inline const QString MailkeepName = QStringLiteral("Mailkeep");
inline const QString MailkeepVersion = QStringLiteral("4.8");

class TMailkeepCore {
 public:
  TMailkeepCore(IUserPrompt& Prompt, IPowerControl& Power, TMkStartup Startup = {});
  TMailkeepCore(const TMailkeepCore&) = delete;
  TMailkeepCore& operator=(const TMailkeepCore&) = delete;
  ~TMailkeepCore();

  // The start: folders, command line, settings folder and files (the suite's SettingsPath and SuiteIniName
  // follow the settings folder), task folder, the profile list, the main backup program, Mailkeep.ini and the
  // profile to work on.
  void Initialize();

  // Before every backup and restore: profiles were found, the main backup program was found (looked for
  // again when it went away or was not there at the start; not when NeedsProgram is false, as for the window,
  // which works without it), the task folder exists or can be made (a folder made here has mode 0700, as task
  // files hold passwords), and neither it nor the log folder is one that another user could change. False
  // after the message that tells what is missing; a missing program is told with the places it was looked
  // for.
  bool CheckPrerequisites(bool NeedsProgram = true);
  // The current profile's mail folder exists; false after the message that says it does not.
  bool CheckMailDir();
  // An error message: at DialogPos while the window is shown; otherwise, at the default position, with the
  // program's name in front.
  void ShowError(const QString& Text);
  // Without /force false at once. Otherwise the unattended run: the checks, the backup of the profile, then
  // the shutdown, log-off or suspend of the command line (also after a failed check, since the user left the
  // machine to it; not when the profile is unknown). True: the program ends now, with ExitCode.
  bool CheckForce();
  // The exit code of the unattended run (see ForcedExitCode); 0 before one.
  int ExitCode() const { return FExitCode; }

  // One backup of the current profile with the task file TaskName: the destination made, the task saved,
  // the profile recorded in the destination, the main backup program run and awaited. Forced: the
  // unattended run (its /backupdir:, /logmode:, status switches). Gives the outcome (see the results above);
  // a second call while a run goes on is refused with rbBusy.
  int StartBackup(const QString& TaskName, bool Forced);
  // True while StartBackup waits for the main backup program: the window keeps its commands disabled and does
  // not close meanwhile.
  bool Busy() const { return FBusy; }
  // The destination of a backup with its volume form resolved: in an unattended run the /backupdir:
  // folder when given, else RealDir. False, after the message, when its medium is not there (the window
  // first asks whether to look again), so that no folder named after the label is made.
  bool ResolveDestination(QString& Dest, bool Forced);
  // The destination resolved, its date placeholders expanded for the next backup and the folder made. False
  // after the message that tells why not.
  bool MakeDestination(QString& Dest, bool Forced);
  // Reads the current profile's backup task (BuTaskName) into Task, DriveId and BackupCount and clears
  // Changed; false, leaving all as it was, when the task file does not exist or cannot be read.
  bool LoadTask();
  // Writes the window's task settings into BuTaskName and clears Changed; false after the message.
  bool SaveTask();

  // The status switches for the main backup program: the window's choice, or in an unattended run the
  // command line's (always /status:normal there).
  QString StatusSwitches(bool Forced) const;

  // The after-run actions of an unattended run, by LogOffMode and SuspendMode.
  void ShutdownOrLogoff();
  void SuspendSystem();

  // What only the window uses: the mail component of the test mail (its TLS files beside the program) and
  // the task scheduler of the scheduling wizard (TaskSchedStatus negative when it is not available; Service:
  // the user's task store when none is given). An unattended run never makes them.
  void InitWindowServices(std::shared_ptr<ITaskService> Service = nullptr);
  std::unique_ptr<TqMailer> qMailer;
  std::unique_ptr<TWinTaskScheduler> TaskScheduler;
  HRESULT TaskSchedStatus = S_OK;

  // Writes Mailkeep.ini (the window's place, backup folder, profile, lists, status choice); a write error is
  // shown as an error message. False when it could not be written.
  bool SaveSettings();
  // Makes Profile the current one: its mail folder and task files. False when it is not in the list.
  bool UseProfile(const QString& Profile);

  TProfileList& ProfileList() { return *FProfileList; }
  const TMkStartup& Startup() const { return FStartup; }
  IUserPrompt& Prompt() { return FPrompt; }
  // Called every 100 ms while the main backup program runs (the window processes its events there).
  std::function<void()> ProcessMessages;
  // True while the main window is shown (ShowError then places its message at DialogPos).
  bool WindowVisible = false;

  // The program's state, as the main window shows and changes it.
  QString ProgVersDate; // title with version
  QString UserPath;     // documents folder, with "/"
  QString AppPath;      // the suite's folder in the application data, with "/"
  QString SettingsFolder;
  QString SettingsRefused; // why the settings folder IniPath names, or the folder of the settings file /ini:
                           // names, was not used; empty when it was
  QString IniName;         // Mailkeep.ini
  QString SuiteIni;        // the main backup program's SorvBackup.ini in the settings folder
  QString JobDir;          // task folder, with "/"
  QString ProgPath;
  QString SvPath;          // the main backup program; empty when not found
  TFileVersionInfo SvVers; // its version, when it carries one
  QString MailDir;
  QString DestDir; // the backup folder as entered (placeholders and the volume form kept)
  QString RealDir; // DestDir with the volume form resolved
  QString LogDir;  // /logdir: with "/" and placeholders expanded, else empty
  QString BuDir;   // /backupdir:
  QString BuTaskName, ReTaskName;
  QString MkApp; // Thunderbird's folder
  QString DriveId;
  QString ExcludedFiles, ExcludedTypes;
  QString ExcludedDirs; // /exclude:
  QString MailProfile;
  QString ProtDir;        // the suite's log folder from SorvBackup.ini ([Config] ProtDir), empty when not set
  QString PrinterIniName; // SorvBackup.ini when it exists (printer settings of the log viewer)
  bool ProfFound = false;
  bool Changed = false;
  bool UseDarkMode = false; // /dark
  bool DarkMode = false;    // [Config] DarkMode of the suite's configuration file
  bool Force = false;
  TDownMode LogOffMode = TDownMode::dmNone;
  TSuspendMode SuspendMode = TSuspendMode::smNone;
  QPoint DialogPos = MainFormCenterPos;
  int BackupCount = 0;
  int StatusPrompt = 1; // status-window choice of an unattended run
  int WaitDelay = 5;    // seconds of status display of an unattended run
  int LogMode = -1;
  // The window's choices that Mailkeep.ini keeps.
  int Top = 0, Left = 0;
  bool BackupCalendar = true;
  int WaitTime = 5;
  int StatusWindow = 1;
  bool StatusOnTop = false; // "Show always on top" (not stored)
  // The task's settings besides the above (note, compression, encryption, mail notice, log kind), as the last
  // read of the task file left them.
  TBackupTaskSettings Task;

 private:
  // Makes the folder for the user alone where it is missing (CreatePrivateFolder, whose code `Code` gets).
  // True, after the message that names it, where it is refused: another user could change it or its way.
  bool RefusedFolder(const QString& Folder, int& Code);
  QString ResolveJobDir(const QString& TaskDirOption);
  // The task settings of the current state, for saving.
  TBackupTaskSettings CurrentTaskSettings(bool Forced) const;
  int RunBackup(const QString& TaskName, bool Forced);

  IUserPrompt& FPrompt;
  IPowerControl& FPower;
  TMkStartup FStartup;
  std::unique_ptr<TProfileList> FProfileList;
  bool FBusy = false;
  int FExitCode = 0;
};

} // namespace sv
