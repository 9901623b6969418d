/*
 * Holds the GUID tables of the device API, and turns what a back end knows of a device, storage,
 * folder or file into typed property values. Table positions link the steps: a file name's
 * extension gives a format position, that gives a content type position, and both select the GUIDs
 * handed out. The combined back end puts several sources behind one interface and remembers which
 * source listed each identifier. That list is its only changing state, so GetDevices has to run
 * before a device's texts can be read or the device opened.
 */
#include "platform/DeviceAccess.h"

#include "platform/FolderDevices.h"
#include "platform/MtpDevices.h"

#include <QFileInfo>
#include <QHash>

#include <cstdlib>

namespace sv {

// The position is the meaning: the kContent constants in the header index this array, so a row
// added or moved here shifts them. A row too few still compiles and leaves a null GUID at the end.
const std::array<QUuid, kDeviceContentTypeCount> kDeviceContentTypes = {
    QUuid(0x80E170D2, 0x1055, 0x4A3E, 0xB9, 0x52, 0x82, 0xCC, 0x4F, 0x8A, 0x86, 0x89), // all
    QUuid(0x99ED0160, 0x17FF, 0x4C44, 0x9D, 0x98, 0x1D, 0x7A, 0x6F, 0x94, 0x19, 0x21), // functional object
    QUuid(0x27E2E392, 0xA111, 0x48E0, 0xAB, 0x0C, 0xE1, 0x77, 0x05, 0xA0, 0x5F, 0x85), // folder
    QUuid(0xEF2107D5, 0xA52A, 0x4243, 0xA2, 0x6B, 0x62, 0xD4, 0x17, 0x6D, 0x76, 0x03), // image
    QUuid(0x680ADF52, 0x950A, 0x4041, 0x9B, 0x41, 0x65, 0xE3, 0x93, 0x64, 0x81, 0x55), // document
    QUuid(0xEABA8313, 0x4525, 0x4707, 0x9F, 0x0E, 0x87, 0xC6, 0x80, 0x8E, 0x94, 0x35), // contact
    QUuid(0x346B8932, 0x4C36, 0x40D8, 0x94, 0x15, 0x18, 0x28, 0x29, 0x1F, 0x9D, 0xE9), // contact group
    QUuid(0x4AD2C85E, 0x5E2D, 0x45E5, 0x88, 0x64, 0x4F, 0x22, 0x9E, 0x3C, 0x6C, 0xF0), // audio
    QUuid(0x9261B03C, 0x3D78, 0x4519, 0x85, 0xE3, 0x02, 0xC5, 0xE1, 0xF5, 0x0B, 0xB9), // video
    QUuid(0x60A169CF, 0xF2AE, 0x4E21, 0x93, 0x75, 0x96, 0x77, 0xF1, 0x1C, 0x1C, 0x6E), // television
    QUuid(0x1A33F7E4, 0xAF13, 0x48F5, 0x99, 0x4E, 0x77, 0x36, 0x9D, 0xFE, 0x04, 0xA3), // playlist
    QUuid(0x00F0C3AC, 0xA593, 0x49AC, 0x92, 0x19, 0x24, 0xAB, 0xCA, 0x5A, 0x25, 0x63), // mixed content album
    QUuid(0xAA18737E, 0x5009, 0x48FA, 0xAE, 0x21, 0x85, 0xF2, 0x43, 0x83, 0xB4, 0xE6), // audio album
    QUuid(0x75793148, 0x15F5, 0x4A30, 0xA8, 0x13, 0x54, 0xED, 0x8A, 0x37, 0xE2, 0x26), // image album
    QUuid(0x012B0DB7, 0xD4C1, 0x45D6, 0xB0, 0x81, 0x94, 0xB8, 0x77, 0x79, 0x61, 0x4F), // video album
    QUuid(0x9CD20ECF, 0x3B50, 0x414F, 0xA6, 0x41, 0xE4, 0x73, 0xFF, 0xE4, 0x57, 0x51), // memo
    QUuid(0x8038044A, 0x7E51, 0x4F8F, 0x88, 0x3D, 0x1D, 0x06, 0x23, 0xD1, 0x45, 0x33), // email
    QUuid(0x0FED060E, 0x8793, 0x4B1E, 0x90, 0xC9, 0x48, 0xAC, 0x38, 0x9A, 0xC6, 0x31), // appointment
    QUuid(0x63252F2C, 0x887F, 0x4CB6, 0xB1, 0xAC, 0xD2, 0x98, 0x55, 0xDC, 0xEF, 0x6C), // task
    QUuid(0xD269F96A, 0x247C, 0x4BFF, 0x98, 0xFB, 0x97, 0xF3, 0xC4, 0x92, 0x20, 0xE6), // program
    QUuid(0x0085E0A6, 0x8D34, 0x45D7, 0xBC, 0x5C, 0x44, 0x7E, 0x59, 0xC7, 0x3D, 0x48), // generic file
    QUuid(0xA1FD5967, 0x6023, 0x49A0, 0x9D, 0xF1, 0xF8, 0x06, 0x0B, 0xE7, 0x51, 0xB0), // calendar
    QUuid(0xE80EAAF8, 0xB2DB, 0x4133, 0xB6, 0x7E, 0x1B, 0xEF, 0x4B, 0x4A, 0x6E, 0x5F), // generic message
    QUuid(0x031DA7EE, 0x18C8, 0x4205, 0x84, 0x7E, 0x89, 0xA1, 0x12, 0x61, 0xD0, 0xF3), // network association
    QUuid(0xDC3876E8, 0xA948, 0x4060, 0x90, 0x50, 0xCB, 0xD7, 0x7E, 0x8A, 0x3D, 0x87), // certificate
    QUuid(0x0BAC070A, 0x9F5F, 0x4DA4, 0xA8, 0xF6, 0x3D, 0xE4, 0x4D, 0x68, 0xFD, 0x6C), // wireless profile
    QUuid(0x5E88B3CC, 0x3E65, 0x4E62, 0xBF, 0xFF, 0x22, 0x94, 0x95, 0x25, 0x3A, 0xB0), // media cast
    QUuid(0x821089F5, 0x1D91, 0x4DC9, 0xBE, 0x3C, 0xBB, 0xB1, 0xB3, 0x5B, 0x61, 0x2E), // section
    QUuid(0x28D8D31E, 0x249C, 0x454E, 0xAA, 0xBC, 0x34, 0x88, 0x31, 0x68, 0xE6, 0x34), // unspecified
};

// Other code here refers to rows by number: the extension overrides, the content type lists, and
// the last row (0x3001), which stands for objects that hold properties only. Inserting a row in
// the middle means renumbering all of those, and the count in the header has to grow with the
// table.
const std::array<TDeviceFormatInfo, kDeviceObjectFormatCount> kDeviceObjectFormats = {{
    {0x3000, nullptr, ""},
    {0x3002, nullptr, "txt"},
    {0x3003, nullptr, ""},
    {0x3004, nullptr, "txt"},
    {0x3005, nullptr, "html"},
    {0x3006, nullptr, "dpof"},
    {0x3007, nullptr, "aiff"},
    {0x3008, nullptr, "wav"},
    {0x3009, nullptr, "mp3"},
    {0x300A, nullptr, "avi"},
    {0x300B, nullptr, "mpeg"},
    {0x300C, nullptr, "asf"},
    {0x3801, nullptr, "jpg"},
    {0x3802, nullptr, "tiffep"},
    {0x3803, nullptr, "flashpix"},
    {0x3804, nullptr, "bmp"},
    {0x3805, nullptr, "ciff"},
    {0x3807, nullptr, "gif"},
    {0x3808, nullptr, "jfif"},
    {0x3809, nullptr, "pcd"},
    {0x380A, nullptr, "pict"},
    {0x380B, nullptr, "png"},
    {0x380D, nullptr, "tiff"},
    {0x380E, nullptr, "tiffit"},
    {0x380F, nullptr, "jp2"},
    {0x3810, nullptr, "jpx"},
    {0xB881, nullptr, "wim"},
    {0xB901, nullptr, "wma"},
    {0xB981, nullptr, "wmv"},
    {0xBA10, nullptr, "wpl"},
    {0xBA11, nullptr, "m3u"},
    {0xBA12, nullptr, "mpl"},
    {0xBA13, nullptr, "asx"},
    {0xBA14, nullptr, "pls"},
    {0xBA06, nullptr, ""},
    {0xBA0B, nullptr, ""},
    {0xBE02, nullptr, "vcs"},
    {0xBE03, nullptr, "ics"},
    {0xBB81, nullptr, ""},
    {0xBB82, nullptr, "vcf"},
    {0xBB83, nullptr, "vcf"},
    {0, "{077232ED-102C-4638-9C22-83F142BFC822}", "ico"},
    {0xBA82, nullptr, "xml"},
    {0xB903, nullptr, "aac"},
    {0xB904, nullptr, "aax"},
    {0xB906, nullptr, "flac"},
    {0xB902, nullptr, "ogg"},
    {0xB982, nullptr, "mp4"},
    {0, "{30ABA7AC-6FFD-4C23-A359-3E9B52F3F1C8}", "m4a"},
    {0xB983, nullptr, "mp2"},
    {0xBA83, nullptr, "doc"},
    {0xBA84, nullptr, "chm"},
    {0xBA85, nullptr, "xls"},
    {0xBA86, nullptr, "pps"},
    {0xB102, nullptr, ""},
    {0xB103, nullptr, "x509"},
    {0xB104, nullptr, "wfc"},
    {0xB984, nullptr, "3gp"},
    {0, "{E5172730-F971-41EF-A10B-2271A0019D7A}", "gpa"},
    {0x3001, nullptr, ""},
}};

// The code fills the upper half of the GUID's first field: 0x3801 gives
// {38010000-AE6C-4804-98BA-C57B46965FE7}. It is widened to unsigned before the shift, since codes
// from 0x8000 up, such as 0xB901, would not fit a signed 32-bit int once shifted.
QUuid DeviceFormatGuidOfCode(std::uint16_t code) {
  return QUuid(std::uint32_t(code) << 16, 0xAE6C, 0x4804, 0x98, 0xBA, 0xC5, 0x7B, 0x46, 0x96, 0x5F, 0xE7);
}

QUuid DeviceFormatGuid(int index) {
  // A position outside the table, such as the -1 of an unknown extension, gives a null GUID
  // instead of reading past the array.
  if (index < 0 || index >= kDeviceObjectFormatCount) return {};
  const TDeviceFormatInfo& info = kDeviceObjectFormats[std::size_t(index)];
  return info.Guid ? QUuid::fromString(QLatin1String(info.Guid)) : DeviceFormatGuidOfCode(info.Code);
}

int DeviceFormatOfExtension(const QString& fileName) {
  // Built on the first call and only read afterwards; C++ makes that initialisation run once even
  // when several threads arrive together.
  static const QHash<QString, int> byExtension = [] {
    QHash<QString, int> map;
    for (int i = 0; i < kDeviceObjectFormatCount; ++i) {
      const QString ext = QLatin1String(kDeviceObjectFormats[std::size_t(i)].Extension);
      // The first row with an extension wins, and the overrides below then replace that choice
      // where it is not the wanted one: txt goes in as 1 and vcf as 39 before they become 3 and
      // 40. Rows without an extension are left out, so a name ending in a dot matches nothing.
      if (!ext.isEmpty() && !map.contains(ext)) map.insert(ext, i);
    }
    // Where two formats share an extension, the one a plain file of that name most likely holds.
    map.insert(QStringLiteral("txt"), 3);  // text, not script
    map.insert(QStringLiteral("vcf"), 40); // vCard 3
    // Common spellings of formats in the table.
    map.insert(QStringLiteral("jpeg"), 12);
    // Position 12 is the jpg row; below, 22 is tiff, 4 html, 10 mpeg, 6 aiff, 30 m3u and 53 pps.
    map.insert(QStringLiteral("jpe"), 12);
    map.insert(QStringLiteral("tif"), 22);
    map.insert(QStringLiteral("htm"), 4);
    map.insert(QStringLiteral("mpg"), 10);
    map.insert(QStringLiteral("aif"), 6);
    map.insert(QStringLiteral("m3u8"), 30);
    map.insert(QStringLiteral("ppt"), 53);
    return map;
  }();
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) return -1;
  // Only the part after the last dot counts: "Photo.JPEG" becomes "jpeg" and gives 12, while
  // "a.tar.gz" looks up "gz" and gives -1.
  return byExtension.value(fileName.mid(dot + 1).toLower(), -1);
}

