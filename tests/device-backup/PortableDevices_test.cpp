/*
 * Runs the portable-device wrapper against devices made of plain folders, so that no hardware is
 * needed. A fixture writes the folders, and a manager built on them opens one device at a time;
 * the device's content is then read into an indexed tree whose objects give properties, file data
 * and streams. Errors come from a fault file that must be written before the manager is made, and
 * waits and the clock are replaced by hooks. A hand-written session whose answers form a loop
 * covers what a folder cannot show.
 */
#include "device-backup/PortableDevices.h"
#include "platform/FolderDevices.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

// The test library finds PrintTo by the namespace of its argument, so the overload has to sit in
// the one QString belongs to; a failed comparison then prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace sv {
namespace {

// 2024-05-06 07:08:09 UTC; the tests run with TZ=UTC, so the device's local time is the same.
constexpr qint64 kFileTime = 1714979289;
// A TDateTime counts days, and day 25569 is 1970-01-01. The file time is 19849 whole days and
// 25689 seconds later, which gives about 45418.2973.
constexpr double kFileDate = 25569.0 + kFileTime / 86400.0;
constexpr double kNow = 50000.5; // what the clock hook gives

// Seed 1 gives 1, 8, 15 and so on. As 7 is odd, the values run through all 256 bytes before they
// repeat, and files with different seeds differ from their first byte, so swapped contents are
// noticed.
QByteArray Bytes(int size, char seed) {
  QByteArray data(size, 0);
  for (int i = 0; i < size; ++i)
    data[i] = char(seed + i * 7);
  return data;
}

// A folder of two folder-backed devices: a phone with two storages and a camera with one.
class DeviceFolder {
 public:
  // The phone's ini fills in all the texts and numbers the tests ask for; the camera's holds just
  // a name, which lets a test see what absent entries give.
  DeviceFolder() {
    EXPECT_TRUE(FTmp.isValid());
    Phone = FTmp.path() + "/phone";
    File("phone/device.ini", "[Device]\nFriendlyName=Test Phone\nManufacturer=Sorvane Labs\n"
                             "Description=A phone for tests\nFirmware=1.2.3\nModel=TP-1\nProtocol=MTP\n"
                             "Serial=SN42\nPowerLevel=80\nPowerSource=0\nDeviceType=3\n");
    File("phone/Internal/DCIM/a.jpg", Bytes(300000, 1)); // more than one read of the device's size
    File("phone/Internal/DCIM/b.png", Bytes(10, 2));
    File("phone/Internal/Music/song.mp3", Bytes(1000, 3));
    File("phone/Internal/README", Bytes(5, 4));
    File("phone/Internal/notes.txt", "notes");
    File("phone/Card/x.vcf", "BEGIN:VCARD");
    File("camera/device.ini", "[Device]\nFriendlyName=Cam\n");
    File("camera/SD/empty.jpg", "");
  }

  // Writes a file below the temporary folder, making its parent folders first. Files other than
  // .ini get the fixed time kFileTime, also when they are written again, so a test that wants
  // another date has to set it after this call.
  void File(const QString& relative, const QByteArray& data) {
    const QString path = FTmp.path() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::WriteFileBytes(path, data);
    if (!relative.endsWith(".ini")) {
      QFile file(path);
      // Setting a time needs an open file, and ReadWrite keeps the bytes just written, whereas
      // WriteOnly alone would truncate them.
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(kFileTime, Qt::UTC),
                                   QFileDevice::FileModificationTime));
    }
  }
  // Faults for the phone lie inside its own folder; those for the device list go into a faults.ini
  // one level higher.
  void Faults(const QByteArray& text) { File("phone/faults.ini", text); }

  // The Sleep hook notes the wait instead of waiting, and Now gives a fixed date that is easy to
  // tell from a file's date. The hook keeps a pointer to this fixture, so the fixture has to
  // outlive the manager.
  std::unique_ptr<TPortableDeviceManager> Manager() {
    TDeviceHooks hooks;
    hooks.Sleep = [this](int ms) { Slept.push_back(ms); };
    hooks.Now = [] { return kNow; };
    return std::make_unique<TPortableDeviceManager>(std::make_shared<TFolderDeviceBackend>(FTmp.path()),
                                                    hooks);
  }
  // The phone, opened and read.
  TPortableDeviceContent* OpenPhone(TPortableDeviceManager& manager, bool expectComplete = true) {
    TPortableDevice* device = manager.GetDeviceByName("test phone");
    EXPECT_NE(device, nullptr);
    if (!device) return nullptr;
    // Refresh gives false when some object could not be listed. The content is returned all the
    // same, as the rest of the tree is still usable.
    EXPECT_EQ(device->Content()->Refresh(), expectComplete);
    return device->Content();
  }

  QString Phone;
  // The waits asked for, in milliseconds and in order; the length is the number of retries.
  std::vector<int> Slept;

 private:
  // Removes the folder with all its files when the fixture is destroyed.
  QTemporaryDir FTmp;
};

// Reads until a read fails or gives no bytes, and leaves the code of that final read in last, so a
// caller can tell the end of the data (S_OK) from a break. The result is hex text, which prints
// well on a mismatch and has two characters per byte.
QString ReadAll(IByteStream& stream, std::uint32_t chunk, HRESULT& last) {
  QByteArray data;
  std::vector<char> buffer(chunk);
  for (;;) {
    std::uint32_t got = 0;
    last = stream.Read(buffer.data(), chunk, got);
    if (last < 0 || got == 0) break;
    data.append(buffer.data(), got);
  }
  return QString::fromLatin1(data.toHex());
}

QString Hex(const QByteArray& data) {
  return QString::fromLatin1(data.toHex());
}

