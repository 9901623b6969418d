#pragma once
// Portable devices as the device backup program sees them: a list of devices by identifier, and for an open
// device a tree of objects below the object "DEVICE", each with typed properties and, for files, a stream of
// its data. Three back ends provide it: MTP devices (phones, cameras, players) through libmtp, removable
// volumes mounted under /media or /run/media (read as folders), and a device backed by a folder for tests and
// demonstrations, chosen by the environment variable PORTAKEEP_DEVICE_FOLDER (see FolderDevices.h).
//
// Calls report failures as HRESULTs, never by raising. A device session may be used from several threads (the
// window thread reads properties while a copy thread reads a stream); each back end serialises the calls on
// one device itself.

#include "platform/ByteStream.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace sv {

// The properties the device wrapper reads, each standing for one key of the platform's device API.
enum class TDeviceProperty {
  ObjectName,       // text
  OriginalFileName, // text, files only
  ParentId,         // text, empty for "DEVICE"
  ContentType,      // GUID (see kDeviceContentTypes)
  ObjectFormat,     // GUID (see kDeviceObjectFormats)
  ObjectSize,       // unsigned 64 bits
  DateCreated,      // date
  DateModified,     // date
  // Of the object "DEVICE":
  FirmwareVersion, // text
  Model,           // text
  Protocol,        // text
  SerialNumber,    // text
  PowerLevel,      // unsigned 32 bits, percent
  PowerSource,     // unsigned 32 bits: 0 battery, 1 external
  DeviceType,      // unsigned 32 bits: 0 generic, 1 camera, 2 media player, 3 phone, ...
};

// A property value. A date is the device's own time of day, which the wrapper takes as local time. An empty
// value stands for a property the object does not have.
using TDeviceValue = std::variant<std::monostate, QString, std::uint32_t, std::uint64_t, QUuid, QDateTime>;

// The texts of a device that the device list gives without opening it.
enum class TDeviceText { FriendlyName, Manufacturer, Description };

// The identifier of the object that stands for the device itself, the top of every object tree.
inline constexpr const char* kDeviceObjectId = "DEVICE";

// The content types of the device API, in the order of the wrapper's content-type enumeration: the first
// stands for "all" (an unknown type), the last for "unspecified".
inline constexpr int kDeviceContentTypeCount = 29;
extern const std::array<QUuid, kDeviceContentTypeCount> kDeviceContentTypes;
// Positions of the content types the back ends give out.
enum : int {
  kContentAll = 0,
  kContentFunctionalObject = 1,
  kContentFolder = 2,
  kContentImage = 3,
  kContentDocument = 4,
  kContentContact = 5,
  kContentAudio = 7,
  kContentVideo = 8,
  kContentPlayList = 10,
  kContentProgram = 19,
  kContentGenericFile = 20,
  kContentCalendar = 21,
  kContentTypeCertificate = 24,
  kContentUnspecified = 28,
};

// The object formats of the device API, in the order of the wrapper's format enumeration: the 16-bit format
// code (the format's GUID is {CCCC0000-AE6C-4804-98BA-C57B46965FE7} with that code) or, for the three formats
// without a code, the GUID itself; and the file name extension without the dot (empty where none).
struct TDeviceFormatInfo {
  std::uint16_t Code;
  const char* Guid; // null where Code gives the GUID
  const char* Extension;
};
inline constexpr int kDeviceObjectFormatCount = 60;
extern const std::array<TDeviceFormatInfo, kDeviceObjectFormatCount> kDeviceObjectFormats;
QUuid DeviceFormatGuid(int index);
// The GUID of a format code, whether the table has it or not.
QUuid DeviceFormatGuidOfCode(std::uint16_t code);
// The table position of the format a file name's extension stands for (ignoring case), -1 when none does.
int DeviceFormatOfExtension(const QString& fileName);
// The content type (position in kDeviceContentTypes) a file of that format holds.
int DeviceContentOfFormat(int formatIndex);

// What a back end knows of the device object, and of each storage, folder and file; DeviceObjectProperty and
// ItemProperty turn that into the property values, alike for every back end. Numbers left out stand for
// properties the device does not have.
struct TDeviceObjectInfo {
  QString FriendlyName, Firmware, Model, Protocol, Serial;
  std::optional<std::uint32_t> PowerLevel, PowerSource, DeviceType;
};
enum class TDeviceItemKind { Storage, Folder, File };
struct TDeviceItem {
  TDeviceItemKind Kind = TDeviceItemKind::File;
  QString Name;
  QString ParentId;
  std::uint64_t Size = 0;
  QDateTime Modified; // invalid when unknown
  QDateTime Created;  // invalid when unknown
  int Format = 0;     // position in kDeviceObjectFormats (files only)
};
void DeviceObjectProperty(const TDeviceObjectInfo& info, TDeviceProperty property, TDeviceValue& value);
void ItemProperty(const TDeviceItem& item, TDeviceProperty property, TDeviceValue& value);

// Lists the identifiers of one object's children, a few at a time.
class IObjectEnumerator {
 public:
  virtual ~IObjectEnumerator() = default;
  // Up to `count` further identifiers into `ids` (emptied first): S_OK when `count` came, S_FALSE when fewer
  // came because the list ends, or a failure.
  virtual HRESULT Next(std::uint32_t count, QStringList& ids) = 0;
};

// One open device.
class IDeviceSession {
 public:
  virtual ~IDeviceSession() = default;

  // The children of an object.
  virtual HRESULT EnumObjects(const QString& parentId, std::unique_ptr<IObjectEnumerator>& enumerator) = 0;
  virtual HRESULT GetProperty(const QString& objectId, TDeviceProperty property, TDeviceValue& value) = 0;
  virtual HRESULT CanWriteProperty(const QString& objectId, TDeviceProperty property, bool& canWrite) = 0;
  // Makes the device ready to hand out object data.
  virtual HRESULT Transfer() = 0;
  // The data of an object, with the read size that suits the device best.
  virtual HRESULT GetStream(const QString& objectId, std::shared_ptr<IByteStream>& stream,
                            std::uint32_t& optimalBufferSize) = 0;
  // Closes the device. Every later call fails with ERROR_DEVICE_NOT_CONNECTED, also the reads of streams
  // handed out before.
  virtual HRESULT Close() = 0;
};

// A source of devices.
class IDeviceBackend {
 public:
  virtual ~IDeviceBackend() = default;

  // The identifiers of the attached devices. No device, or no bus to look on, is an empty list, not a
  // failure.
  virtual HRESULT GetDevices(QStringList& ids) = 0;
  virtual HRESULT GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) = 0;
  virtual HRESULT Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) = 0;
};

// The devices of this machine: with PORTAKEEP_DEVICE_FOLDER set only the folder-backed devices below that
// folder, else the MTP devices followed by the mounted removable volumes.
std::shared_ptr<IDeviceBackend> SystemDeviceBackend();

// Several back ends as one: their lists one after the other, each device served by the one that listed it.
class TCombinedDeviceBackend : public IDeviceBackend {
 public:
  explicit TCombinedDeviceBackend(std::vector<std::shared_ptr<IDeviceBackend>> backends);

  HRESULT GetDevices(QStringList& ids) override;
  HRESULT GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) override;
  HRESULT Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) override;

 private:
  IDeviceBackend* BackendOf(const QString& deviceId);

  std::vector<std::shared_ptr<IDeviceBackend>> FBackends;
  std::vector<std::pair<QString, IDeviceBackend*>> FOwners; // from the last GetDevices
};

} // namespace sv
