// Mailkeep: backs up the mail data of a Thunderbird profile through the suite's main backup program.
// Started without "/force" it opens its main window. "Mailkeep /force [switches] [profile]" backs the
// profile up without a window and ends with the result of the backup as its exit code (see ForcedExitCode).
// "Mailkeep --task-guard <task file>" is the check a scheduled task runs before it starts the program.

#include "dialogs/StyleUtils.h"
#include "foundation/InitProg.h"
#include "foundation/SvUtils.h"
#include "mail-profile-backup/MailkeepCore.h"
#include "mail-profile-backup/MkMainForm.h"
#include "platform/GetText.h"
#include "platform/TaskCalendar.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// The questions and messages of an unattended run: each goes to the standard error output and is answered
// at once as if it had been closed, so that the run never waits for someone to click.
class TConsolePrompt : public sv::TScriptedPrompt {
 public:
  int Message(const sv::TMessageRequest& Request) override {
    if (!Request.Text.isEmpty()) {
      QString text = Request.Text;
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      std::fprintf(stderr, "%s\n", text.toUtf8().constData());
      std::fflush(stderr);
    }
    return TScriptedPrompt::Message(Request);
  }
};

QStringList Arguments(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  return args;
}

int RunForced() {
  using namespace sv;
  TConsolePrompt prompt;
  TMailkeepCore core(prompt, SystemPowerControl());
  core.ProcessMessages = [] { QCoreApplication::processEvents(); };
  core.Initialize();
  SuiteSettings.Directories.LogDir = core.ProtDir;
  core.CheckForce();
  return core.ExitCode();
}

} // namespace

int main(int argc, char* argv[]) {
  using namespace sv;
  if (AnswerInfoSwitch(argc, argv, MailkeepName,
                       QStringLiteral("Usage: Mailkeep [/force] [switches] [profile]\n"
                                      "Without /force the window opens; with it the profile is backed up "
                                      "without a window."),
                       QStringLiteral("sv-mkbu.html")))
    return 0;
  if (argc >= 2 && std::strcmp(argv[1], "--task-guard") == 0) {
    QCoreApplication app(argc, argv);
    return TaskGuardMain(app.arguments().mid(2));
  }

  // An unattended run needs no display: it may start from a timer before anyone has logged on.
  if (ParseMkCommandLine(Arguments(argc, argv)).Force) {
    QCoreApplication app(argc, argv);
    StartProgram();
    return RunForced();
  }

  QApplication app(argc, argv);
  StartProgram();
  InitStyle(ParseMkCommandLine(app.arguments().mid(1)).UseDarkMode, CfgFileName);
  TMkMainForm form({});
  SuiteSettings.Directories.LogDir = form.Core().ProtDir;
  // The end of the session saves what the window holds, as the user's closing would.
  const TTerminationSignals endOfSession([&form] { form.EndSession(); });
  form.show();
  return app.exec();
}
