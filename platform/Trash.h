#pragma once
// The freedesktop trash: a file or folder is renamed into the trash of its own file system, with a
// .trashinfo file that records where it came from and when, so that file managers can restore it.

#include "platform/XdgDirs.h"

#include <QDateTime>
#include <QString>

namespace sv {

// Moves the file, link or folder tree at `path` into the trash (a path ending in "." or ".." is refused): the
// home trash ($XDG_DATA_HOME/Trash) when it lies on the same file system, else the trash at the top of its
// own file system ($topdir/.Trash/$uid or $topdir/.Trash-$uid). Nothing is ever copied: where no trash can
// take it, the result is an error and the item stays. `now` is the deletion time written (local time). A
// Windows error code.
int MoveToTrash(const QString& path, const TXdgDirs& dirs = TXdgDirs(),
                const QDateTime& now = QDateTime::currentDateTime());

} // namespace sv
