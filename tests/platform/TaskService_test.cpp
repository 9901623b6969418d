/*
 * Exercises the task store behind ITaskService, and the in-memory service that mimics it, through
 * their results and through what lands on disk. Store tests build a TStoreFixture, whose temporary
 * folder holds the task files and units and whose replaced systemctl records its calls and answers
 * from the fixture's fields. A test sets those fields, registers a variant of the ExecTask
 * definition, calls the service and then checks return codes, files, file modes and recorded
 * calls. Connect comes before the other calls on the fixture's service. Several tests run twice,
 * with and without a user manager, because the store takes different paths for the two.
 */
#include "platform/TaskService.h"

#include "platform/TaskCalendar.h"
#include "platform/TaskGuard.h"
#include "platform/TaskUnits.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// Builds the definition that the tests start from and then change in one place. The order of the
// triggers is relied on: index 0 is the daily one, 1 the monthly one and 2 the logon one, and
// tests alter them by index.
TTaskDefinitionData ExecTask(const QString& program, const QString& arguments) {
  TTaskDefinitionData d;
  d.RegistrationInfo.Description = QStringLiteral("This task was created by Sorvane Backup");
  // Letters outside ASCII and the characters XML must escape are here on purpose: the Python test
  // expects this text back unchanged.
  d.RegistrationInfo.Author = QStringLiteral("Ünïcode <&> \"quoted\"");
  d.Data = QStringLiteral("Mk-Backup-Home");
  TTaskTriggerData daily;
  daily.Type = TASK_TRIGGER_DAILY;
  // This start carries a UTC offset while the monthly one has none, so both forms go through the
  // store. The offset must survive as text; the Python test compares it literally.
  daily.StartBoundary = QStringLiteral("2026-03-20T08:00:00+01:00");
  daily.DaysInterval = 2;
  daily.Repetition.Interval = QStringLiteral("PT30M");
  daily.Repetition.Duration = QStringLiteral("PT8H");
  TTaskTriggerData monthly;
  monthly.Type = TASK_TRIGGER_MONTHLY;
  monthly.StartBoundary = QStringLiteral("2026-03-20T08:00:00");
  // Bit n-1 stands for day n: bit 0 is day 1 and bit 14 is day 15. Together with the separate flag
  // for the last day, the XML lists "1,15,Last".
  monthly.DaysOfMonth = 1u | (1u << 14);
  monthly.RunOnLastDayOfMonth = true;
  // Twelve low bits set, one for each month; the Python test counts twelve month elements.
  monthly.MonthsOfYear = 0xFFF;
  TTaskTriggerData logon;
  // A logon trigger is left without a start or an end. The store turns it into an enabled service
  // rather than a timer, and an end set on it is refused.
  logon.Type = TASK_TRIGGER_LOGON;
  d.Triggers = {daily, monthly, logon};
  TTaskActionData exec;
  exec.Path = program;
  exec.Arguments = arguments;
  d.Actions = {exec};
  return d;
}

// A store in a temporary folder, with systemctl replaced: by default no user manager answers.
struct TStoreFixture {
  // Members are destroyed in reverse order, so the service goes first, while the folder and the
  // fields its callbacks read still exist. Keep this member above Service.
  QTemporaryDir Dir;
  // Calls made while no manager answers are recorded too. Tests clear the list just before the
  // step they want to look at.
  QList<QStringList> Calls;
  // While this is false, each systemctl call gives 1, which the store takes as no user manager
  // being there. It may be changed after construction, since the callback reads it at every call.
  bool Manager = false;
  int StartResult = 0; // what "systemctl start" gives
  // Handed out for every "show" call, whichever unit is asked about, so one text describes the
  // service and the timer at the same time.
  QByteArray ShowOutput;
  QDateTime Now; // the store's clock; the system's when invalid
  // Called with the arguments of every systemctl call while a manager answers, before it answers.
  std::function<void(const QStringList&)> OnCall;
  std::shared_ptr<TTaskStoreService> Service;

  TStoreFixture() {
    TTaskStoreOptions options;
    options.Root = Dir.filePath(QStringLiteral("tasks"));
    options.UnitDir = Dir.filePath(QStringLiteral("units"));
    // /bin/true does nothing and ends with 0, so the guard has no effects of its own here. Where a
    // test needs them, such as a request file being used up, it produces them in OnCall.
    options.GuardCommand = {QStringLiteral("/bin/true")};
    // The callbacks hold this fixture's address, so the fixture must stay where it was built; the
    // QTemporaryDir member already rules out copying it.
    options.Systemctl = [this](const QStringList& args, QByteArray& out) {
      Calls << args;
      if (!Manager) return 1;
      // A copy is called, not the member: a callback that sets OnCall to null would otherwise
      // destroy the closure it is still running in, with its captured references.
      if (const auto onCall = OnCall) onCall(args); // which may change OnCall
      if (args.first() == u"show") out = ShowOutput;
      // Only "start" can be made to fail while a manager answers; enable, stop, show and the rest
      // succeed.
      return args.first() == u"start" ? StartResult : 0;
    };
    // Read at each call, so a test can move time forward between two calls of the same service by
    // setting Now.
    options.Clock = [this] { return Now.isValid() ? Now : QDateTime::currentDateTime(); };
    Service = std::make_shared<TTaskStoreService>(options);
  }
};

