/*
 * Answers questions about the account, machine and terminal afresh at each call; only
 * AllowOffscreenFallback changes anything, namely the process environment.
 */
#include "platform/SystemInfo.h"

#include <QFile>

#include <array>
#include <cstdlib>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace sv {

QString AccountUserName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return QFile::decodeName(pw->pw_name);
  return QFile::decodeName(std::getenv("USER"));
}

QString AccountFullName() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw || !pw->pw_gecos) return {};
  const QByteArray gecos(pw->pw_gecos);
  return QString::fromUtf8(gecos.left(gecos.indexOf(','))).trimmed();
}

QString MachineHostName() {
  // The last byte stays zero, since a truncated host name may come back unterminated.
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  const QString host = QString::fromUtf8(name.data());
  // Without a dot indexOf gives -1, for which left returns the whole name.
  return host.left(host.indexOf(u'.'));
}

bool Is64BitOperatingSystem() {
  utsname info{};
  if (::uname(&info) != 0) return sizeof(void*) == 8;
  const QByteArray machine(info.machine);
  // "x86_64" and "aarch64" contain the digits; "s390x" is 64-bit without them.
  return machine.contains("64") || machine == "s390x";
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool AllowOffscreenFallback() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
  qputenv("QT_QPA_PLATFORM",
          qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen");
  return true;
}

} // namespace sv
