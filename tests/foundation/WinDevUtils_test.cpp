/*
 * Checks how a path is resolved to a drive kind, a path type, a USB flag and a volume label. The
 * fixture builds a small fake system in a temporary folder, and FRoots carries its three locations
 * into the calls under test. A query starts at the mount table, goes on to the sysfs links by
 * device number or name, and finds labels through the by-label links. Googletest builds a new
 * fixture for each test, so a test may change FRoots freely. The last test uses the real system
 * instead.
 */
#include "foundation/WinDevUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::WriteFileBytes;

// A machine in a folder: mountinfo, the sysfs device chains and the by-label links of a SATA system disk, a
// USB stick, a USB hard disk (reporting itself as fixed), a DVD, an SD card and an NVMe disk.
class DriveFixture : public ::testing::Test {
 protected:
  // The roots must be set before the helpers run, because AddDisk reads FRoots.Sys and AddLabel
  // reads FRoots.DiskByLabel.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FRoots.MountInfo = FDir.filePath("mountinfo");
    FRoots.Sys = FDir.filePath("sys");
    FRoots.DiskByLabel = FDir.filePath("dev/disk/by-label");
    // The order of these lines matters to the label search. The number of optional fields before
    // the lone dash varies from none to two ("shared:5 master:2"), so the file system type can't
    // be read from a fixed column. Blanks, tabs and backslashes in mount points are octal escapes:
    // \040, \011 and \134. The last line is malformed and must not spoil the others.
    WriteFileBytes(FRoots.MountInfo,
                   "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                   "22 21 0:21 / /proc rw,nosuid - proc proc rw\n"
                   "23 21 0:30 / /run/user/1000 rw shared:9 - tmpfs tmpfs rw,size=100k\n"
                   "24 21 8:17 / /media/ann/MY\\040STICK rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
                   "25 21 8:33 / /media/ann/Backup rw - ext4 /dev/sdc1 rw\n"
                   "26 21 11:0 / /media/ann/DVD ro - iso9660 /dev/sr0 ro\n"
                   "27 21 0:40 / /mnt/share rw - cifs //server/share rw\n"
                   "28 21 179:1 / /media/ann/card rw - exfat /dev/mmcblk0p1 rw\n"
                   "29 21 8:33 /photos /srv/photos rw - ext4 /dev/sdc1 rw\n"
                   "30 21 0:50 / /data rw - btrfs /dev/nvme0n1p2 rw\n"
                   "31 21 0:31 / /media/ann/tab\\011name\\134x rw - tmpfs tmpfs rw\n"
                   "garbage line\n");
    AddDisk("8:1", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda1", "0");
    AddDisk("8:17", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/sdb", "sdb1",
            "1");
    // The removable flag is 0 here, so only the usb3 part of the device path shows that this is a
    // USB disk.
    AddDisk("8:33", "pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host5/target5:0:0/5:0:0:0/block/sdc", "sdc1",
            "0");
    AddDisk("11:0", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "", "1");
    AddDisk("179:1", "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "0");
    // The mount line gives 0:50, which matches no sysfs device number, so this disk is linked by
    // the name nvme0n1p2 instead.
    AddDisk("", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme0n1p2", "0");
    AddLabel("SYSTEM", "sda1");
    AddLabel("MY\\x20STICK", "sdb1");
    AddLabel("Backup", "sdc1");
    AddLabel("BACKUP", "mmcblk0p1");
    AddLabel("DVD\\x20", "sr0");
    // The escapes are the UTF-8 bytes of é and a slash, which can't stand in a file name as
    // itself. The label reads Café/Notes.
    AddLabel("Caf\\xc3\\xa9\\x2fNotes", "nvme0n1p2");
  }

  // A disk below sys/devices, with a partition when one is named, linked from sys/dev/block/<maj:min> or,
  // without numbers, from sys/class/block/<device>.
  void AddDisk(const QString& majorMinor, const QString& diskPath, const QString& partition,
               const QByteArray& removable) {
    const QString disk = FRoots.Sys + "/devices/" + diskPath;
    const QString device = partition.isEmpty() ? disk : disk + "/" + partition;
    ASSERT_TRUE(QDir().mkpath(device));
    // The flag belongs to the disk folder even when a partition is mounted, so a lookup that
    // starts at sda1 has to climb to sda to find it.
    WriteFileBytes(disk + "/removable", removable + "\n");
    if (!partition.isEmpty()) WriteFileBytes(device + "/partition", "1\n");
    const QString linkDir = FRoots.Sys + (majorMinor.isEmpty() ? "/class/block" : "/dev/block");
    ASSERT_TRUE(QDir().mkpath(linkDir));
    const QString name = majorMinor.isEmpty() ? QFileInfo(device).fileName() : majorMinor;
    // The target is relative to the link's folder: two levels up from sys/dev/block or
    // sys/class/block is sys, so 8:1 leads to sys/devices/.../sda/sda1.
    ASSERT_TRUE(QFile::link("../../devices/" + diskPath + (partition.isEmpty() ? "" : "/" + partition),
                            linkDir + "/" + name));
  }

  void AddLabel(const QString& escapedName, const QString& device) {
    ASSERT_TRUE(QDir().mkpath(FRoots.DiskByLabel));
    // No dev/sda1 or similar file is created, so these links dangle and only the name at the end
    // of the target can identify the device.
    ASSERT_TRUE(QFile::link("../../" + device, FRoots.DiskByLabel + "/" + escapedName));
  }

  QTemporaryDir FDir;
  TSystemRoots FRoots;
};

TEST_F(DriveFixture, KindAndPathTypeOfEachMount) {
  struct Case {
    const char* path;
    int kind;
    int type;
    bool usb;
  };
  // The deepest mount that covers the path by whole folder names decides. Backup2/x is not below
  // Backup and falls back to "/", while /srv/photos shares device 8:33 with Backup and so counts
  // as USB too.
  const Case cases[] = {
      {"/home/ann/file", DRIVE_FIXED, ptLocal, false},
      {"/media/ann/MY STICK/backup/x", DRIVE_REMOVABLE, ptRemovable, true},
      {"/media/ann/Backup", DRIVE_REMOVABLE, ptRemovable, true}, // USB disk that calls itself fixed
      {"/media/ann/Backup2/x", DRIVE_FIXED, ptLocal, false},     // a prefix of a name is no mount
      {"/media/ann/DVD/a", DRIVE_CDROM, ptRemovable, false},
      {"/mnt/share/docs", DRIVE_REMOTE, ptNetwork, false},
      {"/run/user/1000/x", DRIVE_RAMDISK, ptLocal, false},
      {"/proc/self", DRIVE_UNKNOWN, ptNotAvailable, false},
      {"/media/ann/card/DCIM", DRIVE_REMOVABLE, ptRemovable, false},
      {"/srv/photos/2020", DRIVE_REMOVABLE, ptRemovable, true},
      {"/data/x/../y", DRIVE_FIXED, ptLocal, false},
      {"/media/ann/tab\tname\\x/f", DRIVE_RAMDISK, ptLocal, false},
      {"", DRIVE_NO_ROOT_DIR, ptNoDrive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDriveKind(c.path, FRoots), c.kind);
    EXPECT_EQ(GetPathType(c.path, FRoots), c.type);
    EXPECT_EQ(IsUsbDrive(c.path, FRoots), c.usb);
  }
  EXPECT_EQ(GetPathType("relative/path", FRoots), ptNoDrive);
  // Local here means not on the network: the DVD passes although its path type is ptRemovable.
  EXPECT_TRUE(IsLocalPath("/media/ann/DVD", FRoots));
  EXPECT_FALSE(IsLocalPath("/mnt/share", FRoots));

  TStorageDeviceDescriptor descriptor;
  ASSERT_TRUE(QueryStorageDescriptor("/data", descriptor, FRoots));
  EXPECT_EQ(descriptor.BusType, 17u);
  EXPECT_STREQ(BusTypeNames[descriptor.BusType], "Nvme");
  ASSERT_TRUE(QueryStorageDescriptor("/media/ann/DVD", descriptor, FRoots));
  EXPECT_EQ(descriptor.DeviceType, 5);
  EXPECT_TRUE(descriptor.RemovableMedia);
  // The descriptor still holds the DVD's answer, so the next check shows that a failed query
  // leaves a bus type of 0.
  EXPECT_FALSE(QueryStorageDescriptor("/mnt/share", descriptor, FRoots));
  EXPECT_EQ(descriptor.BusType, 0u);
}

// The return value tells only whether the label could be read. An empty label with a true result
// is a valid answer, as for the share.
TEST_F(DriveFixture, LabelsAreDecodedAndTrimmed) {
  struct Case {
    const char* path;
    const char* label;
  };
  const Case cases[] = {
      {"/etc", "SYSTEM"},        {"/media/ann/MY STICK/sub", "MY STICK"},
      {"/media/ann/DVD", "DVD"}, {"/data", "Café/Notes"},
      {"/mnt/share", ""}, // readable, but a network share has no block device label
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QString label;
    EXPECT_TRUE(GetVolumeLabel(c.path, label, FRoots));
    EXPECT_EQ(label, QString::fromUtf8(c.label));
  }
}

TEST_F(DriveFixture, FindDriveByLabelTakesTheFirstVolumeFromTheStartIndex) {
  QString drive = "stale";
  // The label is compared without regard to case, and the result ends in exactly one slash, also
  // for the root.
  FindDriveByLabel("my stick", 0, drive, FRoots);
  EXPECT_EQ(drive, "/media/ann/MY STICK/");
  FindDriveByLabel("backup", 0, drive, FRoots);
  EXPECT_EQ(drive, "/media/ann/Backup/"); // the SD card carries the same label, later in mount order
  // /proc and the tmpfs at /run/user/1000 don't count: "/" is 0, MY STICK is 1 and Backup is 2.
  // Starting at 3 therefore passes Backup and reaches the card.
  FindDriveByLabel("backup", 3, drive, FRoots);
  EXPECT_EQ(drive, "/media/ann/card/");
  FindDriveByLabel("system", 0, drive, FRoots);
  EXPECT_EQ(drive, "/");
  FindDriveByLabel("system", 1, drive, FRoots);
  EXPECT_EQ(drive, "");
  // The previous search already emptied the string, so it is filled again to show that this call
  // clears it.
  drive = "stale";
  FindDriveByLabel("", 0, drive, FRoots); // unlabelled volumes exist, yet an empty label finds nothing
  EXPECT_EQ(drive, "");
  // This is the text GetVolumeLabel hands out when it fails, and it must not match as if it were a
  // real label.
  FindDriveByLabel("not available", 0, drive, FRoots);
  EXPECT_EQ(drive, "");
}

TEST_F(DriveFixture, WithoutMountTableNothingIsAvailable) {
  FRoots.MountInfo = FDir.filePath("missing");
  EXPECT_EQ(GetDriveKind("/home", FRoots), DRIVE_NO_ROOT_DIR);
  // A missing table gives ptNotAvailable, unlike the ptNoDrive of an empty or relative path,
  // though the drive kind is DRIVE_NO_ROOT_DIR here as for an empty path.
  EXPECT_EQ(GetPathType("/home", FRoots), ptNotAvailable);
  QString label;
  EXPECT_FALSE(GetVolumeLabel("/home", label, FRoots));
  EXPECT_EQ(label, "not available");
  EXPECT_FALSE(IsUsbDrive("/home", FRoots));
  QString drive;
  FindDriveByLabel("not available", 0, drive, FRoots);
  EXPECT_EQ(drive, "");
}

// The default tables are the system's own; what is mounted there is the machine's business, so only the
// presence of a mount for "/" is checked, and only where the mount table can be read at all.
TEST(Drives, TheMachinesOwnRootIsAMountedDrive) {
  if (!TMountTable().IsRead()) GTEST_SKIP() << "this system has no readable mount table";
  EXPECT_NE(GetDriveKind("/"), DRIVE_NO_ROOT_DIR);
  QString label;
  // Only readability is checked, since the label itself may be empty or anything else on a real
  // machine.
  EXPECT_TRUE(GetVolumeLabel(QDir::tempPath(), label));
}

} // namespace
} // namespace sv
