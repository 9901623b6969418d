#include "mail-profile-backup/MkCommandLine.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// What a case expects of the parsed line; fields left at their defaults are checked against the defaults.
struct TExpect {
  bool Force = false;
  QString Ini{}, TaskDir{}, BuDir{};
  int LogMode = -1;
  QString LogDir{};
  bool Dark = false;
  QString Exclude{};
  TDownMode End = TDownMode::dmNone;
  TSuspendMode Suspend = TSuspendMode::smNone;
  int Wait = 5;
  int Prompt = 1;
  QString Profile{};
  QStringList Unknown{};
};

void Check(const QStringList& args, const TExpect& e) {
  SCOPED_TRACE(args.join(u' ').toStdString());
  const TMkCommandLine cl = ParseMkCommandLine(args);
  EXPECT_EQ(cl.Force, e.Force);
  EXPECT_EQ(cl.IniOption, e.Ini);
  EXPECT_EQ(cl.TaskDir, e.TaskDir);
  EXPECT_EQ(cl.BuDir, e.BuDir);
  EXPECT_EQ(cl.LogMode, e.LogMode);
  EXPECT_EQ(cl.LogDir, e.LogDir);
  EXPECT_EQ(cl.UseDarkMode, e.Dark);
  EXPECT_EQ(cl.ExcludedDirs, e.Exclude);
  EXPECT_EQ(int(cl.LogOffMode), int(e.End));
  EXPECT_EQ(int(cl.SuspendMode), int(e.Suspend));
  EXPECT_EQ(cl.WaitDelay, e.Wait);
  EXPECT_EQ(cl.StatusPrompt, e.Prompt);
  EXPECT_EQ(cl.Profile, e.Profile);
  EXPECT_EQ(cl.Unknown, e.Unknown);
}

TEST(MkCommandLine, EverySwitchInFullAndAbbreviated) {
  const struct {
    QStringList args;
    TExpect expect;
  } cases[] = {
      {{}, {}},
      {{"/force", "work"}, {.Force = true, .Profile = "work"}},
      {{"-F"}, {.Force = true}},
      {{"/ini:/etc/mk/"}, {.Ini = "/etc/mk/"}},
      {{"/i:my"}, {.Ini = "my"}},
      {{"/taskdir:%documents%/jobs"}, {.TaskDir = "%documents%/jobs"}},
      {{"/t:jobs"}, {.TaskDir = "jobs"}},
      {{"/backupdir::STICK:/mail"}, {.BuDir = ":STICK:/mail"}},
      {{"/b:/media/x"}, {.BuDir = "/media/x"}},
      {{"/logmode:2"}, {.LogMode = 2}},
      {{"/logmode:two"}, {.LogMode = 0}},
      {{"/lo:1"}, {.LogMode = 1}}, // "lo" is logmode, which comes before logdir ("/l:" is the language)
      {{"/logd:/var/log"}, {.LogDir = "/var/log"}},
      {{"/dark"}, {.Dark = true}},
      {{"-d"}, {.Dark = true}},
      {{"/exclude:a*,b*"}, {.Exclude = "a*,b*"}},
      {{"/e:x"}, {.Exclude = "x"}}, // "e" is exclude, which comes before end
      {{"/end:shutdown"}, {.End = TDownMode::dmShutdown}},
      {{"/end:lockdown"}, {.End = TDownMode::dmShutdown}},
      {{"/en:l"}, {.End = TDownMode::dmShutdown}}, // lockdown before logoff
      {{"/end:log"}, {.End = TDownMode::dmLogOff}},
      {{"/end:LogOff"}, {.End = TDownMode::dmLogOff}},
      {{"/end:r"}, {.End = TDownMode::dmRestart}},
      {{"/end:p"}, {.End = TDownMode::dmPowerOff}},
      {{"/end:hibernate"}, {}}, // an unknown value changes nothing
      {{"/end:"}, {}},
      {{"/suspend:standby"}, {.Suspend = TSuspendMode::smStandby}},
      {{"/s:h"}, {.Suspend = TSuspendMode::smHibernate}},
      {{"/suspend:off"}, {}},
      {{"/wait:12"}, {.Wait = 12}},
      {{"/w:x"}, {.Wait = 5}},
      {{"/prompt:wait"}, {.Prompt = 0}},
      {{"/prompt:QUIET"}, {.Prompt = 2}},
      {{"/p:error"}, {.Prompt = 3}},
      {{"/prompt:silent"}, {.Prompt = 4}},
      {{"/prompt:xyz"}, {.Prompt = 1}},
      {{"/prompt:silent", "/prompt:delay"}, {.Prompt = 1}}, // the last one counts
  };
  for (const auto& c : cases)
    Check(c.args, c.expect);
}

