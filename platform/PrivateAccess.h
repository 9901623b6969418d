#pragma once
// What keeps one user's files and local sockets from the other users of the machine: folders that only
// their owner may enter (made with mode 0700, and checked for owner and mode before they are trusted), the
// folder for the user's sockets, a lock that tells whether another process of the user holds a name, and
// the user id of the process at the other end of a local socket.

#include "platform/XdgDirs.h"

#include <QString>

#include <sys/stat.h>

namespace sv {

// Makes the folder and every missing folder above it, each with mode 0700; folders that exist keep their
// mode. A folder that exists already is taken only as CheckOwnFolder allows: ERROR_ACCESS_DENIED, with
// `culprit` (where given) the name at fault, for another user's folder or link, or a folder others may
// change, on the way or at the end; nothing is made then. A Windows error code (ERROR_SUCCESS when the folder
// exists afterwards).
int CreatePrivateFolder(const QString& path, QString* culprit = nullptr);

// Whether a file of this owner can be trusted: root's, or the user's own (no one else can have made it).
bool TrustedOwner(uid_t uid);
// Whether users other than the owner may change the file, or add, rename or remove the folder's entries. A
// group write bit counts only where the group is not the user's own private group of the same name without
// further members (with which a umask of 002 is usual).
bool OpenToOthers(const struct stat& st);

// What CheckTrustedPath found at the end of a path.
struct TTrustedEnd {
  QString Name;          // the path with every link on it followed
  struct stat Status {}; // of what the path names
  struct stat Folder {}; // of the folder that holds it
};

// Follows `path` from "/" one name at a time and tells whether any user but this process's user and root
// could change what it names. Every folder on the way must belong to root or the user and be closed to
// others' writes (a group write bit counts only where the group is not the user's own private group of the
// same name without further members), or be a sticky folder (as /tmp) whose entry on the way belongs to root
// or the user; a link on the way, or at `path` itself, is followed under the same rule, and what the path
// names at last belongs to root or the user too. ERROR_SUCCESS with `end` filled; ERROR_PATH_NOT_FOUND when a
// name on the way is missing or no folder; ERROR_ACCESS_DENIED when another user could change something on
// the way. `culprit` gets the name at fault (empty on success).
int CheckTrustedPath(const QString& path, TTrustedEnd& end, QString& culprit);

// ERROR_SUCCESS when `path` is a folder of this process's user that no one else can change: the way to it
// passes CheckTrustedPath, and others may not write to it, as there (it may be readable by others). Otherwise
// as CheckTrustedPath, ERROR_DIRECTORY for a file that is no folder, and ERROR_ACCESS_DENIED for a folder
// that is not the user's or is open to writes.
int CheckOwnFolder(const QString& path, QString& culprit);

// The message for a folder that is not used because another user could change it or what leads to it:
// it names the folder, and `culprit` where that is another name on the way, and says what to do.
QString RefusedFolderText(const QString& folder, const QString& culprit);

// ERROR_SUCCESS when the file `path` names can be trusted as if the user had put it there: it is a file,
// it and the way to it pass CheckTrustedPath, and others may not write to it nor to its folder, not even a
// sticky one.
int CheckTrustedFile(const QString& path, QString& culprit);

// ERROR_SUCCESS when the path is a folder, not a link to one, that belongs to this process's user and that
// no other user may enter, list or change (no group or other bits in its mode). ERROR_PATH_NOT_FOUND when
// it is missing, ERROR_ACCESS_DENIED for any other folder (or file) found there.
int CheckPrivateFolder(const QString& path);

// The suite's folder below the user's cache folder: <cache home>/SorvaneBackup6. Not made here.
QString SuiteCacheFolder(const TXdgDirs& dirs = TXdgDirs());
// The suite's folder below the user's state folder: <state home>/SorvaneBackup6. Not made here. Every
// process of the user finds it, started in a desktop session or without one (cron, ssh, su).
QString SuiteStateFolder(const TXdgDirs& dirs = TXdgDirs());
// Makes one of the suite's own folders (such as the two above) private: made with mode 0700 when missing, and
// closed to others when an older version left it open. ERROR_SUCCESS when it passes CheckPrivateFolder then.
int MakeSuiteFolderPrivate(const QString& path);

// The folder for the user's sockets, where no other user can put or reach one: $XDG_RUNTIME_DIR when it
// passes CheckPrivateFolder; else <systemRoot>/<user id> when it does (the runtime folder of the user's
// session, which a start from cron or "su" finds too); else SuiteCacheFolder, made private (the suite's own
// folder loses any group or other bits). Empty, with Error set to the reason, when none can be used.
QString UserRuntimeFolder(QString& Error, const TXdgDirs& dirs = TXdgDirs(),
                          const QString& systemRoot = QStringLiteral("/run/user"));

// The file that a write replacing `path` may go to. A link at that name is followed only where no other user
// can have put it there: the link belongs to this process's user and lies in a folder of that user's that
// no other user may change (no group or other write bit); so is every further link it leads to. A link in
// a shared folder (such as a 1777 or 0777 one) would let another user turn the write onto any file this
// user may change. ERROR_SUCCESS with `target` (`path` itself where no link is there, also a missing
// file); ERROR_ACCESS_DENIED with `target` empty for a link that is not followed, and another code with
// `target` empty for a link that cannot be read or a loop of links.
int OwnWriteTarget(const QString& path, QString& target);

// Whether the process at the other end of a connected local (AF_UNIX) socket runs as this process's user.
// False when that cannot be told.
bool PeerIsThisUser(qintptr socketDescriptor);

// An exclusive lock on a file of the user's own, held while the object lives: only one process at a time
// holds it, and the system lets it go when the holder ends, also by a crash. The file is made with mode
// 0600 when missing; a link in its place is not followed.
class TExclusiveLock {
 public:
  TExclusiveLock() = default;
  TExclusiveLock(const TExclusiveLock&) = delete;
  TExclusiveLock& operator=(const TExclusiveLock&) = delete;
  TExclusiveLock(TExclusiveLock&& other) noexcept;
  TExclusiveLock& operator=(TExclusiveLock&& other) noexcept;
  ~TExclusiveLock();

  // ERROR_SUCCESS when this object holds the lock now; ERROR_LOCK_VIOLATION when another process holds it;
  // another Windows error code when the file cannot be opened.
  int Acquire(const QString& fileName);
  bool Held() const { return FFd >= 0; }
  void Release();
  // Replaces what the locked file holds by `note`, for the processes that find the lock held (such as where
  // to reach the holder). A Windows error code; ERROR_INVALID_HANDLE when the lock is not held.
  int SetNote(const QByteArray& note);
  // What the file of a lock holds, at most `maxSize` bytes; empty when it cannot be read. A link in its place
  // is not followed.
  static QByteArray ReadNote(const QString& fileName, qsizetype maxSize = 4096);

 private:
  int FFd = -1;
};

} // namespace sv
