#pragma once
// Folders reached without following a link that another user could have put on the way, held open while
// files are made, renamed and deleted in them.
//
// A backup destination often lies in a folder that others can write to (a shared disk, /tmp). A name below
// it that another user turned into a link, or a folder of his, would carry a copy, a rename or a delete out
// of the destination onto any file the user may change. So a destination is opened once, and every folder
// below it is made and entered one name after the other, relative to the folder above (mkdirat, openat with
// O_NOFOLLOW): a link or another user's folder met there stops the walk, with a message that names it.
//
// The folder reached stays open. Path() names that open folder through /proc/self/fd, so that the file
// calls of this layer, which take paths, act in exactly that folder: swapping a name above it for a link
// afterwards changes nothing of where they land.

#include <QString>

namespace sv {

class TSafeFolder {
 public:
  TSafeFolder() = default;
  TSafeFolder(const TSafeFolder&) = delete;
  TSafeFolder& operator=(const TSafeFolder&) = delete;
  TSafeFolder(TSafeFolder&& other) noexcept;
  TSafeFolder& operator=(TSafeFolder&& other) noexcept;
  ~TSafeFolder();

  bool IsOpen() const { return FFd >= 0; }
  // The path of the open folder itself, "/proc/self/fd/<n>"; a file in it is Path() + "/" + name.
  QString Path() const;
  // The folder's name as the user gave it, for messages.
  const QString& Shown() const { return FShown; }
  // `text` (such as a message of a call made through Path()) with Path() put back as the shown name.
  QString ShowIn(QString text) const;

  // Opens the backup destination `path`, making the folders of it that are missing (with `mode` less the
  // umask). Links on its way are followed only where no other user can have put them: a link of the user's
  // own or of root, or one in a folder that only the user or root may change. A destination that is
  // another user's folder in a folder that others may write to is refused: he made it first, and could read
  // every copy. ERROR_ACCESS_DENIED with `error` naming the link or folder for a destination refused so;
  // another Windows error code, with `error` set, when it cannot be made or opened.
  int OpenDestination(const QString& path, QString& error, unsigned mode = 0777);

  // Opens the folder `relative` ("a/b/c") below this open folder into `result`, making the missing folders
  // (with `mode` less the umask) where `create` holds. Every name on the way must be a folder of the user's
  // own (or root's): a link (of anyone) or a folder of another user gives ERROR_ACCESS_DENIED with `error`
  // naming it.
  // "." and ".." are no names here (ERROR_INVALID_NAME). An empty `relative` opens this folder once more.
  int OpenBelow(const QString& relative, TSafeFolder& result, QString& error, bool create = true,
                unsigned mode = 0777) const;

  void Close();

 private:
  // Takes `fd` (an O_PATH handle of a folder) as the open folder, after checking that Path() reaches it.
  int Adopt(int fd, const QString& shown, QString& error);

  int FFd = -1;
  QString FShown;
};

} // namespace sv
