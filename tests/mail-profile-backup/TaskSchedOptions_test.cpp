#include "mail-profile-backup/TaskSchedOptions.h"

#include "platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

const QString Dir = QStringLiteral("/data/tasks/");

TProgramPage Page(TSvAction kind) {
  TProgramPage page;
  page.SvAction = kind;
  page.FPath = Dir;
  ResetProgramPage(page);
  return page;
}

// A task's arguments read into the page: which task files, switches and user options come out, and what the
// page builds from them again.
TEST(TaskSchedOptions, ArgumentsReadAndBuiltAgain) {
  struct Case {
    TSvAction kind;
    const char* args;
    const char* tasks;
    const char* user;
    TSvAction kindAfter;
    const char* built; // BuildOptions(true)
  };
  const Case cases[] = {
      // a quoted task file in the folder, with the status window waiting on errors and a shutdown after
      {TSvAction::paBackup, R"("/data/tasks/my home.buj" /prompt:error /wait:10 /end:shutdown /hide)",
       R"("my home.buj")", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:error /wait:10 /end:shutdown"},
      // files outside the folder stay absolute; two files make a list
      {TSvAction::paBackup, "/data/tasks/a.buj /other/b.buj /force /startapp:scheduler", "a.buj,/other/b.buj",
       "", TSvAction::paBackup, " /force /startapp:scheduler /hide /prompt:delay /wait:3"},
      // unknown switches are the user's own, a dash switch too; values with a blank stay one argument
      {TSvAction::paBackup, R"(a.buj /xyz -k:1 "/label:my disk")", "a.buj", R"(/xyz /k:1 "/label:my disk")",
       TSvAction::paBackup, " /force /startapp:scheduler /hide /prompt:delay /wait:3"},
      // a restore task with /force becomes a backup task; a Mailkeep task keeps /force as its user's
      {TSvAction::paRestore, "r.rsj /force", "r.rsj", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3"},
      {TSvAction::paMailkeep, "Home /force /prompt:quiet", "Home", "/force", TSvAction::paMailkeep,
       " /force /startapp:scheduler /hide /prompt:quiet"},
      // the kind switches, abbreviated as the program takes them
      {TSvAction::paBackup, "c.cuj /cl /prompt:wait", "c.cuj", "", TSvAction::paCleanup,
       " /clean /hide /prompt:wait"},
      {TSvAction::paBackup, "v.vfj /verify /quiet /parallel", "v.vfj", "", TSvAction::paVerify,
       " /verify /hide /parallel /prompt:quiet"},
      {TSvAction::paBackup, "Weekly /mode /sched /prompt:silent", "Weekly", "", TSvAction::paSchedule,
       "  /hide /prompt:silent"},
      {TSvAction::paBackup, "r.rsj /restore /prompt:d /wait:x", "r.rsj", "", TSvAction::paRestore,
       " /restore /hide /prompt:delay /wait:5"},
      // numbers, speed, ini file, log mode and the other subsequent actions
      {TSvAction::paBackup,
       R"(a.buj /erractions:3 /speed:slow "/ini:/etc/my sv.ini" /logmode:2 /suspend:hibernate)", "a.buj", "",
       TSvAction::paBackup,
       R"( /force /startapp:scheduler /hide /prompt:delay /wait:3 /erractions:3 /speed:slow "/ini:/etc/my sv.ini" /logmode:2 /suspend:hibernate)"},
      {TSvAction::paBackup, "a.buj /erractions:x /speed:fast /logmode:9 /end:poweroff /end:nonsense", "a.buj",
       "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3 /speed:fast /end:shutdown"},
      {TSvAction::paBackup, "a.buj /suspend:standby", "a.buj", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3 /suspend:standby"},
      {TSvAction::paBackup, "a.buj /end:logoff", "a.buj", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3 /end:logoff"},
      {TSvAction::paBackup, "a.buj /end:restart", "a.buj", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3 /end:restart"},
      // a lone slash is no switch of the program, and empty arguments leave the page empty
      {TSvAction::paBackup, "/ /a.buj - /x/y.z", "/a.buj,/x/y.z", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3"},
      {TSvAction::paBackup, "  ", "", "", TSvAction::paBackup,
       " /force /startapp:scheduler /hide /prompt:delay /wait:3"},
      // after "--" every item is a task file, also one that looks like a switch
      {TSvAction::paBackup, "/hide -- /data/tasks/-x.buj /restore --", "-x.buj,/restore,--", "",
       TSvAction::paBackup, " /force /startapp:scheduler /hide /prompt:delay /wait:3"},
  };
  for (const Case& c : cases) {
    TProgramPage page = Page(c.kind);
    page.Hide = false;
    page.FTasks = QStringLiteral("old.buj");
    page.UserOptions = QStringLiteral("/old");
    SetOptions(page, QString::fromUtf8(c.args));
    // /hide comes only from the arguments: set it as the wizard's fresh page does, to compare the builds.
    page.Hide = true;
    EXPECT_EQ(page.FTasks, QString::fromUtf8(c.tasks)) << c.args;
    EXPECT_EQ(page.UserOptions, QString::fromUtf8(c.user)) << c.args;
    EXPECT_EQ(page.SvAction, c.kindAfter) << c.args;
    EXPECT_EQ(BuildOptions(page, true), QString::fromUtf8(c.built)) << c.args;

    // What was built reads back to the same page (a Mailkeep task's arguments are never rebuilt).
    if (c.kindAfter == TSvAction::paMailkeep) continue;
    TProgramPage again = Page(c.kindAfter);
    SetOptions(again, QString::fromUtf8(c.args));
    again.Hide = true;
    const QString args = BuildTaskArguments(again);
    TProgramPage back = Page(c.kindAfter);
    SetOptions(back, args);
    EXPECT_EQ(BuildTaskArguments(back), args) << c.args;
    EXPECT_EQ(back.UserOptions, again.UserOptions) << c.args;
  }
}

TEST(TaskSchedOptions, SwitchesLeftOutByTheirControls) {
  TProgramPage page = Page(TSvAction::paBackup);
  page.Hide = false;
  page.Prompt = pcWait;
  page.ActErr = 0;
  page.End = seNone;
  page.IniFile = QStringLiteral("/x.ini");
  EXPECT_EQ(BuildOptions(page, false), " /force /startapp:scheduler /prompt:wait");
  EXPECT_EQ(BuildOptions(page, true), " /force /startapp:scheduler /prompt:wait /ini:/x.ini");
  for (TPromptChoice p : {pcWait, pcDelay, pcQuiet, pcError, pcSilent}) {
    page.Prompt = p;
    EXPECT_EQ(BuildOptions(page, false).contains(QStringLiteral("/wait:")), WaitEnabled(p)) << int(p);
  }
  page.SvAction = TSvAction::paStarter;
  page.Prompt = pcQuiet;
  EXPECT_EQ(BuildOptions(page, false), "  /prompt:quiet");
}

TEST(TaskSchedOptions, TaskListTextAndArguments) {
  QString hint;
  EXPECT_EQ(TaskListText(QStringLiteral(R"(a.buj,"b c.buj",/x/d.buj)"), hint), "3 selected tasks");
  EXPECT_EQ(hint, "a.buj\r\nb c.buj\r\n/x/d.buj");
  EXPECT_EQ(TaskListText(QStringLiteral("a.buj"), hint), "a.buj");
  EXPECT_EQ(hint, "");

  TProgramPage page = Page(TSvAction::paBackup);
  page.FTasks = QStringLiteral(R"(a.buj,"b c.buj",/x/d.buj,"e,f.buj")");
  page.UserOptions = QStringLiteral("/xyz");
  // Task paths begin with "/" as switches do: they follow the switches after "--".
  EXPECT_EQ(BuildTaskArguments(page),
            "/force /startapp:scheduler /hide /prompt:delay /wait:3 /xyz -- "
            R"(/data/tasks/a.buj "/data/tasks/b c.buj" /x/d.buj "/data/tasks/e,f.buj")");
  EXPECT_EQ(SplitArguments(BuildTaskArguments(page)),
            (QStringList{"/force", "/startapp:scheduler", "/hide", "/prompt:delay", "/wait:3", "/xyz", "--",
                         "/data/tasks/a.buj", "/data/tasks/b c.buj", "/x/d.buj", "/data/tasks/e,f.buj"}));
  page.SvAction = TSvAction::paSchedule;
  page.FTasks = QStringLiteral(R"("Week end",other)");
  page.UserOptions.clear();
  EXPECT_EQ(BuildTaskArguments(page), R"("Week end"  /hide /prompt:delay /wait:3)");
  page.FTasks = QStringLiteral("-odd");
  EXPECT_EQ(BuildTaskArguments(page), R"(/hide /prompt:delay /wait:3 -- -odd)");

  EXPECT_EQ(TaskFileFilter(TSvAction::paBackup), "Backup tasks|*.buj");
  EXPECT_EQ(TaskFileFilter(TSvAction::paRestore), "Restore tasks|*.rsj");
  EXPECT_EQ(TaskFileFilter(TSvAction::paCleanup), "Cleanup tasks|*.cuj");
  EXPECT_EQ(TaskFileFilter(TSvAction::paVerify), "Verify tasks|*.vfj");
}

TEST(TaskSchedOptions, MissingTaskFilesAreFound) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + u'/';
  test::WriteFileBytes(path + QStringLiteral("a b.buj"), "x");
  test::WriteFileBytes(path + QStringLiteral("c.buj"), "x");
  EXPECT_EQ(FirstMissingTaskFile(QStringLiteral(R"("a b",c.buj)"), path, TSvAction::paBackup), "");
  EXPECT_EQ(FirstMissingTaskFile(QStringLiteral("c,d"), path, TSvAction::paBackup), path + "d.buj");
  EXPECT_EQ(FirstMissingTaskFile(QStringLiteral("c,/nowhere/e.buj"), path, TSvAction::paBackup),
            "/nowhere/e.buj");
  // A folder of the name is no task file.
  QDir(path).mkdir(QStringLiteral("f.buj"));
  EXPECT_EQ(FirstMissingTaskFile(QStringLiteral("f"), path, TSvAction::paBackup), path + "f.buj");
}

} // namespace
} // namespace sv
