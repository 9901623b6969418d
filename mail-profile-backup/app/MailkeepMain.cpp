// Mailkeep: backs up the mail data of a Thunderbird profile through the suite's main backup program.
// Started without "/force" it opens its main window. "Mailkeep /force [switches] [profile]" backs the
// profile up without a window and ends with the result of the backup as its exit code (see ForcedExitCode);
// started from the desktop, its messages are shown in message windows too (ForcedRunShowsMessages).
// "Mailkeep --task-guard ..." are the steps of the task guard around each run of a scheduled task
// (platform/TaskGuard.h); "--help" and "--version" are answered on the standard output.

#include "dialogs/ProgramIdentity.h"
#include "dialogs/SessionEnd.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "foundation/ImageLoader.h"
#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "foundation/SvUtils.h"
#include "mail-profile-backup/MailkeepCore.h"
#include "mail-profile-backup/MkCommandLine.h"
#include "mail-profile-backup/MkMainForm.h"
#include "platform/GetText.h"
#include "platform/SystemInfo.h"
#include "platform/TaskGuard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>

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

// The messages of an unattended run started from the desktop (a shortcut), where no terminal shows the
// standard error output: each goes there as well, and into the suite's message window, which closes itself
// as "/prompt:" and "/wait:" say. Questions are still answered at once: such a run never waits on one.
class TDesktopPrompt : public TConsolePrompt {
 public:
  explicit TDesktopPrompt(int Delay) : FDelay(Delay) {}

  int Message(const sv::TMessageRequest& Request) override {
    const int answer = TConsolePrompt::Message(Request);
    if (Request.Text.isEmpty() || Request.DlgType > sv::mdtError) return answer;
    sv::TMessageRequest shown = Request;
    shown.Delay = FDelay;
    sv::ShowMessageDialog(shown);
    return answer;
  }

 private:
  int FDelay;
};

QStringList Arguments(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  return args;
}

int RunForced(sv::IUserPrompt& prompt) {
  using namespace sv;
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
  if (argc >= 2 && std::strcmp(argv[1], "--task-guard") == 0) {
    QCoreApplication app(argc, argv);
    return TaskGuardMain(app.arguments().mid(2));
  }

  // An unattended run needs no display: it may start from a timer before anyone has logged on. Help and a
  // mistyped switch are answered before a window opens.
  const QStringList args = Arguments(argc, argv);
  const TMkCommandLine options = ParseMkCommandLine(args);
  if (const TCommandLineAnswer answer =
          AnswerCommandLine(MkProgramHelp(), args, options.Unknown, options.Force);
      answer.Print())
    return *answer.ExitCode;
  if (options.Force) {
    if (ForcedRunShowsMessages(QProcessEnvironment::systemEnvironment(), StandardErrorIsTerminal())) {
      // A display that cannot be opened after all (a stale DISPLAY) leaves the messages on the error output
      // instead of ending the run.
      AllowOffscreenFallback();
      QApplication app(argc, argv);
      SetProgramIdentity(QStringLiteral("Mailkeep"));
      StartProgram();
      // A window on the offscreen platform would wait for an answer nobody can give (a job that keeps a stale
      // DISPLAY after logout): the messages go to the error output alone and the run ends with its result.
      if (!MessageWindowsAreSeen()) {
        TConsolePrompt prompt;
        return RunForced(prompt);
      }
      LoadIconSets(QStringLiteral("images"), {QStringLiteral("dialogs")});
      InitStyle(options.UseDarkMode, CfgFileName);
      TDesktopPrompt prompt(ForcedMessageDelay(options.StatusPrompt, options.WaitDelay));
      // The end of the session closes the message window that waits for a click; the run ends with its
      // result.
      const TSessionEnd endOfSession({});
      return RunForced(prompt);
    }
    QCoreApplication app(argc, argv);
    StartProgram();
    TConsolePrompt prompt;
    return RunForced(prompt);
  }

  QApplication app(argc, argv);
  SetProgramIdentity(QStringLiteral("Mailkeep"));
  StartProgram();
  LoadIconSets(QStringLiteral("images"), {QStringLiteral("dialogs")});
  // Dates and times everywhere in the format of the language chosen at start.
  SetLocaleFormats(LangLcid);
  InitStyle(ParseMkCommandLine(app.arguments().mid(1)).UseDarkMode, CfgFileName);
  TMkMainForm form({});
  SuiteSettings.Directories.LogDir = form.Core().ProtDir;
  // The end of the session cancels the open questions and saves what the window holds, as the user's closing
  // would.
  const TSessionEnd endOfSession([&form] { form.EndSession(); });
  form.show();
  return app.exec();
}