TEST(PortableDevices, ListsDevicesOpensOneAtATimeAndReadsTheirProperties) {
  DeviceFolder folder;
  auto manager = folder.Manager();
  ASSERT_EQ(manager->DeviceCount(), 2);
  EXPECT_EQ(manager->Devices().Objects(0).FriendlyName, "Cam");
  EXPECT_EQ(manager->Devices().Objects(1).FriendlyName, "Test Phone");
  // An index outside the list gives null, as does an unknown name; neither raises.
  EXPECT_EQ(manager->GetDevice(-1), nullptr);
  EXPECT_EQ(manager->GetDevice(2), nullptr);
  EXPECT_EQ(manager->GetDeviceByName("no such device"), nullptr);

  // Names and identifiers are matched without regard to case. Opening also selects the device,
  // which SelectedDevice() then returns.
  TPortableDevice* phone = manager->GetDeviceByName("TEST PHONE");
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(manager->SelectedDevice(), phone);
  EXPECT_EQ(phone->DeviceID(), "phone");
  EXPECT_EQ(phone->DeviceName(), "Test Phone");
  EXPECT_EQ(phone->Manufacturer(), "Sorvane Labs");
  EXPECT_EQ(phone->Description(), "A phone for tests");
  EXPECT_EQ(phone->Firmware(), "1.2.3");
  EXPECT_EQ(phone->Model(), "TP-1");
  EXPECT_EQ(phone->Protocol(), "MTP");
  EXPECT_EQ(phone->SerialNumber(), "SN42");
  EXPECT_EQ(phone->PowerLevel(), 80u);
  // Both texts are translated from numbers in the ini: PowerSource=0 becomes "Battery" and
  // DeviceType=3 becomes "Phone".
  EXPECT_EQ(phone->PowerSourceAsString(), "Battery");
  EXPECT_EQ(phone->DeviceTypeAsString(), "Phone");

  // A device without the numbers gives 0, which is a generic device on battery.
  TPortableDevice* camera = manager->GetDeviceByID("CAMERA");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(manager->SelectedDevice(), camera);
  EXPECT_EQ(camera->Manufacturer(), "");
  EXPECT_EQ(camera->Firmware(), "");
  EXPECT_EQ(camera->DeviceType(), 0u);
  EXPECT_EQ(camera->DeviceTypeAsString(), "Generic");
  // A request that finds nothing still gives up the current device: the camera was selected just
  // before and is no longer afterwards.
  EXPECT_EQ(manager->GetDevice(5), nullptr);
  EXPECT_EQ(manager->SelectedDevice(), nullptr);
}

// Checks that the flat list holds the tree in pre-order, where an object is followed by its whole
// subtree. A parent therefore has a smaller index than its children, and an index can serve as a
// link between objects.
TEST(PortableDevices, ReadsTheWholeTreeInPreOrder) {
  DeviceFolder folder;
  auto manager = folder.Manager();
  TPortableDevice* device = manager->GetDeviceByName("Test Phone");
  ASSERT_NE(device, nullptr);
  TPortableDeviceContent& content = *device->Content();
  // Collects what the callback is told, as "index:identifier", to compare it with the finished
  // list below.
  QStringList found;
  ASSERT_TRUE(content.Refresh(
      [&found](int index, const QString& id) { found << QString("%1:%2").arg(index).arg(id); }));

  struct Row {
    const char* path;
    int level;
    int parent;
    TObjectType type;
  };
  // A row's position is the object's index: song.mp3 is 8, its parent Music is 7 and Music's
  // parent Internal is 3. README comes before notes.txt because capitals sort first, and
  // device.ini is not listed although it lies in the phone's folder.
  const Row expected[] = {
      {"", 0, -1, otDevice},
      {"Card", 1, 0, otRoot},
      {"Card/x.vcf", 2, 1, otFile},
      {"Internal", 1, 0, otRoot},
      {"Internal/DCIM", 2, 3, otFolder},
      {"Internal/DCIM/a.jpg", 3, 4, otFile},
      {"Internal/DCIM/b.png", 3, 4, otFile},
      {"Internal/Music", 2, 3, otFolder},
      {"Internal/Music/song.mp3", 3, 7, otFile},
      {"Internal/README", 2, 3, otFile},
      {"Internal/notes.txt", 2, 3, otFile},
  };
  ASSERT_EQ(content.ObjectCount(), int(std::size(expected)));
  for (int i = 0; i < content.ObjectCount(); ++i) {
    TPortableDeviceObject* object = content.Objects(i);
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(object->Index(), i);
    EXPECT_EQ(object->Level(), expected[i].level);
    EXPECT_EQ(object->ParentIndex(), expected[i].parent);
    EXPECT_EQ(object->ObjectType(), expected[i].type);
    // The device's own row has an empty path just as a label, so its path is not compared.
    if (i > 0) {
      EXPECT_EQ(object->Path(), expected[i].path);
    }
    EXPECT_EQ(found.value(i), QString("%1:%2").arg(i).arg(object->ObjectID()));
  }
  EXPECT_EQ(content.Objects(0)->ObjectID(), "DEVICE");
  EXPECT_EQ(content.Objects(0)->DisplayName(), "Test Phone");
  EXPECT_EQ(content.Objects(-1), nullptr);
  EXPECT_EQ(content.Objects(content.ObjectCount()), nullptr);
  EXPECT_EQ(content.DeviceObject(), content.Objects(0));
  // Storages and folders are counted apart: Card and Internal are the two roots, DCIM and Music
  // the two folders.
  EXPECT_EQ(content.RootCount(), 2);
  EXPECT_EQ(content.FolderCount(), 2);
  EXPECT_EQ(content.RootObjects(1)->DisplayName(), "Internal");
  EXPECT_EQ(content.RootObjects(2), nullptr);
  EXPECT_EQ(content.ErrorObjects().Count(), 0);

  // The search runs forward from index and writes the hit back into it. From 5 it passes the two
  // pictures and stops at Music, 7; from 8 there is no folder left, so it gives null and leaves
  // index at the object count, 11.
  int index = 5;
  EXPECT_EQ(content.FindNextObject(otFolder, index), content.Objects(7));
  EXPECT_EQ(index, 7);
  index = 8;
  EXPECT_EQ(content.FindNextObject(otFolder, index), nullptr);
  EXPECT_EQ(index, content.ObjectCount());

  TPortableDeviceObject* internal = content.Objects(3);
  // Children are stored as indexes into the whole list, here 4, 7, 9 and 10, not as positions
  // below the parent. Past the last child the answer is -1.
  ASSERT_EQ(internal->ChildCount(), 4);
  EXPECT_EQ(internal->Children(0), 4);
  EXPECT_EQ(internal->Children(4), -1);
  EXPECT_EQ(internal->GetChildByName("music"), content.Objects(7));
  EXPECT_EQ(internal->GetChildByOriginalName("NOTES.TXT"), content.Objects(10));
  EXPECT_EQ(internal->GetChildByOriginalName("Music"), nullptr); // folders have no original name
  EXPECT_EQ(content.GetObjectByID("o3"), content.GetObjectByID("O3"));

  // A second reading gives the same identifiers.
  const QString id = content.Objects(6)->ObjectID();
  ASSERT_TRUE(content.Refresh());
  EXPECT_EQ(content.Objects(6)->ObjectID(), id);
}

