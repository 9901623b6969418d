#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace sv {

namespace {

constexpr std::array<int, 3> Signals = {SIGTERM, SIGINT, SIGHUP};

// The socket pair: the handler writes to the first end, the event loop reads the second. A signal handler
// can reach nothing but such a plain value.
int gSignalFds[2] = {-1, -1};

void HandleSignal(int) {
  const char c = 1;
  (void)!::write(gSignalFds[0], &c, 1);
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> OnSignal, QObject* Parent)
    : QObject(Parent), FOnSignal(std::move(OnSignal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) return;
  FNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    char c;
    (void)!::read(gSignalFds[1], &c, 1);
    if (FOnSignal) FOnSignal();
  });
  for (const int s : Signals)
    std::signal(s, HandleSignal);
}

TTerminationSignals::~TTerminationSignals() {
  for (const int s : Signals)
    std::signal(s, SIG_DFL);
  delete FNotifier;
  for (int& fd : gSignalFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

} // namespace sv
