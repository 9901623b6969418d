#pragma once
// Mailkeep's command line: the switches that start an unattended backup ("/force") and tune it, the settings
// file chosen by "/ini:", and the profile named by the first plain argument.

#include "foundation/BuConsts.h"
#include "foundation/CommandLineHelp.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sv {

// The name of the program's own settings file.
inline const QString MailkeepIniName = QStringLiteral("Mailkeep.ini");

// Everything the command line can set; the defaults are those of a start without switches.
struct TMkCommandLine {
  bool Force = false;       // /force: back up at once without window, then end
  QString IniOption;        // /ini: as given (empty: not given)
  QString TaskDir;          // /taskdir: as given
  QString BuDir;            // /backupdir: the backup folder of a forced run
  int LogMode = -1;         // /logmode: the log kind of a forced run; -1 when not given
  QString LogDir;           // /logdir: as given
  bool UseDarkMode = false; // /dark
  QString ExcludedDirs;     // /exclude: further folder masks
  TDownMode LogOffMode = TDownMode::dmNone;
  TSuspendMode SuspendMode = TSuspendMode::smNone;
  int WaitDelay = 5;    // /wait: seconds of status display of a forced run
  int StatusPrompt = 1; // /prompt: status-window choice of a forced run (0 to 4)
  QString Profile;      // the first argument that is no switch
  QStringList Unknown;  // the switches that match no name, as given
};

// Reads the arguments (without the program name). An argument beginning with "/" or "-" is a switch. The
// common start options of the suite come first (ReadStartOption: /lang:, /ini:, /portable, /design:, so that
// "/l:de" is the language); of them only /ini: sets something here. The rest is compared with the switch
// names in a fixed order (force, taskdir, backupdir, logmode, logdir, dark, exclude, end, suspend, wait,
// prompt), the first match winning; names and the values of /end: and
// /suspend: may be abbreviated ("/end:l" is lockdown, which shuts down). A switch that matches nothing
// changes nothing and is listed in Unknown (a "/" or "-" on its own is passed over). "--" ends the switches:
// every argument after it is plain, so a profile named "-work" or "/end:poweroff" is a profile. The first
// plain argument is the profile; later ones are ignored.
TMkCommandLine ParseMkCommandLine(const QStringList& Args);
// The program's synopsis and switches for "--help".
TProgramHelp MkProgramHelp();

// Whether the messages of a run without a window ("/force") are shown in message windows too, besides the
// standard error output: where a display is at hand (DISPLAY or WAYLAND_DISPLAY) and nobody reads that output
// at a terminal, as for a start from a desktop shortcut. A run of a scheduled task (ScheduledRunVariable is
// set, which the task's unit alone sets) records its result as before and shows none; what else the service
// manager passes on (INVOCATION_ID, which a desktop shell running as a service hands its programs too) does
// not count.
bool ForcedRunShowsMessages(const QProcessEnvironment& Env, bool StdErrIsTerminal);
// Seconds until such a message window closes itself, by the status-window choice of "/prompt:": 0 (stay
// until answered) for "wait" and "error", else WaitDelay ("/wait:", at least 1): an error is shown also for
// "quiet", where the status window of the backup would stay hidden.
int ForcedMessageDelay(int StatusPrompt, int WaitDelay);

// The settings file that "/ini:" names (its placeholders already expanded): an absolute path that ends with
// "/" or whose name has no extension is a folder that holds Mailkeep.ini; another absolute path is the file;
// a bare name is a file in SettingsFolder (".ini" added when it has no extension); a relative path is taken
// from CurrentDir (".ini" added when it has no extension).
QString ResolveIniOption(const QString& Option, const QString& SettingsFolder, const QString& CurrentDir);

} // namespace sv
