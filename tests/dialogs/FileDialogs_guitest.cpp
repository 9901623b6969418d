#include "dialogs/FileDialogs.h"

#include "tests/dialogs/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

namespace sv {
namespace {

TEST(QtFileFilter, PairsBecomeQtFiltersAndTheirPatternsMatchOnLinux) {
  const struct {
    const char* Suite;
    const char* Qt;
  } cases[] = {
      {"Log files|*.log|all|*.*", "Log files (*.log);;all (*)"},
      {"Backup tasks|*.buj", "Backup tasks (*.buj)"},
      {"Tasks|*.buj;*.rsj; *.cuj|", "Tasks (*.buj *.rsj *.cuj)"},
      // A description that names its patterns already: Qt takes the last parentheses.
      {"Logs (*.log)|*.log", "Logs (*.log) (*.log)"},
      // No description, a description without patterns, a trailing description without its pair.
      {"|*.txt|Nothing||Orphan", "*.txt"},
      {"a;;b|*.x", "a;b (*.x)"},
      // Qt's own form and the empty filter are kept.
      {"Backup tasks (*.dbj);;all (*)", "Backup tasks (*.dbj);;all (*)"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.Suite)).toStdString(), c.Qt) << c.Suite;
}

// Qt's own dialog, opened with the suite's filter, offers the files the filter names and, under "all",
// every file; before the conversion it offered none.
TEST(OpenFileNames, TheDialogOffersTheFilesTheFilterNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.log", "B.LOG", "notes.txt", "README"})
    test::WriteFileBytes(dir.filePath(QString::fromUtf8(name)), "x");
  QStringList shown, all;
  test::WhenOpen<QFileDialog>([&](QFileDialog& d) {
    shown = test::ShownFiles(d);
    d.selectNameFilter(d.nameFilters().last());
    all = test::ShownFiles(d);
    // The name typed as a user does, and Enter.
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("a.log"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  const QStringList chosen = OpenFileNames(nullptr, QStringLiteral("Open"), dir.path(),
                                           QStringLiteral("Log files|*.log|all|*.*"), false);
  EXPECT_EQ(shown, (QStringList{"B.LOG", "a.log"}));
  EXPECT_EQ(all, (QStringList{"B.LOG", "README", "a.log", "notes.txt"}));
  EXPECT_EQ(chosen, QStringList{dir.filePath("a.log")});
}

} // namespace
} // namespace sv
