#include "platform/ChildProcess.h"

#include "platform/FileNameCodec.h"
#include "platform/WinError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace sv {

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

// Opens a descriptor that becomes readable when the child ends, so that a timed wait needs no polling; -1
// where the kernel has no process descriptors (the wait then looks in short steps).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Waits, out of the caller's way, for a child nobody waits for any more, so that it does not stay behind as
// a zombie once it ends. The child cannot be mistaken for another process: its id stays taken until reaped.
void ReapWhenEnded(pid_t pid) noexcept {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to spare: the child is left to be reaped when the program ends.
  }
}

} // namespace

QStringList SplitArguments(const QString& commandLine) {
  QStringList result;
  const qsizetype n = commandLine.size();
  qsizetype i = 0;
  for (;;) {
    while (i < n && IsBlank(commandLine[i]))
      ++i;
    if (i >= n) break;
    QString arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(commandLine[i]))) {
      const QChar c = commandLine[i];
      if (c == u'\\') {
        qsizetype slashes = 0;
        while (i < n && commandLine[i] == u'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && commandLine[i] == u'"') {
          arg += QString(slashes / 2, u'\\');
          if (slashes % 2 == 1) {
            arg += u'"';
            ++i;
          }
        } else {
          arg += QString(slashes, u'\\');
        }
      } else if (c == u'"') {
        if (quoted && i + 1 < n && commandLine[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    result << arg;
  }
  return result;
}

QString JoinArguments(const QStringList& arguments) {
  QStringList parts;
  for (const QString& argument : arguments) {
    // Quotes group an argument with blanks (or none at all); a literal quote is escaped, and backslashes
    // before a quote, escaped or closing, are doubled so that they stay backslashes.
    const bool quote = argument.isEmpty() || argument.contains(u' ') || argument.contains(u'\t');
    QString part = quote ? QStringLiteral("\"") : QString();
    qsizetype slashes = 0;
    for (const QChar c : argument) {
      if (c == u'\\') {
        ++slashes;
        continue;
      }
      part += QString(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
      slashes = 0;
      part += c;
    }
    part += QString(quote ? 2 * slashes : slashes, u'\\');
    if (quote) part += u'"';
    parts << part;
  }
  return parts.join(u' ');
}

QStringList SplitCommandLine(const QString& commandLine) {
  QStringList result;
  const qsizetype n = commandLine.size();
  qsizetype i = 0;
  while (i < n && IsBlank(commandLine[i]))
    ++i;
  if (i >= n) return result;

  // The program: no backslash rules, quotes only group.
  QString program;
  if (commandLine[i] == u'"') {
    ++i;
    while (i < n && commandLine[i] != u'"')
      program += commandLine[i++];
    if (i < n) ++i; // the closing quote
  }
  while (i < n && !IsBlank(commandLine[i])) {
    if (commandLine[i] != u'"') program += commandLine[i];
    ++i;
  }
  result << program;

  result << SplitArguments(commandLine.mid(i));
  return result;
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept {
  *this = std::move(other);
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    Close();
    FPid = std::exchange(other.FPid, 0);
    FPidFd = std::exchange(other.FPidFd, -1);
    FEnded = std::exchange(other.FEnded, false);
    FSignaled = std::exchange(other.FSignaled, false);
    FExitCode = std::exchange(other.FExitCode, 0);
    FError = std::exchange(other.FError, 0);
  }
  return *this;
}

TChildProcess::~TChildProcess() {
  Close();
}

void TChildProcess::Close() {
  if (FPid > 0 && !FEnded) {
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == 0) ReapWhenEnded(FPid);
  }
  if (FPidFd >= 0) ::close(FPidFd);
  FPid = 0;
  FPidFd = -1;
  FEnded = false;
  FSignaled = false;
  FExitCode = 0;
  FError = 0;
}

int TChildProcess::Start(const QStringList& argv, const QString& workDir) {
  Close();
  if (argv.isEmpty() || argv.first().isEmpty()) return ERROR_INVALID_PARAMETER;

  QByteArray dir;
  if (!workDir.isEmpty()) {
    dir = EncodeFileName(workDir);
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  }

  // Arguments are mostly names on disk: each goes out as the bytes it was decoded from.
  std::vector<QByteArray> encoded;
  encoded.reserve(argv.size());
  for (const QString& arg : argv)
    encoded.push_back(EncodeFileName(arg));
  std::vector<char*> args;
  for (QByteArray& arg : encoded)
    args.push_back(arg.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!dir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

  // The child starts with no blocked signals and the default action for each, whatever the caller (or Qt)
  // changed for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const bool searchPath = !argv.first().contains(u'/');
  pid_t pid = 0;
  const int err = searchPath ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                             : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return WinErrorFromErrno(err, searchPath ? QString() : argv.first());

  FPid = pid;
  FPidFd = OpenPidFd(pid);
  return ERROR_SUCCESS;
}

TChildProcess::TWaitResult TChildProcess::Wait(int timeoutMs) {
  if (FEnded) return TWaitResult::wrEnded;
  if (FPid <= 0) {
    FError = ERROR_INVALID_HANDLE;
    return TWaitResult::wrFailed;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FEnded = true;
      FSignaled = WIFSIGNALED(status);
      FExitCode = FSignaled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      return TWaitResult::wrEnded;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      FError = LastWinError();
      return TWaitResult::wrFailed;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return TWaitResult::wrTimeout;
    if (FPidFd >= 0) {
      pollfd p{FPidFd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<long long>(left, 5) * 1000));
    }
  }
}

} // namespace sv