TEST(TaskStore, RegistersListsAndDeletesTasksInFolders) {
  TStoreFixture f;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  // Connecting succeeds even though no manager answers; IsRunning is what tells the two situations
  // apart.
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.GetFolder(QStringLiteral("\\")), S_OK);
  EXPECT_EQ(s.CreateFolder(QStringLiteral("\\"), QStringLiteral("Sorvane Backup")), S_OK);
  // Folder names are compared without regard to case, so this is the same folder and is not made a
  // second time.
  EXPECT_EQ(s.CreateFolder(QStringLiteral("\\"), QStringLiteral("sorvane backup")),
            HResultFromWin32(ERROR_ALREADY_EXISTS));
  const QString folder = QStringLiteral("\\Sorvane Backup");
  const TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), QStringLiteral("Home /status"));
  ASSERT_EQ(
      s.RegisterTask(folder, QStringLiteral("Mailkeep-Home"), task, {}, {}, TASK_LOGON_INTERACTIVE_TOKEN),
      S_OK);
  // Hidden tasks are left out of a listing unless its second argument is true, which is why the
  // counts below are 1 and then 2.
  TTaskDefinitionData hidden = task;
  hidden.Settings.Hidden = true;
  ASSERT_EQ(s.RegisterTask(folder, QStringLiteral("Hidden"), hidden, {}, {}, TASK_LOGON_INTERACTIVE_TOKEN),
            S_OK);

  QList<TRegisteredTaskData> tasks;
  ASSERT_EQ(s.GetTasks(folder, false, tasks), S_OK);
  ASSERT_EQ(tasks.size(), 1);
  EXPECT_EQ(tasks[0].Name, QStringLiteral("Mailkeep-Home"));
  EXPECT_EQ(tasks[0].Path, QStringLiteral("\\Sorvane Backup\\Mailkeep-Home"));
  // No user was passed when registering, so the store filled in the current one. The URI below is
  // likewise set by the store: ExecTask leaves it unset.
  EXPECT_EQ(tasks[0].Definition.Principal.UserId, CurrentUserName());
  EXPECT_EQ(tasks[0].Definition.RegistrationInfo.Uri, tasks[0].Path);
  EXPECT_EQ(tasks[0].Definition.Triggers.size(), 3);
  EXPECT_TRUE(tasks[0].Definition.Triggers[1].RunOnLastDayOfMonth);
  ASSERT_EQ(s.GetTasks(folder, true, tasks), S_OK);
  EXPECT_EQ(tasks.size(), 2);

  // Registering under another letter case replaces the task.
  ASSERT_EQ(
      s.RegisterTask(folder, QStringLiteral("MAILKEEP-home"), task, {}, {}, TASK_LOGON_INTERACTIVE_TOKEN),
      S_OK);
  ASSERT_EQ(s.GetTasks(folder, false, tasks), S_OK);
  // One visible task, not two: the old spelling is gone, and the name shown is the one given last.
  // The hidden task is still in the folder but is not asked for.
  ASSERT_EQ(tasks.size(), 1);
  EXPECT_EQ(tasks[0].Name, QStringLiteral("MAILKEEP-home"));

  QStringList folders;
  ASSERT_EQ(s.GetFolders(QStringLiteral("\\"), folders), S_OK);
  EXPECT_EQ(folders, QStringList{QStringLiteral("Sorvane Backup")});
  // Both tasks are still there, the hidden one included, so the folder may not go yet.
  EXPECT_EQ(s.DeleteFolder(QStringLiteral("\\"), QStringLiteral("Sorvane Backup")),
            HResultFromWin32(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(s.DeleteTask(folder, QStringLiteral("mailkeep-HOME")), S_OK);
  EXPECT_EQ(s.DeleteTask(folder, QStringLiteral("Hidden")), S_OK);
  // Deleting a second time is an error, not a silent success.
  EXPECT_EQ(s.DeleteTask(folder, QStringLiteral("Hidden")), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(s.DeleteFolder(QStringLiteral("\\"), QStringLiteral("Sorvane Backup")), S_OK);
  EXPECT_EQ(s.GetFolder(folder), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  // Deleting a task must take its units along, or the timer would keep starting a task that no
  // longer exists. Both checks also hold where the folder was never made.
  EXPECT_TRUE(QDir(f.Service->Options().UnitDir).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(f.Service->Options().UnitDir + QStringLiteral("/timers.target.wants")).isEmpty());
}

TEST(TaskStore, RefusesBadNamesAndAccountsWithoutUserLevelMeaning) {
  TStoreFixture f;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  const TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), {});
  const HRESULT badName = HResultFromWin32(ERROR_INVALID_NAME);
  // Task names become file names under the store's root, so an empty name, a parent reference,
  // separators and characters that Windows forbids are refused alike.
  for (const char* name : {"", "..", "a/b", "a\\b", "a:b", "x?"})
    EXPECT_EQ(s.RegisterTask(QStringLiteral("\\"), QString::fromLatin1(name), task, {}, {},
                             TASK_LOGON_INTERACTIVE_TOKEN),
              badName)
        << name;
  // The parent steps are refused as a bad name and are not resolved, which would lead out of the
  // store's root.
  EXPECT_EQ(s.GetFolder(QStringLiteral("\\..\\..")), badName);
  struct Case {
    const char* user;
    const char* password;
    int logon;
    int code; // Windows code, 0 for success
  };
  // Kept in a named variable because the table below stores bare pointers into its bytes; a
  // temporary would be gone before the loop reads them.
  const QByteArray me = CurrentUserName().toLocal8Bit();
  // What decides is the password, not only the logon type:
  // TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD passes with an empty password and is refused with
  // one. The accepted cases come first, so the file of T has been written by the time the refusals
  // follow and the check for the password has something to read.
  const Case cases[] = {
      {"", "", TASK_LOGON_INTERACTIVE_TOKEN, 0},
      {me.constData(), "", TASK_LOGON_INTERACTIVE_TOKEN, 0},
      {"", "", TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD, 0},
      {"", "", TASK_LOGON_NONE, 0},
      {me.constData(), "secret", TASK_LOGON_PASSWORD, ERROR_ACCOUNT_RESTRICTION},
      {me.constData(), "secret", TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD, ERROR_ACCOUNT_RESTRICTION},
      {"", "", TASK_LOGON_S4U, ERROR_INVALID_PARAMETER},
      {"", "", TASK_LOGON_GROUP, ERROR_INVALID_PARAMETER},
      {"", "", TASK_LOGON_SERVICE_ACCOUNT, ERROR_INVALID_PARAMETER},
      {"no-such-account-here", "", TASK_LOGON_INTERACTIVE_TOKEN, ERROR_NONE_MAPPED},
      {"DOMAIN\\no-such-account-here", "", TASK_LOGON_INTERACTIVE_TOKEN, ERROR_NONE_MAPPED},
  };
  for (const Case& c : cases) {
    const HRESULT hr =
        s.RegisterTask(QStringLiteral("\\"), QStringLiteral("T"), task, QString::fromLocal8Bit(c.user),
                       QString::fromLatin1(c.password), c.logon);
    // A code of 0 becomes S_OK, so one comparison serves both the accepted and the refused cases.
    EXPECT_EQ(hr, HResultFromWin32(c.code)) << c.user << " " << c.logon;
    // The wizard asks again for codes 1326 to 1332 and 87: every refusal here is one of them.
    if (hr < 0) {
      // The codes used in the table fit: ERROR_ACCOUNT_RESTRICTION is 1327, ERROR_NONE_MAPPED is
      // 1332 and ERROR_INVALID_PARAMETER is 87.
      EXPECT_TRUE((Win32FromHResult(hr) >= 1326 && Win32FromHResult(hr) <= 1332) ||
                  Win32FromHResult(hr) == 87);
    }
  }
  // The password is never stored.
  EXPECT_FALSE(test::ReadFileBytes(f.Service->TaskFile(QStringLiteral("\\T"))).contains("secret"));
}

// A value that no unit can hold is refused with what is wrong, before the task or a unit is written.
TEST(TaskStore, RefusesValuesNoUnitCanHold) {
  TStoreFixture f;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  struct Case {
    const char* what;
    const char* program;
    const char* folder;
    int code;
  };
  // Unit files are read line by line, so a line feed in a value would end its setting and start
  // another, or even a new section. A leading "-" in a start command is a systemd prefix that
  // makes failures ignored, not part of a path. Faults in the working folder give ERROR_DIRECTORY,
  // faults in the program ERROR_BAD_PATHNAME.
  const Case cases[] = {
      {"line feed in the folder", "/bin/true", "/tmp/x\n[Service]", ERROR_DIRECTORY},
      {"carriage return in the folder", "/bin/true", "/tmp/x\rExecStartPre=/bin/false", ERROR_DIRECTORY},
      {"folder that is no full path", "/bin/true", "relative/dir", ERROR_DIRECTORY},
      {"program that is no full path", "bin/true", "", ERROR_BAD_PATHNAME},
      {"program that reads as a prefix", "-true", "", ERROR_BAD_PATHNAME},
      {"quote in the program", "/tmp/o'brien/true", "", ERROR_BAD_PATHNAME},
      {"backslash in the program", "/tmp/a\\b/true", "", ERROR_BAD_PATHNAME},
      {"line break in the program", "/tmp/a\nb/true", "", ERROR_BAD_PATHNAME},
      {"no program", "", "", ERROR_BAD_PATHNAME},
  };
  // Both rounds share one fixture, which works because no case leaves anything behind. Manager
  // stays true after the loop, so the next table runs with a manager answering.
  for (const bool manager : {false, true}) {
    f.Manager = manager;
    for (const Case& c : cases) {
      TTaskDefinitionData task = ExecTask(QString::fromUtf8(c.program), QStringLiteral("a"));
      task.Actions[0].WorkingDirectory = QString::fromUtf8(c.folder);
      // Connect may have asked for the manager already. After clearing, an empty list proves that
      // the refusal came before the first systemctl call of RegisterTask.
      f.Calls.clear();
      // The 3 is TASK_LOGON_INTERACTIVE_TOKEN in the Task Scheduler API, so the account is
      // accepted and only the value under test can cause the refusal.
      EXPECT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("T"), task, {}, {}, 3),
                HResultFromWin32(c.code))
          << c.what;
      EXPECT_FALSE(s.ErrorDetail().isEmpty()) << c.what;
      EXPECT_FALSE(QFile::exists(f.Service->TaskFile(QStringLiteral("\\T")))) << c.what;
      // This holds only as long as nothing has been registered in this fixture, since the unit
      // folder is made with the first units. Cases that succeed must therefore come after this
      // loop.
      EXPECT_FALSE(QDir(f.Service->Options().UnitDir).exists()) << c.what;
      EXPECT_TRUE(f.Calls.isEmpty()) << c.what;
    }
  }
  // Settings a task of the user's own service manager cannot keep are refused, not stored and ignored.
  const std::pair<const char*, std::function<void(TTaskDefinitionData&)>> kept[] = {
      {"wake to run", [](TTaskDefinitionData& d) { d.Settings.WakeToRun = true; }},
      {"highest privileges", [](TTaskDefinitionData& d) { d.Principal.RunLevel = 1; }},
      {"idle only", [](TTaskDefinitionData& d) { d.Settings.RunOnlyIfIdle = true; }},
      {"parallel instances",
       [](TTaskDefinitionData& d) { d.Settings.MultipleInstances = TASK_INSTANCES_PARALLEL; }},
      {"queued instances",
       [](TTaskDefinitionData& d) { d.Settings.MultipleInstances = TASK_INSTANCES_QUEUE; }},
      {"event trigger", [](TTaskDefinitionData& d) { d.Triggers[2].Type = TASK_TRIGGER_EVENT; }},
      {"boot trigger", [](TTaskDefinitionData& d) { d.Triggers[2].Type = TASK_TRIGGER_BOOT; }},
      {"logon of another user", [](TTaskDefinitionData& d) { d.Triggers[2].UserId = "root-or-someone"; }},
      {"delay after logon", [](TTaskDefinitionData& d) { d.Triggers[2].Delay = "PT5M"; }},
      {"logon that ends", [](TTaskDefinitionData& d) { d.Triggers[2].EndBoundary = "2099-01-01T00:00:00"; }},
      {"logon activated later",
       [](TTaskDefinitionData& d) { d.Triggers[2].StartBoundary = "2099-01-01T00:00:00"; }},
      {"repetition after logon", [](TTaskDefinitionData& d) { d.Triggers[2].Repetition.Interval = "PT1H"; }},
  };
  // Each entry changes one thing in an otherwise acceptable task, so the refusal can only come
  // from that change. Index 2 is the logon trigger of ExecTask.
  for (const auto& [what, change] : kept) {
    TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), {});
    change(task);
    EXPECT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("T"), task, {}, {}, 3),
              HResultFromWin32(ERROR_NOT_SUPPORTED))
        << what;
    EXPECT_FALSE(s.ErrorDetail().isEmpty()) << what;
    EXPECT_FALSE(QFile::exists(f.Service->TaskFile(QStringLiteral("\\T")))) << what;
  }
  // A logon trigger activated in the past starts at every logon as one without a start.
  TTaskDefinitionData activated = ExecTask(QStringLiteral("/bin/true"), {});
  // The fixture's clock is unset, so the system's time counts and 2020 lies in the past. The same
  // field set to 2099 is refused in the table above, because a logon service cannot wait for a
  // date.
  activated.Triggers[2].StartBoundary = QStringLiteral("2020-01-01T00:00:00");
  EXPECT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("T"), activated, {}, {}, 3), S_OK);
  // Removed again because the next table checks that no file of T exists after each refusal.
  EXPECT_EQ(s.DeleteTask(QStringLiteral("\\"), QStringLiteral("T")), S_OK);

  // A time that cannot be read is refused, never taken as some default.
  f.Manager = false;
  // These are refused with ERROR_INVALID_DATA instead of ERROR_NOT_SUPPORTED: the value itself is
  // wrong, not merely beyond the service manager. February has no day 30, "PT5X" has an unknown
  // unit, and "1H" lacks the leading "PT" of an ISO 8601 duration. The calendar triggers need a
  // start, while the logon trigger does without one.
  const std::pair<const char*, std::function<void(TTaskDefinitionData&)>> times[] = {
      {"start that is no date",
       [](TTaskDefinitionData& d) { d.Triggers[0].StartBoundary = "2026-02-30T08:00:00"; }},
      {"no start", [](TTaskDefinitionData& d) { d.Triggers[1].StartBoundary.clear(); }},
      {"unreadable end", [](TTaskDefinitionData& d) { d.Triggers[0].EndBoundary = "next week"; }},
      {"unreadable interval", [](TTaskDefinitionData& d) { d.Triggers[0].Repetition.Interval = "PT5X"; }},
      {"unreadable random delay", [](TTaskDefinitionData& d) { d.Triggers[1].RandomDelay = "1H"; }},
      {"unreadable time limit", [](TTaskDefinitionData& d) { d.Settings.ExecutionTimeLimit = "72 hours"; }},
      // Not a time that cannot be read, but one that never comes: an expiry before the start, a day that
      // never falls in its months (systemd could not even compute the timer).
      {"expiry before the start",
       [](TTaskDefinitionData& d) { d.Triggers[1].EndBoundary = "2026-03-20T07:59:59"; }},
      {"day 31 in months without one",
       [](TTaskDefinitionData& d) {
         // Bit 30 is day 31. The flag for the last day must be cleared as well, or the trigger
         // would still fall on the last day of each chosen month.
         d.Triggers[1].DaysOfMonth = 1u << 30;
         d.Triggers[1].RunOnLastDayOfMonth = false;
         // Bit n-1 is month n, so bits 1, 3, 5, 8 and 10 are February, April, June, September and
         // November, the five months without a day 31.
         d.Triggers[1].MonthsOfYear = 0x2 | 0x8 | 0x20 | 0x100 | 0x400;
       }},
  };
  for (const auto& [what, change] : times) {
    TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), {});
    change(task);
    EXPECT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("T"), task, {}, {}, 3),
              HResultFromWin32(ERROR_INVALID_DATA))
        << what;
    EXPECT_FALSE(s.ErrorDetail().isEmpty()) << what;
    EXPECT_FALSE(QFile::exists(f.Service->TaskFile(QStringLiteral("\\T")))) << what;
  }
  // A plain program name is looked up as systemd does.
  EXPECT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("T"), ExecTask(QStringLiteral("true"), {}),
                           {}, {}, 3),
            S_OK);
  // A success clears the text that the refusals before it left. The plain name "true" is accepted
  // although "bin/true" above was not: only a name without a slash is looked up.
  EXPECT_TRUE(s.ErrorDetail().isEmpty());
}

