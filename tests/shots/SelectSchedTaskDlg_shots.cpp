// Pictures of the scheduled-task list: three tasks of the program in a task store in a temporary folder,
// one of them disabled and one that failed its last run.
#include "mail-profile-backup/SelectSchedTaskDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

// Builds a scheduler on a task store in a temporary folder and registers three tasks that start a
// small shell script. One task is disabled; the other two are run and waited for, so their results
// come from real exit codes. Only then does the dialog get the scheduler, and it is shot as it
// opens and again with the second row current.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    QTemporaryDir dir;
    // The program of the tasks: the run for "Work" fails.
    const QString program = dir.filePath(QStringLiteral("Mailkeep"));
    QFile script(program);
    script.open(QIODevice::WriteOnly);
    // The third argument decides: "/force /end:poweroff Work" makes $3 Work and the script ends
    // with 2, while Home goes on to exit 0.
    script.write("#!/bin/sh\n[ \"$3\" = Work ] && exit 2\nexit 0\n");
    // Closing writes out the buffered text, and Linux refuses to run a file that is still open for
    // writing.
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    sv::TTaskStoreOptions options;
    options.Root = dir.filePath(QStringLiteral("tasks"));
    options.UnitDir = dir.filePath(QStringLiteral("units"));
    // Nothing is started here, each call just returns 1, so the user's own systemd is left alone.
    options.Systemctl = [](const QStringList&, QByteArray&) { return 1; };
    // A fixed time, five days after the start date of the tasks, keeps the clock of the store the
    // same on every run.
    options.Clock = [] { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); };
    sv::TWinTaskScheduler scheduler(std::make_shared<sv::TTaskStoreService>(options));
    scheduler.Init();
    const auto add = [&](const QString& name, const QString& args, sv::TWinTaskTriggerType type) {
      std::unique_ptr<sv::TWinTask> task = scheduler.NewTask();
      task->SetLogonType(sv::TLogonType::ltToken);
      task->SetAuthor(QStringLiteral("Mailkeep"));
      task->SetDescription(QStringLiteral("Backup of the mail profile ") + args);
      task->SetUserId(QStringLiteral("anna"));
      sv::TWinTaskTrigger* t = task->NewTrigger(type);
      t->SetStartTime(sv::ToDateTime(QDate(2026, 3, 5), QTime(8, 0)));
      t->SetLogonUserId({}); // the logon of the user whose task it is
      sv::TWinTaskAction* a = task->NewAction(sv::TWinTaskActionType::taExec);
      a->SetPath(program);
      // The script looks at the third word, so the profile name must stay behind exactly two
      // options.
      a->SetArguments(QStringLiteral("/force /end:poweroff ") + args);
      a->SetWorkingDirectory(QStringLiteral("/tmp"));
      scheduler.TaskFolder()->RegisterTask(name, *task, {}, {});
    };
    add(QStringLiteral("Mailkeep-Home"), QStringLiteral("Home"), sv::TWinTaskTriggerType::ttDaily);
    add(QStringLiteral("Mailkeep-Work"), QStringLiteral("Work"), sv::TWinTaskTriggerType::ttLogon);
    add(QStringLiteral("Mailkeep-Archive"), QStringLiteral("Archive"), sv::TWinTaskTriggerType::ttTime);
    sv::TWinTaskFolder* folder = scheduler.TaskFolder();
    // Tasks are looked up by name, so nothing depends on the order in which the folder keeps them.
    folder->Tasks(folder->IndexOfTask(QStringLiteral("Mailkeep-Archive")))->SetEnabled(false);
    for (const char* name : {"Mailkeep-Home", "Mailkeep-Work"}) {
      sv::TWinRegisteredTask* task = folder->Tasks(folder->IndexOfTask(QLatin1String(name)));
      task->Run();
      // Polls every 10 ms with no time limit; the script ends at once. Without the wait the dialog
      // could be shot while a task still runs.
      while (task->Status() == sv::TWinTaskStatus::tsRunning)
        QThread::msleep(10);
    }
    sv::TSelectSchedTaskDialog dialog;
    dialog.Prepare(QStringLiteral("Mailkeep"), &scheduler, QStringLiteral("Mailkeep"));
    s.Shoot(dialog, QStringLiteral("SelectSchedTaskDialog"));
    // A task that is enabled and ran.
    dialog.lvTasks->setCurrentItem(dialog.lvTasks->topLevelItem(1));
    s.Shoot(dialog, QStringLiteral("SelectSchedTaskDialogReady"));
  });
}
