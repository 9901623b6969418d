#pragma once
// Restoring the current profile's mail data from a backup of the main backup program, and moving the
// profile's mail folder to another place. Both are commands of the main window; they ask every question
// through the core's IUserPrompt (messages, button choices, directory choices), so an unattended caller or
// a test answers them from a script.

#include <QString>

namespace sv {

class TMailkeepCore;

// The format of the backup in a folder, by the copy of prefs.js found there (the zip copy first): the
// restore task's UnCompress value.
enum : int {
  bfNone = -1, // no backup of a profile in the folder
  bfPlain = 0,
  bfGzip = 1,
  bfZip = 3,
};
int DetectBackupFormat(const QString& Folder);

// Whether the mail client may be using the profile folder: a process of the client runs as this user (any
// profile, as the client keeps one process per user; another user's client has profiles of its own), or the
// folder's "lock" link names a process of this machine that still runs (a client started under another
// name). The ".parentlock" file is no sign: the client leaves it behind when it ends. ProcRoot is the
// process list's root, replaced by tests.
bool MailClientRunning(const QString& Folder, const QString& ProcRoot = QStringLiteral("/proc"));

class TMkRestore {
 public:
  explicit TMkRestore(TMailkeepCore& Core) : FCore(Core) {}

  // The restore of the current profile from the backup destination BackupDir (as configured, placeholders
  // and all). True once the main backup program was run.
  bool StartRestore(const QString& BackupDir);
  // Asks for a folder to restore from, starting at Folder, until the user cancels (false) or picks a folder
  // that holds a backup (true; Folder is that folder, Format its format).
  bool AskRestoreDir(QString& Folder, int& Format);
  // "Move mail data": moves the current profile's mail folder to a folder the user chooses and points the
  // profile there; no empty folder stays at the old place. A chosen folder that holds files already is taken
  // (and its files of the same names replaced) only when the user says "Continue"; the default is another
  // folder. True when it was moved.
  bool MoveMailData();

  // The text of "Mail directory" after a command changed the profile's folder (empty until then).
  QString MailDirText;
  // The result of the last restore run of the main backup program (RunBackupProgram's result).
  int RunResult = 0;
  // The process list's root for MailClientRunning.
  QString ProcRoot = QStringLiteral("/proc");

 private:
  bool Confirm(const QString& Text);
  bool WaitForClientClosed(const QString& Folder, const QString& Action, const QString& Failure);
  bool ChooseTarget(const QString& Title, const QString& Source, QString& Target, bool& ClearTarget,
                    bool& OtherTarget);
  bool AdjustProfile(const QString& NewDir);

  TMailkeepCore& FCore;
};

} // namespace sv