// A link to a file is that file; links to folders (one of them a loop) and links that lead nowhere are left
// out. Sizes and dates are read from the disk at every call, so that a file changed after the listing is
// copied with what it holds then.
TEST(PortableDevices, LinksToFilesAreFilesAndSizesAndDatesAreReadFresh) {
  DeviceFolder folder;
  const QString dcim = folder.Phone + "/Internal/DCIM";
  // Link targets are relative to the folder that holds the link. So ".." leads from DCIM to
  // Internal, which contains DCIM again, and following it would make the walk endless.
  ASSERT_TRUE(QFile::link("a.jpg", dcim + "/linked.jpg"));
  ASSERT_TRUE(QFile::link("..", dcim + "/up"));
  ASSERT_TRUE(QFile::link("../Music", dcim + "/music"));
  ASSERT_TRUE(QFile::link("nothing", dcim + "/dangling.jpg"));
  auto manager = folder.Manager();
  TPortableDeviceContent* content = folder.OpenPhone(*manager);
  ASSERT_NE(content, nullptr);
  TPortableDeviceObject* dir = content->GetObjectByPath("Internal/DCIM");
  ASSERT_NE(dir, nullptr);
  QStringList children;
  for (int i = 0; i < dir->ChildCount(); ++i)
    children << content->GetObject(dir->Children(i))->DisplayName();
  EXPECT_EQ(children, QStringList({"a.jpg", "b.png", "linked.jpg"}));
  TPortableDeviceObject* linked = content->GetObjectByPath("Internal/DCIM/linked.jpg");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->ObjectType(), otFile);
  // The size is that of the link's target, a.jpg, not of the link itself.
  EXPECT_EQ(linked->Size(), 300000u);

  TPortableDeviceObject* notes = content->GetObjectByPath("Internal/notes.txt");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->Size(), 5u);
  // The file grows from 5 to 12 bytes with no new Refresh, so the object pointer found before must
  // show the change.
  folder.File("phone/Internal/notes.txt", "longer notes");
  QFile file(folder.Phone + "/Internal/notes.txt");
  // File() has just put the old time back, so a time one hour later is set here; an hour is 1/24
  // in the day count used below.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(kFileTime + 3600, Qt::UTC),
                               QFileDevice::FileModificationTime));
  file.close();
  EXPECT_EQ(notes->Size(), 12u);
  EXPECT_NEAR(notes->LastWriteTime(), kFileDate + 1.0 / 24, 1e-6);
  TFileData data;
  ASSERT_EQ(notes->GetFileData(data, true), S_OK);
  EXPECT_EQ(data.FileSize, 12);
  EXPECT_EQ(data.StreamData.FileStream->ReportedSize(), 12u);
}

// Takes the path of each object but the device itself and looks it up again, in its own spelling
// and in capitals. Both lookups have to lead to the same object, because callers keep paths and
// come back with them.
TEST(PortableDevices, PathsLeadBackToTheirObjects) {
  DeviceFolder folder;
  // A colon in a device name is a character like any other, not a drive.
  folder.File("phone/Internal/12:30/clip.mp4", "clip");
  auto manager = folder.Manager();
  TPortableDeviceContent* content = folder.OpenPhone(*manager);
  ASSERT_NE(content, nullptr);
  for (int i = 1; i < content->ObjectCount(); ++i) {
    const QString path = content->Objects(i)->Path();
    EXPECT_EQ(content->GetObjectByPath(path), content->Objects(i)) << path.toStdString();
    EXPECT_EQ(content->GetObjectIndexByPath(path.toUpper()), i) << path.toStdString();
  }
  ASSERT_NE(content->GetObjectByPath("Internal/12:30/clip.mp4"), nullptr);
  EXPECT_EQ(content->GetObjectByPath("Internal/12:30")->ChildCount(), 1);
  // A path starts at a storage name and is matched piece by piece. Slashes at either end or
  // doubled, a drive prefix and the device's own name therefore find nothing: null from the object
  // lookup, -1 from the index lookup.
  for (const char* path : {"", "/Internal", "Internal/", "Internal:", "C:/Internal", "Internal//DCIM",
                           "Internal/Nothing", "Test Phone/Internal"}) {
    EXPECT_EQ(content->GetObjectByPath(path), nullptr) << path;
    EXPECT_EQ(content->GetObjectIndexByPath(path), -1) << path;
  }
}

TEST(PortableDevices, ContentTypesAndFormatsComeFromTheTables) {
  // These pin the numbers of some formats, so an entry that moves in the enumeration is noticed
  // here.
  EXPECT_EQ(ofGif, 17);
  EXPECT_EQ(ofJpgInterchange, 18);
  EXPECT_EQ(ofWinImg, 26);
  EXPECT_EQ(ofVCard2, 39);
  EXPECT_EQ(ofPropsOnly, 59);
  // Exif and MP4 share everything in their identifiers but the first group, whereas M4A has one of
  // its own that follows no such pattern; a table lookup has to cover both kinds.
  EXPECT_EQ(ObjectFormatGuid(ofExif),
            QUuid::fromString(QStringLiteral("{38010000-AE6C-4804-98BA-C57B46965FE7}")));
  EXPECT_EQ(ObjectFormatGuid(ofMp4),
            QUuid::fromString(QStringLiteral("{B9820000-AE6C-4804-98BA-C57B46965FE7}")));
  EXPECT_EQ(ObjectFormatGuid(ofM4a),
            QUuid::fromString(QStringLiteral("{30ABA7AC-6FFD-4C23-A359-3E9B52F3F1C8}")));
  EXPECT_EQ(ObjectFormatExtension(ofExif), "jpg");
  EXPECT_EQ(ObjectFormatExtension(ofPng), "png");
  EXPECT_EQ(ObjectFormatExtension(ofUnknown), "");
  EXPECT_EQ(ContentTypeGuid(ctUnknown),
            QUuid::fromString(QStringLiteral("{80E170D2-1055-4A3E-B952-82CC4F8A8689}")));
  // An unspecified type still counts as a file, while folders and albums do not.
  EXPECT_TRUE(IsFileContentType(ctUnspecified));
  EXPECT_FALSE(IsFileContentType(ctFolder));
  EXPECT_FALSE(IsFileContentType(ctAudioAlbum));

  DeviceFolder folder;
  auto manager = folder.Manager();
  TPortableDeviceContent* content = folder.OpenPhone(*manager);
  ASSERT_NE(content, nullptr);
  struct Row {
    const char* path;
    TContentType type;
    TObjectFormat format;
    const char* extension;
    std::uint64_t size;
  };
  // Type and format both follow from the file extension. README has none and ends up as a generic
  // file of unknown format with an empty extension; folders and storages have the properties-only
  // format and size 0.
  const Row rows[] = {
      {"Card", ctFunctionalObject, ofPropsOnly, "", 0},
      {"Card/x.vcf", ctContact, ofVCard3, "vcf", 11},
      {"Internal/DCIM", ctFolder, ofPropsOnly, "", 0},
      {"Internal/DCIM/a.jpg", ctImage, ofExif, "jpg", 300000},
      {"Internal/DCIM/b.png", ctImage, ofPng, "png", 10},
      {"Internal/Music/song.mp3", ctAudio, ofMp3, "mp3", 1000},
      {"Internal/README", ctGenericFile, ofUnknown, "", 5},
      {"Internal/notes.txt", ctDocument, ofText, "txt", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    TPortableDeviceObject* object = content->GetObjectByPath(row.path);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ContentType(), row.type);
    EXPECT_EQ(object->ContentGuid(), ContentTypeGuid(row.type));
    EXPECT_EQ(object->ObjectFormat(), row.format);
    EXPECT_EQ(object->ObjectExtension(), row.extension);
    EXPECT_EQ(object->Size(), row.size);
    if (row.size > 0) { // the fixture gives its files a time, not its folders
      EXPECT_NEAR(object->LastWriteTime(), kFileDate, 1e-6);
      // CreationTime() gives the same date as the last write here, while the file data keep a
      // creation time of 0, as a later test checks.
      EXPECT_NEAR(object->CreationTime(), kFileDate, 1e-6);
    }
  }
  TPortableDeviceObject* photo = content->GetObjectByPath("Internal/DCIM/a.jpg");
  // An extension is added just where the name has none: "holiday.jpeg" stays as it is although the
  // format's own extension is jpg. README's format has no extension to add.
  EXPECT_EQ(photo->AddNameExtension("holiday"), "holiday.jpg");
  EXPECT_EQ(photo->AddNameExtension("holiday.jpeg"), "holiday.jpeg");
  EXPECT_EQ(content->GetObjectByPath("Internal/README")->AddNameExtension("README"), "README");
  EXPECT_TRUE(photo->CanWriteProperty(opLastWriteTime));
  EXPECT_FALSE(photo->CanWriteProperty(opSize));
  // Waits belong to retries after a failed read of a date, so a device without faults causes none.
  EXPECT_TRUE(folder.Slept.empty());
}

