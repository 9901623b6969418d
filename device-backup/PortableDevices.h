#pragma once
// The device backup program's view of portable devices: a manager lists the attached devices by friendly
// name and keeps at most one of them open; an open device reads its whole object tree into one flat list in
// pre-order (the device object first, then each storage with everything below it); every object answers
// questions about its name, type, size, dates and path, and hands out its data as a stream for a copy thread.
//
// Ownership is a chain: the manager owns the open device, the device owns its content (the object list), the
// content owns the objects. Objects refer to each other by list index only. Asking the manager for another
// device closes the open one, and every pointer taken from it becomes invalid; a stream handed out before
// stays safe to read and then fails.
//
// Fatal failures (listing devices, opening or closing one, the device texts, CopyToFile's transfer) raise
// EOleSysError with the failing code and "Error calling: <where> : <system text>". Object properties never
// raise: they give the code or a neutral value.

#include "foundation/FileTimes.h"
#include "foundation/IStreamApi.h"
#include "platform/DeviceAccess.h"
#include "platform/Exceptions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sv {

enum TObjectType { otUnknown, otDevice, otRoot, otFolder, otFile };

enum TObjectProperty { opCreationTime, opLastWriteTime, opSize };

enum TContentType {
  ctUnknown,
  ctFunctionalObject,
  ctFolder,
  ctImage,
  ctDocument,
  ctContact,
  ctContactGroup,
  ctAudio,
  ctVideo,
  ctTelevision,
  ctPlayList,
  ctMixedContentAlbum,
  ctAudioAlbum,
  ctImageAlbum,
  ctVideoAlbum,
  ctMemo,
  ctEmail,
  ctAppointment,
  ctTask,
  ctProgram,
  ctGenericFile,
  ctCalendar,
  ctGenericMessage,
  ctNetworkAssociation,
  ctTypeCertificate,
  ctWirelessProfile,
  ctMediaCast,
  ctSection,
  ctUnspecified
};

enum TObjectFormat {
  ofUnknown,
  ofScript,
  ofExecutable,
  ofText,
  ofHtml,
  ofDigPrintOrder,
  ofAudioInterchange,
  ofWave,
  ofMp3,
  ofAvi,
  ofMpeg,
  ofAdvStream,
  ofExif,
  ofTiffEp,
  ofFlashPix,
  ofBmp,
  ofCamImg,
  ofGif,
  ofJpgInterchange,
  ofPtCloudData,
  ofPict,
  ofPng,
  ofTiff,
  ofTiffIt,
  ofJp2,
  ofJpX,
  ofWinImg,
  ofWma,
  ofWmv,
  ofWplPlaylist,
  ofM3uPlaylist,
  ofMplPlaylist,
  ofAsxPlaylist,
  ofPlsPlaylist,
  ofAbstractContactGroup,
  ofAbstractMediaCast,
  ofVCalendar,
  ofICalendar,
  ofAbstractContact,
  ofVCard2,
  ofVCard3,
  ofIcon,
  ofXml,
  ofAdvAudioCoding,
  ofAudible,
  ofFlac,
  ofOgg,
  ofMp4,
  ofM4a,
  ofMp2,
  ofMSWord,
  ofCompiledHtml,
  ofMSExel,
  ofMSPowerpoint,
  ofNetworkAssoc,
  ofX509Ceritficate,
  ofMSWfc,
  of3Gp,
  of3Gpa,
  ofPropsOnly
};

// The device API's content-type GUID of each content type (ctUnknown stands for "all").
QUuid ContentTypeGuid(TContentType type);
// The format GUID and the file name extension (without the dot, empty where none) of each format.
QUuid ObjectFormatGuid(TObjectFormat format);
QString ObjectFormatExtension(TObjectFormat format);
// Objects of these content types count as files.
bool IsFileContentType(TContentType type);

// The texts of the device types (index: the device's type value) and of the power sources.
extern const std::array<const char*, 7> DeviceTypeTexts;
extern const std::array<const char*, 2> PowerSourceTexts;