// A task whose triggers have all ended goes when its settings say so, the next time the store reads it.
TEST(TaskStore, ExpiredTasksAreDeletedWhenTheirSettingsSaySo) {
  TStoreFixture f;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  // Set before registering, so that the tasks are stored while their triggers still lie ahead,
  // whatever the real date is.
  f.Now = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
  TTaskDefinitionData ending = ExecTask(QStringLiteral("/bin/true"), {});
  // The logon trigger is dropped because it has no end: with it the task would never count as
  // ended.
  ending.Triggers = {ending.Triggers[0], ending.Triggers[1]};
  for (TTaskTriggerData& t : ending.Triggers)
    t.EndBoundary = QStringLiteral("2026-04-01T00:00:00");
  // The two ends differ so that the test shows which one counts. It is the later one: seven days
  // after May 1 is May 8 at midnight, whereas counting from April 1 would have removed the task in
  // April.
  ending.Triggers[1].EndBoundary = QStringLiteral("2026-05-01T00:00:00");
  ending.Settings.DeleteExpiredTaskAfter = QStringLiteral("P7D");
  TTaskDefinitionData kept = ending;
  // Without this setting an ended task stays in the list for good.
  kept.Settings.DeleteExpiredTaskAfter.clear();
  TTaskDefinitionData open = ending;
  // One trigger without an end keeps the whole task alive, though the other has ended and the
  // delay is set.
  open.Triggers[0].EndBoundary.clear();
  for (const auto& [name, task] :
       {std::pair{"Ending", ending}, std::pair{"Kept", kept}, std::pair{"Open", open}})
    ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QString::fromLatin1(name), task, {}, {}, 3), S_OK) << name;
  // Listing is more than a check here: reading the tasks is what makes the store delete the
  // expired ones. Hidden tasks are asked for too, so nothing is missed.
  const auto names = [&] {
    QList<TRegisteredTaskData> tasks;
    EXPECT_EQ(s.GetTasks(QStringLiteral("\\"), true, tasks), S_OK);
    QStringList list;
    for (const TRegisteredTaskData& t : tasks)
      list << t.Name;
    return list;
  };
  // Noon on May 7 is six and a half days after the last end, so the task stays. Noon on May 8 is
  // seven and a half, so it goes.
  f.Now = QDateTime(QDate(2026, 5, 7), QTime(12, 0)); // the last trigger has ended, the week after not yet
  EXPECT_EQ(names(), (QStringList{"Ending", "Kept", "Open"}));
  f.Now = QDateTime(QDate(2026, 5, 8), QTime(12, 0));
  EXPECT_EQ(names(), (QStringList{"Kept", "Open"}));
  // The listing must not just leave the task out: its file and its service unit have to be gone
  // from disk.
  EXPECT_FALSE(QFile::exists(f.Service->TaskFile(QStringLiteral("\\Ending"))));
  EXPECT_FALSE(QFile::exists(f.Service->Options().UnitDir + u'/' +
                             TaskUnitBaseName(QStringLiteral("\\Ending")) + QStringLiteral(".service")));
}

