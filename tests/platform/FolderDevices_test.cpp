/*
 * Checks how mounted volumes, MTP devices and plain folders turn into portable devices. The volume
 * tests run on a made-up mount table, sysfs tree and label folder, whose paths reach the back end
 * in TSystemRoots, so what the machine really has mounted does not matter to them. A back end
 * lists ids; a manager built on it gives names and content, while the fault test opens a session
 * itself and walks down from DEVICE id by id.
 */
#include "device-backup/PortableDevices.h"
#include "platform/FolderDevices.h"
#include "platform/MtpDevices.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace sv {
namespace {

// A machine's mount table with a card mounted below /media, a player below /run/media, and mounts that are no
// removable volumes: the root, a home below another folder, and a pseudo file system below /media. The mount
// points are folders of the test, so the media folders given to the back end are the test's own.
class MountFixture {
 public:
  MountFixture() {
    EXPECT_TRUE(FTmp.isValid());
    // Free of links, as the kernel writes mount points; Card and Player, built on it, are compared
    // with the listed ids as plain text.
    Base = QFileInfo(FTmp.path()).canonicalFilePath();
    Card = Base + "/media/user/NIKON D50";
    Player = Base + "/run/media/user/PLAYER";
    QDir().mkpath(Card + "/DCIM/100NIKON");
    QDir().mkpath(Player + "/Music");
    QDir().mkpath(Base + "/home/user");
    QDir().mkpath(Base + "/media/user/proc");
    test::WriteFileBytes(Card + "/DCIM/100NIKON/DSC_0001.JPG", "picture");
    test::WriteFileBytes(Player + "/Music/track.ogg", "music");

    // The card's block device has a label; the player's has none.
    QDir().mkpath(Base + "/sys/devices/usb1/1-1/host4/block/sdz/sdz1");
    QDir().mkpath(Base + "/sys/dev/block");
    // The name is the major:minor pair of the card's mount line; the player's 8:177 gets no entry
    // here.
    QFile::link(Base + "/sys/devices/usb1/1-1/host4/block/sdz/sdz1", Base + "/sys/dev/block/8:161");
    QDir().mkpath(Base + "/by-label");
    // The target is mere text: seen from by-label it leads out of Base, where the test makes
    // nothing. What it shares with the card's source /dev/sdz1 is the last part, sdz1.
    QFile::link("../../sdz1", Base + "/by-label/HOLIDAY");

    // Blanks separate the fields of this table, so one within a path is written as its octal code:
    // NIKON D50 becomes NIKON\040D50. A bare blank would shift the fields after it.
    const auto escaped = [](const QString& path) { return QFile::encodeName(path).replace(" ", "\\040"); };
    test::WriteFileBytes(Base + "/mountinfo", "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                              "30 21 8:2 / " +
                                                  escaped(Base + "/home/user") +
                                                  " rw - ext4 /dev/sda2 rw\n"
                                                  "31 21 8:161 / " +
                                                  escaped(Card) +
                                                  " rw,nosuid - vfat /dev/sdz1 rw\n"
                                                  "32 21 8:177 / " +
                                                  escaped(Player) +
                                                  " rw,nosuid - vfat /dev/sdy1 rw\n"
                                                  "33 21 0:5 / " +
                                                  escaped(Base + "/media/user/proc") +
                                                  " rw - proc proc rw\n");
    Roots.MountInfo = Base + "/mountinfo";
    Roots.Sys = Base + "/sys";
    Roots.DiskByLabel = Base + "/by-label";
  }

  // The back end gets paths, not contents, so the fixture must outlive its use: FTmp deletes the
  // whole tree when it goes.
  std::shared_ptr<TVolumeDeviceBackend> Backend() const {
    return std::make_shared<TVolumeDeviceBackend>(Roots, QStringList{Base + "/media", Base + "/run/media"});
  }

  QString Base, Card, Player;
  TSystemRoots Roots;

