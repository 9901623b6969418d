#pragma once
// The program page of the scheduling wizard: the task files a scheduled task hands the main backup program
// and that program's switches. A task's argument text is read into the page's values (SetOptions) and the
// switches are built back from them (BuildOptions); switches the page does not know are kept as the user's
// own options, so that nothing a user typed into a task is lost by editing it here.

#include "mail-profile-backup/TaskFiles.h"

#include <QString>

namespace sv {

// The items of the page's choice controls, in the order they are shown.
enum TSubsequentAction { seNone, seStandby, seHibernate, seLogoff, seShutdown, seRestart };
enum TPromptChoice { pcWait, pcDelay, pcQuiet, pcError, pcSilent };
enum TPriorityChoice { prNormal, prLow, prHigh };

// What the page shows, as plain values.
struct TProgramPage {
  TSvAction SvAction = TSvAction::paBackup;
  QString FPath;  // the task-file folder, with a trailing delimiter
  QString FTasks; // comma list of task files; items with a blank or a comma in double quotes
  int ActErr = 0; // the error-action mask
  bool Hide = true;
  TSubsequentAction End = seNone;
  QString IniFile;
  TPromptChoice Prompt = pcDelay;
  int Wait = 3; // seconds the status window stays open
  TPriorityChoice Priority = prNormal;
  int LogMode = 0; // 0 as in the task, 1 short, 2 long, 3 verbose
  bool Parallel = false;
  QString UserOptions; // switches of the user's own, each after a blank
};

// The page as a new run of the wizard starts it: the splash screen hidden, the status window closing after
// 3 seconds, no subsequent action, no ini file, normal priority and log mode.
void ResetProgramPage(TProgramPage& Page);

// An item of a task list or a command line: in double quotes when it holds a blank or a comma.
QString QuoteTaskItem(const QString& Item);

// Loads the page from a task's arguments: task files (an absolute path begins with "/" as a switch does; a
// switch is a word of letters after the "/", with or without ":" and a value; every item after "--" is a task
// file) go to FTasks (relative to FPath where they lie in it), known switches to their values, unknown ones
// to UserOptions. A switch that names the kind of task (/restore, /clean, /verify, /mode, /force) changes
// SvAction.
void SetOptions(TProgramPage& Page, const QString& Text);
// The switch text of the page, each switch after a blank; the ini file only WithIni.
QString BuildOptions(const TProgramPage& Page, bool WithIni);

// Whether the seconds of the status window apply to the chosen prompt.
bool WaitEnabled(TPromptChoice Prompt);

// What the task-list edit shows for a comma list: "<n> selected tasks" for more than one item, with the items
// one per line as Hint; else the list itself and an empty hint.
QString TaskListText(const QString& Tasks, QString& Hint);

// The file filter of the kind's task files ("Backup tasks|*.buj").
QString TaskFileFilter(TSvAction SvAction);
// The display name of a kind of task.
QString SvActionText(TSvAction SvAction);

// The first missing task file of the list: items that are no absolute paths are task files in Dir with the
// kind's extension. Empty when every file exists.
QString FirstMissingTaskFile(const QString& Tasks, const QString& Dir, TSvAction SvAction);

// The arguments of a task's program for the list: every item made absolute against Dir and quoted as
// needed and joined by blanks (for the alternating schedule only the first item, as it stands), and the
// page's switches with the user's own. The items come first, unless one of them begins with "-" or "/" (as
// an absolute path does): then they follow the switches after "--", which ends them.
QString BuildTaskArguments(const TProgramPage& Page);

} // namespace sv
