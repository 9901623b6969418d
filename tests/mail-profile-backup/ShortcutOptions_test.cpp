#include "mail-profile-backup/ShortcutOptions.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

using A = TAfterRunAction;

struct TCase {
  const char* options;
  int status;
  bool noSplash;
  bool changeable;
  bool parallel;
  A action;
  int actErr;
  const char* fopt;
  const char* rebuilt; // the switches written back unchanged
};

TEST(ShortcutOptions, ParseAndRebuild) {
  const TCase cases[] = {
      // The status switches of a backup come back with the known ones first.
      {" /prompt:silent /wait:5 /status:normal /hide /force", 4, true, true, false, A::raNone, 0,
       " /wait:5 /status:normal /force", " /prompt:silent /hide /wait:5 /status:normal /force"},
      // Nothing given: the defaults.
      {"", 1, true, true, false, A::raNone, 0, "", " /prompt:delay /hide"},
      // Each prompt value; an unknown one is "delay"; leading parts of the names and "-" work too.
      {"/prompt:quiet", 0, true, true, false, A::raNone, 0, "", " /prompt:quiet /hide"},
      {"-PROMPT:Wait", 2, true, true, false, A::raNone, 0, "", " /prompt:wait /hide"},
      {"/pr:error", 3, true, true, false, A::raNone, 0, "", " /prompt:error /hide"},
      {"/p:bogus", 1, true, true, false, A::raNone, 0, "", " /prompt:delay /hide"},
      // The after-run actions, and the last one given wins.
      {"/suspend:standby", 1, true, true, false, A::raStandby, 0, "",
       " /prompt:delay /hide /suspend:standby"},
      {"/s:Hibernate", 1, true, true, false, A::raHibernate, 0, "",
       " /prompt:delay /hide /suspend:hibernate"},
      {"/end:logoff /e:restart", 1, true, true, false, A::raRestart, 0, "",
       " /prompt:delay /hide /end:restart"},
      {"/end:shutdown", 1, true, true, false, A::raShutdown, 0, "", " /prompt:delay /hide /end:shutdown"},
      {"/end:lockdown", 1, true, true, false, A::raLockDown, 0, "", " /prompt:delay /hide /end:lockdown"},
      {"/end:hybrid", 1, true, true, false, A::raHybridDown, 0, "", " /prompt:delay /hide /end:hybrid"},
      // An action the dialog does not offer is kept as it came.
      {"/end:poweroff", 1, true, true, false, A::raNone, 0, " /end:poweroff",
       " /prompt:delay /hide /end:poweroff"},
      // The error mask is written only above 0; /noaction only without parallel processing.
      {"/end:shutdown /erractions:5 /noaction", 1, true, false, false, A::raShutdown, 5, "",
       " /prompt:delay /hide /noaction /end:shutdown /erractions:5"},
      {"/erractions:0 /erractions:x", 1, true, true, false, A::raNone, 0, "", " /prompt:delay /hide"},
      {"/erractions:255", 1, true, true, false, A::raNone, 31, "", " /prompt:delay /hide /erractions:31"},
      {"/parallel /noaction", 1, true, false, true, A::raNone, 0, "", " /prompt:delay /parallel /hide"},
      // Items that are no switches are dropped; a switch with a blank stays one argument.
      {"profile \"/logdir:/home/a b/logs\" - /", 1, true, true, false, A::raNone, 0,
       " \"/logdir:/home/a b/logs\"", " /prompt:delay /hide \"/logdir:/home/a b/logs\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options);
    const TShortcutOptions o = ParseShortcutOptions(QString::fromUtf8(c.options));
    EXPECT_EQ(o.Status, c.status);
    EXPECT_EQ(o.NoSplash, c.noSplash);
    EXPECT_EQ(o.ActionChangeable, c.changeable);
    EXPECT_EQ(o.Parallel, c.parallel);
    EXPECT_EQ(o.Action, c.action);
    EXPECT_EQ(o.ActErr, c.actErr);
    EXPECT_EQ(o.FOpt, QString::fromUtf8(c.fopt));
    EXPECT_EQ(BuildShortcutOptions(o), QString::fromUtf8(c.rebuilt));
    // What was written reads back to the same settings.
    const TShortcutOptions again = ParseShortcutOptions(BuildShortcutOptions(o));
    EXPECT_EQ(BuildShortcutOptions(again), QString::fromUtf8(c.rebuilt));
  }
}

TEST(ShortcutOptions, SettingsChangedInTheDialog) {
  TShortcutOptions o;
  o.NoSplash = false;
  o.Status = 3;
  o.Action = A::raNone;
  o.ActErr = 7; // kept, but the dialog enables it only with an action
  EXPECT_EQ(BuildShortcutOptions(o), " /prompt:error /erractions:7");
  o.Status = 9;
  o.ActErr = 0;
  o.ActionChangeable = false;
  EXPECT_EQ(BuildShortcutOptions(o), " /prompt:delay /noaction");
}

TEST(ShortcutOptions, TaskItems) {
  EXPECT_EQ(TaskItems(""), QStringList());
  EXPECT_EQ(TaskItems("work"), QStringList{"work"});
  EXPECT_EQ(TaskItems("Default user"), (QStringList{"Default", "user"}));
  EXPECT_EQ(TaskItems("\"Default user\""), QStringList{"Default user"});
  EXPECT_EQ(TaskItems("a  \"b c\" d "), (QStringList{"a", "b c", "d"}));
}

} // namespace
} // namespace sv