TEST(MkCommandLine, ProfileAndStrayArguments) {
  const struct {
    QStringList args;
    TExpect expect;
  } cases[] = {
      // A "/" or "-" on its own, or an unknown switch, must never start a backup without window; an unknown
      // switch is reported as given.
      {{"/"}, {}},
      {{"-", "work"}, {.Profile = "work"}},
      {{"/fx", "/forced", "/force:1", "-x"}, {.Unknown = {"/fx", "/forced", "/force:1", "-x"}}},
      // The first plain argument is the profile; later ones are ignored.
      {{"first", "/force", "second"}, {.Force = true, .Profile = "first"}},
      {{"Default User", "/w:7"}, {.Wait = 7, .Profile = "Default User"}},
      // A value without its colon is no value.
      {{"/ini", "/taskdir", "/wait"}, {.Unknown = {"/ini", "/taskdir", "/wait"}}},
      // What the suite's shortcuts and scheduled tasks write for the main backup program is known.
      {{"work", "/prompt:delay", "/wait:5", "/status:normal", "/hide", "/parallel", "/noaction",
        "/erractions:3", "/speed:slow", "/force"},
       {.Force = true, .Profile = "work"}},
  };
  for (const auto& c : cases)
    Check(c.args, c.expect);
}

// The suite's common start options are no unknown switches and take the place of Mailkeep's own where their
// abbreviations meet; of them only /ini: (the settings file) sets something here.
TEST(MkCommandLine, CommonStartOptionsArePassedOver) {
  const struct {
    QStringList args;
    TExpect expect;
  } cases[] = {
      {{"/lang:de", "/force"}, {.Force = true}},
      {{"/l:de", "-lang:en", "work"}, {.Profile = "work"}},
      {{"/p", "/Portable", "-port"}, {}},
      {{"/design:plain", "/d:none"}, {}},
      {{"/d"}, {.Dark = true}}, // no colon: the dark style
      {{"-i:/etc/mk/", "/portable"}, {.Ini = "/etc/mk/"}},
      {{"/force", "--", "/lang:de"}, {.Force = true, .Profile = "/lang:de"}},
  };
  for (const auto& c : cases)
    Check(c.args, c.expect);
}

// An unattended run tells its messages in windows only where someone sits at a desktop and no terminal shows
// them; a scheduled run (marked by its task's unit) never does, while a shortcut's run started by a desktop
// shell that runs as a service (and passes on INVOCATION_ID) still does.
TEST(MkCommandLine, ForcedRunShowsMessagesWhereOnlyADesktopWouldTell) {
  const struct {
    QStringList vars; // NAME=value
    bool terminal;
    bool shows;
  } cases[] = {
      {{"DISPLAY=:0"}, false, true},
      {{"WAYLAND_DISPLAY=wayland-0"}, false, true},
      {{"DISPLAY=:0"}, true, false},
      {{}, false, false},
      {{"DISPLAY="}, false, false},
      {{"DISPLAY=:0", "INVOCATION_ID=4f3c"}, false, true},
      {{"DISPLAY=:0", "INVOCATION_ID=4f3c", "SORVANE_BACKUP_SCHEDULED_RUN=1"}, false, false},
      {{"WAYLAND_DISPLAY=wayland-0", "SORVANE_BACKUP_SCHEDULED_RUN=1"}, false, false},
  };
  for (const auto& c : cases) {
    QProcessEnvironment env;
    for (const QString& v : c.vars)
      env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    EXPECT_EQ(ForcedRunShowsMessages(env, c.terminal), c.shows) << c.vars.join(' ').toStdString();
  }
  // wait (0) and error (3) stay until answered; the others close after /wait:, never at once.
  const int delays[][3] = {{0, 5, 0}, {1, 5, 5}, {2, 7, 7}, {3, 5, 0}, {4, 9, 9}, {1, 0, 1}, {1, -3, 1}};
  for (const auto& d : delays)
    EXPECT_EQ(ForcedMessageDelay(d[0], d[1]), d[2]) << d[0] << " " << d[1];
}

TEST(MkCommandLine, DoubleDashEndsTheSwitches) {
  const struct {
    QStringList args;
    TExpect expect;
  } cases[] = {
      // A profile that looks like a switch shuts nothing down and does not fall back to the default profile.
      {{"/force", "--", "-end:poweroff"}, {.Force = true, .Profile = "-end:poweroff"}},
      {{"/force", "--", "-work", "/dark"}, {.Force = true, .Profile = "-work"}},
      {{"--", "/force"}, {.Profile = "/force"}},
      {{"--", "--"}, {.Profile = "--"}},
      // Only the first "--" ends them; before it everything is as without it.
      {{"/w:7", "--"}, {.Wait = 7}},
      {{"plain", "--", "-x"}, {.Profile = "plain"}},
  };
  for (const auto& c : cases)
    Check(c.args, c.expect);
}

TEST(MkCommandLine, SettingsFileOfTheIniSwitch) {
  const QString settings = "/home/ann/.config/SorvBackup6/";
  const QString cwd = "/home/ann/work";
  const struct {
    const char* option;
    const char* file;
  } cases[] = {
      {"/srv/cfg/", "/srv/cfg/Mailkeep.ini"},         // a folder
      {"/srv/cfg", "/srv/cfg/Mailkeep.ini"},          // no extension: a folder too
      {"/srv/cfg/mine.conf", "/srv/cfg/mine.conf"},   // a file
      {"my", "/home/ann/.config/SorvBackup6/my.ini"}, // a name in the settings folder
      {"my.cfg", "/home/ann/.config/SorvBackup6/my.cfg"},
      {"sub/mk", "/home/ann/work/sub/mk.ini"}, // relative to the current folder
      {"../up/mk.ini", "/home/ann/up/mk.ini"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveIniOption(c.option, settings, cwd), c.file) << c.option;
}

} // namespace
} // namespace sv
