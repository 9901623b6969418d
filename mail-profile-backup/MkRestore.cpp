#include "mail-profile-backup/MkRestore.h"

#include "foundation/FileErrors.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "mail-profile-backup/MailkeepCore.h"
#include "mail-profile-backup/ProfileList.h"
#include "mail-profile-backup/TaskFiles.h"
#include "platform/Exceptions.h"
#include "platform/FileOperations.h"
#include "platform/GetText.h"
#include "platform/ProcessList.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sv {

namespace {

QString WithoutDelimiter(QString Path) {
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

// Whether one of the folders is the other or lies below it.
bool Overlap(const QString& A, const QString& B) {
  const QString a = AddPathDelimiter(QDir::cleanPath(A));
  const QString b = AddPathDelimiter(QDir::cleanPath(B));
  return a.startsWith(b) || b.startsWith(a);
}

// The executable names of the mail client: the launcher script's binary and the program itself. Only the
// user's own clients count: another user's client keeps a profile of its own and must not block this one.
bool ClientProcessRunning(const QString& ProcRoot) {
  for (const TProcessEntry& process : ListProcesses(ProcRoot)) {
    if (!process.OwnUser) continue;
    if (process.ExeName.compare(u"thunderbird", Qt::CaseInsensitive) == 0 ||
        process.ExeName.compare(u"thunderbird-bin", Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

// The client marks a profile it has open with the link "lock" -> "<address>:+<pid>". After a crash the link
// stays, so it counts only while that process still runs.
bool ProfileLocked(const QString& Folder, const QString& ProcRoot) {
  const QString target = QFile::symLinkTarget(WithoutDelimiter(Folder) + QStringLiteral("/lock"));
  const qsizetype mark = target.lastIndexOf(QStringLiteral(":+"));
  if (mark < 0) return false;
  bool numeric = false;
  const qint64 pid = target.mid(mark + 2).toLongLong(&numeric);
  return numeric && pid > 0 && QFileInfo(ProcRoot + u'/' + QString::number(pid)).isDir();
}

// The folder where the main backup program keeps the copy of MailDir below the destination Dest (with a
// trailing delimiter): the folder named after the drive of the mail folder, then the mail folder relative to
// that drive.
QString ExpectedBackupFolder(const QString& Dest, const QString& MailDir, const QString& DriveId) {
  return WithoutDelimiter(Dest + PathInDriveFolder(DriveId, MailDir));
}

// The folder holds a file or folder, hidden ones too (false for a folder that does not exist).
bool HoldsEntries(const QString& Folder) {
  return !QDir(Folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Moves the folder Source onto the folder Dest, which exists. Into an empty Dest the folder is renamed, or
// (on another file system) copied whole and then deleted, the copy being removed again when it fails. Into
// a folder that holds files already the contents are merged by copying everything first; the source is
// deleted only once the whole copy is there. So a failure never leaves the mail data split between both
// places. Gives an HRESULT: 0 or negative.
HRESULT MoveFolder(const QString& Source, const QString& Dest) {
  if (!HoldsEntries(Dest)) {
    if (!QDir().rmdir(Dest)) return HResultFromWin32(ERROR_ACCESS_DENIED);
    const HRESULT result = ShellMoveItem(0, Source, Dest, true);
    if (result < 0) ForceDirectoriesXL(Dest);
    return result;
  }
  TFileOpOptions options;
  options.ReplaceExisting = true;
  if (const int code = CopyItem(Source, Dest, options)) return HResultFromWin32(code);
  // The copy is whole: a source that cannot be removed completely only leaves a second copy behind.
  DeleteItem(Source);
  return 0;
}

} // namespace

int DetectBackupFormat(const QString& Folder) {
  const QString base = AddPathDelimiter(Folder) + QStringLiteral("prefs.js");
  if (QFileInfo(base + QStringLiteral(".zip")).isFile()) return bfZip;
  if (QFileInfo(base + QStringLiteral(".gz")).isFile()) return bfGzip;
  if (QFileInfo(base + QStringLiteral(".gze")).isFile()) return bfGzip;
  if (QFileInfo(base).isFile()) return bfPlain;
  return bfNone;
}

bool MailClientRunning(const QString& Folder, const QString& ProcRoot) {
  return ClientProcessRunning(ProcRoot) || (!Folder.isEmpty() && ProfileLocked(Folder, ProcRoot));
}

bool TMkRestore::Confirm(const QString& Text) {
  return FCore.Prompt().Message({.Text = Text, .DlgType = mdtConfirm, .Pos = FCore.DialogPos}) == mrYes;
}

bool TMkRestore::AskRestoreDir(QString& Folder, int& Format) {
  QString dir = AddPathDelimiter(Folder);
  const TDirRequest request{.Title = _("Select directory from which to restore files"), .HomeDir = dir};
  for (;;) {
    if (!FCore.Prompt().ChooseDir(request, dir)) return false;
    Format = DetectBackupFormat(dir);
    if (Format != bfNone) {
      Folder = WithoutDelimiter(dir);
      return true;
    }
    FCore.ShowError(SafeFormat(_("No Thunderbird data found in \"%s\"!"), {WithoutDelimiter(dir)}));
  }
}

bool TMkRestore::WaitForClientClosed(const QString& Folder, const QString& Action, const QString& Failure) {
  // The profile's own folder is checked besides the target: a client that has the profile open would write
  // into it while it is restored or moved.
  const QString mailDir = FCore.MailDir;
  const auto running = [&] {
    return MailClientRunning(Folder, ProcRoot) ||
           (!SameDirectory(Folder, mailDir) && ProfileLocked(mailDir, ProcRoot));
  };
  if (!running()) return true;
  TSelectRequest request;
  request.Title = FCore.ProgVersDate;
  request.Caption =
      _("Please close the running Thunderbird application\r\nand then click \"Continue\" ") + Action;
  request.Buttons = {_("Continue")};
  request.Pos = FCore.DialogPos;
  if (FCore.Prompt().Select(request) < 0) return false;
  if (running()) {
    FCore.ShowError(_("Thunderbird is still running - ") + Failure);
    return false;
  }
  return true;
}

bool TMkRestore::ChooseTarget(const QString& Title, const QString& Source, QString& Target, bool& ClearTarget,
                              bool& OtherTarget) {
  TSelectRequest request;
  request.Title = Title;
  request.Caption =
      SafeFormat(_("Restoring mail data to \"%s\"\r\nwill overwrite all existing mails of profile \"%s\"!"),
                 {Target, FCore.ProfileList().DisplayName(FCore.MailProfile)});
  request.Buttons = {_("Other directory"), _("Continue")};
  request.Option = _("Clear mail profile completely prior to restoring");
  // Overwriting, let alone clearing, the profile is never the default: Enter cancels.
  request.PreSelection = -1;
  request.Pos = FCore.DialogPos;
  int answer = FCore.Prompt().Select(request);
  if (answer < 0) return false;
  if ((answer & ~SelectOptionTicked) == 1) {
    ClearTarget = (answer & SelectOptionTicked) != 0;
    return true;
  }

  QString dir = AddPathDelimiter(Target);
  const TDirRequest chooser{
      .Title = _("Select directory to which to restore files"), .HomeDir = FCore.UserPath, .AllowNew = true};
  for (;;) {
    if (!FCore.Prompt().ChooseDir(chooser, dir)) return false;
    const QString chosen = WithoutDelimiter(dir);
    // Restoring into the backup (or a folder around it) would overwrite, or with the option clear, the very
    // files it restores from.
    if (Overlap(chosen, Source)) {
      FCore.ShowError(_("The source directory is the same as the destination directory") +
                      QStringLiteral(":\r\n") + chosen);
      continue;
    }
    if (!HoldsEntries(chosen)) {
      Target = chosen;
      ClearTarget = false;
      OtherTarget = true;
      return true;
    }
    request.Caption = SafeFormat(_("The selected directory \"%s\" is not empty!"), {chosen});
    request.Option = _("Clear directory completely prior to restoring?");
    // "Other directory" is the default, and clearing the chosen folder is never ticked for the user.
    request.PreSelection = 0;
    answer = FCore.Prompt().Select(request);
    if (answer < 0) return false;
    if ((answer & ~SelectOptionTicked) == 1) {
      Target = chosen;
      ClearTarget = (answer & SelectOptionTicked) != 0;
      OtherTarget = true;
      return true;
    }
  }
}

bool TMkRestore::StartRestore(const QString& BackupDir) {
  // A backup still running would share the main backup program and the profile's files.
  if (FCore.Busy() || !FCore.CheckPrerequisites()) return false;
  TProfileList& list = FCore.ProfileList();
  const QString display = list.DisplayName(FCore.MailProfile);
  QString mailDir;
  QString pathName;
  if (!RefreshProfile(list, FCore.MkApp, FCore.MailProfile, display, mailDir, pathName, FCore.Prompt()))
    return false;
  mailDir = WithoutDelimiter(mailDir);
  FCore.MailDir = mailDir;
  MailDirText = pathName;

  // The folder the last backup went to, counted as the backup run counts it.
  const QString dest =
      AddPathDelimiter(ExpandDatePlaceholders(BackupDir, FCore.BackupCount > 0 ? FCore.BackupCount : 1));
  const QString infoFile = dest + ProfileInfoName.toString();
  QString source;
  QString tried = WithoutDelimiter(dest);
  int format = bfNone;
  bool manual = false;
  if (!dest.isEmpty() && QFileInfo(infoFile).isFile()) {
    const QString path = ReadProfileInfo(infoFile, FCore.MailProfile);
    if (path.isEmpty()) {
      if (!Confirm(SafeFormat(
              _("No matching profile found for \"%s\" in the backup!\r\nSelect a backup directory manually?"),
              {display})))
        return false;
      manual = true;
    } else {
      if (!SameDirectory(path, mailDir) &&
          !Confirm(SafeFormat(_("Thunderbird configuration was changed since last backup!\r\nRestore data of "
                                "profile \"%s\" anyway?"),
                              {display})))
        return false;
      tried = ExpectedBackupFolder(dest, mailDir, FCore.DriveId);
      if (QFileInfo(tried).isDir()) {
        source = tried;
        format = DetectBackupFormat(source);
        // A folder without a copy of the profile is no backup to run a restore task on.
        if (format == bfNone) {
          FCore.ShowError(SafeFormat(_("No Thunderbird data found in \"%s\"!"), {source}));
          manual = true;
        }
      } else {
        if (!Confirm(SafeFormat(
                _("Could not find backup directory \"%s\"!\r\nRestore from another directory?"), {tried})))
          return false;
        manual = true;
      }
    }
  } else {
    if (!Confirm(_(
            "Could not find backup information for selected profile!\r\nSelect backup directory manually?")))
      return false;
    manual = true;
  }
  if (manual) {
    source = FindExistingDir(tried, CutAtPlaceholder(BackupDir));
    if (!AskRestoreDir(source, format)) return false;
  }

  if (!ForceDirectoriesXL(mailDir)) {
    FCore.ShowError(SafeFormat(_("Could not create directory:\r\n\"%s\""), {mailDir}));
    return false;
  }
  QString target = mailDir;
  bool clearTarget = false;
  bool otherTarget = false;
  if (!ChooseTarget(_("Restore mail data from: ") + dest, source, target, clearTarget, otherTarget))
    return false;
  if (Overlap(target, source)) {
    FCore.ShowError(_("The source directory is the same as the destination directory") +
                    QStringLiteral(":\r\n") + target);
    return false;
  }

  const QString taskFile = FCore.ReTaskName.isEmpty()
                               ? RestoreTaskFileName(TaskFileName(FCore.JobDir, FCore.MailProfile))
                               : FCore.ReTaskName;
  TRestoreTaskSettings task;
  task.Source = source;
  task.DestDir = target;
  task.ClearDest = clearTarget;
  task.UnCompress = format;
  task.LogDir = FCore.LogDir;
  task.DriveId = FCore.DriveId;
  QString message;
  if (!SaveRestoreTask(taskFile, task, MailkeepVersion, message)) {
    FCore.ShowError(message);
    return false;
  }
  if (!WaitForClientClosed(target, _("to start the restore!"), _("restore aborted!"))) return false;

  RunResult = RunBackupProgram(
      RestoreCommandLine(FCore.SvPath, taskFile), message,
      FCore.ProcessMessages ? FCore.ProcessMessages : [] {});
  if (!message.isEmpty()) FCore.ShowError(message);
  // After a failed run the other folder may hold a part of the mail only: the profile keeps its folder.
  if (otherTarget && RunResult == 0 && Confirm(_("Adjust Thunderbird profile?"))) AdjustProfile(target);
  return true;
}

bool TMkRestore::AdjustProfile(const QString& NewDir) {
  try {
    MailDirText = FCore.ProfileList().AdjustUserProfiles(FCore.MkApp, NewDir, FCore.MailProfile);
  } catch (const Exception& e) {
    FCore.ShowError(e.Message());
    return false;
  }
  FCore.MailDir = NewDir;
  FCore.Changed = true;
  return true;
}

bool TMkRestore::MoveMailData() {
  const QString mailDir = WithoutDelimiter(FCore.MailDir);
  if (mailDir.isEmpty() || FCore.Busy()) return false;
  if (!Confirm(_("Move mail data of the selected profile to a different location?"))) return false;
  if (!WaitForClientClosed(mailDir, _("to move mail data!"), _("cannot move mail data!"))) return false;

  const QString documents = WithoutDelimiter(FCore.UserPath);
  QString start = documents + QStringLiteral("/Mail");
  if (start.compare(mailDir, Qt::CaseInsensitive) == 0) start = documents;
  bool startCreated = false;
  if (!QFileInfo(start).isDir()) {
    startCreated = ForceDirectoriesXL(start);
    if (!startCreated) start = documents;
  }
  // The profiles lie directly in the client's root folder.
  const TDirRequest chooser{.Title = _("Select new mail folder"), .HomeDir = FCore.MkApp, .AllowNew = true};
  QString dir = AddPathDelimiter(start);
  QString newDir;
  bool refused = false;
  while (FCore.Prompt().ChooseDir(chooser, dir)) {
    newDir = WithoutDelimiter(QDir::cleanPath(dir));
    // The mail folder itself, or a folder inside it (which cannot take it), is refused before anything is
    // made.
    refused = AddPathDelimiter(newDir).startsWith(AddPathDelimiter(mailDir), Qt::CaseInsensitive);
    if (refused || !HoldsEntries(newDir)) break;
    // The mail data is merged into a folder that holds files already, replacing those of the same name: as
    // the restore does, the user is asked, and the default is to choose another folder.
    const TSelectRequest request{
        .Title = _("Move mail data"),
        .Caption = SafeFormat(_("The selected directory \"%s\" is not empty!"), {newDir}) +
                   QStringLiteral("\r\n") + _("Files of the same name in it will be overwritten."),
        .DlgType = mdtConfirm,
        .Buttons = {_("Other directory"), _("Continue")},
        .PreSelection = 0,
        .Pos = FCore.DialogPos};
    const int answer = FCore.Prompt().Select(request);
    if (answer == 1) break;
    newDir.clear();
    if (answer < 0) break;
  }
  // The start folder made for the chooser goes again unless it became the new mail folder (rmdir removes it
  // only while it is empty).
  if (startCreated && !SameDirectory(start, newDir)) QDir().rmdir(start);
  if (refused) {
    FCore.ShowError(_("The source directory is the same as the destination directory") +
                    QStringLiteral(":\r\n") + newDir);
    return false;
  }
  if (newDir.isEmpty()) return false;
  if (!ForceDirectoriesXL(newDir)) {
    FCore.ShowError(SafeFormat(_("Could not create directory:\r\n\"%s\""), {newDir}));
    return false;
  }
  const HRESULT result = MoveFolder(mailDir, newDir);
  if (result < 0) {
    FCore.ShowError(SafeFormat(_("Error moving mail data from \"%s\"\r\nto \"%s\""), {mailDir, newDir}) +
                    QStringLiteral("\r\n") + SystemErrorMessage(result));
    return false;
  }
  // The client finds an empty folder where it looks for the profile until the entry is rewritten; once it
  // points to the new place, the empty folder goes (rmdir removes only an empty one).
  ForceDirectoriesXL(mailDir);
  if (!AdjustProfile(newDir)) return false;
  QDir().rmdir(mailDir);
  FCore.Prompt().Message({.Text = SafeFormat(_("Mail data successfully moved to:\r\n\"%s\""), {MailDirText}),
                          .DlgType = mdtInformation,
                          .Pos = FCore.DialogPos});
  return true;
}

} // namespace sv
