/*
 * Turns environment variables and the user-dirs.dirs file into cleaned folder paths. The
 * constructor copies the environment and settles FHome first, since the defaults below the home
 * folder are built on it; the getters look their variables up in that copy when called. UserDir
 * also reads its file again on each call, so an edit of the file shows at the next call, while a
 * later change of the process environment does not. No folder is created here or checked for
 * existence.
 */
#include "platform/XdgDirs.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace sv {

namespace {

// Asks the account database for the home of the effective user. The C library owns the returned
// entry and a later lookup may overwrite it, so its path is converted before returning. Without an
// entry "/" keeps the result absolute.
QString AccountHome() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return os::FromNativeName(pw->pw_dir);
  return QStringLiteral("/");
}

const char* UserDirKey(TXdgUserDir dir) {
  switch (dir) {
  case TXdgUserDir::udDesktop:
    return "XDG_DESKTOP_DIR";
  case TXdgUserDir::udDocuments:
    return "XDG_DOCUMENTS_DIR";
  case TXdgUserDir::udDownload:
    return "XDG_DOWNLOAD_DIR";
  case TXdgUserDir::udMusic:
    return "XDG_MUSIC_DIR";
  case TXdgUserDir::udPictures:
    return "XDG_PICTURES_DIR";
  case TXdgUserDir::udPublicShare:
    return "XDG_PUBLICSHARE_DIR";
  case TXdgUserDir::udTemplates:
    return "XDG_TEMPLATES_DIR";
  case TXdgUserDir::udVideos:
    return "XDG_VIDEOS_DIR";
  }
  return "";
}

// The value of `key` in a user-dirs.dirs file: KEY="$HOME/sub" or KEY="/absolute", shell-quoted with
// backslash escapes. Empty when the key is missing or its value has neither form.
QString ReadUserDirsEntry(const QByteArray& text, const QByteArray& key, const QString& home) {
  QString found;
  for (QByteArray line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const int eq = line.indexOf('=');
    if (eq < 0 || line.left(eq).trimmed() != key) continue;
    QByteArray value = line.mid(eq + 1).trimmed();
    if (value.size() < 2 || !value.startsWith('"')) continue;
    QByteArray raw;
    int i = 1;
    for (; i < value.size() && value[i] != '"'; ++i) {
      // The byte after a backslash is taken as it is, so an escaped quote does not end the value:
      // "/a\"b" gives /a"b.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      raw += value[i];
    }
    if (i >= value.size()) continue; // no closing quote
    QString path;
    if (raw.startsWith("$HOME")) {
      // Only a slash or nothing may follow: $HOME/Music is below the home folder and $HOME is the
      // home folder itself, but $HOMEWORK would be another variable and is skipped.
      const QByteArray rest = raw.mid(5);
      if (!rest.isEmpty() && !rest.startsWith('/')) continue;
      path = home + os::FromNativeName(rest);
    } else if (raw.startsWith('/')) {
      path = os::FromNativeName(raw);
    } else {
      continue;
    }
    found = QDir::cleanPath(path); // the last valid line wins, as in the shell
  }
  return found;
}

} // namespace

TXdgDirs::TXdgDirs() : TXdgDirs(QProcessEnvironment::systemEnvironment()) {}

TXdgDirs::TXdgDirs(const QProcessEnvironment& env) : FEnv(env) {
  // A relative HOME counts as missing too, so FHome does not depend on the working directory.
  const QString home = env.value(QStringLiteral("HOME"));
  FHome = QDir::cleanPath(home.startsWith(u'/') ? home : AccountHome());
}

QString TXdgDirs::AbsoluteVar(const QString& name, const QString& fallback) const {
  const QString value = FEnv.value(name);
  return QDir::cleanPath(value.startsWith(u'/') ? value : fallback);
}

QStringList TXdgDirs::PathListVar(const QString& name, const QStringList& fallback) const {
  QStringList dirs;
  // Relative entries are dropped one by one and the order stays: "/a/:b::/c" gives /a and /c. The
  // fallback is used only when no absolute entry is left.
  for (const QString& part : FEnv.value(name).split(u':', Qt::SkipEmptyParts))
    if (part.startsWith(u'/')) dirs << QDir::cleanPath(part);
  return dirs.isEmpty() ? fallback : dirs;
}

QString TXdgDirs::ConfigHome() const {
  return AbsoluteVar(QStringLiteral("XDG_CONFIG_HOME"), FHome + "/.config");
}

QString TXdgDirs::DataHome() const {
  return AbsoluteVar(QStringLiteral("XDG_DATA_HOME"), FHome + "/.local/share");
}

QString TXdgDirs::CacheHome() const {
  return AbsoluteVar(QStringLiteral("XDG_CACHE_HOME"), FHome + "/.cache");
}

QString TXdgDirs::StateHome() const {
  return AbsoluteVar(QStringLiteral("XDG_STATE_HOME"), FHome + "/.local/state");
}

QStringList TXdgDirs::ConfigDirs() const {
  return PathListVar(QStringLiteral("XDG_CONFIG_DIRS"), {QStringLiteral("/etc/xdg")});
}

QStringList TXdgDirs::DataDirs() const {
  return PathListVar(QStringLiteral("XDG_DATA_DIRS"),
                     {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QString TXdgDirs::Autostart() const {
  return ConfigHome() + "/autostart";
}

QString TXdgDirs::TempDir() const {
  return AbsoluteVar(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
}

QString TXdgDirs::RuntimeDir() const {
  const QString value = FEnv.value(QStringLiteral("XDG_RUNTIME_DIR"));
  return value.startsWith(u'/') ? QDir::cleanPath(value) : QString();
}

// A file that cannot be opened, a missing key and a value of the wrong form all lead to the same
// default.
QString TXdgDirs::UserDir(TXdgUserDir dir) const {
  QFile file(ConfigHome() + "/user-dirs.dirs");
  if (file.open(QIODevice::ReadOnly)) {
    const QString path = ReadUserDirsEntry(file.readAll(), UserDirKey(dir), FHome);
    if (!path.isEmpty()) return path;
  }
  return dir == TXdgUserDir::udDesktop ? FHome + "/Desktop" : FHome;
}

} // namespace sv
