/*
 * Swaps the display text of one column and passes all other roles and columns to the base model.
 */
#include "dialogs/FileListModel.h"

#include "foundation/SvUtils.h"

#include <QDateTime>

namespace sv {

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
  if (Role == Qt::DisplayRole && Index.column() == DateColumn)
    return TimeStampText(lastModified(Index), false);
  return QFileSystemModel::data(Index, Role);
}

} // namespace sv
