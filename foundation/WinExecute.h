#pragma once
// Starting a peer program by command line and waiting for it while the window thread stays responsive.

#include "platform/ChildProcess.h"
#include "platform/Exceptions.h"

#include <QString>

#include <functional>

namespace sv {

// A program could not be started; the message is the system text of the failure.
class EProcessError : public Exception {
 public:
  using Exception::Exception;
};

// The exit code of a program is returned with this bit set, so that it cannot be taken for a Windows error
// code (bit clear) or for success (0).
inline constexpr int ExitCodeFlag = 0x20000000;

// Starts the program of a command line in the Windows form (the program first, quoted when it holds blanks;
// arguments as built by CmdOption, see SplitCommandLine) with standard input and output on /dev/null, in
// WorkDir when it is not empty. Raises EProcessError when the program cannot be started.
TChildProcess StartProcess(const QString& CommandLine, const QString& WorkDir = {});

// Processes the pending events of the window thread; the default of WaitForProcess.
void ProcessWindowMessages();

// Waits for a started program.
// Timeout > 0: one wait of that many milliseconds. Timeout = 0: no limit, in steps of 100 ms with
// ProcessMessages called after each step (callers must be ready for re-entry from those events).
// Result: 0 when the program ended with exit code 0; its exit code OR ExitCodeFlag when that is not 0 (a
// program ended by a signal gives 128 + the signal number); WAIT_TIMEOUT (258) when it still runs after the
// time-out; else the Windows code of a failed wait. The process is closed after every result except 258: a
// program that still runs can be waited for again. AlwaysGetExitCode looks once more at the end of a
// time-out, so that a program that ended right then gives its exit code; a program still running gives 258
// either way.
int WaitForProcess(TChildProcess& Process, int Timeout = 0, bool AlwaysGetExitCode = false,
                   const std::function<void()>& ProcessMessages = ProcessWindowMessages);

} // namespace sv
