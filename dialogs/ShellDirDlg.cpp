#include "dialogs/ShellDirDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sv {

namespace {

// True when the folder and everything in it are gone (or the folder stays on purpose and is empty).
bool DeleteFolder(const QString& folder, bool removeSelf, TDeleteCounts& counts) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  bool allGone = true;
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) {
      if (!DeleteFolder(entry.filePath(), true, counts)) allGone = false;
    }
  }
  bool fileFailed = false;
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) continue;
    // A link (also one to a folder, or a dangling one) is a name in this folder: only the name goes.
    if (QFile::remove(entry.filePath())) {
      ++counts.Files;
    } else {
      ++counts.Errors;
      fileFailed = true;
    }
  }
  if (fileFailed) return false;
  if (!removeSelf) return allGone;
  if (QDir().rmdir(folder)) {
    ++counts.Dirs;
    return true;
  }
  ++counts.Errors;
  return false;
}

} // namespace

void DeleteDirTree(const QString& base, const QString& subDir, bool withBase, TDeleteCounts& counts) {
  const QString folder = subDir.isEmpty() ? base : QDir(base).filePath(subDir);
  const QFileInfo info(folder);
  if (info.isSymLink()) {
    // The chosen folder is itself a link: remove the link, never what it points at.
    if (withBase || !subDir.isEmpty()) {
      if (QFile::remove(folder))
        ++counts.Files;
      else
        ++counts.Errors;
    }
    return;
  }
  if (!info.isDir()) return;
  DeleteFolder(folder, withBase || !subDir.isEmpty(), counts);
}

} // namespace sv
