/*
 * Starts a systemd user manager for a user id without an account and runs the gtest tests as that
 * user. RunUserManagerTests drives it: the root parent starts the manager and forks, the child
 * takes on the user in EnterSession and runs the tests, and the parent waits and then clears up
 * with Stop. When no manager can be had, the tests run in the one process and State() carries the
 * reason, which the fixture's SetUp turns into a skip or a failure. Start notes the process,
 * cgroup and folder in members as it goes, and Stop works from those.
 */
#include "tests/support/UserManager.h"

#include <QCoreApplication>
#include <QLocale>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sv::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the tests of this program found before they ran; set once by RunUserManagerTests.
struct TManagerState {
  // Empty means that nothing is missing and the tests can run.
  QString Missing;
  // Tells a failure from a skip: false when the machine lacks a prerequisite, true when the
  // prerequisites were there but the start or the fork failed.
  bool Fatal = false;
};
TManagerState& State() {
  static TManagerState state;
  return state;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + '/' + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs argv (searched on PATH) and waits up to timeout; the exit code, or -1 when it could not start, was
// ended by a signal or ran out of time. Its standard output goes into `out` when given, its standard error
// nowhere.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr,
        std::chrono::seconds timeout = 30s) {
  // posix_spawnp takes pointers to non-const characters; these point into the strings of argv,
  // which outlive the call.
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the program; the copy made on descriptor 1 by dup2
  // does not carry the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held its own write end, the read below would never see the end of the
  // output.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timedOut = false;
  for (;;) {
    // Worked out anew in each round, so output arriving in many pieces does not extend the
    // timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left decides whether
    // to give up.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    if (out) out->append(buffer, std::size_t(n));
  }
  close(pipeFds[0]);
  // The killed program is still collected by the waitpid below, so it leaves no zombie.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes one shell word of any text by closing the quotes around each inner quote: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + '\'';
}

// The cgroup2 hierarchy's mount point, and the path of this process's cgroup in it.
bool FindCgroup2(std::string& mount, std::string& own) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // The number of optional fields before the dash varies, so the file system type is looked for
    // after it. The mount point is the fifth field from the start of the line.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line);
    std::string id, parent, device, root;
    fields >> id >> parent >> device >> root >> mount;
    break;
  }
  if (mount.empty()) return false;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);)
    if (line.rfind("0::", 0) == 0) own = line.substr(3);
  // The callers append a name that begins with a slash; an empty path for the root cgroup avoids a
  // double one.
  if (own == "/") own.clear();
  return true;
}

const char* SystemdBinary() {
  for (const char* path : {"/usr/lib/systemd/systemd", "/lib/systemd/systemd"})
    if (access(path, X_OK) == 0) return path;
  return nullptr;
}

// Removes a cgroup and the cgroups below it; a cgroup still holding processes stays.
void RemoveCgroup(const std::string& dir) {
  // Goes depth first, because a cgroup with children cannot be removed. Plain rmdir is used since
  // the control files inside cannot be deleted one by one and go with the folder.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.is_directory(ec)) RemoveCgroup(e.path().string());
  rmdir(dir.c_str());
}

// Ends every process in a cgroup and the cgroups below it.
void KillCgroup(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.is_directory(ec)) KillCgroup(e.path().string());
  // Lists only the processes directly in this cgroup, hence the descent above. One forked during
  // the reading can be missed, which is why Stop repeats the call.
  std::ifstream procs(dir + "/cgroup.procs");
  for (pid_t pid = 0; procs >> pid;)
    kill(pid, SIGKILL);
}

} // namespace

// Only looks and changes nothing, so RunUserManagerTests can ask first and treat a missing
// prerequisite as a skip; Start asks again for itself. The first thing found missing is put in
// `why`.
bool TUserManager::CanStart(std::string& why) {
  if (geteuid() != 0) {
    why = "the tests do not run as root, so they cannot start a user manager of a test user";
    return false;
  }
  for (const char* program : {"unshare", "setpriv", "nsenter", "systemctl", "env", "sh"})
    if (!HaveOnPath(program)) {
      why = std::string(program) + " is missing";
      return false;
    }
  if (!SystemdBinary()) {
    why = "the systemd binary is missing";
    return false;
  }
  std::string mount, own;
  if (!FindCgroup2(mount, own)) {
    why = "no cgroup2 hierarchy is mounted";
    return false;
  }
  return true;
}

