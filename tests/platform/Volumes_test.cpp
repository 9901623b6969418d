#include "platform/Volumes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace sv {
namespace {

// A destination that does not exist yet (its dated folder is made by the backup) lies on the mount of its
// nearest existing folder, also when that folder is reached through a link.
TEST(Volumes, PathsNotYetMadeBelowALinkBelongToTheLinkedMount) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString base = QFileInfo(tmp.path()).canonicalFilePath();
  const QString stick = base + "/media/stick";
  ASSERT_TRUE(QDir().mkpath(stick + "/Backup"));
  ASSERT_TRUE(QFile::link(stick, base + "/stick-link"));
  const QString mountInfo = base + "/mountinfo";
  test::WriteFileBytes(mountInfo, "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "24 21 8:17 / " +
                                      QFile::encodeName(stick) + " rw - vfat /dev/sdb1 rw\n");
  TSystemRoots roots;
  roots.MountInfo = mountInfo;
  const TMountTable table(roots);
  ASSERT_TRUE(table.IsRead());

  const struct {
    QString path;
    QString mountPoint;
  } cases[] = {
      {base + "/stick-link/Backup", stick},                    // existing, through the link
      {base + "/stick-link/Backup/2024-05-01/mail", stick},    // not made yet, below the link
      {base + "/stick-link/new/../Backup/not-yet", stick},     // dots of a path not made yet
      {base + "/media/stick/Backup/not-yet", stick},           // not made yet, without a link
      {base + "/media/other/not-yet", QStringLiteral("/")},    // beside the mount
      {base + "/stick-link-not-there/x", QStringLiteral("/")}, // a name that only starts like the link
  };
  for (const auto& c : cases) {
    const auto mount = table.MountOf(c.path);
    ASSERT_TRUE(mount) << c.path.toStdString();
    EXPECT_EQ(mount->MountPoint.toStdString(), c.mountPoint.toStdString()) << c.path.toStdString();
  }
}

} // namespace
} // namespace sv
