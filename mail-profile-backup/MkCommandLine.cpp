/*
 * Turns Mailkeep's arguments into one TMkCommandLine and holds the rules that give its values
 * their meaning later. Each argument is tried first as a start option common to the suite, then
 * against Mailkeep's own switch names in a fixed order, and what matches neither is collected as
 * unknown or taken as the profile. Parsing keeps folders and file names as typed; resolving the
 * settings file is a separate step that needs the settings folder and the current folder. The two
 * message functions decide whether an unattended run opens message windows and how long each
 * stays. Nothing here touches files or keeps state between calls.
 */
#include "mail-profile-backup/MkCommandLine.h"

#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "platform/TaskUnits.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <utility>

namespace sv {

namespace {

// Blanks around the number are accepted, but the rest must be a whole decimal number: " 7 " gives
// 7, while "7s", an empty text or a number too large for int gives Default. Negative numbers pass
// unchanged.
int IntOr(const QString& Text, int Default) {
  bool ok = false;
  const int value = Text.trimmed().toInt(&ok);
  return ok ? value : Default;
}

// The first keyword of the table that Value abbreviates; -1 when none does.
template <std::size_t N> int MatchValue(const QString& Value, const std::array<const char*, N>& Keywords) {
  // The order of the table decides between keywords that share a beginning, so moving an entry can
  // change what a short form means.
  for (std::size_t i = 0; i < N; ++i)
    if (MatchesAbbreviation(Value, QString::fromLatin1(Keywords[i]))) return int(i);
  return -1;
}

// False when s names no switch.
bool ReadSwitch(QString s, TMkCommandLine& cl) {
  // The tests run from top to bottom and the first match ends them, so a new switch placed early
  // can take over abbreviations of later ones. After a matching CheckOption the branch reads the
  // value from s, which is why s is a copy of the argument.
  if (MatchesAbbreviation(s, QStringLiteral("force"))) {
    cl.Force = true;
  } else if (CheckOption(s, QStringLiteral("taskdir"))) {
    cl.TaskDir = s;
  } else if (CheckOption(s, QStringLiteral("backupdir"))) {
    cl.BuDir = s;
  } else if (CheckOption(s, QStringLiteral("logmode"))) {
    // A value that is no number counts as log kind 0, not as -1, so the switch still counts as
    // given.
    cl.LogMode = IntOr(s, 0);
  } else if (CheckOption(s, QStringLiteral("logdir"))) {
    cl.LogDir = s;
  } else if (MatchesAbbreviation(s, QStringLiteral("dark"))) {
    cl.UseDarkMode = true;
  } else if (CheckOption(s, QStringLiteral("exclude"))) {
    cl.ExcludedDirs = s;
  } else if (CheckOption(s, QStringLiteral("end"))) {
    // Lockdown comes before logoff, so "l" and "lo" shut down.
    static constexpr std::array<const char*, 5> ends = {"shutdown", "lockdown", "logoff", "restart",
                                                        "poweroff"};
    // Runs parallel to the table above, and both must change together: "/end:r" matches index 3
    // and gives dmRestart. A value that matches no keyword leaves the mode as it was.
    static constexpr std::array<TDownMode, 5> modes = {TDownMode::dmShutdown, TDownMode::dmShutdown,
                                                       TDownMode::dmLogOff, TDownMode::dmRestart,
                                                       TDownMode::dmPowerOff};
    const int i = MatchValue(s, ends);
    if (i >= 0) cl.LogOffMode = modes[std::size_t(i)];
  } else if (CheckOption(s, QStringLiteral("suspend"))) {
    static constexpr std::array<const char*, 2> kinds = {"standby", "hibernate"};
    const int i = MatchValue(s, kinds);
    if (i >= 0) cl.SuspendMode = i == 0 ? TSuspendMode::smStandby : TSuspendMode::smHibernate;
  } else if (CheckOption(s, QStringLiteral("wait"))) {
    cl.WaitDelay = IntOr(s, 5);
  } else if (CheckOption(s, QStringLiteral("prompt"))) {
    static const std::array<std::pair<const char*, int>, 4> prompts = {
        {{"wait", 0}, {"quiet", 2}, {"error", 3}, {"silent", 4}}};
    // Back to 1 first, so the last "/prompt:" decides alone: "wait" followed by an unlisted word
    // ends at 1, not at 0. These words must be written in full, in upper or lower case.
    cl.StatusPrompt = 1;
    for (const auto& [name, mode] : prompts)
      if (s.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) cl.StatusPrompt = mode;
  } else if (MatchesAbbreviation(s, QStringLiteral("hide")) ||
             MatchesAbbreviation(s, QStringLiteral("parallel")) ||
             MatchesAbbreviation(s, QStringLiteral("noaction")) || CheckOption(s, QStringLiteral("status")) ||
             CheckOption(s, QStringLiteral("erractions")) || CheckOption(s, QStringLiteral("speed"))) {
    // The shortcut and scheduling options write the main backup program's switches on Mailkeep's command
    // lines too; Mailkeep has nothing to do with them (its unattended status is always the normal one), but
    // they are no mistyped switch that would stop a scheduled backup.
  } else {
    return false;
  }
  return true;
}

} // namespace

TMkCommandLine ParseMkCommandLine(const QStringList& Args) {
  TMkCommandLine cl;
  bool haveProfile = false;
  bool switches = true;
  for (const QString& arg : Args) {
    if (switches && arg == u"--") {
      switches = false;
    } else if (switches && ReadAsSwitch(arg)) {
      // The common start options are read at the program's start (StartProgram); "/ini:" also names
      // Mailkeep's own settings file. A "/" or "-" on its own is no switch anyone meant: it is passed over.
      QString value;
      // The common options get the whole argument, Mailkeep's own switches the text after the
      // first character. A common option other than "/ini:" ends here without effect and is not
      // unknown.
      const TStartOption common = ReadStartOption(arg, value);
      if (common == TStartOption::soIni)
        cl.IniOption = value;
      else if (common == TStartOption::soNone && !ReadSwitch(arg.mid(1), cl) && arg.size() > 1)
        cl.Unknown.append(arg);
    } else if (!haveProfile) {
      // The flag marks the place as taken, not the text: an empty plain argument is the profile
      // too, and a later one is then ignored.
      cl.Profile = arg;
      haveProfile = true;
    }
  }
  return cl;
}

// The list is kept by hand beside ReadSwitch. Switches that are accepted without effect, and the
// value "lockdown", are not named in it.
TProgramHelp MkProgramHelp() {
  const auto S = [](const char* Switch, const char* Text) {
    return TSwitchHelp{QString::fromLatin1(Switch), QString::fromLatin1(Text)};
  };
  return {QStringLiteral("Mailkeep"),
          QStringLiteral("[switches] [profile]"),
          QStringLiteral("Backs up a mail-client profile through the suite's main backup program."),
          {S("/force", "back the profile up at once without a window, then end with the result"),
           S("/ini:<file>",
             "the settings file (a name in the settings folder, or a path; Sorvbackup.cfg follows)"),
           S("/taskdir:<folder>", "the folder of the task files"),
           S("/backupdir:<folder>", "with /force: the backup's destination"),
           S("/logmode:<n>", "with /force: the kind of log"), S("/logdir:<folder>", "the folder of the logs"),
           S("/dark", "dark style"),
           S("/exclude:<masks>", "further folders to leave out, separated by commas"),
           S("/end:<mode>", "with /force: shutdown, logoff, restart or poweroff after the backup"),
           S("/suspend:<mode>", "with /force: standby or hibernate after the backup"),
           S("/wait:<seconds>", "with /force: how long the result is shown"),
           S("/prompt:<mode>", "with /force: the result window: wait, quiet, error or silent")},
          QStringLiteral("sv-mkbu.html")};
}

bool ForcedRunShowsMessages(const QProcessEnvironment& Env, bool StdErrIsTerminal) {
  // An empty display variable counts as no display, whereas the variable of a scheduled run counts
  // as soon as it exists, even when empty.
  const bool display = !Env.value(QStringLiteral("DISPLAY")).isEmpty() ||
                       !Env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
  return display && !StdErrIsTerminal && !Env.contains(ScheduledRunVariable);
}

int ForcedMessageDelay(int StatusPrompt, int WaitDelay) {
  // The status-window choices: 0 wait, 1 delay, 2 quiet, 3 error, 4 silent.
  if (StatusPrompt == 0 || StatusPrompt == 3) return 0;
  // At least 1, because 0 would mean "stay until answered": choice 1 with a delay of 0 gives 1
  // second, choice 2 with a delay of 5 gives 5.
  return std::max(WaitDelay, 1);
}

QString ResolveIniOption(const QString& Option, const QString& SettingsFolder, const QString& CurrentDir) {
  if (IsAbsolutePath(Option)) {
    // "/data/keep" has no extension and so gives "/data/keep/Mailkeep.ini"; "/data/keep.cfg" is
    // returned as it is.
    if (Option.endsWith(u'/') || ExtractExt(Option).isEmpty()) return JoinPath(Option, MailkeepIniName);
    return Option;
  }
  // The name "work" becomes "work.ini" in the settings folder; "sub/work" with the current folder
  // "/data" becomes "/data/sub/work.ini".
  const QString name = ExtractExt(Option).isEmpty() ? AddExt(Option, QStringLiteral("ini"), 2) : Option;
  if (!Option.contains(u'/')) return JoinPath(SettingsFolder, name);
  return QDir::cleanPath(MakeAbsolutePath(CurrentDir, name));
}

} // namespace sv
