#pragma once
// The user's folders as the XDG base directory and user directory conventions define them. Everything is
// computed from an environment handed in, so that tests never depend on the machine's own folders.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sv {

// The folders of the XDG user directories file (user-dirs.dirs).
enum class TXdgUserDir {
  udDesktop,
  udDocuments,
  udDownload,
  udMusic,
  udPictures,
  udPublicShare,
  udTemplates,
  udVideos
};

class TXdgDirs {
 public:
  // From the environment of this process.
  TXdgDirs();
  // From the given environment; HOME falls back to the account's home folder when the environment lacks it.
  explicit TXdgDirs(const QProcessEnvironment& env);

  QString Home() const { return FHome; }
  QString ConfigHome() const;     // $XDG_CONFIG_HOME, else ~/.config
  QString DataHome() const;       // $XDG_DATA_HOME, else ~/.local/share
  QString CacheHome() const;      // $XDG_CACHE_HOME, else ~/.cache
  QString StateHome() const;      // $XDG_STATE_HOME, else ~/.local/state
  QStringList ConfigDirs() const; // $XDG_CONFIG_DIRS, else /etc/xdg
  QStringList DataDirs() const;   // $XDG_DATA_DIRS, else /usr/local/share and /usr/share
  QString Autostart() const;      // the autostart folder under ConfigHome
  QString TempDir() const;        // $TMPDIR, else /tmp
  QString RuntimeDir() const;     // $XDG_RUNTIME_DIR, else empty (no default: a session sets it)

  // The folder from $XDG_CONFIG_HOME/user-dirs.dirs; without an entry the documented default: ~/Desktop for
  // the desktop, the home folder for all others.
  QString UserDir(TXdgUserDir dir) const;

 private:
  // An absolute path from the variable, else the fallback (relative values are invalid and ignored).
  QString AbsoluteVar(const QString& name, const QString& fallback) const;
  QStringList PathListVar(const QString& name, const QStringList& fallback) const;

  QProcessEnvironment FEnv;
  QString FHome;
};

} // namespace sv