// The stored XML is task XML that another reader takes as it is.
TEST(TaskStore, StoredXmlIsReadByPython) {
  // Skipped instead of failed on a machine without Python, as the store itself does not need it.
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is missing";
  TStoreFixture f;
  ASSERT_EQ(f.Service->Connect(), S_OK);
  ASSERT_EQ(
      f.Service->RegisterTask(QStringLiteral("\\"), QStringLiteral("Mailkeep-Home"),
                              ExecTask(QStringLiteral("\"/usr/bin/mailkeep\""), QStringLiteral("Home /s")),
                              {}, {}, TASK_LOGON_INTERACTIVE_TOKEN),
      S_OK);
  // Lookups go through the namespace of task XML, so elements written without it would not be
  // found. Each print gives one line, compared in order further down; a new print needs a new
  // entry there.
  const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
ns = {'t': 'http://schemas.microsoft.com/windows/2004/02/mit/task'}
root = ET.parse(sys.argv[1]).getroot()
print(root.get('version'))
print(root.find('t:RegistrationInfo/t:Author', ns).text)
print(root.find('t:RegistrationInfo/t:URI', ns).text)
print(root.find('t:Data', ns).text)
cal = root.findall('t:Triggers/t:CalendarTrigger', ns)
print(cal[0].find('t:ScheduleByDay/t:DaysInterval', ns).text, cal[0].find('t:Repetition/t:Interval', ns).text,
      cal[0].find('t:StartBoundary', ns).text)
print(','.join(d.text for d in cal[1].findall('t:ScheduleByMonth/t:DaysOfMonth/t:Day', ns)))
print(len(cal[1].findall('t:ScheduleByMonth/t:Months/*', ns)))
print(root.find('t:Triggers/t:LogonTrigger/t:Enabled', ns).text)
print(root.find('t:Principals/t:Principal/t:LogonType', ns).text)
print(root.find('t:Settings/t:ExecutionTimeLimit', ns).text, root.find('t:Settings/t:MultipleInstancesPolicy', ns).text)
print(root.find('t:Actions/t:Exec/t:Command', ns).text, '|', root.find('t:Actions/t:Exec/t:Arguments', ns).text)
)");
  // With -c the first argument after the script is sys.argv[1], here the stored file itself, so
  // the bytes on disk are tested and not a converted copy.
  const test::CommandResult r =
      test::RunCommand(QStringLiteral("python3"), {QStringLiteral("-c"), script,
                                                   f.Service->TaskFile(QStringLiteral("\\Mailkeep-Home"))});
  // An element that is missing gives None, and reading its text raises an error. The exit code
  // then shows it, and stderr names the place.
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The time limit PT72H and IgnoreNew are defaults, since ExecTask sets neither. The quotes
  // around the program are kept as they were given. The last, empty entry comes from the line feed
  // that ends the output.
  EXPECT_EQ(QString::fromUtf8(r.out).split(u'\n'),
            (QStringList{"1.2", "Ünïcode <&> \"quoted\"", "\\Mailkeep-Home", "Mk-Backup-Home",
                         "2 PT30M 2026-03-20T08:00:00+01:00", "1,15,Last", "12", "true", "InteractiveToken",
                         "PT72H IgnoreNew", "\"/usr/bin/mailkeep\" | Home /s", ""}));
}

