#pragma once
// Reads the directory chooser as a user sees it: the folders the tree offers below the selected one, once
// they have been read.

#include "dialogs/ShellDirDlg.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QTest>
#include <QTreeView>

namespace sv::test {

inline QStringList ChooserSubfolders(TShellDirDialog& dialog) {
  QTreeView& tree = *dialog.ShellTreeView;
  const auto read = [&tree] {
    QStringList names;
    const QModelIndex at = tree.currentIndex();
    for (int row = 0; row < tree.model()->rowCount(at); ++row)
      names << tree.model()->index(row, 0, at).data().toString();
    names.sort();
    return names;
  };
  (void)QTest::qWaitFor([&] { return !read().isEmpty(); }, 5000);
  QTest::qWait(50);
  return read();
}

} // namespace sv::test