 private:
  QTemporaryDir FTmp;
};

TEST(FolderDevices, MountedRemovableVolumesAreDevicesWithOneStorage) {
  MountFixture fixture;
  auto backend = fixture.Backend();
  QStringList ids;
  ASSERT_EQ(backend->GetDevices(ids), S_OK);
  EXPECT_EQ(ids, QStringList({fixture.Card, fixture.Player}));

  TPortableDeviceManager manager(backend);
  ASSERT_EQ(manager.DeviceCount(), 2);
  EXPECT_EQ(manager.Devices().Objects(0).FriendlyName, "HOLIDAY");
  EXPECT_EQ(manager.Devices().Objects(1).FriendlyName, "PLAYER");

  TPortableDevice* card = manager.GetDeviceByName("holiday");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Description(), "/dev/sdz1");
  EXPECT_EQ(card->Protocol(), "Mass storage");
  EXPECT_EQ(card->PowerSourceAsString(), "External");
  ASSERT_TRUE(card->Content()->Refresh());
  TPortableDeviceContent& content = *card->Content();
  // Three objects are what the fixture put on the card (DCIM, 100NIKON, the picture) and two stand
  // above them. Parents come before their children here, hence the folder at 3 and its picture at
  // 4.
  ASSERT_EQ(content.ObjectCount(), 5);
  EXPECT_EQ(content.RootCount(), 1);
  EXPECT_EQ(content.RootObjects(0)->DisplayName(), "HOLIDAY");
  TPortableDeviceObject* picture = content.Objects(4);
  EXPECT_EQ(picture->Path(), "HOLIDAY/DCIM/100NIKON/DSC_0001.JPG");
  EXPECT_EQ(picture->ObjectFormat(), ofExif);
  EXPECT_EQ(content.GetObjectByPath("holiday/dcim/100nikon"), content.Objects(3));

  TFileData data;
  ASSERT_EQ(picture->GetFileData(data, true), S_OK);
  char buffer[32];
  std::uint32_t got = 0;
  ASSERT_EQ(data.StreamData.FileStream->Read(buffer, sizeof buffer, got), S_OK);
  EXPECT_EQ(QByteArray(buffer, int(got)), "picture");
}

TEST(FolderDevices, VolumesGoAwayWithTheirMountTable) {
  MountFixture fixture;
  TSystemRoots roots = fixture.Roots;
  roots.MountInfo = fixture.Base + "/no-such-table";
  TVolumeDeviceBackend backend(roots, {fixture.Base + "/media"});
  // Filled beforehand, so that a list left untouched fails the test as well.
  QStringList ids{"left over"};
  EXPECT_EQ(backend.GetDevices(ids), S_OK);
  EXPECT_TRUE(ids.isEmpty());
  std::shared_ptr<IDeviceSession> session;
  // The card's folder still exists on disk; without a line in the mount table it is no device to
  // open.
  EXPECT_EQ(backend.Open(fixture.Card, session), HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(session, nullptr);
}

// Without an MTP device on the bus (or without a bus the process may search) the list is empty, and that is
// no error; the mounted volumes are listed beside it.
TEST(FolderDevices, NoMtpDeviceMeansAnEmptyListAndNoError) {
  TMtpDeviceBackend mtp;
  QStringList ids{"left over"};
  ASSERT_EQ(mtp.GetDevices(ids), S_OK);
  if (!ids.isEmpty()) GTEST_SKIP() << "an MTP device is attached to this machine";

  TPortableDeviceManager manager(std::make_shared<TMtpDeviceBackend>());
  EXPECT_EQ(manager.DeviceCount(), 0);
  EXPECT_EQ(manager.GetDevice(0), nullptr);
  EXPECT_EQ(manager.GetDeviceByName("Phone"), nullptr);

  MountFixture fixture;
  TPortableDeviceManager both(
      std::make_shared<TCombinedDeviceBackend>(std::vector<std::shared_ptr<IDeviceBackend>>{
          std::make_shared<TMtpDeviceBackend>(), fixture.Backend()}));
  ASSERT_EQ(both.DeviceCount(), 2);
  // The lookup also selects the device: the 4 objects below are the player's (Music, track.ogg and
  // two above them), where the card would give 5.
  ASSERT_NE(both.GetDeviceByName("PLAYER"), nullptr);
  EXPECT_TRUE(both.SelectedDevice()->Content()->Refresh());
  EXPECT_EQ(both.SelectedDevice()->Content()->ObjectCount(), 4);
}

TEST(FolderDevices, TheEnvironmentChoosesTheFolderBackedDevices) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QDir().mkpath(tmp.filePath("demo/Storage"));
  test::WriteFileBytes(tmp.filePath("demo/device.ini"), "[Device]\nFriendlyName=Demo device\n");
  qputenv("PORTAKEEP_DEVICE_FOLDER", QFile::encodeName(tmp.path()));
  TPortableDeviceManager manager;
  // Taken back before a failed assertion can leave the test with it set; the manager must have
  // picked up the folder while it was built.
  qunsetenv("PORTAKEEP_DEVICE_FOLDER");
  ASSERT_EQ(manager.DeviceCount(), 1);
  EXPECT_EQ(manager.Devices().Objects(0).FriendlyName, "Demo device");
}