// Looks the position up in a fixed map; whatever is not listed, including -1 and rows such as 5
// (dpof) or 26 (wim), counts as a generic file. A format newly added to the table therefore stays
// generic until it is entered here.
int DeviceContentOfFormat(int formatIndex) {
  static const QHash<int, int> contents = [] {
    QHash<int, int> map;
    // Rows 12 to 25 are the run from jpg to jpx; 41 is ico, which stands apart from them in the
    // table.
    for (int i : {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 41})
      map.insert(i, kContentImage);
    for (int i : {6, 7, 8, 27, 43, 44, 45, 46, 48, 49})
      map.insert(i, kContentAudio);
    for (int i : {9, 10, 11, 28, 47, 57, 58})
      map.insert(i, kContentVideo);
    for (int i : {29, 30, 31, 32, 33})
      map.insert(i, kContentPlayList);
    // Rows 3 and 4 are plain text and html, 42 is xml, and 50 to 53 are doc, chm, xls and pps.
    for (int i : {3, 4, 42, 50, 51, 52, 53})
      map.insert(i, kContentDocument);
    for (int i : {39, 40})
      map.insert(i, kContentContact);
    for (int i : {36, 37})
      map.insert(i, kContentCalendar);
    map.insert(2, kContentProgram);
    map.insert(55, kContentTypeCertificate);
    return map;
  }();
  return contents.value(formatIndex, kContentGenericFile);
}