TEST(PortableDevices, FileDataAndStreamsGiveTheObjectsData) {
  DeviceFolder folder;
  auto manager = folder.Manager();
  TPortableDeviceContent* content = folder.OpenPhone(*manager);
  ASSERT_NE(content, nullptr);

  TFileData data;
  TPortableDeviceObject* photo = content->GetObjectByPath("Internal/DCIM/a.jpg");
  // The second argument asks for the stream too. Without it the size, times and attributes are
  // filled in and no stream is opened.
  ASSERT_EQ(photo->GetFileData(data, true), S_OK);
  EXPECT_EQ(data.FileName, "a.jpg");
  EXPECT_EQ(data.FullPath, "");
  EXPECT_EQ(data.FileSize, 300000);
  EXPECT_EQ(data.FileAttr, std::uint32_t(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(data.TimeStamps.Valid);
  EXPECT_EQ(FileTimeToUnixTime(data.TimeStamps.LastWriteTime), kFileTime);
  EXPECT_EQ(data.TimeStamps.LastAccessTime, data.TimeStamps.LastWriteTime);
  ASSERT_NE(data.StreamData.FileStream, nullptr);
  // The read size suggested by the device. At 65536 bytes the 300000 of this file need at least
  // five reads, followed by one that gives no bytes.
  EXPECT_EQ(data.StreamData.BufferSize, 65536u);
  EXPECT_EQ(data.StreamData.FileStream->ReportedSize(), 300000u);
  HRESULT last = E_FAIL;
  EXPECT_EQ(ReadAll(*data.StreamData.FileStream, data.StreamData.BufferSize, last), Hex(Bytes(300000, 1)));
  EXPECT_EQ(last, S_OK);
  EXPECT_EQ(data.StreamData.FileStream->Commit(), S_OK);

  // The same data object is used again on purpose: the stream left from the call before must be
  // gone.
  ASSERT_EQ(photo->GetFileData(data, false), S_OK);
  EXPECT_EQ(data.StreamData.FileStream, nullptr);

  TPortableDeviceObject* dcim = content->GetObjectByPath("Internal/DCIM");
  // Asking for a folder's stream is no error; the call succeeds and the stream stays null.
  ASSERT_EQ(dcim->GetFileData(data, true), S_OK);
  EXPECT_EQ(data.FileName, "DCIM");
  EXPECT_EQ(data.FileAttr, std::uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(data.StreamData.FileStream, nullptr);

  TFileStreamData stream;
  ASSERT_EQ(content->GetObjectByPath("Internal/Music/song.mp3")->GetFileStream(stream), S_OK);
  // Reads need not have the suggested size. With 333 bytes at a time, 1000 bytes leave a remainder
  // of one, which must not be lost at the end.
  EXPECT_EQ(ReadAll(*stream.FileStream, 333, last), Hex(Bytes(1000, 3)));

  QTemporaryDir out;
  const QString copy = out.filePath("song.mp3");
  EXPECT_EQ(content->GetObjectByPath("Internal/Music/song.mp3")->CopyToFile(copy), S_OK);
  EXPECT_EQ(test::ReadFileBytes(copy), Bytes(1000, 3));
  // The target folder is not created for the caller, and the failure comes back as a code, not as
  // an exception.
  EXPECT_EQ(content->GetObjectByPath("Internal/README")->CopyToFile(out.filePath("missing/README")),
            HResultFromWin32(ERROR_PATH_NOT_FOUND));
}

// A device tells no creation time: the file data keep none (0) in any zone, also west of UTC, where a trip
// through local time once moved it by the zone's offset; the last write is the device's local time taken
// back to the same instant.
// Sets the time zone for a test and puts the zone of the test's start back when it ends.
struct TZoneGuard {
  // Taken when the guard is built, so the guard has to be declared before the first call of Use().
  QByteArray Old = qgetenv("TZ");
  ~TZoneGuard() { Use(Old); }
  static void Use(const QByteArray& Zone) {
    // Changing the variable alone is not enough: tzset() makes the C library read it again. The
    // zone belongs to the whole process, which is why the guard puts it back.
    qputenv("TZ", Zone);
    tzset();
  }
};

TEST(PortableDevices, FileDataHaveNoCreationTimeInAnyZone) {
  DeviceFolder folder;
  auto manager = folder.Manager();
  TPortableDeviceContent* content = folder.OpenPhone(*manager);
  ASSERT_NE(content, nullptr);
  TZoneGuard guard;
  // In these zone strings the sign is turned round: EST5 lies five hours west of UTC and CET-1 one
  // hour east. The file is dated in May, when the summer-time rules apply, so the real offsets are
  // -4 and +2 hours.
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    guard.Use(zone);
    TFileData data;
    ASSERT_EQ(content->GetObjectByPath("Internal/DCIM/a.jpg")->GetFileData(data, false), S_OK) << zone;
    EXPECT_TRUE(data.TimeStamps.Valid) << zone;
    EXPECT_EQ(data.TimeStamps.CreationTime, 0u) << zone;
    EXPECT_EQ(FileTimeToUnixTime(data.TimeStamps.LastWriteTime), kFileTime) << zone;
  }
}

// A date the device gives as an instant is that instant in every zone and shows as the zone's time of day; a
// device's own time of day is local time and reaches UTC through the zone.
TEST(PortableDevices, DeviceDatesAreInstantsOrLocalTimes) {
  TZoneGuard guard;
  const qint64 secs = 1600000000; // 2020-09-13 12:26:40 UTC, summer time in both hemispheres' zones below
  // Day 44087 is 2020-09-13, and the time of day is the fraction of a day: 12:26:40 is 12.4444
  // hours or about 0.5185.
  const TDateTime utcDay = 44087, utcTime = (12 + (26 + 40 / 60.0) / 60) / 24;
  const struct {
    const char* Zone;
    int Hours; // the zone's offset on that day
  } zones[] = {{"UTC0", 0}, {"EST5EDT,M3.2.0,M11.1.0", -4}, {"CET-1CEST,M3.5.0,M10.5.0/3", 2}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.Zone);
    guard.Use(z.Zone);
    const TDeviceDate instant(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
    EXPECT_EQ(FileTimeToUnixTime(instant.Utc()), secs);
    // The instant stays the same while the clock reading moves with the zone: at -4 hours it shows
    // 08:26:40, at +2 hours 14:26:40.
    EXPECT_NEAR(instant.Local(), utcDay + utcTime + z.Hours / 24.0, 1e-8);
    // Given with an offset of its own, it is the same instant.
    EXPECT_EQ(TDeviceDate(QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, 3600)).Utc(), instant.Utc());

    const TDeviceDate local(QDateTime(QDate(2020, 9, 13), QTime(12, 26, 40), Qt::LocalTime));
    EXPECT_NEAR(local.Local(), utcDay + utcTime, 1e-8);
    // The opposite case: the clock reading stays 12:26:40 and the instant moves. At -4 hours that
    // reading is 16:26:40 UTC, so 14400 seconds are added; at +2 hours 7200 are taken away.
    EXPECT_EQ(FileTimeToUnixTime(local.Utc()), secs - z.Hours * 3600);
    EXPECT_EQ(TDeviceDate::FromLocal(utcDay + utcTime).Utc(), local.Utc());
  }
  // Before 1970 an instant keeps its milliseconds; before 1601 it has no file time.
  constexpr FILETIME k1970 = 116444736000000000ULL;
  // File times count steps of 100 ns from 1601, so 1500 ms before 1970 are 15000000 steps less. A
  // date one minute before 1601 would need a negative count and gives 0, the value for no time.
  EXPECT_EQ(TDeviceDate(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)).Utc(), k1970 - 15000000);
  EXPECT_EQ(TDeviceDate(QDateTime(QDate(1600, 12, 31), QTime(23, 59), Qt::UTC)).Utc(), 0u);
}

