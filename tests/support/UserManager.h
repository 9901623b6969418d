#pragma once
// A systemd user manager of a test user, for the tests of the scheduled tasks on a machine that did not boot
// with systemd (CI and the build machines run as root in a container). As root, TUserManager makes a test
// user's session: a user id without an account, a home and a runtime folder of its own, a cgroup of its own
// delegated to that user, and `systemd --user` started as that user in a private mount namespace whose
// /run/systemd holds an empty `system` folder (without which systemd refuses to run a user manager). The
// manager answers `systemctl --user` on the private socket of its runtime folder, also outside the
// namespace; the programs it starts run inside it, where /sys/class/power_supply and /sys/class/net are
// folders of the test user's (see SimulatedSysClass).
//
// Test programs named <name>_managertest.cpp run beside such a manager: their main starts it, forks, and
// runs the tests in the child as the test user, in the session (HOME, XDG folders, XDG_RUNTIME_DIR), while
// the parent stays root to end the manager and remove the cgroup afterwards. Tests derive from
// UserManagerTest, which skips them where the tests do not run as root or the machine lacks a piece, and
// fails them where a manager should have started and did not.

#include <gtest/gtest.h>

#include <QString>

#include <string>

#include <sys/types.h>

namespace sv::test {

class TUserManager {
 public:
  TUserManager() = default;
  TUserManager(const TUserManager&) = delete;
  TUserManager& operator=(const TUserManager&) = delete;
  ~TUserManager() { Stop(); }

  // Whether this process can start a manager: false with the reason when it is not root or a program, the
  // systemd binary or a cgroup2 hierarchy is missing.
  static bool CanStart(std::string& why);
  // Starts the manager and waits until it has started its default target; false with the reason (and the
  // end of the manager's log) when it does not come up.
  bool Start(std::string& why);
  // Ends the manager and every process of its cgroup, and removes the cgroup and the session's folders.
  void Stop();
  // In a child forked after Start: becomes the test user in the session. Ends the process when it cannot.
  void EnterSession() const;

  uid_t Uid() const { return FUid; }
  const std::string& Home() const { return FHome; }

 private:
  pid_t FPid = 0;
  uid_t FUid = 0;
  std::string FDir, FHome, FRuntime, FCgroup, FSimulated;
};

// Why the tests of this program have no user manager: empty when they run in its session.
QString UserManagerMissing();

// The folder that the manager's programs see as /sys/class: power_supply holds a mains supply "AC" (type,
// online) and net the interfaces "lo" and "eth0" (type, operstate, carrier), which tests change to simulate
// running on batteries or without a network.
QString SimulatedSysClass();

// The main of the <name>_managertest programs.
int RunUserManagerTests(int argc, char** argv);

// The base of tests that need the user manager.
class UserManagerTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

} // namespace sv::test