// Clears the value first, so a property the device lacks, or one that belongs to files such as
// ObjectSize, comes out as the empty variant and not as a leftover of the caller's previous query.
void DeviceObjectProperty(const TDeviceObjectInfo& info, TDeviceProperty property, TDeviceValue& value) {
  value = {};
  const auto text = [&value](const QString& t) {
    if (!t.isEmpty()) value = t;
  };
  // Absence is told by the optional, not by zero: a PowerSource of 0 means battery and is passed
  // on as a value.
  const auto number = [&value](std::optional<std::uint32_t> n) {
    if (n) value = *n;
  };
  switch (property) {
  case TDeviceProperty::ObjectName:
    text(info.FriendlyName);
    break;
  case TDeviceProperty::ParentId:
    // Unlike the texts above, this is a present but empty string: the device has a parent
    // property, and it names no object because the device is the top of the tree.
    value = QString();
    break;
  case TDeviceProperty::ContentType:
    value = kDeviceContentTypes[kContentFunctionalObject];
    break;
  case TDeviceProperty::ObjectFormat:
    value = DeviceFormatGuid(kDeviceObjectFormatCount - 1);
    break;
  case TDeviceProperty::FirmwareVersion:
    text(info.Firmware);
    break;
  case TDeviceProperty::Model:
    text(info.Model);
    break;
  case TDeviceProperty::Protocol:
    text(info.Protocol);
    break;
  case TDeviceProperty::SerialNumber:
    text(info.Serial);
    break;
  case TDeviceProperty::PowerLevel:
    number(info.PowerLevel);
    break;
  case TDeviceProperty::PowerSource:
    number(info.PowerSource);
    break;
  case TDeviceProperty::DeviceType:
    number(info.DeviceType);
    break;
  default:
    break;
  }
}