// The window thread goes on reading properties while a copy thread reads a stream; closing the device ends
// the stream's reads with a code, and the stream may still be released after its device is gone.
TEST(PortableDevices, AStreamOutlivesItsDeviceAndThenFailsCleanly) {
  DeviceFolder folder;
  auto manager = folder.Manager();
  TPortableDeviceContent* content = folder.OpenPhone(*manager);
  ASSERT_NE(content, nullptr);
  TFileData data;
  ASSERT_EQ(content->GetObjectByPath("Internal/DCIM/a.jpg")->GetFileData(data, true), S_OK);
  std::shared_ptr<IByteStream> stream = data.StreamData.FileStream;

  // Both threads touch this flag during the copy, so it is atomic. The copied bytes and the last
  // code are plain variables, because the test reads them after join().
  std::atomic<bool> done = false;
  QByteArray copied;
  HRESULT last = E_FAIL;
  std::thread copier([&] {
    std::vector<char> buffer(4096);
    for (;;) {
      std::uint32_t got = 0;
      last = stream->Read(buffer.data(), std::uint32_t(buffer.size()), got);
      if (last < 0 || got == 0) break;
      copied.append(buffer.data(), got);
    }
    done = true;
  });
  int reads = 0;
  // Walks the tree's paths again and again for as long as the copy runs. With 4096 bytes at a time
  // the copy takes at least 74 reads, which gives the two threads many chances to meet inside the
  // device.
  while (!done) {
    for (int i = 1; i < content->ObjectCount(); ++i)
      EXPECT_FALSE(content->Objects(i)->Path().isEmpty());
    ++reads;
  }
  copier.join();
  EXPECT_EQ(last, S_OK);
  EXPECT_EQ(copied, Bytes(300000, 1));
  // Shows that at least one round of paths began before the copy had ended.
  EXPECT_GT(reads, 0);

  // A second stream, half read, then its device is closed by opening the other one.
  ASSERT_EQ(content->GetObjectByPath("Internal/DCIM/a.jpg")->GetFileData(data, true), S_OK);
  stream = data.StreamData.FileStream;
  data.Reset();
  char buffer[100];
  std::uint32_t got = 0;
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, got), S_OK);
  ASSERT_EQ(got, sizeof buffer);
  // Selecting the camera closes the phone while the stream is 100 bytes into its file.
  ASSERT_NE(manager->GetDeviceByName("Cam"), nullptr);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, got), HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(stream->Commit(), HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
  // The size is still known after the device is closed, although reading and Commit() now fail.
  EXPECT_EQ(stream->ReportedSize(), 300000u);
  manager.reset();
  // Even with the manager gone, a read from another thread must end with the same code and not
  // touch anything that was destroyed.
  std::thread late([&] {
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, got), HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
  });
  late.join();
  stream.reset();
}