// Converts to XML and back without a store. The definition may therefore hold what the store
// refuses to register, such as the run level 1 set below.
TEST(TaskStore, XmlRoundTripAndBadFiles) {
  TTaskDefinitionData d = ExecTask(QStringLiteral("/bin/x"), QStringLiteral("a b"));
  d.Triggers[0].Id = QStringLiteral("T1");
  d.Triggers << TTaskTriggerData{};
  d.Triggers.last().Type = TASK_TRIGGER_MONTHLYDOW;
  d.Triggers.last().StartBoundary = QStringLiteral("2026-03-20T08:00:00");
  // Bits 0 and 2 are the first and third week; the last week has its own flag because it is not a
  // fixed number. The days 0x41 are Sunday and Saturday, the months 0x801 January and December.
  d.Triggers.last().WeeksOfMonth = 0x5;
  d.Triggers.last().RunOnLastWeekOfMonth = true;
  d.Triggers.last().DaysOfWeek = 0x41;
  d.Triggers.last().MonthsOfYear = 0x801;
  d.Triggers.last().RandomDelay = QStringLiteral("PT5M");
  d.Settings.Priority = 4;
  d.Settings.RestartCount = 3;
  d.Settings.RestartInterval = QStringLiteral("PT1M");
  d.Settings.DeleteExpiredTaskAfter = QStringLiteral("PT0S");
  d.Principal.RunLevel = 1;
  TTaskActionData message;
  message.Type = TASK_ACTION_SHOW_MESSAGE;
  message.Title = QStringLiteral("T");
  // The blanks at both ends test that the reader does not trim text.
  message.MessageBody = QStringLiteral("  spaced  ");
  d.Actions << message;
  TTaskDefinitionData back;
  QString error;
  ASSERT_TRUE(TaskDefinitionFromXml(TaskDefinitionToXml(d), back, error)) << error.toStdString();
  // Comparing the two texts covers each field that is written, but a field the writer dropped
  // would be missing from both and go unnoticed. The values checked one by one below close that
  // gap for the less usual ones.
  EXPECT_EQ(TaskDefinitionToXml(back), TaskDefinitionToXml(d));
  EXPECT_EQ(back.Triggers.last().WeeksOfMonth, 0x5);
  EXPECT_TRUE(back.Triggers.last().RunOnLastWeekOfMonth);
  EXPECT_EQ(back.Actions.last().MessageBody, QStringLiteral("  spaced  "));

  // The inputs fail at different stages: nothing to parse, no XML, a wrong root element, a value
  // that is no boolean, a day beyond 31, and a document that ends too early.
  for (const char* bad :
       {"", "not xml", "<Other/>", "<Task><Settings><Enabled>maybe</Enabled></Settings></Task>",
        "<Task><Triggers><CalendarTrigger><ScheduleByMonth><DaysOfMonth><Day>32</Day>"
        "</DaysOfMonth></ScheduleByMonth></CalendarTrigger></Triggers></Task>",
        "<Task><Settings>"})
    EXPECT_FALSE(TaskDefinitionFromXml(QString::fromLatin1(bad), back, error)) << bad;

  // A damaged file in the store hides itself, not the other tasks.
  TStoreFixture f;
  ASSERT_EQ(f.Service->Connect(), S_OK);
  ASSERT_EQ(f.Service->RegisterTask(QStringLiteral("\\"), QStringLiteral("Good"),
                                    ExecTask(QStringLiteral("/bin/x"), {}), {}, {}, 3),
            S_OK);
  // Written past the service, straight into its root: the task "\Bad" is the file Bad.xml there.
  test::WriteFileBytes(f.Dir.filePath(QStringLiteral("tasks/Bad.xml")), "<Task><Settings>");
  QList<TRegisteredTaskData> tasks;
  ASSERT_EQ(f.Service->GetTasks(QStringLiteral("\\"), false, tasks), S_OK);
  ASSERT_EQ(tasks.size(), 1);
  EXPECT_EQ(tasks[0].Name, QStringLiteral("Good"));
  TRegisteredTaskData one;
  // Asked for by name, the damaged task is reported as corrupt and not as missing, so that a
  // caller can tell the two apart.
  EXPECT_EQ(f.Service->GetTask(QStringLiteral("\\Bad"), one), HResultFromWin32(ERROR_FILE_CORRUPT));
}

// Without a user manager a task runs on request as a real child; its end gives the last result.
TEST(TaskStore, RunsAndStopsARealChildWithoutUserManager) {
  TStoreFixture f;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  const QString marker = f.Dir.filePath(QStringLiteral("ran"));
  // The double quotes keep the shell command together as a single argument for -c. The file proves
  // that the shell really ran, and the exit code 3 is unlike both success and a common failure.
  ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("Exit"),
                           ExecTask(QStringLiteral("/bin/sh"),
                                    QStringLiteral("-c \"echo run > '%1'; exit 3\"").arg(marker)),
                           {}, {}, 3),
            S_OK);
  TTaskRunState state;
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\Exit"), state), S_OK);
  EXPECT_EQ(state.LastResult, SCHED_S_TASK_HAS_NOT_RUN);
  EXPECT_FALSE(state.LastRunTime.isValid());
  EXPECT_EQ(state.State, TASK_STATE_READY);
  // The next run is worked out from the triggers, so it is known although no manager has a timer
  // waiting.
  EXPECT_TRUE(state.NextRunTime.isValid());

  // Spelled in another case than registered: paths are found without regard to case.
  ASSERT_EQ(s.Run(QStringLiteral("\\exit")), S_OK);
  // Waits at most about ten seconds, 1000 rounds of 10 ms. If the child still runs after that, the
  // check for READY below fails instead of the test hanging.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(s.GetRunState(QStringLiteral("\\Exit"), state), S_OK);
    if (state.State != TASK_STATE_RUNNING) break;
    QThread::msleep(10);
  }
  EXPECT_EQ(state.State, TASK_STATE_READY);
  EXPECT_EQ(state.LastResult, 3);
  EXPECT_TRUE(state.LastRunTime.isValid());
  EXPECT_EQ(test::ReadFileBytes(marker), "run\n");

  // Thirty seconds is far longer than the checks take, so the task is sure to be running still
  // when it is started again and stopped.
  ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("Long"),
                           ExecTask(QStringLiteral("/bin/sleep"), QStringLiteral("30")), {}, {}, 3),
            S_OK);
  ASSERT_EQ(s.Run(QStringLiteral("\\Long")), S_OK);
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\Long"), state), S_OK);
  EXPECT_EQ(state.State, TASK_STATE_RUNNING);
  EXPECT_EQ(state.LastResult, SCHED_S_TASK_RUNNING);
  // One run at a time: a second start is told why nothing starts.
  EXPECT_EQ(s.Run(QStringLiteral("\\Long")), HResultFromWin32(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_FALSE(s.ErrorDetail().isEmpty());
  // No waiting loop follows, so the end of the child and its result must be known by the time Stop
  // returns.
  ASSERT_EQ(s.Stop(QStringLiteral("\\Long")), S_OK);
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\Long"), state), S_OK);
  EXPECT_EQ(state.State, TASK_STATE_READY);
  // A child ended by a signal is reported the way a shell does it, 128 plus the number of the
  // signal: 15 is SIGTERM, which makes 143.
  EXPECT_EQ(state.LastResult, 128 + 15);

  // A program that is not there fails the run.
  ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("Missing"),
                           ExecTask(QStringLiteral("/bin/no-such-program"), {}), {}, {}, 3),
            S_OK);
  // Registering accepted the full path without the program being there; only the start finds out,
  // and reports it to the caller at once.
  EXPECT_EQ(s.Run(QStringLiteral("\\Missing")), HResultFromWin32(ERROR_FILE_NOT_FOUND));
}

