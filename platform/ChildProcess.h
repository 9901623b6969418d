#pragma once
// Child processes: the suite starts its peer programs by a command line in the Windows form (built by its own
// option quoting) and waits for them. This layer splits such a command line into arguments, spawns the child
// with standard input and output on /dev/null, and waits for it with or without a time limit.

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace sv {

// Splits a command line by the rules Windows programs apply to their own command line:
// - the first token is the program: up to the next blank, or in double quotes up to the closing quote,
//   taken without any further processing (a path with blanks must be quoted as a whole);
// - the other arguments are separated by blanks or tabs; double quotes group blanks into one argument and are
//   removed; 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 backslashes give n
//   backslashes and a literal quote; backslashes before anything else stay as they are; "" inside a quoted
//   part gives one literal quote.
QStringList SplitCommandLine(const QString& commandLine);
// The arguments after the program, by the same rules; JoinArguments gives a text that SplitArguments turns
// back into exactly the same list.
QStringList SplitArguments(const QString& commandLine);
QString JoinArguments(const QStringList& arguments);

// A started child process. Move-only; it owns the child until the child has been reaped. A child that is
// still running when its handle goes away keeps running (as on Windows, closing a process handle does not
// end the process), and it is reaped in the background when it ends.
class TChildProcess {
 public:
  TChildProcess() = default;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  ~TChildProcess();

  // Starts argv[0] (searched on PATH when it holds no "/") with the arguments argv[1..], the caller's
  // environment, standard input, output and error on /dev/null, and workDir as current folder when it is not
  // empty. Returns 0 or the Windows error code of the failure (ERROR_FILE_NOT_FOUND for a missing program,
  // ERROR_DIRECTORY for a working folder that does not exist).
  int Start(const QStringList& argv, const QString& workDir);

  bool Valid() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }

  enum class TWaitResult {
    wrEnded,   // the child has ended; ExitCode tells how
    wrTimeout, // the time passed while it still runs
    wrFailed,  // waiting failed; Error has the Windows code
  };

  // Waits up to timeoutMs for the child to end (0: only looks). A child that has ended is reaped once; later
  // calls report the same outcome.
  TWaitResult Wait(int timeoutMs);

  // The exit code after wrEnded: the code the child passed to exit, or 128 + the signal number when a signal
  // ended it (as shells report it).
  int ExitCode() const { return FExitCode; }
  bool Signaled() const { return FSignaled; }
  int Error() const { return FError; }

  // Gives up the handle without waiting; see the class comment.
  void Close();

 private:
  pid_t FPid = 0;
  int FPidFd = -1;
  bool FEnded = false;
  bool FSignaled = false;
  int FExitCode = 0;
  int FError = 0;
};

} // namespace sv
