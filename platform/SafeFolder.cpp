#include "platform/SafeFolder.h"

#include "platform/FileSystem.h"
#include "platform/PrivateAccess.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv {

namespace {

// A handle that closes itself.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;

// Whether no user but this one and root can add, rename or remove entries of the folder.
bool ClosedToOthers(const struct stat& folder) {
  return TrustedOwner(folder.st_uid) && !OpenToOthers(folder);
}

QString Below(const QString& shown, const QByteArray& name) {
  const QString n = os::FromNativeName(name);
  return shown.endsWith(u'/') ? shown + n : shown + u'/' + n;
}

// The names of a path, without empty ones (doubled or trailing slashes).
std::deque<QByteArray> NamesOf(const QByteArray& path) {
  std::deque<QByteArray> names;
  for (const QByteArray& name : path.split('/'))
    if (!name.isEmpty()) names.push_back(name);
  return names;
}

QString SystemText(int code, const QString& name) {
  return QStringLiteral("%1: \"%2\"").arg(WinErrorText(code), name);
}

// Opens the name in the folder as what it is (a link too, not followed), making a folder of that name where
// it is missing and `create` holds.
int OpenEntry(int dir, const QByteArray& name, bool create, unsigned mode) {
  int fd = ::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(dir, name.constData(), mode) != 0 && errno != EEXIST) return -1;
    fd = ::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

} // namespace

TSafeFolder::TSafeFolder(TSafeFolder&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FShown(std::move(other.FShown)) {}

TSafeFolder& TSafeFolder::operator=(TSafeFolder&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = std::exchange(other.FFd, -1);
    FShown = std::move(other.FShown);
  }
  return *this;
}

TSafeFolder::~TSafeFolder() {
  Close();
}

void TSafeFolder::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FShown.clear();
}

QString TSafeFolder::Path() const {
  return IsOpen() ? QStringLiteral("/proc/self/fd/%1").arg(FFd) : QString();
}

QString TSafeFolder::ShowIn(QString text) const {
  if (!IsOpen()) return text;
  // The name of handle 1 is also the start of that of handle 12: only a whole name is replaced.
  const QString path = Path();
  for (qsizetype at = text.indexOf(path); at >= 0; at = text.indexOf(path, at)) {
    const qsizetype end = at + path.size();
    if (end < text.size() && text[end].isDigit()) {
      at = end;
      continue;
    }
    text.replace(at, path.size(), FShown);
    at += FShown.size();
  }
  return text;
}

int TSafeFolder::Adopt(int fd, const QString& shown, QString& error) {
  TFd held(fd);
  struct stat st, reached;
  if (::fstat(fd, &st) != 0) {
    const int code = LastWinError(shown, ErrnoContext::Directory);
    error = SystemText(code, shown);
    return code;
  }
  // Without /proc the open folder has no path that the file calls could take.
  const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
  if (::stat(path.constData(), &reached) != 0 || reached.st_dev != st.st_dev || reached.st_ino != st.st_ino) {
    error = QStringLiteral("The folder \"%1\" cannot be reached through its handle: /proc is not mounted")
                .arg(shown);
    return ERROR_PATH_NOT_FOUND;
  }
  Close();
  FFd = held.Release();
  FShown = shown;
  return ERROR_SUCCESS;
}

