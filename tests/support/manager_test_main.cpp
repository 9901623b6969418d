// Every <name>_managertest program runs its tests beside a systemd user manager of a test user, where the
// tests run as root (see UserManager.h).
#include "tests/support/UserManager.h"

int main(int argc, char** argv) {
  return sv::test::RunUserManagerTests(argc, argv);
}
