#pragma once
// The switches of a desktop shortcut that starts a backup, as the shortcut dialog shows them: the status
// window, the splash screen, the after-run action and its exceptions on errors, parallel processing; any
// other switch is kept as it came.

#include <QString>
#include <QStringList>

namespace sv {

// The after-run actions in the order of the dialog's radio buttons.
enum class TAfterRunAction {
  raNone,
  raStandby,
  raHibernate,
  raLogoff,
  raRestart,
  raShutdown,
  raLockDown,
  raHybridDown
};

// The bits of an error-action mask: a set bit means the after-run action is left out after that error.
enum : int {
  eaTaskNotFound = 1,
  eaDestinationNotAccessible = 2,
  eaSourceNotFound = 4,
  eaInvalidTask = 8,
  eaOtherErrors = 16,
  eaAllErrors = 31
};

struct TShortcutOptions {
  // Item of the status window choice: 0 not visible (quiet), 1 close automatically (delay), 2 always wait
  // for prompt (wait), 3 wait only on errors (error), 4 show only on errors (silent).
  int Status = 1;
  bool NoSplash = true;         // /hide
  bool ActionChangeable = true; // not /noaction
  bool Parallel = false;        // /parallel
  TAfterRunAction Action = TAfterRunAction::raNone;
  int ActErr = 0; // /erractions:<mask>
  // The other switches, each as " /switch" (quoted as one argument when it holds a blank).
  QString FOpt;
};

// Reads the switches: each blank-separated item (double quotes group) that starts with "/" or "-" is
// matched, without that character, against "end:", "suspend:", "prompt:" and "hide" (leading parts
// allowed) and against "parallel", "noaction" and "erractions:"; an after-run action the dialog does not
// offer and every other switch go to FOpt unchanged; items that are no switches are dropped.
TShortcutOptions ParseShortcutOptions(const QString& Options);
// The switches in the order /prompt:, /parallel, /hide, /noaction (only without parallel processing), the
// after-run action, /erractions: (only for a mask above 0), then FOpt.
QString BuildShortcutOptions(const TShortcutOptions& Options);

// The switch of an after-run action (" /suspend:standby", " /end:logoff", ...); empty for raNone.
QString AfterRunSwitch(TAfterRunAction Action);

// The items of a task text: separated by blanks, double-quoted items allowed.
QStringList TaskItems(const QString& Tasks);

} // namespace sv