// A device whose answers make no tree: it lists an object below itself and names it its own parent.
class LoopingSession : public IDeviceSession {
 public:
  // The device lists s1, and whatever else is asked lists f1 and an empty identifier. As f1 is
  // given as its own child, a walk that trusted the answers would have no end.
  HRESULT EnumObjects(const QString& parentId, std::unique_ptr<IObjectEnumerator>& enumerator) override {
    struct List : IObjectEnumerator {
      QStringList ids;
      // Hands out the whole list at once and empties it; S_FALSE says that nothing more follows,
      // so the caller must still use the identifiers it got with that code.
      HRESULT Next(std::uint32_t, QStringList& out) override {
        out = std::exchange(ids, {});
        return S_FALSE;
      }
    };
    auto list = std::make_unique<List>();
    list->ids = parentId == "DEVICE" ? QStringList{"s1"} : QStringList{"f1", ""};
    enumerator = std::move(list);
    return S_OK;
  }
  HRESULT GetProperty(const QString& id, TDeviceProperty property, TDeviceValue& value) override {
    // Properties not set below stay empty yet are reported as read. For the parent, f1 names "F1",
    // itself in another spelling, so the loop has to be found without regard to case.
    value = {};
    if (property == TDeviceProperty::ParentId)
      value = id == "DEVICE" ? QString() : id == "s1" ? "DEVICE" : "F1";
    if (property == TDeviceProperty::ObjectName) value = id;
    // f1 must be a folder, since a plain file would not be listed further and the loop would not
    // be reached.
    if (property == TDeviceProperty::ContentType)
      value = ContentTypeGuid(id == "f1" ? ctFolder : ctFunctionalObject);
    return S_OK;
  }
  HRESULT CanWriteProperty(const QString&, TDeviceProperty, bool& canWrite) override {
    canWrite = false;
    return S_OK;
  }
  HRESULT Transfer() override { return S_OK; }
  HRESULT GetStream(const QString&, std::shared_ptr<IByteStream>&, std::uint32_t&) override {
    return E_NOTIMPL;
  }
  HRESULT Close() override { return S_OK; }
};

class LoopingBackend : public IDeviceBackend {
 public:
  HRESULT GetDevices(QStringList& ids) override {
    ids = {"loop"};
    return S_OK;
  }
  HRESULT GetDeviceText(const QString&, TDeviceText, QString& text) override {
    text = "Loop";
    return S_OK;
  }
  HRESULT Open(const QString&, std::shared_ptr<IDeviceSession>& session) override {
    session = std::make_shared<LoopingSession>();
    return S_OK;
  }
};

TEST(PortableDevices, AnObjectListedBelowItselfEndsTheWalk) {
  TPortableDeviceManager manager(std::make_shared<LoopingBackend>());
  TPortableDevice* device = manager.GetDevice(0);
  ASSERT_NE(device, nullptr);
  TPortableDeviceContent& content = *device->Content();
  // The walk ends by itself, but the result is false because one object was not listed properly.
  EXPECT_FALSE(content.Refresh());
  // DEVICE, s1, f1 and f1 again below itself (the empty identifier is passed over).
  ASSERT_EQ(content.ObjectCount(), 4);
  // The second f1 is kept in the tree as a child of the first and is recorded as an error once; it
  // is not listed again, so the tree stops at four objects.
  EXPECT_EQ(content.Objects(3)->ParentIndex(), 2);
  ASSERT_EQ(content.ErrorObjects().Count(), 1);
  EXPECT_EQ(content.ErrorObjects().Strings(0), "f1");
  EXPECT_EQ(content.ErrorObjects().ErrorCode(0), std::uint32_t(HResultFromWin32(ERROR_INVALID_DATA)));
  EXPECT_FALSE(content.Objects(2)->Path().isEmpty()); // its own parent: the walk ends
}

// What a caller sees of an error: the exception's text and code, or the code a call returns.
struct Outcome {
  // What a case compares: a message, or values a case has put together as text.
  QString text;
  HRESULT code = S_OK;
};

// Runs f and turns an EOleSysError into its text and code; other exceptions pass through to the
// test library. If nothing is raised, the text says so, so a case that expects an error fails on
// it.
template <typename F> Outcome Raised(F&& f) {
  try {
    f();
  } catch (const EOleSysError& e) {
    return {e.Message(), e.ErrorCode()};
  }
  return {"nothing raised", S_OK};
}

