#pragma once
// Reads the directory chooser as a user sees it: the folders the tree offers below the selected one, once
// they have been read, and whether the "Show files" box is offered.

#include "dialogs/ShellDirDlg.h"
#include "tests/dialogs/ModalDriver.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QStringList>
#include <QTest>
#include <QTreeView>

#include <memory>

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

struct TChooserSeen {
  bool FileBox = false;
  QStringList Folders;
};

// What the chooser shows once it opens (call before the action that opens it); the chooser is then
// cancelled.
inline std::shared_ptr<TChooserSeen> LookAtChooser() {
  auto seen = std::make_shared<TChooserSeen>();
  WhenModal<TShellDirDialog>([seen](TShellDirDialog& c) {
    seen->FileBox = c.cbxFiles->isVisibleTo(&c);
    seen->Folders = ChooserSubfolders(c);
    c.reject();
  });
  return seen;
}

} // namespace sv::test