bool TUserManager::Start(std::string& why) {
  if (!CanStart(why)) return false;
  // A user id without an account: nothing of the machine's users is touched.
  for (FUid = uid_t(61000 + getpid() % 2000); getpwuid(FUid) != nullptr || getgrgid(FUid) != nullptr;)
    ++FUid;
  char dirTemplate[] = "/tmp/sv-user-manager-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    why = std::string("cannot make a folder: ") + std::strerror(errno);
    return false;
  }
  FDir = dirTemplate;
  // mkdtemp makes the folder for its owner only, here root; the test user must be able to pass
  // through it to reach the home and runtime folders.
  chmod(FDir.c_str(), 0755);
  FHome = FDir + "/home";
  FRuntime = FDir + "/run";
  for (const std::string& d : {FHome, FRuntime})
    if (mkdir(d.c_str(), 0700) != 0 || chown(d.c_str(), FUid, FUid) != 0) {
      why = "cannot make " + d + ": " + std::strerror(errno);
      return false;
    }

  std::string mount, own;
  FindCgroup2(mount, own);
  const std::string name = "/sv-user-manager-" + std::to_string(getpid());
  // Lies below this process's own cgroup: with the mount /sys/fs/cgroup, own path /a and process
  // 42 it is /sys/fs/cgroup/a/sv-user-manager-42.
  FCgroup = mount + own + name;
  if (mkdir(FCgroup.c_str(), 0755) != 0) {
    why = "cannot make the cgroup " + FCgroup + ": " + std::strerror(errno);
    return false;
  }
  // Delegated as systemd delegates a cgroup: the folder and the files that move processes belong to the user.
  for (const char* item : {"", "/cgroup.procs", "/cgroup.threads", "/cgroup.subtree_control"})
    if (chown((FCgroup + item).c_str(), FUid, FUid) != 0) {
      why = "cannot delegate the cgroup " + FCgroup + ": " + std::strerror(errno);
      return false;
    }

  // The power supplies and network interfaces the manager's programs see: folders of the test user's, with
  // mains power online and one network interface up, which tests change to simulate batteries or no network.
  FSimulated = FDir + "/sys-class";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"power_supply/AC/type", "Mains"}, {"power_supply/AC/online", "1"}, {"net/lo/type", "772"},
      {"net/lo/operstate", "unknown"},   {"net/eth0/type", "1"},          {"net/eth0/operstate", "up"},
      {"net/eth0/carrier", "1"}};
  for (const auto& [file, text] : files) {
    const fs::path path = FSimulated + '/' + file;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << '\n';
  }
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(FSimulated))
    chown(e.path().c_str(), FUid, FUid);
  // The recursive iterator does not yield the folder it starts from, so that one is handed over
  // separately.
  chown(FSimulated.c_str(), FUid, FUid);

  const std::string uid = std::to_string(FUid);
  // This text becomes part of a shell script, so values that may hold spaces or quotes go through
  // Quoted. As env -i drops everything else, whatever the manager needs must be listed here.
  std::string environment = "HOME=" + Quoted(FHome) + " XDG_RUNTIME_DIR=" + Quoted(FRuntime) +
                            " PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8";
  for (const char* passed : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(passed))
      environment += std::string(" ") + passed + '=' + Quoted(value);
  // Inside the namespace: systemd checks for /run/systemd/system before it runs as a user manager, and
  // finds its own cgroup on a cgroup2 hierarchy mounted at /sys/fs/cgroup.
  const std::string script = "set -e; mkdir -p /run/systemd; mount -t tmpfs -o mode=0755 tmpfs /run/systemd; "
                             "mkdir /run/systemd/system; mount -t cgroup2 cgroup2 /sys/fs/cgroup; "
                             "mount --bind " +
                             Quoted(FSimulated + "/power_supply") +
                             " /sys/class/power_supply; "
                             "mount --bind " +
                             Quoted(FSimulated + "/net") +
                             " /sys/class/net; "
                             "echo $$ > " +
                             Quoted("/sys/fs/cgroup" + own + name + "/cgroup.procs") +
                             "; exec setpriv --reuid=" + uid + " --regid=" + uid + " --clear-groups env -i " +
                             environment + ' ' + SystemdBinary() + " --user";
  const std::string log = FDir + "/manager.log";
  // The private mount namespace keeps the script's mounts away from the rest of the machine. The
  // shell moves itself into the cgroup while it is still root, and only then changes user.
  // unshare, sh, setpriv and env each replace themselves by the next program without forking, so
  // FPid ends up as the process id of the manager itself.
  std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", script};
  std::vector<char*> args;
  for (std::string& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawnp(&FPid, "unshare", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // Zero marks that there is no process, so that Stop signals nothing. posix_spawnp returns its
    // error instead of setting errno, hence strerror(spawned).
    FPid = 0;
    why = std::string("cannot start unshare: ") + std::strerror(spawned);
    return false;
  }

  const std::vector<std::string> asUser = {"setpriv",
                                           "--reuid=" + uid,
                                           "--regid=" + uid,
                                           "--clear-groups",
                                           "env",
                                           "XDG_RUNTIME_DIR=" + FRuntime,
                                           "HOME=" + FHome};
  // The log must be read before Stop, which deletes the folder it lies in.
  const auto failed = [&](const std::string& what) {
    why = what + "; the manager's log says:\n" + ReadText(log);
    Stop();
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    int status = 0;
    // Notices a manager that has died without waiting for the deadline. This call has collected
    // the process, so FPid is cleared: its number may be given to another process, which Stop must
    // not signal.
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = 0;
      return failed("the user manager ended at once");
    }
    std::vector<std::string> probe = asUser;
    probe.insert(probe.end(), {"systemctl", "--user", "show-environment"});
    // The command succeeds only once the manager answers. A probe may itself take 10 seconds, so
    // the loop can run somewhat past its 60-second deadline.
    if (Run(probe, nullptr, 10s) == 0) break;
    if (std::chrono::steady_clock::now() > deadline) return failed("the user manager does not answer");
    std::this_thread::sleep_for(100ms);
  }
  // Inside the namespace the manager also tells when its start-up is done.
  std::vector<std::string> wait = {"nsenter", "-t", std::to_string(FPid), "-m"};
  wait.insert(wait.end(), asUser.begin(), asUser.end());
  wait.insert(wait.end(), {"systemctl", "--user", "is-system-running", "--wait"});
  std::string state;
  // The exit code is left aside because systemctl also reports failure for a degraded manager,
  // which is accepted here; the printed word decides. Only its beginning is compared, as a line
  // end follows it.
  Run(wait, &state, 60s);
  if (state.rfind("running", 0) != 0 && state.rfind("degraded", 0) != 0)
    return failed("the user manager did not start up: " + state);
  return true;
}