// Every device error the fault file can inject, and what the wrapper makes of it.
TEST(PortableDevices, InjectedDeviceErrorsGiveTheirTextsAndCodes) {
  struct Case {
    const char* name;
    QByteArray faults;
    // Runs after the faults are written. It makes its own manager, which reads the device list at
    // once, so a fault put in place later would miss that step.
    std::function<Outcome(DeviceFolder&)> run;
    QString text;
    HRESULT code;
  };
  // Opens the phone and hands one object to action. Manager and object end with this call, so
  // action has to return plain values and not keep the object.
  const auto phoneObject = [](DeviceFolder& f, const char* path, auto&& action) -> Outcome {
    auto manager = f.Manager();
    TPortableDeviceContent* content = f.OpenPhone(*manager);
    TPortableDeviceObject* object = content ? content->GetObjectByPath(path) : nullptr;
    if (!object) return {"object not found", E_FAIL};
    return action(*object);
  };
  // The one object whose listing failed: its path, its children and the size of the whole tree.
  const auto listingError = [](DeviceFolder& f) {
    // The tree is expected to be incomplete, but with a single error. If DCIM cannot be listed at
    // all, its two files are lacking: no children and 9 objects of 11, written "Internal/DCIM 0
    // 9".
    auto manager = f.Manager();
    TPortableDeviceContent* content = f.OpenPhone(*manager, false);
    const TErrorList& errors = content->ErrorObjects();
    if (errors.Count() != 1) return Outcome{"errors: " + QString::number(errors.Count()), S_OK};
    TPortableDeviceObject* object = content->GetObjectByID(errors.Strings(0));
    return Outcome{object->Path() + QString(" %1 %2").arg(object->ChildCount()).arg(content->ObjectCount()),
                   HRESULT(errors.ErrorCode(0))};
  };
  // Win32 error 31 as an HRESULT, 0x8007001F, the code most of the faults below inject.
  const HRESULT gen = HResultFromWin32(ERROR_GEN_FAILURE);
  const QString genText = "A device attached to the system is not functioning (0x8007001F)";

  // A fault names an object by its path, with the property after a bar where one is meant. A
  // number beside the code limits it: under [Property] the fault strikes that many times, under
  // [Next] and [Read] it comes after that many objects or bytes.
  const Case cases[] = {
      {"device list",
       {},
       [](DeviceFolder& f) {
         // The list is read before any device is known, so this fault lies beside the device
         // folders. Making the manager is already enough to raise the error.
         f.File("faults.ini", "[Devices]\nGetDevices=0x80004005\n");
         return Raised([&] { f.Manager(); });
       },
       "Error calling: TPortableDeviceManager.Refresh:IDeviceManager.GetDevices: DeviceCount : "
       "Unspecified error (0x80004005)",
       E_FAIL},
      {"friendly name in the list", "[Device]\nFriendlyName=0x8007001F\n",
       [](DeviceFolder& f) {
         // While the list is built an unreadable name is replaced by a placeholder, so one bad
         // device does not hide the others.
         auto manager = f.Manager();
         return Outcome{manager->Devices().Objects(1).FriendlyName, S_OK};
       },
       "<Unknown device>", S_OK},
      {"friendly name", "[Device]\nFriendlyName=0x8007001F\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         // Opened by identifier, because the list holds the placeholder instead of the name.
         // Asking the open device for its name does raise the error.
         return Raised([&] { manager->GetDeviceByID("phone")->DeviceName(); });
       },
       "Error calling: TPortableDevice.GetDeviceName:IDeviceManager.GetDeviceFriendlyName : " + genText, gen},
      {"manufacturer", "[Device]\nManufacturer=0x8007001F\n",
       [](DeviceFolder& f) {
         // The message names GetDeviceName for the manufacturer and the description too; what
         // tells the three apart is the manager call after the colon.
         auto manager = f.Manager();
         return Raised([&] { manager->GetDeviceByID("phone")->Manufacturer(); });
       },
       "Error calling: TPortableDevice.GetDeviceName:IDeviceManager.GetDeviceManufacturer : " + genText, gen},
      {"description", "[Device]\nDescription=0x80041234\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         // A code without a known text still reaches the caller unchanged, with "Unknown error" in
         // the message.
         return Raised([&] { manager->GetDeviceByID("phone")->Description(); });
       },
       "Error calling: TPortableDevice.GetDeviceName:IDeviceManager.GetDeviceDescription : Unknown error "
       "(0x80041234)",
       HRESULT(0x80041234u)},
      {"open", "[Device]\nOpen=0x800700AA\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         Outcome o = Raised([&] { manager->GetDeviceByName("Test Phone"); });
         // Changing the text makes the case fail if the device that could not be opened is still
         // selected.
         if (manager->SelectedDevice()) o.text = "a device stayed selected";
         return o;
       },
       "Error calling: TPortableDevice.Create:IPortableDevice.Open : The requested resource is in use "
       "(0x800700AA)",
       HRESULT(0x800700AAu)},
      {"close", "[Device]\nClose=0x8007001F\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         manager->GetDeviceByName("Test Phone");
         // The phone's close fails while the camera is being opened, so the error shows up in this
         // call. Afterwards neither of the two is selected.
         Outcome o = Raised([&] { manager->GetDeviceByName("Cam"); });
         if (manager->SelectedDevice()) o.text = "a device stayed selected";
         return o;
       },
       "Error calling: TPortableDevice.Destroy:pDevice.Close : " + genText, gen},
      {"absent device", "[Device]\nAbsent=1\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         // The absent phone is left out of the count as well as the search. If it were found after
         // all, the code would be E_FAIL and the case would fail.
         return Outcome{QString::number(manager->DeviceCount()),
                        manager->GetDeviceByName("Test Phone") ? E_FAIL : S_OK};
       },
       "1", S_OK},
      {"listing a folder", "[EnumObjects]\nInternal/DCIM=0x8007001F\n", listingError, "Internal/DCIM 0 9",
       gen},
      // The first of DCIM's two files came before the break; the tree is 10 objects of 11.
      {"listing breaks off", "[Next]\nInternal/DCIM=1,0x8007001F\n", listingError, "Internal/DCIM 1 10", gen},
      {"date never readable", "[Property]\nInternal/notes.txt|DateModified=0x8007001F\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/notes.txt", [&f](TPortableDeviceObject& o) {
           // The date is asked for first, since asking is what fills Slept. Three waits of 100 ms
           // go by, and then the hook's clock, 50000.5, stands in for the date.
           const double date = o.LastWriteTime();
           return Outcome{QString("%1 slept %2x%3")
                              .arg(date)
                              .arg(f.Slept.size())
                              .arg(f.Slept.empty() ? 0 : f.Slept.front()),
                          S_OK};
         });
       },
       "50000.5 slept 3x100", S_OK},
      {"date readable at the third attempt", "[Property]\nInternal/notes.txt|DateModified=0x8007001F,2\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/notes.txt", [&f](TPortableDeviceObject& o) {
           // The fault strikes twice, so after two waits the third attempt gives the file's real
           // date.
           return Outcome{QString("%1 slept %2").arg(o.LastWriteTime() == kFileDate).arg(f.Slept.size()),
                          S_OK};
         });
       },
       "1 slept 2", S_OK},
      {"date of another type", "[WrongType]\nInternal/notes.txt|DateModified=-1\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/notes.txt", [&f](TPortableDeviceObject& o) {
           // A value of the wrong type would not get better by asking again: there is no wait, and
           // the clock's date is used at once.
           return Outcome{QString("%1 slept %2").arg(o.LastWriteTime()).arg(f.Slept.size()), S_OK};
         });
       },
       "50000.5 slept 0", S_OK},
      {"creation date", "[Property]\nInternal/notes.txt|DateCreated=0x8007001F\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/notes.txt", [](TPortableDeviceObject& o) {
           // The creation date falls back to the clock in the same way as the last write.
           return Outcome{QString::number(o.CreationTime()), S_OK};
         });
       },
       "50000.5", S_OK},
      {"content type", "[Property]\nInternal/Music|ContentType=0x8007001F\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         TPortableDeviceContent* content = f.OpenPhone(*manager);
         // An object whose type cannot be read stays in the tree at its usual place, 7, and keeps
         // its name; the reading as a whole still counts as complete.
         TPortableDeviceObject* music = content->GetObjectByID(content->Objects(7)->ObjectID());
         return Outcome{
             QString("%1 %2 %3").arg(music->ContentType()).arg(music->ObjectType()).arg(music->DisplayName()),
             S_OK};
       },
       "28 4 Music", S_OK},
      {"format and size of another type",
       "[WrongType]\nInternal/notes.txt|ObjectFormat=-1\nInternal/notes.txt|ObjectSize=-1\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/notes.txt", [](TPortableDeviceObject& o) {
           // Format and size become 0 and the extension empty when the device answers with another
           // type; nothing is raised.
           return Outcome{QString("%1 [%2] %3").arg(o.ObjectFormat()).arg(o.ObjectExtension()).arg(o.Size()),
                          S_OK};
         });
       },
       "0 [] 0", S_OK},
      {"names all empty",
       "[Value]\nInternal/notes.txt|ObjectName=\nInternal/notes.txt|OriginalFileName=\n"
       "Internal/Music|ObjectName=\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         TPortableDeviceContent* content = f.OpenPhone(*manager);
         // Taken by position, as there is no name to search for. A file without names is called by
         // its identifier plus ".data", a folder by its identifier alone.
         TPortableDeviceObject* notes = content->Objects(10);
         TPortableDeviceObject* music = content->Objects(7);
         const bool found = content->GetObjectByPath(notes->Path()) == notes;
         // Taking the identifiers away leaves ".data" and nothing, hence the two spaces in the
         // expected text.
         return Outcome{notes->DisplayName().remove(notes->ObjectID()) + " " +
                            music->DisplayName().remove(music->ObjectID()) + (found ? " found" : " lost"),
                        S_OK};
       },
       ".data  found", S_OK},
      {"names with delimiters",
       "[Value]\nInternal/Music|ObjectName=AC/DC\nInternal/Music/song.mp3|OriginalFileName=..\n",
       [](DeviceFolder& f) {
         auto manager = f.Manager();
         TPortableDeviceContent* content = f.OpenPhone(*manager);
         TPortableDeviceObject* song = content->Objects(8);
         // Slashes and dots inside a device's names are not interpreted: "Internal/AC/DC/.." must
         // lead to the song and not up to a folder. A lookup that merely cut the path at its
         // slashes would lose both objects.
         const bool found = content->GetObjectByPath(song->Path()) == song &&
                            content->GetObjectByPath("Internal/AC/DC") == content->Objects(7);
         return Outcome{song->Path() + (found ? " found" : " lost"), S_OK};
       },
       "Internal/AC/DC/.. found", S_OK},
      {"reported size larger than the data", "[Size]\nInternal/DCIM/b.png=1000\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/DCIM/b.png", [](TPortableDeviceObject& o) {
           TFileData data;
           const HRESULT hr = o.GetFileData(data, true);
           HRESULT last = E_FAIL;
           // The reported size is passed on as the device gives it, 1000, but the data end after
           // 10 bytes with S_OK. A size is therefore no proof of how much can be read.
           const QString read = ReadAll(*data.StreamData.FileStream, 64, last);
           return Outcome{QString("%1 %2 %3")
                              .arg(data.FileSize)
                              .arg(data.StreamData.FileStream->ReportedSize())
                              .arg(read.size() / 2),
                          hr < 0 ? hr : last};
         });
       },
       "1000 1000 10", S_OK},
      {"read fails", "[Read]\nInternal/Music/song.mp3=400,0x8007001F\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/Music/song.mp3", [](TPortableDeviceObject& o) {
           TFileStreamData stream;
           o.GetFileStream(stream);
           HRESULT last = S_OK;
           // With 256 bytes asked for at a time, the 400 before the break have to arrive in
           // successful reads, for example 256 and 144, and the error comes in a read of its own.
           const QString read = ReadAll(*stream.FileStream, 256, last);
           return Outcome{QString::number(read.size() / 2), last};
         });
       },
       "400", gen},
      {"stream refused", "[Stream]\nInternal/Music/song.mp3=0x80070005\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/Music/song.mp3", [](TPortableDeviceObject& o) {
           TFileData data;
           // The refusal comes back as a code and the name is filled in all the same, so a caller
           // must look at the code before it uses the stream.
           const HRESULT hr = o.GetFileData(data, true);
           return Outcome{data.FileName + (data.StreamData.FileStream ? " with stream" : ""), hr};
         });
       },
       "song.mp3", HResultFromWin32(ERROR_ACCESS_DENIED)},
      {"transfer", "[Device]\nTransfer=0x8007001F\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/Music/song.mp3", [](TPortableDeviceObject& o) {
           TFileData data;
           // The same fault reaches the caller in two ways: GetFileData returns the code, while
           // CopyToFile raises an exception with a text.
           if (o.GetFileData(data, true) != HResultFromWin32(ERROR_GEN_FAILURE))
             return Outcome{"file data", S_OK};
           QTemporaryDir out;
           return Raised([&] { o.CopyToFile(out.filePath("song.mp3")); });
         });
       },
       "Error calling: TPortableDeviceObject.GetProperty:IPortableDeviceContent.Transfer : " + genText, gen},
      {"stream for a copy", "[Stream]\nInternal/Music/song.mp3=0x8007001F\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/Music/song.mp3", [](TPortableDeviceObject& o) {
           QTemporaryDir out;
           Outcome outcome = Raised([&] { o.CopyToFile(out.filePath("song.mp3")); });
           // The stream has to be opened before the target is created, otherwise a refused copy
           // would leave an empty file behind.
           if (QFile::exists(out.filePath("song.mp3"))) outcome.text = "a file was made";
           return outcome;
         });
       },
       "Error calling: TPortableDeviceObject.GetProperty:IPortableDeviceResources.GetStream : " + genText,
       gen},
      {"copy breaks off", "[Read]\nInternal/Music/song.mp3=400,0x8007001F\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/Music/song.mp3", [](TPortableDeviceObject& o) {
           QTemporaryDir out;
           // Once data are flowing, a failure is returned and no longer raised, and the partly
           // written file is removed so that it cannot be taken for a whole copy.
           const HRESULT hr = o.CopyToFile(out.filePath("song.mp3"));
           return Outcome{QFile::exists(out.filePath("song.mp3")) ? "a partial file stayed" : "no file", hr};
         });
       },
       "no file", gen},
      {"no read size", "[Device]\nOptimalSize=0\n",
       [&phoneObject](DeviceFolder& f) {
         return phoneObject(f, "Internal/Music/song.mp3", [](TPortableDeviceObject& o) {
           TFileData data;
           // The device suggests 0 bytes per read and the file data pass that on unchanged, so a
           // caller needs a size of its own. CopyToFile has one and copies all 1000 bytes.
           o.GetFileData(data, true);
           QTemporaryDir out;
           const HRESULT hr = o.CopyToFile(out.filePath("song.mp3"));
           return Outcome{QString("%1 %2")
                              .arg(data.StreamData.BufferSize)
                              .arg(test::ReadFileBytes(out.filePath("song.mp3")).size()),
                          hr};
         });
       },
       "0 1000", S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, so that faults, waits and changed files do not reach the next one.
    DeviceFolder folder;
    if (!c.faults.isEmpty()) folder.Faults(c.faults);
    const Outcome outcome = c.run(folder);
    EXPECT_EQ(outcome.text, c.text);
    // Printed in hex and unsigned, the form in which the codes are written in the cases.
    EXPECT_EQ(outcome.code, c.code) << std::hex << std::uint32_t(outcome.code);
  }
}

} // namespace
} // namespace sv