// A task whose working folder is gone (a disk that is not mounted) is not reported as started: a start by
// hand is refused with why, the task list shows it as the last run, and nothing is left for the guard.
TEST(TaskStore, AStartInAWorkingFolderThatIsGoneIsRefusedWithWhy) {
  for (const bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "with a user manager" : "without one");
    TStoreFixture f;
    f.Manager = manager;
    ITaskService& s = *f.Service;
    ASSERT_EQ(s.Connect(), S_OK);
    // The blank in the path is why the folder is put in quotes below. The expected message has it
    // without them, so the store must strip them before it looks for the folder.
    const QString folder = f.Dir.filePath(QStringLiteral("media/backup disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), {});
    task.Actions[0].WorkingDirectory = u'"' + folder + u'"';
    ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("W"), task, {}, {}, 3), S_OK);
    // Removed only after registering, so the check has to happen at the start itself.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    f.Calls.clear();
    const QString why = QStringLiteral("Not started: the working folder \"%1\" does not exist.").arg(folder);
    EXPECT_EQ(s.Run(QStringLiteral("\\W")), HResultFromWin32(ERROR_DIRECTORY));
    EXPECT_EQ(s.ErrorDetail(), why);
    // The refusal must come before the manager is asked, since systemctl would report a start that
    // the program never gets to.
    EXPECT_FALSE(f.Calls.contains(QStringList{"start", TaskUnitBaseName("\\W") + ".service"}));
    // A request left behind could make the guard take the next start of the timer for one by hand.
    EXPECT_FALSE(QFile::exists(TaskRunRequestFile(f.Service->TaskFile(QStringLiteral("\\W")))));
    // Matters only in the round with a manager; without one the fixture answers no "show" call.
    f.ShowOutput = "ActiveState=inactive\nSubState=dead\n";
    TTaskRunState state;
    ASSERT_EQ(s.GetRunState(QStringLiteral("\\W"), state), S_OK);
    EXPECT_EQ(state.State, TASK_STATE_READY);
    // As no program ran there is no exit code, and the last result holds the error code of the
    // refusal itself.
    EXPECT_EQ(state.LastResult, HResultFromWin32(ERROR_DIRECTORY));
    EXPECT_EQ(state.LastResultText, why);
    EXPECT_TRUE(state.LastRunTime.isValid());
  }
}

// Units an earlier version wrote (the working folder the service's, no mark of a scheduled run) are written
// anew the next time the store reads the task, without stopping what runs; units of this version stay.
TEST(TaskStore, UnitsOfAnEarlierVersionAreWrittenAnew) {
  for (const bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "with a user manager" : "without one");
    TStoreFixture f;
    f.Manager = manager;
    ITaskService& s = *f.Service;
    ASSERT_EQ(s.Connect(), S_OK);
    TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), {});
    task.Actions[0].WorkingDirectory = f.Dir.path();
    ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("E"), task, {}, {}, 3), S_OK);
    const QString unit = f.Service->Options().UnitDir + u'/' + TaskUnitBaseName(QStringLiteral("\\E")) +
                         QStringLiteral(".service");
    // The text the store writes is the reference. The outdated form is derived from it by taking
    // out the mark and adding the folder as a setting of the service, so the test need not repeat
    // the rest of the unit.
    const QByteArray current = test::ReadFileBytes(unit);
    QByteArray earlier = current;
    earlier.replace("Environment=SORVANE_BACKUP_SCHEDULED_RUN=1\n", "");
    earlier.append("WorkingDirectory=" + f.Dir.path().toUtf8() + '\n');
    ASSERT_NE(earlier, current);
    test::WriteFileBytes(unit, earlier);
    f.Calls.clear();
    QList<TRegisteredTaskData> tasks;
    ASSERT_EQ(s.GetTasks(QStringLiteral("\\"), true, tasks), S_OK);
    // Listing the tasks is enough to repair the unit, and it must come out byte for byte as
    // registering wrote it, with the mode for the user alone.
    EXPECT_EQ(test::ReadFileBytes(unit), current);
    EXPECT_EQ(test::FileMode(unit), 0600);
    // A manager keeps using the unit it loaded until it is told to reload, so the call is needed
    // exactly when there is one.
    EXPECT_EQ(f.Calls.contains(QStringList{"daemon-reload"}), manager);
    for (const QStringList& call : f.Calls)
      EXPECT_TRUE(call.first() != u"stop" && call.first() != u"disable") << call.join(' ').toStdString();
    // A second listing finds nothing to change. Without this check, a comparison that never
    // matches would reload the manager at each reading and go unnoticed.
    f.Calls.clear();
    ASSERT_EQ(s.GetTasks(QStringLiteral("\\"), true, tasks), S_OK);
    EXPECT_FALSE(f.Calls.contains(QStringList{"daemon-reload"}));
  }
}