// Each part is guarded by its own member and clears it afterwards, so this works after a Start
// that got only part of the way, and a second call does nothing. The order matters: the manager
// goes first, then any processes left in its cgroup, then the folder they used.
void TUserManager::Stop() {
  if (FPid > 0) {
    // SIGTERM lets the manager end its own services in order; it is killed only after 20 seconds.
    kill(FPid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    FPid = 0;
  }
  if (!FCgroup.empty()) {
    // A killed process leaves its cgroup a moment later, and until then the removal fails. Up to
    // 50 rounds with pauses of 100 ms give it about 5 seconds.
    for (int i = 0; i < 50 && fs::exists(FCgroup); ++i) {
      KillCgroup(FCgroup);
      RemoveCgroup(FCgroup);
      if (fs::exists(FCgroup)) std::this_thread::sleep_for(100ms);
    }
    FCgroup.clear();
  }
  if (!FDir.empty()) {
    // With an error code, remove_all reports failure there instead of throwing, so a leftover file
    // does not break the clean-up.
    std::error_code ec;
    fs::remove_all(FDir, ec);
    FDir.clear();
  }
}

// Meant for the forked child, as the change of user cannot be undone. A failed step ends the
// process with _Exit, which skips the exit handlers inherited from the parent.
void TUserManager::EnterSession() const {
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "cannot become the test user: %s: %s\n", what, std::strerror(errno));
    std::_Exit(1);
  };
  // The groups go first: once setresuid has given up root, the process may no longer change them.
  if (setgroups(0, nullptr) != 0) fail("setgroups");
  if (setresgid(FUid, FUid, FUid) != 0) fail("setresgid");
  // Sets the saved id along with the real and effective ones, so the tests cannot switch back to
  // root.
  if (setresuid(FUid, FUid, FUid) != 0) fail("setresuid");
  // Keeps /proc/self readable for the sanitizers after the change of user.
  prctl(PR_SET_DUMPABLE, 1);
  // Overwrites inherited values, so that settings and data written by the tests land in the
  // temporary home rather than that of whoever started them.
  setenv("HOME", FHome.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (FHome + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (FHome + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (FHome + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (FHome + "/.local/state").c_str(), 1);
  setenv("SV_TEST_SIMULATED_SYS_CLASS", FSimulated.c_str(), 1);
  // An inherited address would lead to the session bus of whoever started the tests instead of the
  // test user's.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (chdir(FHome.c_str()) != 0) fail("chdir");
}

QString UserManagerMissing() {
  return State().Missing;
}

QString SimulatedSysClass() {
  return qEnvironmentVariable("SV_TEST_SIMULATED_SYS_CLASS");
}

// A failure or skip raised in SetUp keeps the test body from running, so no test meets a missing
// manager.
void UserManagerTest::SetUp() {
  const TManagerState& state = State();
  if (state.Missing.isEmpty()) return;
  if (state.Fatal)
    FAIL() << state.Missing.toStdString();
  else
    GTEST_SKIP() << state.Missing.toStdString();
}

namespace {

// The application object is made here, thus after the fork and after EnterSession has set the
// environment. The C locale makes default number and date formatting independent of the machine.
int RunTests(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());
  return RUN_ALL_TESTS();
}

} // namespace

// The main of the *_managertest programs (see the header).
int RunUserManagerTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!TUserManager::CanStart(why)) {
    State().Missing = QString::fromStdString(why);
    return RunTests(argc, argv);
  }
  TUserManager manager;
  if (!manager.Start(why)) {
    State() = {QStringLiteral("no user manager: ") + QString::fromStdString(why), true};
    return RunTests(argc, argv);
  }
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    State() = {QStringLiteral("cannot fork"), true};
    return RunTests(argc, argv);
  }
  if (child == 0) {
    manager.EnterSession();
    // std::exit does not unwind the stack, so the child's copy of `manager` is not destroyed and
    // the clean-up stays with the parent.
    std::exit(RunTests(argc, argv));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The parent has remained root, which it needs to kill the test user's processes and remove the
  // cgroup.
  manager.Stop();
  // A child ended by a signal has no exit code; 1 makes a crash count as a failed run.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace sv::test