// The counterpart of DeviceObjectProperty for everything below the device. Size and unknown dates
// are left as the empty variant where they do not apply, whereas the original file name of a
// storage or folder is an empty string.
void ItemProperty(const TDeviceItem& item, TDeviceProperty property, TDeviceValue& value) {
  value = {};
  const bool file = item.Kind == TDeviceItemKind::File;
  // Storages and folders hold properties only, in the formats' terms.
  const int format = file ? item.Format : kDeviceObjectFormatCount - 1;
  switch (property) {
  case TDeviceProperty::ObjectName:
    value = item.Name;
    break;
  case TDeviceProperty::OriginalFileName:
    value = file ? item.Name : QString();
    break;
  case TDeviceProperty::ParentId:
    value = item.ParentId;
    break;
  case TDeviceProperty::ContentType:
    // A storage gives position 1 and a folder 2; a file goes through its format, so format 12
    // (jpg) gives 3, image.
    value =
        kDeviceContentTypes[std::size_t(item.Kind == TDeviceItemKind::Storage ? int(kContentFunctionalObject)
                                        : file                                ? DeviceContentOfFormat(format)
                                                                              : int(kContentFolder))];
    break;
  case TDeviceProperty::ObjectFormat:
    value = DeviceFormatGuid(format);
    break;
  case TDeviceProperty::ObjectSize:
    if (file) value = item.Size;
    break;
  case TDeviceProperty::DateModified:
    if (item.Modified.isValid()) value = item.Modified;
    break;
  case TDeviceProperty::DateCreated:
    if (item.Created.isValid()) value = item.Created;
    break;
  default:
    break;
  }
}