// The fault file's own forms: codes in hexadecimal or decimal, counted faults that wear off, and a listing
// that breaks off after so many children.
TEST(FolderDevices, FaultFileFormsAreReadAsWritten) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QDir().mkpath(tmp.filePath("dev/S/F"));
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})
    test::WriteFileBytes(tmp.filePath(QString("dev/S/F/%1.txt").arg(name)), name);
  // 2147942431 is 0x8007001F, the HRESULT of ERROR_GEN_FAILURE (31), and the 2 after it is how
  // often it strikes. In [Next] the count comes first: 11 children, then 0x80070015, the HRESULT
  // of ERROR_NOT_READY (21).
  test::WriteFileBytes(tmp.filePath("dev/faults.ini"), "; faults of a test device\n"
                                                       "[property]\nS/F/a.txt|ObjectSize = 2147942431 , 2\n"
                                                       "[Next]\nS/F=11,0x80070015\n");
  TFolderDeviceBackend backend(tmp.path());
  std::shared_ptr<IDeviceSession> session;
  ASSERT_EQ(backend.Open("dev", session), S_OK);
  std::unique_ptr<IObjectEnumerator> top;
  QStringList ids;
  ASSERT_EQ(session->EnumObjects("DEVICE", top), S_OK);
  // S_FALSE: fewer came than the 10 asked for, and the list is at its end.
  ASSERT_EQ(top->Next(10, ids), S_FALSE);
  ASSERT_EQ(ids, QStringList{"s1"});
  std::unique_ptr<IObjectEnumerator> storage;
  ASSERT_EQ(session->EnumObjects("s1", storage), S_OK);
  ASSERT_EQ(storage->Next(10, ids), S_FALSE);
  ASSERT_EQ(ids, QStringList{"o1"});

  std::unique_ptr<IObjectEnumerator> folder;
  ASSERT_EQ(session->EnumObjects("o1", folder), S_OK);
  ASSERT_EQ(folder->Next(10, ids), S_OK);
  EXPECT_EQ(ids.size(), 10);
  // Kept now, as the next call refills ids. The property fault is set on a.txt, so the listing has
  // to start with that file.
  const QString first = ids[0];
  ASSERT_EQ(folder->Next(10, ids), S_OK); // the eleventh, then the break
  EXPECT_EQ(ids.size(), 1);
  // The break comes in place of the twelfth file: 10 and 1 make the 11 allowed, and the error
  // leaves ids empty.
  EXPECT_EQ(folder->Next(10, ids), HResultFromWin32(ERROR_NOT_READY));
  EXPECT_TRUE(ids.isEmpty());

  TDeviceValue value;
  EXPECT_EQ(session->GetProperty(first, TDeviceProperty::ObjectSize, value),
            HResultFromWin32(ERROR_GEN_FAILURE));
  EXPECT_EQ(session->GetProperty(first, TDeviceProperty::ObjectSize, value),
            HResultFromWin32(ERROR_GEN_FAILURE));
  // Two failures have used up the count, so the third read gets the real size: 1 byte, the single
  // letter written to the file.
  ASSERT_EQ(session->GetProperty(first, TDeviceProperty::ObjectSize, value), S_OK);
  EXPECT_EQ(std::get<std::uint64_t>(value), 1u);
  EXPECT_EQ(session->GetProperty("o999", TDeviceProperty::ObjectSize, value),
            HResultFromWin32(ERROR_NOT_FOUND));

  ASSERT_EQ(session->Close(), S_OK);
  // The same id that was just read now fails, with another code than an unknown id gets; closing
  // twice is an error too.
  EXPECT_EQ(session->GetProperty(first, TDeviceProperty::ObjectSize, value),
            HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(session->Close(), HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
}

} // namespace
} // namespace sv
