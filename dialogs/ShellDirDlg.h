#pragma once
// The directory chooser's file work: deleting a folder tree for good.

#include <QString>

namespace sv {

struct TDeleteCounts {
  int Dirs = 0;
  int Files = 0;
  int Errors = 0;
};

// Deletes the folder base (or base/subDir) with everything in it; with withBase false the folder itself
// stays. Symbolic links are removed as links and never followed, so nothing outside the tree is touched,
// whether a link points at a file or at a folder. A folder in which a file could not be deleted stays (and so
// do the folders above it). Nothing happens when the folder does not exist.
void DeleteDirTree(const QString& base, const QString& subDir, bool withBase, TDeleteCounts& counts);

} // namespace sv