std::shared_ptr<IDeviceBackend> SystemDeviceBackend() {
  // Unset and set to nothing both read as empty here, so either leads to the real devices. The
  // variable is read anew on each call.
  const QString folder = qEnvironmentVariable("PORTAKEEP_DEVICE_FOLDER");
  if (!folder.isEmpty()) return std::make_shared<TFolderDeviceBackend>(folder);
  return std::make_shared<TCombinedDeviceBackend>(std::vector<std::shared_ptr<IDeviceBackend>>{
      std::make_shared<TMtpDeviceBackend>(), std::make_shared<TVolumeDeviceBackend>()});
}

TCombinedDeviceBackend::TCombinedDeviceBackend(std::vector<std::shared_ptr<IDeviceBackend>> backends)
    : FBackends(std::move(backends)) {}

// Rebuilds the identifier list and the owner list together. Devices missing from the new answer,
// including those of a source that failed this time, can no longer be reached through this object
// until a later call lists them again.
HRESULT TCombinedDeviceBackend::GetDevices(QStringList& ids) {
  ids.clear();
  FOwners.clear();
  // One source that cannot be asked (a broken USB stack) must not hide the devices of the others.
  HRESULT failure = S_OK;
  bool anyAnswered = false;
  for (const auto& backend : FBackends) {
    QStringList some;
    const HRESULT hr = backend->GetDevices(some);
    // Failure codes are negative, so S_FALSE still counts as an answer. Identifiers a failing
    // source may have filled in are dropped with it.
    if (hr < 0) {
      failure = hr;
      continue;
    }
    anyAnswered = true;
    for (const QString& id : some) {
      ids.append(id);
      // The plain pointer stays valid because FBackends shares ownership of each back end for as
      // long as this object lives.
      FOwners.emplace_back(id, backend.get());
    }
  }
  // One answering source is enough for success, even with an empty list. If all fail, the caller
  // gets the code of the last one; with no sources at all the result is an empty list and S_OK.
  return anyAnswered || FBackends.empty() ? S_OK : failure;
}

// Searches in listing order, so if two sources report the same identifier, the earlier source
// serves it. Null means the last GetDevices did not list it, which callers turn into
// ERROR_DEVICE_NOT_CONNECTED.
IDeviceBackend* TCombinedDeviceBackend::BackendOf(const QString& deviceId) {
  for (const auto& [id, backend] : FOwners)
    if (id == deviceId) return backend;
  return nullptr;
}

HRESULT TCombinedDeviceBackend::GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) {
  text.clear();
  IDeviceBackend* backend = BackendOf(deviceId);
  return backend ? backend->GetDeviceText(deviceId, which, text)
                 : HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED);
}

HRESULT TCombinedDeviceBackend::Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) {
  // Dropped before the lookup, so that a failed open does not leave the caller holding the session
  // passed in.
  session.reset();
  IDeviceBackend* backend = BackendOf(deviceId);
  return backend ? backend->Open(deviceId, session) : HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED);
}

} // namespace sv
