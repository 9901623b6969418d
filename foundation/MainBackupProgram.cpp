/*
 * Builds the command lines that hand a task file to the backup program, runs such a line and turns
 * the outcome into a number and a message. The text from StatusSwitches fits the Switches
 * parameter of BackupCommandLine, and the three command line builders share ProgramAndTask.
 * RunBackupProgram takes a finished line and leaves the wording of the wait's result to
 * RunResultText.
 */
#include "foundation/MainBackupProgram.h"

#include "foundation/FileErrors.h"
#include "foundation/SvUtils.h"
#include "platform/ChildProcess.h"
#include "platform/GetText.h"

namespace sv {

QString StatusSwitches(int Prompt, int WaitSeconds, bool OnTop) {
  const bool known = Prompt >= 0 && Prompt < int(PromptValues.size());
  QString switches = CmdOption(QStringLiteral("prompt"), known ? PromptValues[std::size_t(Prompt)].toString()
                                                               : QStringLiteral("delay"));
  // 1 and 3 are the places of "delay" and "error" in PromptValues, so a change of order there has
  // to be followed here. Prompt 3 with 20 seconds gives /prompt:error /wait:20.
  if (known && (Prompt == 1 || Prompt == 3)) switches += CmdOption(QStringLiteral("wait"), WaitSeconds);
  switches += CmdOption(QStringLiteral("status"), OnTop ? QStringLiteral("ontop") : QStringLiteral("normal"));
  switches += CmdOption(QStringLiteral("hide"));
  switches += CmdOption(QStringLiteral("force"));
  return switches;
}

QString ProgramItem(const QString& Path) {
  return Path.contains(u' ') || Path.contains(u'\t') ? u'"' + Path + u'"' : Path;
}

namespace {

// A task path begins with "/" like a switch: it follows the switches after "--".
QString ProgramAndTask(const QString& SvPath, const QString& TaskFile, const QString& Switches) {
  return ProgramItem(SvPath) + u' ' + CmdNameAndOptions(TaskFile, Switches);
}

} // namespace

QString BackupCommandLine(const QString& SvPath, const QString& TaskFile, const QString& Switches) {
  // Switches is joined without a separator, so it must be empty or begin with its own blank.
  return ProgramAndTask(SvPath, TaskFile,
                        CmdOption(QStringLiteral("startapp"), QStringLiteral("mailkeep")) + Switches);
}

QString RestoreCommandLine(const QString& SvPath, const QString& TaskFile) {
  return ProgramAndTask(SvPath, TaskFile,
                        CmdOption(QStringLiteral("hide")) +
                            CmdOption(QStringLiteral("prompt"), QStringLiteral("wait")) +
                            CmdOption(QStringLiteral("restore")));
}

QString EditCommandLine(const QString& SvPath, const QString& TaskFile) {
  return ProgramAndTask(SvPath, TaskFile, CmdOption(QStringLiteral("edit")));
}

QString RunResultText(int Result) {
  if (Result == 0) return {};
  // The flag is tested first because a number that carries it is the program's own result and no
  // system error code.
  if ((Result & ExitCodeFlag) != 0)
    return SafeFormat(_("Error reported by Sorvane Backup: %s"), {BackupStatusText(Result)});
  return SafeFormat(_("Error on executing Sorvane Backup: %s"), {SystemErrorMessage(Result)});
}

int RunBackupProgram(const QString& CommandLine, QString& Message,
                     const std::function<void()>& ProcessMessages) {
  Message.clear();
  TChildProcess process;
  try {
    process = StartProcess(CommandLine);
  } catch (const EProcessError& e) {
    Message = SafeFormat(_("Error on starting Sorvane Backup: %s"), {e.Message()});
    return rbStartFailed;
  }
  const int result = WaitForProcess(process, 0, false, ProcessMessages);
  Message = RunResultText(result);
  // Any other number is a Windows error code and survives only in the text of Message. Returned as
  // it is, error 7 would look like rbStartFailed.
  if (result == 0 || (result & ExitCodeFlag) != 0) return result;
  return rbWaitFailed;
}

} // namespace sv