TEST(TaskStore, EnablingWritesAndRemovesTheUnits) {
  TStoreFixture f;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("Mailkeep-Home"),
                           ExecTask(QStringLiteral("/bin/true"), {}), {}, {}, 3),
            S_OK);
  const QString base =
      f.Service->Options().UnitDir + u'/' + TaskUnitBaseName(QStringLiteral("\\Mailkeep-Home"));
  EXPECT_TRUE(QFile::exists(base + QStringLiteral(".service")));
  EXPECT_TRUE(QFile::exists(base + QStringLiteral(".timer")));
  // Enabled as systemctl enable does it, for a user manager that starts later.
  const QString unitDir = f.Service->Options().UnitDir;
  // Two links, because the task has two ways to start: the timer covers the calendar triggers, and
  // the service wanted by default.target covers the logon trigger.
  const QString timerLink = unitDir + QStringLiteral("/timers.target.wants/") +
                            TaskUnitBaseName(QStringLiteral("\\Mailkeep-Home")) + ".timer";
  const QString logonLink = unitDir + QStringLiteral("/default.target.wants/") +
                            TaskUnitBaseName(QStringLiteral("\\Mailkeep-Home")) + ".service";
  EXPECT_EQ(QFileInfo(timerLink).symLinkTarget(), base + QStringLiteral(".timer"));
  EXPECT_EQ(QFileInfo(logonLink).symLinkTarget(), base + QStringLiteral(".service"));
  ASSERT_EQ(s.SetEnabled(QStringLiteral("\\mailkeep-home"), false), S_OK);
  // Asked as isSymLink and not as exists: the units are deleted too, and a link left dangling
  // would then pass for one that is gone.
  EXPECT_FALSE(QFileInfo(timerLink).isSymLink());
  EXPECT_FALSE(QFileInfo(logonLink).isSymLink());
  EXPECT_FALSE(QFile::exists(base + QStringLiteral(".service")));
  EXPECT_FALSE(QFile::exists(base + QStringLiteral(".timer")));
  TTaskRunState state;
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\Mailkeep-Home"), state), S_OK);
  EXPECT_EQ(state.State, TASK_STATE_DISABLED);
  EXPECT_FALSE(state.NextRunTime.isValid());
  TRegisteredTaskData task;
  ASSERT_EQ(s.GetTask(QStringLiteral("\\Mailkeep-Home"), task), S_OK);
  // The choice is kept in the stored definition, not only in the absence of units, so enabling can
  // write the units again from it.
  EXPECT_FALSE(task.Definition.Settings.Enabled);
  ASSERT_EQ(s.SetEnabled(QStringLiteral("\\Mailkeep-Home"), true), S_OK);
  EXPECT_TRUE(QFile::exists(base + QStringLiteral(".timer")));
  // Nothing was asked of a user manager that is not there, beyond whether it is.
  for (const QStringList& call : f.Calls)
    EXPECT_EQ(call, QStringList{QStringLiteral("show-environment")});
}

