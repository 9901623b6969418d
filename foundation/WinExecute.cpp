/*
 * Starts a program and hands the caller its process object, which WaitForProcess waits on, closing
 * it unless it still runs.
 */
#include "foundation/WinExecute.h"

#include "platform/WinError.h"

#include <QCoreApplication>

namespace sv {

TChildProcess StartProcess(const QString& CommandLine, const QString& WorkDir) {
  TChildProcess process;
  const int error = process.Start(SplitCommandLine(CommandLine), WorkDir);
  if (error != ERROR_SUCCESS) throw EProcessError(WinErrorText(error));
  return process;
}

void ProcessWindowMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

int WaitForProcess(TChildProcess& Process, int Timeout, bool AlwaysGetExitCode,
                   const std::function<void()>& ProcessMessages) {
  using W = TChildProcess::TWaitResult;
  W state;
  // A negative Timeout takes the unlimited branch, like 0.
  if (Timeout > 0) {
    state = Process.Wait(Timeout);
    if (state == W::wrTimeout && AlwaysGetExitCode) state = Process.Wait(0);
  } else {
    while ((state = Process.Wait(100)) == W::wrTimeout) {
      // An empty function is allowed; the wait then goes on without serving events.
      if (ProcessMessages) ProcessMessages();
    }
  }
  if (state == W::wrTimeout) return WAIT_TIMEOUT;

  // Exit code 3 gives 0x20000003, while a failed wait passes its error on without the flag.
  const int result = state == W::wrFailed      ? Process.Error()
                     : Process.ExitCode() != 0 ? (Process.ExitCode() | ExitCodeFlag)
                                               : 0;
  Process.Close();
  return result;
}

} // namespace sv
