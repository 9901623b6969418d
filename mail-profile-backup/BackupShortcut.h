#pragma once
// The main window's command "Create Desktop shortcut to start backup": a desktop entry that starts the
// mail-profile program with the profile and the status switches, so that a double click runs the backup of
// that profile without the window.

#include <QString>

#include <functional>

namespace sv {

class IUserPrompt;

// What the command needs of the main window.
struct TBackupShortcutRequest {
  QString TaskFile;       // the profile's backup task file; nothing happens without one
  QString Profile;        // the profile's name in the profile list (the program's command-line argument)
  QString ProfileText;    // the profile as the "Mail profile" field shows it (its display name)
  QString Destination;    // the backup folder with placeholders and volume form resolved (RealDir)
  int BackupCount = 1;    // the counter of the cyclic placeholders of the destination
  QString StatusSwitches; // the switches of the status window choice (StatusSwitches)
  QString Caption;        // the dialog's caption: the caption of the window's backup group
  QString Program;        // the program file the shortcut starts
  QString Icon;           // the icon the desktop draws it with: a name of the icon theme or a picture file
  QString DesktopDir;     // the folder the shortcut goes to (GetDesktopFolder)
};

// Edits the shortcut's name, options and description (EditShortcutSettings of DesktopIconDlg in the
// window); false when the user cancels.
using TShortcutEditor = std::function<bool(const QString& Caption, const QString& Tasks, QString& Shortcut,
                                           QString& Options, QString& Description)>;
// Saves the backup task; false when that failed (it tells the user itself).
using TTaskSaver = std::function<bool()>;

// The shortcut file of a shortcut name in the desktop folder; characters that cannot stand in a file name
// become "_".
QString BackupShortcutFile(const QString& DesktopDir, const QString& ShortcutName);

// The whole command: the shortcut "Backup <task name>" with the description "Thunderbird mail backup:
// <profile>" and the status switches is edited by the user, an existing one is replaced only after asking,
// the destination is created and the task saved (so the shortcut has a task to run), then the shortcut is
// written: the program with the profile name and the options (CmdNameAndOptions: a name that begins with "-"
// or "/" follows "--"), started in the task's folder. Every failure is told through Prompt. True when the
// shortcut was written.
bool CreateBackupShortcut(const TBackupShortcutRequest& Request, IUserPrompt& Prompt,
                          const TTaskSaver& SaveTask, const TShortcutEditor& Edit);

} // namespace sv