// With a user manager the store hands the units to it and reads the state from it.
TEST(TaskStore, DrivesTheUserManagerWhenOneAnswers) {
  TStoreFixture f;
  f.Manager = true;
  ITaskService& s = *f.Service;
  ASSERT_EQ(s.Connect(), S_OK);
  EXPECT_TRUE(s.IsRunning());
  ASSERT_EQ(s.RegisterTask(QStringLiteral("\\"), QStringLiteral("M"),
                           ExecTask(QStringLiteral("/bin/true"), {}), {}, {}, 3),
            S_OK);
  const QString base = TaskUnitBaseName(QStringLiteral("\\M"));
  // Compares whole argument lists, so the order of the arguments counts as well as their presence.
  const auto called = [&](const QStringList& args) { return f.Calls.contains(args); };
  EXPECT_TRUE(called({"daemon-reload"}));
  // The timer is started right away with --now, or it would wait for the next login. The service
  // is only enabled: --now would run the task at the moment it is registered.
  EXPECT_TRUE(called({"enable", "--now", base + ".timer"}));
  EXPECT_TRUE(called({"enable", base + ".service"})); // the logon trigger
  f.Calls.clear();
  // A start by hand leaves the guard its request, so that it is never taken for a start of the timer. A
  // second start by hand while the first is on its way, of this program or another, is told the task runs.
  const QString file = f.Service->TaskFile(QStringLiteral("\\M"));
  // A second store over the same folders and the same callbacks plays the other program. It shares
  // no memory of runs with the first, so it can learn of the pending start only from what both can
  // see.
  TTaskStoreService other(f.Service->Options());
  int requestMode = 0;
  HRESULT second = S_OK;
  // Runs inside the "start" call of the first Run, which is the moment between leaving the request
  // and the manager's answer.
  f.OnCall = [&](const QStringList& args) {
    if (args.first() != u"start") return;
    // Cleared first, because the second Run makes systemctl calls of its own that would otherwise
    // end up in this callback again.
    f.OnCall = nullptr;
    // The mode has to be read here, while the request exists; it is gone before the first Run
    // returns.
    requestMode = test::FileMode(TaskRunRequestFile(file));
    second = other.Run(QStringLiteral("\\M"));
    QFile::remove(TaskRunRequestFile(file)); // as the guard uses it up
  };
  ASSERT_EQ(s.Run(QStringLiteral("\\M")), S_OK);
  EXPECT_TRUE(called({"start", base + ".service"}));
  EXPECT_EQ(requestMode, 0600);
  EXPECT_EQ(second, HResultFromWin32(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_EQ(other.ErrorDetail(), QStringLiteral("The task is running already; it is not started again."));
  // One start in all: the second Run was turned away before it asked the manager.
  EXPECT_EQ(f.Calls.count(QStringList{"start", base + ".service"}), 1);
  // A start that fails: told where the guard never took the request (the service manager could not start
  // anything), not where it did (the program failed at once, and the guard records that run).
  f.StartResult = 1;
  for (const bool taken : {false, true}) {
    f.OnCall = [&](const QStringList& args) {
      if (taken && args.first() == u"start") QFile::remove(TaskRunRequestFile(file));
    };
    // The request file tells the two failures apart. If it is gone, the guard has taken over and
    // will report the run, so Run gives S_OK; if it is still there, nothing was started and Run
    // gives an error and removes the file itself.
    EXPECT_EQ(s.Run(QStringLiteral("\\M")), taken ? S_OK : HResultFromWin32(ERROR_GEN_FAILURE)) << taken;
    EXPECT_EQ(s.ErrorDetail().isEmpty(), taken) << s.ErrorDetail().toStdString();
    EXPECT_FALSE(QFile::exists(TaskRunRequestFile(file)));
  }
  // Has to be reset here: the callback refers to the loop variable, which no longer exists.
  f.OnCall = nullptr;
  f.StartResult = 0;
  // While the task runs, a start by hand is refused with why; a stop leaves the guard its request.
  f.ShowOutput = "ActiveState=active\nSubState=running\n";
  f.Calls.clear();
  EXPECT_EQ(s.Run(QStringLiteral("\\M")), HResultFromWin32(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_EQ(s.ErrorDetail(), QStringLiteral("The task is running already; it is not started again."));
  EXPECT_FALSE(called({"start", base + ".service"}));
  ASSERT_EQ(s.Stop(QStringLiteral("\\M")), S_OK);
  EXPECT_TRUE(called({"stop", base + ".service"}));
  // The file stays because no guard is there to use it up; with it the guard can tell a stop on
  // request from a program that died.
  EXPECT_TRUE(QFile::exists(TaskStopRequestFile(file)));
  f.ShowOutput.clear();
  // The last run and its result are those the guard recorded; the next run is the one the timer and the
  // guard make, while the timer waits.
  TTaskRunRecord record;
  record.LastRun = QDateTime::fromSecsSinceEpoch(1773993600);
  record.LastResult = 2;
  record.Text = QStringLiteral("The program ended with the exit code 2.");
  // Writes the record the way the guard does after a run. The result is 0 on success.
  ASSERT_EQ(record.Write(f.Service->TaskFile(QStringLiteral("\\M"))), 0);
  // This answer counts for the timer as well as the service, so the task is ready but has no next
  // run: a timer that is not active will start nothing.
  f.ShowOutput = "ActiveState=inactive\nSubState=dead\n";
  TTaskRunState state;
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\M"), state), S_OK);
  EXPECT_EQ(state.State, TASK_STATE_READY);
  EXPECT_EQ(state.LastResult, 2);
  EXPECT_EQ(state.LastResultText, record.Text);
  EXPECT_EQ(state.LastRunTime, record.LastRun);
  EXPECT_FALSE(state.NextRunTime.isValid());
  f.ShowOutput = "ActiveState=active\nSubState=running\n";
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\M"), state), S_OK);
  EXPECT_EQ(state.State, TASK_STATE_RUNNING);
  EXPECT_EQ(state.LastResult, SCHED_S_TASK_RUNNING);
  TRegisteredTaskData task;
  ASSERT_EQ(s.GetTask(QStringLiteral("\\M"), task), S_OK);
  // The store's clock is unset, so both sides use the system's time and agree unless a start falls
  // between the two calls.
  EXPECT_EQ(state.NextRunTime, TaskNextRunTime(task.Definition, QDateTime::currentDateTime()));
  // The guard deciding is no run yet.
  f.ShowOutput = "ActiveState=activating\nSubState=condition\n";
  // In the sub-state "condition" systemd runs the check that comes before the main program. The
  // guard may still decide against the run, so the state must stay READY.
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\M"), state), S_OK);
  EXPECT_EQ(state.State, TASK_STATE_READY);
  f.Calls.clear();
  ASSERT_EQ(s.DeleteTask(QStringLiteral("\\"), QStringLiteral("M")), S_OK);
  // One call covers both units. With --now it also stops them, so a deleted task neither waits nor
  // runs on.
  EXPECT_TRUE(called({"disable", "--now", base + ".timer", base + ".service"}));
}

// The task files, their run records and the units name the user's folders and programs: they are the
// user's alone, in folders of the user's alone where the store makes them, also under an open umask.
TEST(TaskStore, TaskFilesAndUnitsAreTheUsersAlone) {
  // A umask of 0 takes no permissions away, so the modes seen below are those the store asks for
  // itself and not a gift of the environment.
  const test::ScopedUmask umask(0);
  for (const bool manager : {false, true}) {
    TStoreFixture f;
    f.Manager = manager;
    ITaskService& s = *f.Service;
    ASSERT_EQ(s.Connect(), S_OK);
    ASSERT_EQ(s.CreateFolder(QStringLiteral("\\"), QStringLiteral("Sorvane")), S_OK);
    ASSERT_EQ(s.RegisterTask(QStringLiteral("\\Sorvane"), QStringLiteral("Mailkeep-Home"),
                             ExecTask(QStringLiteral("/bin/true"), {}), {}, {}, 3),
              S_OK);
    const QString file = f.Service->TaskFile(QStringLiteral("\\Sorvane\\Mailkeep-Home"));
    TTaskRunRecord record;
    record.LastRun = QDateTime::currentDateTimeUtc();
    // Written here because no guard runs in this test; its mode is checked with the others.
    ASSERT_EQ(record.Write(file), 0);
    const QString units = f.Service->Options().UnitDir;
    const QString base = units + u'/' + TaskUnitBaseName(QStringLiteral("\\Sorvane\\Mailkeep-Home"));
    // Folders need the execute bit to be entered, hence 0700 for them and 0600 for the files.
    const std::pair<QString, int> modes[] = {
        {f.Service->Options().Root, 0700},
        {QFileInfo(file).path(), 0700},
        {file, 0600},
        {TaskRunRecordFile(file), 0600},
        {units, 0700},
        {base + QStringLiteral(".service"), 0600},
        {base + QStringLiteral(".timer"), 0600},
    };
    for (const auto& [path, mode] : modes)
      EXPECT_EQ(test::FileMode(path), mode)
          << path.toStdString() << (manager ? " with" : " without") << " a user manager";
    // Only without a manager does the store make this folder itself. With one, enabling is left to
    // systemctl, which in this fixture creates nothing.
    if (!manager) {
      EXPECT_EQ(test::FileMode(units + QStringLiteral("/timers.target.wants")), 0700);
    }
    // Units an earlier version wrote readable by everyone become the user's alone when the task is read.
    const QString timer = base + QStringLiteral(".timer");
    // Only the mode changes and the content stays right, so a store that compared nothing but the
    // bytes would leave the file readable by others.
    QFile::setPermissions(timer, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QList<TRegisteredTaskData> tasks;
    ASSERT_EQ(s.GetTasks(QStringLiteral("\\Sorvane"), false, tasks), S_OK);
    EXPECT_EQ(test::FileMode(timer), 0600);
  }
}

// The service of tests behaves like the store where callers can tell.
TEST(TaskMemory, BehavesLikeTheStore) {
  // Used without Connect, unlike the store in the tests above.
  TMemoryTaskService s;
  const TTaskDefinitionData task = ExecTask(QStringLiteral("/bin/true"), {});
  EXPECT_EQ(s.CreateFolder(QStringLiteral("\\"), QStringLiteral("F")), S_OK);
  EXPECT_EQ(s.RegisterTask(QStringLiteral("\\F"), QStringLiteral("A"), task, {}, {}, 3), S_OK);
  EXPECT_EQ(s.RegisterTask(QStringLiteral("\\F"), QStringLiteral("a"), task, {}, {}, 3), S_OK);
  // The folder "\G" was never created, and registering does not create it on the way.
  EXPECT_EQ(s.RegisterTask(QStringLiteral("\\G"), QStringLiteral("a"), task, {}, {}, 3),
            HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(s.RegisterTask(QStringLiteral("\\F"), QStringLiteral("p"), task, {}, QStringLiteral("x"),
                           TASK_LOGON_PASSWORD),
            HResultFromWin32(ERROR_ACCOUNT_RESTRICTION));
  QList<TRegisteredTaskData> tasks;
  ASSERT_EQ(s.GetTasks(QStringLiteral("\\F"), false, tasks), S_OK);
  // The two names differ only in case, so the second registration replaced the first.
  ASSERT_EQ(tasks.size(), 1);
  EXPECT_EQ(s.DeleteFolder(QStringLiteral("\\"), QStringLiteral("F")), HResultFromWin32(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(s.Run(QStringLiteral("\\F\\A")), S_OK);
  // The path recorded has the spelling of the last registration, not the one passed to Run.
  EXPECT_EQ(s.Started, QStringList{QStringLiteral("\\F\\a")});
  TTaskRunState state;
  ASSERT_EQ(s.GetRunState(QStringLiteral("\\F\\A"), state), S_OK);
  // Nothing ends the run here, so the task remains running, and deleting it in that state is
  // allowed.
  EXPECT_EQ(state.State, TASK_STATE_RUNNING);
  EXPECT_EQ(s.DeleteTask(QStringLiteral("\\F"), QStringLiteral("A")), S_OK);
  EXPECT_EQ(s.DeleteFolder(QStringLiteral("\\"), QStringLiteral("f")), S_OK);
}

} // namespace
} // namespace sv