int TSafeFolder::OpenDestination(const QString& path, QString& error, unsigned mode) {
  error.clear();
  Close();
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  std::deque<QByteArray> names = NamesOf(os::NativeName(absolute));
  const auto root = [](TFd& dir, struct stat& st, QString& shown) {
    dir.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    shown = QStringLiteral("/");
    return dir.Get() >= 0 && ::fstat(dir.Get(), &st) == 0;
  };
  const auto failed = [&](const QString& name) {
    const int code = LastWinError(name, ErrnoContext::Directory);
    error = SystemText(code, name);
    return code;
  };
  TFd dir;
  struct stat dirStat {};
  QString shown;
  if (!root(dir, dirStat, shown)) return failed(shown);
  int links = 0;
  while (!names.empty()) {
    const QByteArray name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // Only a link's target brings these; ".." itself is never a link.
      TFd up(::openat(dir.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (up.Get() < 0 || ::fstat(up.Get(), &dirStat) != 0) return failed(shown);
      dir.Reset(up.Release());
      shown = QFileInfo(shown).path();
      continue;
    }
    const QString here = Below(shown, name);
    TFd entry(OpenEntry(dir.Get(), name, true, mode));
    struct stat st;
    if (entry.Get() < 0 || ::fstat(entry.Get(), &st) != 0) return failed(here);
    if (S_ISLNK(st.st_mode)) {
      if (!TrustedOwner(st.st_uid) && !ClosedToOthers(dirStat)) {
        error = QStringLiteral("\"%1\" is a link of another user in a folder that others may change: it is "
                               "not followed. Choose a destination of your own.")
                    .arg(here);
        return ERROR_ACCESS_DENIED;
      }
      if (++links > kMaxLinks) {
        error = SystemText(ERROR_CANT_RESOLVE_FILENAME, here);
        return ERROR_CANT_RESOLVE_FILENAME;
      }
      // The link is read through its own handle: the one judged above, even if the name changed since.
      QByteArray target(PATH_MAX, Qt::Uninitialized);
      const ssize_t n = ::readlinkat(entry.Get(), "", target.data(), size_t(target.size()));
      if (n < 0) return failed(here);
      if (n >= target.size()) {
        error = SystemText(ERROR_FILENAME_EXCED_RANGE, here);
        return ERROR_FILENAME_EXCED_RANGE;
      }
      target.truncate(n);
      std::deque<QByteArray> further = NamesOf(target);
      names.insert(names.begin(), further.begin(), further.end());
      if (target.startsWith('/') && !root(dir, dirStat, shown)) return failed(shown);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      const int code = names.empty() ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND;
      error = QStringLiteral("\"%1\" is no folder").arg(here);
      return code;
    }
    if (names.empty() && !TrustedOwner(st.st_uid) && OpenToOthers(dirStat)) {
      error =
          QStringLiteral("The destination \"%1\" belongs to another user and lies in a folder that others "
                         "may write to: it is not used. Choose a destination of your own.")
              .arg(here);
      return ERROR_ACCESS_DENIED;
    }
    dir.Reset(entry.Release());
    dirStat = st;
    shown = here;
  }
  // The name the user gave stays the one the messages tell, also where links led elsewhere.
  return Adopt(dir.Release(), absolute, error);
}

int TSafeFolder::OpenBelow(const QString& relative, TSafeFolder& result, QString& error, bool create,
                           unsigned mode) const {
  error.clear();
  if (!IsOpen()) {
    error = SystemText(ERROR_INVALID_HANDLE, relative);
    return ERROR_INVALID_HANDLE;
  }
  TFd dir(::fcntl(FFd, F_DUPFD_CLOEXEC, 0));
  QString shown = FShown;
  if (dir.Get() < 0) {
    const int code = LastWinError(shown, ErrnoContext::Directory);
    error = SystemText(code, shown);
    return code;
  }
  for (const QByteArray& name : NamesOf(os::NativeName(relative))) {
    const QString here = Below(shown, name);
    if (name == "." || name == "..") {
      error = SystemText(ERROR_INVALID_NAME, here);
      return ERROR_INVALID_NAME;
    }
    TFd entry(OpenEntry(dir.Get(), name, create, mode));
    struct stat st;
    if (entry.Get() < 0 || ::fstat(entry.Get(), &st) != 0) {
      const int code = LastWinError(here, ErrnoContext::Directory);
      error = SystemText(code, here);
      return code;
    }
    if (S_ISLNK(st.st_mode)) {
      error =
          QStringLiteral("\"%1\" is a link: no link below the destination is followed, nothing was written "
                         "through it")
              .arg(here);
      return ERROR_ACCESS_DENIED;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = QStringLiteral("\"%1\" is no folder").arg(here);
      return ERROR_PATH_NOT_FOUND;
    }
    // Root's folders count as the user's: no other user can have made them, and a disk that knows no owners
    // (FAT mounted by root for all) shows every folder as root's.
    if (!TrustedOwner(st.st_uid)) {
      error = QStringLiteral("\"%1\" is a folder of another user: nothing was written into it").arg(here);
      return ERROR_ACCESS_DENIED;
    }
    dir.Reset(entry.Release());
    shown = here;
  }
  return result.Adopt(dir.Release(), shown, error);
}

} // namespace sv
