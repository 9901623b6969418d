// Portakeep: backs up the files of a portable device. Without options it opens its window;
// "Portakeep /force /close <task>" runs the task without a window and ends with the exit code of the run
// (see TForcedRunResult). "--help" and "--version" are answered on the standard output.

#include "device-backup/PkMainForm.h"
#include "device-backup/PkProgram.h"
#include "dialogs/ProgramIdentity.h"
#include "dialogs/SessionEnd.h"
#include "dialogs/StyleUtils.h"
#include "foundation/ImageLoader.h"
#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "platform/FileNameCodec.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

QStringList Arguments(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  return args;
}

int RunForced(const sv::TPkCommandLine& cl) {
  using namespace sv;
  TPkLog log;
  log.OnLine = [](const QString& line) { std::fprintf(stdout, "%s\n", EncodeFileName(line).constData()); };
  int result = frNotStarted;
  try {
    TPortableDeviceManager manager;
    TRunHooks hooks;
    hooks.ProcessMessages = [] { QCoreApplication::processEvents(); };
    result = RunForcedTask(cl.TaskName, manager, log, SettingsPath, true, hooks);
  } catch (const std::exception& e) {
    // The device list itself could not be read: the log still tells why.
    log.Add(0, QStringLiteral("  *** ") + QString::fromUtf8(e.what()));
    log.SaveTo(TaskLogFileName(SettingsPath, cl.TaskName));
  }
  return result;
}

} // namespace

int main(int argc, char* argv[]) {
  using namespace sv;
  // The options alone, before any application object exists: an unattended run needs no display, and help or
  // a mistyped switch is answered without one.
  const QStringList args = Arguments(argc, argv);
  const TPkCommandLine options = ParsePkCommandLine(args, QStringLiteral("/"));
  const bool unattended = options.ForceTask && options.CloseProg;
  if (const TCommandLineAnswer answer = AnswerCommandLine(PkProgramHelp(), args, options.Unknown, unattended);
      answer.Print())
    return *answer.ExitCode;
  std::unique_ptr<QCoreApplication> app;
  if (unattended)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  InitPortakeepInfo();
  // The suite's common start: the settings location (IniPath), /lang:, /ini:, /portable and the language.
  StartProgram();
  // Dates and times everywhere in the format of the language chosen at start.
  SetLocaleFormats(LangLcid);
  // Started from a USB drive, the program keeps its settings beside itself. A settings folder (IniPath) that
  // another user could change is not used: the user learns it on the error output and, with a window, in
  // its log, with no dialog that a started task would wait on.
  QString refused;
  InitSettingsPath(true, TStartEnvironment::Current(), &refused);
  if (!refused.isEmpty()) std::fprintf(stderr, "%s\n", EncodeFileName(refused).constData());
  const QString iniName = PrepareSettingsFile(SettingsPath + QStringLiteral("Portakeep.ini"));
  QString appPath, userPath;
  GetSuiteDirs(appPath, userPath);
  const QString jobDir = GetSuiteTaskDir(userPath);
  const TPkCommandLine cl = ParsePkCommandLine(app->arguments().mid(1), jobDir);
  if (unattended) {
    if (cl.TaskName.isEmpty()) {
      std::fputs("usage: Portakeep /force /close <task>\n", stderr);
      return frNotStarted;
    }
    return RunForced(cl);
  }

  SetProgramIdentity(QStringLiteral("Portakeep"));
  LoadIconSets(QStringLiteral("images"), {QStringLiteral("content"), QStringLiteral("dialogs")});
  InitStyle(cl.UseDarkMode, CfgFileName);
  TMainFormSetup setup;
  setup.IniName = iniName;
  setup.JobDir = jobDir;
  setup.SettingsFolder = SettingsPath;
  setup.DesktopFolder = GetDesktopFolder();
  setup.CommandLine = cl;
  setup.StartNotice = refused;
  TMainForm form(setup);
  // The end of the session cancels the open questions and a run, and closes the window as the user would.
  const TSessionEnd endOfSession([&form] { form.EndSession(); });
  form.show();
  return app->exec();
}