// A fatal failure of a device call, carrying its code.
class EOleSysError : public Exception {
 public:
  EOleSysError(QString message, HRESULT errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// The system text of a code (or "Unknown error") and " (0x%.8x)".
QString WpdErrorText(HRESULT code);
// Raises EOleSysError "Error calling: <context> : <WpdErrorText>".
[[noreturn]] void RaiseWpdError(HRESULT code, const QString& context);
// RaiseWpdError for a failure (a negative code); success passes.
void CheckWpdResult(HRESULT code, const QString& context);

struct TDeviceData {
  QString FriendlyName;
};

// Device identifiers, each with its data.
class TDeviceList {
 public:
  void Add(const QString& deviceId, TDeviceData data) { FItems.append({deviceId, std::move(data)}); }
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  const QString& Strings(int index) const { return FItems[index].first; }
  const TDeviceData& Objects(int index) const { return FItems[index].second; }

 private:
  QList<std::pair<QString, TDeviceData>> FItems;
};

// Objects whose listing failed, each with the failing code.
class TErrorList {
 public:
  void AddError(const QString& objectId, std::uint32_t errorCode) { FItems.append({objectId, errorCode}); }
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  const QString& Strings(int index) const { return FItems[index].first; }
  std::uint32_t ErrorCode(int index) const { return FItems[index].second; }

 private:
  QList<std::pair<QString, std::uint32_t>> FItems;
};

// A date as a device tells it: an instant where the back end knows one (a file system does), else the
// device's own time of day, taken as local time. Each is turned into the other only when asked, as every turn
// through the local zone looks the zone's rules up again, and a copy of many files asks for the UTC time
// alone.
class TDeviceDate {
 public:
  // A valid date from the device: in UTC or with an offset it is an instant, in local time a time of day.
  explicit TDeviceDate(const QDateTime& Value);
  // A local time (the current time where the device could not tell).
  static TDeviceDate FromLocal(TDateTime Local);

  TDateTime Local() const;
  FILETIME Utc() const;

 private:
  TDeviceDate() = default;
  std::optional<qint64> FUtcMsecs; // milliseconds since 1970 in UTC, for an instant
  TDateTime FLocal = 0;            // otherwise
};

// Called for every object added to the list while it is read: its index and identifier.
using TFindObjects = std::function<void(int Index, const QString& AObjectID)>;

// What the wrapper asks of its surroundings, replaceable in tests: waiting between reads of a date, and the
// current local time for a date that cannot be read.
struct TDeviceHooks {
  std::function<void(int milliseconds)> Sleep;
  std::function<TDateTime()> Now;
};

// What the wrapper tells a device about itself when it opens it.
struct TClientInformation {
  QString ClientName;
  std::uint32_t MajorVersion = 1;
  std::uint32_t MinorVersion = 0;
  std::uint32_t Revision = 4;
  std::int32_t SecurityQualityOfService = 0x20000;
};

class TPortableDeviceContent;
class TPortableDevice;
class TPortableDeviceManager;

class TPortableDeviceObject {
 public:
  TPortableDeviceObject(TPortableDeviceContent* AContent, QString AObjectID, int AParentIndex, int ALevel);

  const QString& ObjectID() const { return FObjectID; }
  int Index() const { return FIndex; }
  int ParentIndex() const { return FParentIndex; }
  int Level() const { return FLevel; }

  QString ObjectName();
  QString OriginalName();
  QString ParentID();
  QUuid ContentGuid();
  TContentType ContentType();
  TObjectFormat ObjectFormat();
  QString ObjectExtension();
  QString AddNameExtension(const QString& AFilename);
  TObjectType ObjectType();
  QString DisplayName();
  // The display names from the storage down, joined by "/"; the device's own name is not part of it.
  QString Path();
  std::uint64_t Size();
  // The last write, read from the device each time: ask once and keep it.
  TDeviceDate LastWrite();
  TDateTime LastWriteTime() { return LastWrite().Local(); }
  TDateTime CreationTime();

  int ChildCount();
  // The list index of a child, -1 outside 0 .. ChildCount - 1.
  int Children(int AIndex) const;
  void AddChild(int AIndex);
  // The child of that name: the first spelt so, else the only one whose name differs in letter case alone.
  TPortableDeviceObject* GetChildByName(const QString& AName);
  TPortableDeviceObject* GetChildByOriginalName(const QString& AName);
  // The children that are in the list, in their order.
  std::vector<TPortableDeviceObject*> ChildObjects() const;

  HRESULT GetProperty(TDeviceProperty PropertyKey, TDeviceValue& pv);
  bool CanWriteProperty(TObjectProperty ObjectProperty);

  // The object as a file to copy; with AGetStream a file also gets the stream of its data. ALastWrite is the
  // object's last write when the caller has just read it, which spares the device the question.
  HRESULT GetFileData(TFileData& AFileData, bool AGetStream, std::optional<TDeviceDate> ALastWrite = {});
  HRESULT GetFileStream(TFileStreamData& AStreamData);
  // Copies the object's data into a new file; a file that could not be completed is removed.
  HRESULT CopyToFile(const QString& AFilename);

 private:
  friend class TPortableDeviceContent;
  QString ReadText(TDeviceProperty key, QString& cache);
  TDeviceDate ReadDate(TDeviceProperty key, int attempts, bool waitAfterFailure);
  TPortableDeviceObject* ChildNamed(const QString& AName, QString (TPortableDeviceObject::*ANameOf)());

  QString FObjectID;
  QString FParentID;
  QString FObjectName;
  QString FOriginalName;
  QUuid FContentType;
  QUuid FObjectFormat;
  TPortableDeviceContent* FContent;
  std::vector<int> FChildObjects;
  int FChildCount = -1;
  int FIndex = 0;
  int FParentIndex;
  int FLevel;
};

class TPortableDeviceContent {
 public:
  explicit TPortableDeviceContent(TPortableDevice* ADevice);
  TPortableDeviceContent(const TPortableDeviceContent&) = delete;
  TPortableDeviceContent& operator=(const TPortableDeviceContent&) = delete;
  ~TPortableDeviceContent();

  // Reads the whole object tree again; false when any part of it could not be listed (see ErrorObjects).
  bool Refresh(TFindObjects ACallBack = {});

  int ObjectCount() const { return int(FObjectList.size()); }
  TPortableDeviceObject* Objects(int Index) const { return GetObject(Index); }
  TPortableDeviceObject* GetObject(int Index) const;
  TPortableDeviceObject* FindNextObject(TObjectType AObjectType, int& AIndex) const;
  TPortableDeviceObject* DeviceObject() const;
  int RootCount() const;
  int FolderCount() const;
  TPortableDeviceObject* RootObjects(int Index) const;
  TPortableDeviceObject* GetObjectByID(const QString& AObjectID) const;
  // The object a Path names, or none. Each name is taken as spelt first; a name that differs in letter case
  // alone is taken only where no other object matches, and then ACaseIgnored is set.
  TPortableDeviceObject* GetObjectByPath(const QString& APath, bool* ACaseIgnored = nullptr) const;
  int GetObjectIndexByPath(const QString& APath, bool* ACaseIgnored = nullptr) const;
  const TErrorList& ErrorObjects() const { return FErrorObjects; }

  TPortableDevice* Device() const { return FDevice; }

 private:
  bool Enumerate(const QString& AObjectID, TPortableDeviceObject* AParent);

  TPortableDevice* FDevice;
  std::vector<std::unique_ptr<TPortableDeviceObject>> FObjectList;
  QHash<QString, int> FIndexOfId; // the case-folded identifier's first index
  TFindObjects FFindCallback;
  TErrorList FErrorObjects;
};

class TPortableDevice {
 public:
  // Opens the device; raises EOleSysError when it cannot.
  TPortableDevice(TPortableDeviceManager* AManager, const QString& ADeviceID);
  TPortableDevice(const TPortableDevice&) = delete;
  TPortableDevice& operator=(const TPortableDevice&) = delete;
  // Closes the device when Close was not called; a failure to close is not reported.
  ~TPortableDevice();
  // Frees the content and closes the device; raises EOleSysError when closing fails.
  void Close();

  TPortableDeviceContent* Content() const { return FContent.get(); }
  const QString& DeviceID() const { return FDeviceID; }
  QString DeviceName() const;
  QString Manufacturer() const;
  QString Description() const;
  QString Firmware() const;
  QString Model() const;
  QString Protocol() const;
  QString SerialNumber() const;
  std::uint32_t PowerLevel() const;
  std::uint32_t PowerSource() const;
  // Whether the device reports its power source and its level at all (both read as 0 when it does not).
  bool ReportsPowerSource() const;
  bool ReportsPowerLevel() const;
  std::uint32_t DeviceType() const;
  QString DeviceTypeAsString() const;
  QString PowerSourceAsString() const;

  IDeviceSession& Session() const { return *pDevice; }
  const TDeviceHooks& Hooks() const;

 private:
  QString DeviceText(TDeviceText which, const char* context) const;
  QString DeviceString(TDeviceProperty key) const;
  std::uint32_t DeviceNumber(TDeviceProperty key) const;
  std::optional<std::uint32_t> ReportedNumber(TDeviceProperty key) const;

  std::shared_ptr<IDeviceSession> pDevice;
  TPortableDeviceManager* FDeviceManager;
  std::unique_ptr<TPortableDeviceContent> FContent;
  std::unique_ptr<TPortableDeviceObject> FDeviceObject;
  QString FDeviceID;
};

class TPortableDeviceManager {
 public:
  // Lists the devices at once (and raises EOleSysError when that fails). Hooks left empty are the real ones.
  explicit TPortableDeviceManager(std::shared_ptr<IDeviceBackend> ABackend = SystemDeviceBackend(),
                                  TDeviceHooks AHooks = {});
  TPortableDeviceManager(const TPortableDeviceManager&) = delete;
  TPortableDeviceManager& operator=(const TPortableDeviceManager&) = delete;
  ~TPortableDeviceManager();

  void Refresh();
  // Each closes the open device first, then opens the one asked for (none when there is no such device).
  TPortableDevice* GetDevice(int Index);
  // The device of that friendly name: the first spelt so, else the only one whose name differs in letter case
  // alone (then ACaseIgnored is set).
  TPortableDevice* GetDeviceByName(const QString& DeviceName, bool* ACaseIgnored = nullptr);
  TPortableDevice* GetDeviceByID(const QString& DeviceID);
  TClientInformation GetClientInformation() const;

  const TDeviceList& Devices() const { return FDeviceList; }
  int DeviceCount() const { return FDeviceCount; }
  TPortableDevice* SelectedDevice() const { return FCurrentDevice.get(); }

  IDeviceBackend& Backend() const { return *pDeviceManager; }
  const TDeviceHooks& Hooks() const { return FHooks; }

 private:
  void CloseCurrentDevice();
  TPortableDevice* OpenDevice(int Index);

  std::shared_ptr<IDeviceBackend> pDeviceManager;
  TDeviceHooks FHooks;
  int FDeviceCount = 0;
  TDeviceList FDeviceList;
  std::unique_ptr<TPortableDevice> FCurrentDevice;
};

} // namespace sv
