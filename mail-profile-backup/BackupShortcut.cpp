/*
 * Runs the desktop shortcut command from the user's edits to the written link. Everything that can
 * be refused or cancelled comes first, then the destination folder, the saved task and finally the
 * link, so an early stop leaves the disk untouched. The dialog and the task saving are passed in
 * as functions, and messages go through the prompt.
 */
#include "mail-profile-backup/BackupShortcut.h"

#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/UserPrompt.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/GetText.h"
#include "platform/WinError.h"

#include <QFileInfo>

namespace sv {

QString BackupShortcutFile(const QString& DesktopDir, const QString& ShortcutName) {
  return JoinPath(DesktopDir, ReplaceInvalidChars(ShortcutName, u'_') + ShellLinkExt);
}

bool CreateBackupShortcut(const TBackupShortcutRequest& Request, IUserPrompt& Prompt,
                          const TTaskSaver& SaveTask, const TShortcutEditor& Edit) {
  // Without a task file the command ends silently, before any message or dialog.
  if (Request.TaskFile.isEmpty()) return false;
  if (Request.Destination.isEmpty()) {
    Prompt.Error(_("Destination") + QStringLiteral(": ") + _("No directory specified!"));
    return false;
  }

  // Only the last suffix is cut off: a task file "mail.daily.ini" gives "Backup mail.daily".
  const QString defaultName = QStringLiteral("Backup ") + QFileInfo(Request.TaskFile).completeBaseName();
  QString shortcut = defaultName;
  QString description = _("Thunderbird mail backup") + QStringLiteral(": ") + Request.ProfileText;
  QString options = Request.StatusSwitches;
  // One profile is one task, also when its name holds a blank.
  if (!Edit(Request.Caption, QuoteIfContains(Request.ProfileText, u" "), shortcut, options, description))
    return false;
  // A name cleared in the dialog falls back to the default, so the link file always has a base
  // name.
  if (shortcut.trimmed().isEmpty()) shortcut = defaultName;

  const QString link = BackupShortcutFile(Request.DesktopDir, shortcut.trimmed());
  if (FileExists(link, false) &&
      !Prompt.Confirm(SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {shortcut.trimmed()}), mbNo))
    return false;

  // The expanded folder is only created and named in the error message; the link itself does not
  // carry it.
  const QString destination = ExpandDatePlaceholders(Request.Destination, Request.BackupCount);
  if (!ForceDirectoriesXL(destination)) {
    Prompt.Error(SafeFormat(_("Could not create directory:\r\n\"%s\""), {destination}));
    return false;
  }
  // No message here, since SaveTask has already told the user.
  if (!SaveTask()) return false;

  // A missing desktop folder becomes an error code, so it shares the message below with a failed
  // link.
  const bool desktopReady = ForceDirectoriesXL(Request.DesktopDir);
  // The profile name is one argument of the command line even when it holds a blank, and never a switch.
  const QString arguments = CmdNameAndOptions(Request.Profile, options);
  const HRESULT result = desktopReady
                             ? CreateShellLink(link, Request.Program, Request.Icon, arguments,
                                               ExtractParentDir(Request.TaskFile), description, 0, false)
                             : HResultFromWin32(ERROR_PATH_NOT_FOUND);
  // Failures are the negative HRESULT values; any other code counts as written.
  if (result < 0) {
    Prompt.Error(SafeFormat(_("Error creating desktop shortcut \"%s\"!"), {link}) + QStringLiteral("\r\n") +
                 SystemErrorMessage(result));
    return false;
  }
  ShellNotifyAll();
  return true;
}

} // namespace sv
