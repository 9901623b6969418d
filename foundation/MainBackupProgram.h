#pragma once
// The suite's main backup program, which carries out task files: the command lines the programs start it
// with, and starting it and reading its result. Where it is found: FindSuiteProgram.

#include "foundation/WinExecute.h"

#include <QString>
#include <QStringView>

#include <array>
#include <functional>

namespace sv {

// The /prompt: values for the status-window choices 0 to 4 (wait for the user, close after a delay, not
// visible, wait only on errors, not visible except on errors).
inline constexpr std::array<QStringView, 5> PromptValues = {u"wait", u"delay", u"quiet", u"error", u"silent"};

// " /prompt:<value>[ /wait:<seconds>] /status:ontop|normal /hide /force" for the status-window choice Prompt
// (any other choice is "delay" without seconds); the seconds follow only "delay" and "error".
QString StatusSwitches(int Prompt, int WaitSeconds, bool OnTop);

// A program path as the first item of a command line: in double quotes when it holds a blank.
QString ProgramItem(const QString& Path);

// Each command line holds the program, its switches and the task file as one argument (CmdNameAndOptions:
// a task path begins with "/", so it follows the switches after "--", which ends them).
// The backup: " /startapp:mailkeep" followed by the status switches.
QString BackupCommandLine(const QString& SvPath, const QString& TaskFile, const QString& Switches);
// The restore: " /hide /prompt:wait /restore".
QString RestoreCommandLine(const QString& SvPath, const QString& TaskFile);
// " /edit": the program opens the task for editing.
QString EditCommandLine(const QString& SvPath, const QString& TaskFile);

// Results of RunBackupProgram besides 0 and a result number with ExitCodeFlag.
enum : int {
  rbStartFailed = 7, // the program could not be started
  rbWaitFailed = 8,  // waiting for it failed (a Windows error code)
};

// The message for a result of WaitForProcess: empty for 0; "Error reported by Sorvane Backup: " and the
// BackupStatusText of a result number with ExitCodeFlag; "Error on executing Sorvane Backup: " and the system
// text of a Windows error code.
QString RunResultText(int Result);

// Starts a command line, waits for the program without time limit (ProcessMessages runs every 100 ms) and
// tells the outcome: 0 for success; the program's result number with ExitCodeFlag, Message being "Error
// reported by Sorvane Backup: " and its BackupStatusText; rbWaitFailed with the system text of the error;
// rbStartFailed with the reason the start failed.
int RunBackupProgram(const QString& CommandLine, QString& Message,
                     const std::function<void()>& ProcessMessages = ProcessWindowMessages);

} // namespace sv
