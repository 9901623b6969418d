// Portakeep: backs up the files of a portable device. "Portakeep /force /close <task>" runs the task without
// a window and ends with the exit code of the run (see TForcedRunResult).

#include "device-backup/PkProgram.h"
#include "foundation/InitProg.h"
#include "foundation/SvUtils.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  using namespace sv;
  InitProgramPaths(QStringLiteral("SorvBackup6/"), SuiteCfgName, {});
  InitSettingsPath(false);
  QString appPath, userPath;
  GetSuiteDirs(appPath, userPath);
  const TPkCommandLine cl = ParsePkCommandLine(app.arguments().mid(1), GetSuiteTaskDir(userPath));
  if (!(cl.ForceTask && cl.CloseProg) || cl.TaskName.isEmpty()) {
    std::fputs("usage: Portakeep /force /close <task>\n", stderr);
    return frNotStarted;
  }
  TPkLog log;
  log.OnLine = [](const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); };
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
