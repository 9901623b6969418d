/*
 * Lists portable devices through a backend, opens one at a time and models its contents as a tree
 * of objects that can be searched and copied to files. The manager owns the open device, the
 * device owns its session and content, and the content owns the objects in one flat list whose
 * indexes link parents and children. TPortableDeviceContent::Refresh must have filled that list
 * before a lookup by id or path can find anything. Objects ask the session for their properties on
 * demand and keep some of the answers. Failures are either returned as a negative HRESULT or
 * raised as EOleSysError through CheckWpdResult.
 */
#include "device-backup/PortableDevices.h"

#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "platform/GetText.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace sv {

// ContentType and ObjectFormat loop up to these counts and cast the loop index to the enum, so the
// last enumerator and the count have to move together.
static_assert(ctUnspecified + 1 == kDeviceContentTypeCount);
static_assert(ofPropsOnly + 1 == kDeviceObjectFormatCount);

namespace {

// The id at which Enumerate starts and at which Path stops climbing.
const QString kDeviceId = QLatin1String(kDeviceObjectId);
constexpr QChar kPathDelimiter = u'/';

// Objects that are no files carry this read size when the device asks for none.
constexpr std::uint32_t kFallbackBufferSize = 65536;

// A date as the device gives it (its own time of day), in days since 1899-12-30.
TDateTime DateTimeOf(const QDateTime& value) {
  const double days = double(QDate(1899, 12, 30).daysTo(value.date()));
  const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
  // In a TDateTime the sign belongs to the day and the fraction counts forward from midnight, so
  // it is subtracted for negative days: 1899-12-29 06:00 is -1.25, not -0.75.
  return days >= 0 ? days + fraction : days - fraction;
}

TDateTime LocalNow() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  return now;
}

// The key of FIndexOfId. Enumerate and GetObjectByID must both fold, or an id spelt in another
// letter case would miss its object.
QString Folded(const QString& id) {
  return id.toCaseFolded();
}

// A name from a task or a caller against names on the device, which may differ in letter case alone ("card"
// and "Card" are two storages): the first candidate whose name matches as spelt; else the only one that
// matches ignoring case (ACaseIgnored is then set), none when several do.
template <typename T, typename Matches>
std::optional<T> PickByName(const std::vector<T>& candidates, Matches matches, bool* ACaseIgnored) {
  if (ACaseIgnored) *ACaseIgnored = false;
  for (const T& candidate : candidates)
    if (matches(candidate, Qt::CaseSensitive)) return candidate;
  std::optional<T> only;
  for (const T& candidate : candidates) {
    if (!matches(candidate, Qt::CaseInsensitive)) continue;
    // With "card" and "Card" both present, "CARD" matches twice and yields nothing instead of an
    // arbitrary one of them.
    if (only) return std::nullopt;
    only = candidate;
  }
  if (only && ACaseIgnored) *ACaseIgnored = true;
  return only;
}

} // namespace

// ---- tables ----

QUuid ContentTypeGuid(TContentType type) {
  return kDeviceContentTypes[std::size_t(type)];
}

QUuid ObjectFormatGuid(TObjectFormat format) {
  return DeviceFormatGuid(format);
}

QString ObjectFormatExtension(TObjectFormat format) {
  return QLatin1String(kDeviceObjectFormats[std::size_t(format)].Extension);
}

// Decides what ObjectType reports as otFile. ctUnspecified is included, and ContentGuid falls back
// to it, so an object whose content type cannot be read is treated as a file. ctUnknown, a type
// absent from the table, is not.
bool IsFileContentType(TContentType type) {
  switch (type) {
  case ctImage:
  case ctDocument:
  case ctContact:
  case ctAudio:
  case ctVideo:
  case ctTelevision:
  case ctPlayList:
  case ctMemo:
  case ctEmail:
  case ctProgram:
  case ctGenericFile:
  case ctCalendar:
  case ctGenericMessage:
  case ctTypeCertificate:
  case ctMediaCast:
  case ctUnspecified:
    return true;
  default:
    return false;
  }
}

// Indexed by the number the device reports, so the order is fixed. DeviceTypeAsString checks the
// range and translates the text.
const std::array<const char*, 7> DeviceTypeTexts = {
    "Generic", "Camera", "Media Player", "Phone", "Video", "Personal Information Manager", "Audio Recorder"};
const std::array<const char*, 2> PowerSourceTexts = {"Battery", "External"};

// ---- errors ----

QString WpdErrorText(HRESULT code) {
  QString text = WinErrorText(code);
  // The upper half 0x8007 marks a Win32 error wrapped in an HRESULT. If the whole code has no
  // text, the lower half is tried: 0x80070005 is looked up as 5.
  if (text.isEmpty() && (std::uint32_t(code) & 0xFFFF0000u) == 0x80070000u)
    text = WinErrorText(code & 0xFFFF);
  // A code without a text still names its number, so that the user can look it up.
  if (text.isEmpty()) text = QStringLiteral("Unknown error");
  return text + Format(QStringLiteral(" (0x%.8x)"), {std::uint32_t(code)});
}

void RaiseWpdError(HRESULT code, const QString& context) {
  throw EOleSysError(QStringLiteral("Error calling: ") + context + QStringLiteral(" : ") + WpdErrorText(code),
                     code);
}

void CheckWpdResult(HRESULT code, const QString& context) {
  // Only negative codes are failures; S_FALSE and other positive codes pass.
  if (code < 0) RaiseWpdError(code, context);
}

// ---- objects ----

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent* AContent, QString AObjectID,
                                             int AParentIndex, int ALevel)
    : FObjectID(std::move(AObjectID)), FContent(AContent), FParentIndex(AParentIndex), FLevel(ALevel) {}

HRESULT TPortableDeviceObject::GetProperty(TDeviceProperty PropertyKey, TDeviceValue& pv) {
  return FContent->Device()->Session().GetProperty(FObjectID, PropertyKey, pv);
}

bool TPortableDeviceObject::CanWriteProperty(TObjectProperty ObjectProperty) {
  // Indexed by TObjectProperty, so the order of the keys must follow that enum.
  static constexpr TDeviceProperty keys[] = {TDeviceProperty::DateCreated, TDeviceProperty::DateModified,
                                             TDeviceProperty::ObjectSize};
  bool canWrite = false;
  return FContent->Device()->Session().CanWriteProperty(FObjectID, keys[ObjectProperty], canWrite) >= 0 &&
         canWrite;
}

// Reads a text property once and keeps it in the given member. A failed read, a value of another
// type and an empty text all leave the cache empty, so the next call asks the device again.
QString TPortableDeviceObject::ReadText(TDeviceProperty key, QString& cache) {
  if (!cache.isEmpty()) return cache;
  TDeviceValue value;
  if (GetProperty(key, value) < 0) return {};
  const QString* text = std::get_if<QString>(&value);
  if (!text) return {};
  cache = *text;
  return cache;
}

QString TPortableDeviceObject::ObjectName() {
  return ReadText(TDeviceProperty::ObjectName, FObjectName);
}

QString TPortableDeviceObject::OriginalName() {
  return ReadText(TDeviceProperty::OriginalFileName, FOriginalName);
}

QString TPortableDeviceObject::ParentID() {
  return ReadText(TDeviceProperty::ParentId, FParentID);
}

// Only a GUID the device really gave is cached. The ctUnspecified fallback is not, so a later call
// can still get the true type.
QUuid TPortableDeviceObject::ContentGuid() {
  if (!FContentType.isNull()) return FContentType;
  TDeviceValue value;
  if (GetProperty(TDeviceProperty::ContentType, value) >= 0)
    if (const QUuid* guid = std::get_if<QUuid>(&value)) return FContentType = *guid;
  return ContentTypeGuid(ctUnspecified);
}

TContentType TPortableDeviceObject::ContentType() {
  const QUuid guid = ContentGuid();
  for (int i = 0; i < kDeviceContentTypeCount; ++i)
    if (kDeviceContentTypes[std::size_t(i)] == guid) return TContentType(i);
  // The device named a type that the table lacks; this differs from ctUnspecified, which stands
  // for no usable answer.
  return ctUnknown;
}

TObjectFormat TPortableDeviceObject::ObjectFormat() {
  if (FObjectFormat.isNull()) {
    TDeviceValue value;
    const QUuid* guid = nullptr;
    if (GetProperty(TDeviceProperty::ObjectFormat, value) >= 0) guid = std::get_if<QUuid>(&value);
    // Nothing is cached here, so a format that could not be read now is asked for again next time.
    if (!guid) return ofUnknown;
    FObjectFormat = *guid;
  }
  for (int i = 0; i < kDeviceObjectFormatCount; ++i)
    if (DeviceFormatGuid(i) == FObjectFormat) return TObjectFormat(i);
  return ofUnknown;
}

QString TPortableDeviceObject::ObjectExtension() {
  return ObjectFormatExtension(ObjectFormat());
}

QString TPortableDeviceObject::AddNameExtension(const QString& AFilename) {
  const QString ext = ObjectExtension();
  const qsizetype dot = AFilename.lastIndexOf(u'.');
  // The dot must lie in the last path element: "a.b/photo" has no extension and gets one, while
  // ".nomedia" counts as having one and stays as it is.
  const bool hasExtension = dot >= 0 && dot > AFilename.lastIndexOf(kPathDelimiter);
  if (ext.isEmpty() || hasExtension) return AFilename;
  return AFilename + u'.' + ext;
}

TObjectType TPortableDeviceObject::ObjectType() {
  const TContentType type = ContentType();
  // The device itself and its storages are both functional objects; only the missing parent id
  // tells them apart. ParentID is also empty when it cannot be read, in which case the object
  // counts as the device.
  if (type == ctFunctionalObject) return ParentID().isEmpty() ? otDevice : otRoot;
  if (type == ctFolder) return otFolder;
  if (IsFileContentType(type)) return otFile;
  return otUnknown;
}

// The name used in paths, both when Path builds one and when GetObjectByPath takes one apart, so a
// change here affects both. Files prefer the original file name, other objects the object name.
// The object id steps in when the device gives neither.
QString TPortableDeviceObject::DisplayName() {
  if (ObjectType() == otFile) {
    QString name = OriginalName();
    if (name.isEmpty()) name = ObjectName();
    return name.isEmpty() ? FObjectID + QStringLiteral(".data") : name;
  }
  QString name = ObjectName();
  if (name.isEmpty()) name = OriginalName();
  return name.isEmpty() ? FObjectID : name;
}

// Climbs by parent id and puts each ancestor's display name in front, giving for example
// "Card/DCIM/a.jpg". The device itself is left out, which is why GetObjectByPath starts at the
// roots. If a parent is not in the list, the path begins at the last object found.
QString TPortableDeviceObject::Path() {
  QString path = DisplayName();
  TPortableDeviceObject* object = this;
  // A device that names an object its own ancestor must not make the walk endless.
  for (int steps = 0; steps < FContent->ObjectCount(); ++steps) {
    const QString parentId = object->ParentID();
    if (parentId.isEmpty() || parentId.compare(kDeviceId, Qt::CaseInsensitive) == 0) break;
    object = FContent->GetObjectByID(parentId);
    if (!object) break;
    path = object->DisplayName() + kPathDelimiter + path;
  }
  return path;
}

// ---- TDeviceDate ----

TDeviceDate::TDeviceDate(const QDateTime& Value) {
  // A date without a zone is kept as the device's own time of day, and any other as an instant in
  // UTC. An empty FUtcMsecs is what tells Local and Utc that FLocal holds the value.
  if (Value.timeSpec() == Qt::LocalTime)
    FLocal = DateTimeOf(Value);
  else
    FUtcMsecs = Value.toMSecsSinceEpoch();
}

TDeviceDate TDeviceDate::FromLocal(TDateTime Local) {
  TDeviceDate date;
  date.FLocal = Local;
  return date;
}

TDateTime TDeviceDate::Local() const {
  if (!FUtcMsecs) return FLocal;
  TDateTime local = 0;
  FileTimeToLocalDateTime(Utc(), local);
  return local;
}

FILETIME TDeviceDate::Utc() const {
  FILETIME ft = 0;
  if (!FUtcMsecs) {
    LocalDateTimeToFileTime(FLocal, ft);
    return ft;
  }
  // Whole seconds rounded down, so that a time before 1970 keeps its milliseconds forward of them.
  const qint64 ms = *FUtcMsecs;
  // Plain division would round toward zero. For -1500 ms this gives -(2499 / 1000) = -2 seconds,
  // leaving +500 ms, so the nanosecond part is not negative.
  const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return os::FileTimeFromTimespec(seconds, long(ms - seconds * 1000) * 1000000L);
}

// Asks the device on each call. The result 0 stands for an empty object as well as for a size that
// could not be read.
std::uint64_t TPortableDeviceObject::Size() {
  TDeviceValue value;
  if (GetProperty(TDeviceProperty::ObjectSize, value) < 0) return 0;
  const std::uint64_t* size = std::get_if<std::uint64_t>(&value);
  return size ? *size : 0;
}

// Returns the first valid date within the given attempts, and the present time when there is none,
// so a caller cannot tell a missing date from a fresh one. The pause follows failed reads only,
// not values of the wrong type.
TDeviceDate TPortableDeviceObject::ReadDate(TDeviceProperty key, int attempts, bool waitAfterFailure) {
  const TDeviceHooks& hooks = FContent->Device()->Hooks();
  // Every attempt counts, also one that brought a value of another type: a device that always answers so
  // must not keep the caller asking for ever.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    TDeviceValue value;
    if (GetProperty(key, value) < 0) {
      if (waitAfterFailure) hooks.Sleep(100);
      continue;
    }
    if (const QDateTime* date = std::get_if<QDateTime>(&value); date && date->isValid())
      return TDeviceDate(*date);
  }
  return TDeviceDate::FromLocal(hooks.Now());
}

TDeviceDate TPortableDeviceObject::LastWrite() {
  // The pause follows every failed attempt, the last one too, so an unreadable date costs about
  // 300 ms before the present time is returned.
  return ReadDate(TDeviceProperty::DateModified, 3, true);
}

TDateTime TPortableDeviceObject::CreationTime() {
  return ReadDate(TDeviceProperty::DateCreated, 1, false).Local();
}

int TPortableDeviceObject::ChildCount() {
  // A negative count means not yet known; AddChild resets it to -1 whenever the list grows.
  if (FChildCount < 0) FChildCount = int(FChildObjects.size());
  return FChildCount;
}

// Maps a position among the children to an index into the content's object list. The -1 for a bad
// position is accepted by GetObject, which answers it with null.
int TPortableDeviceObject::Children(int AIndex) const {
  return AIndex >= 0 && AIndex < int(FChildObjects.size()) ? FChildObjects[std::size_t(AIndex)] : -1;
}

void TPortableDeviceObject::AddChild(int AIndex) {
  FChildObjects.push_back(AIndex);
  FChildCount = -1;
}

// The pointers belong to the content and are valid only until its next Refresh.
std::vector<TPortableDeviceObject*> TPortableDeviceObject::ChildObjects() const {
  std::vector<TPortableDeviceObject*> children;
  for (int index : FChildObjects)
    if (TPortableDeviceObject* child = FContent->GetObject(index)) children.push_back(child);
  return children;
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByName(const QString& AName) {
  return ChildNamed(AName, &TPortableDeviceObject::ObjectName);
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByOriginalName(const QString& AName) {
  return ChildNamed(AName, &TPortableDeviceObject::OriginalName);
}

// The member pointer chooses which name is compared, so both public lookups share the rules of
// PickByName. Null means no match or several that differ only in letter case; the caller is not
// told when case was ignored.
TPortableDeviceObject* TPortableDeviceObject::ChildNamed(const QString& AName,
                                                         QString (TPortableDeviceObject::*ANameOf)()) {
  return PickByName(
             ChildObjects(),
             [&](TPortableDeviceObject* c, Qt::CaseSensitivity cs) {
               return (c->*ANameOf)().compare(AName, cs) == 0;
             },
             nullptr)
      .value_or(nullptr);
}

HRESULT TPortableDeviceObject::GetFileStream(TFileStreamData& AStreamData) {
  // Reset first, so that a failure does not leave the stream of an earlier call in the structure.
  AStreamData.Reset();
  IDeviceSession& session = FContent->Device()->Session();
  HRESULT hr = session.Transfer();
  if (hr < 0) return hr;
  return session.GetStream(FObjectID, AStreamData.FileStream, AStreamData.BufferSize);
}

// Fills in what is known about the object and, on request, opens its stream. Passing ALastWrite
// spares the device the date query, which may take several attempts. Anything that is not a file,
// an unknown object included, is given the directory attribute.
HRESULT TPortableDeviceObject::GetFileData(TFileData& AFileData, bool AGetStream,
                                           std::optional<TDeviceDate> ALastWrite) {
  AFileData.Reset();
  IDeviceSession& session = FContent->Device()->Session();
  HRESULT hr = session.Transfer();
  if (hr < 0) return hr;
  AFileData.FileName = DisplayName();
  // The data carry no creation time: it stays 0, no time, in every zone. (Taken through local time and back,
  // 0 came out moved by the zone's offset west of UTC.)
  TFileTimestamps& times = AFileData.TimeStamps;
  times.Valid = true;
  times.LastWriteTime = (ALastWrite ? *ALastWrite : LastWrite()).Utc();
  times.LastAccessTime = times.LastWriteTime;
  const bool file = ObjectType() == otFile;
  AFileData.FileAttr = file ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DIRECTORY;
  if (file && AGetStream) {
    hr = session.GetStream(FObjectID, AFileData.StreamData.FileStream, AFileData.StreamData.BufferSize);
    // The stream tells the size the device reports, as the property does: one question fewer to the device.
    if (hr >= 0 && AFileData.StreamData.FileStream) {
      AFileData.FileSize = qint64(AFileData.StreamData.FileStream->ReportedSize());
      return hr;
    }
  }
  // Reached for folders, when no stream was wanted, and when none was obtained. In the last case
  // the size is still filled in, but hr carries the stream's error to the caller.
  AFileData.FileSize = qint64(Size());
  return hr;
}

// Errors take two routes: a device that refuses the transfer or the stream raises EOleSysError,
// while a failure to create, read, write or close is returned as an HRESULT. Callers have to
// handle both.
HRESULT TPortableDeviceObject::CopyToFile(const QString& AFilename) {
  IDeviceSession& session = FContent->Device()->Session();
  CheckWpdResult(session.Transfer(),
                 QStringLiteral("TPortableDeviceObject.GetProperty:IPortableDeviceContent.Transfer"));
  std::shared_ptr<IByteStream> source;
  std::uint32_t bufferSize = 0;
  // The source is opened before the destination is created, so a device that refuses leaves an
  // existing file of that name untouched.
  CheckWpdResult(session.GetStream(FObjectID, source, bufferSize),
                 QStringLiteral("TPortableDeviceObject.GetProperty:IPortableDeviceResources.GetStream"));
  std::unique_ptr<TExtFileStream> dest;
  try {
    dest = std::make_unique<TExtFileStream>(AFilename, fmCreate);
  } catch (const EInOutError& e) {
    // Returns ahead of the removal at the end: this call has created no file, so it must not
    // delete one.
    return HResultFromWin32(e.ErrorCode());
  }
  // A device that asks for no read size would otherwise give an empty copy that looks complete.
  std::vector<char> buffer(bufferSize ? bufferSize : kFallbackBufferSize);
  HRESULT hr = S_OK;
  for (;;) {
    std::uint32_t got = 0;
    hr = source->Read(buffer.data(), std::uint32_t(buffer.size()), got);
    // A successful read of zero bytes is the end of the data.
    if (hr < 0 || got == 0) break;
    qint64 written = 0;
    if (const int error = dest->Write(buffer.data(), got, written)) {
      hr = HResultFromWin32(error);
      break;
    }
  }
  // Closing can still report a write error, so it decides success too. It is skipped after a
  // failure so that the first error is the one returned.
  if (hr >= 0) hr = HResultFromWin32(dest->Close());
  // The stream is released before the incomplete file is removed.
  dest.reset();
  if (hr < 0) QFile::remove(AFilename);
  return hr;
}

// ---- content ----

TPortableDeviceContent::TPortableDeviceContent(TPortableDevice* ADevice) : FDevice(ADevice) {}

TPortableDeviceContent::~TPortableDeviceContent() = default;

// Rebuilds the whole tree, so object pointers and indexes handed out earlier are void afterwards.
// False means that at least one object failed; the rest of the tree is still usable and
// FErrorObjects names the failures. The callback is held only while the walk runs.
bool TPortableDeviceContent::Refresh(TFindObjects ACallBack) {
  FObjectList.clear();
  FIndexOfId.clear();
  FErrorObjects.Clear();
  FFindCallback = std::move(ACallBack);
  const bool ok = Enumerate(kDeviceId, nullptr);
  FFindCallback = nullptr;
  return ok;
}

// Walks depth first and adds each object before its children, so the device object has index 0 and
// a parent's index is always below those of its children. AParent is null only for the starting
// object.
bool TPortableDeviceContent::Enumerate(const QString& AObjectID, TPortableDeviceObject* AParent) {
  const int index = int(FObjectList.size());
  FObjectList.push_back(std::make_unique<TPortableDeviceObject>(
      this, AObjectID, AParent ? AParent->Index() : -1, AParent ? AParent->Level() + 1 : 0));
  // The list holds owning pointers, so this one stays valid when the recursion below makes the
  // vector grow.
  TPortableDeviceObject* object = FObjectList.back().get();
  const QString folded = Folded(AObjectID);
  const bool seen = FIndexOfId.contains(folded);
  // For an id listed twice the first entry keeps the index, and GetObjectByID returns that one.
  if (!seen) FIndexOfId.insert(folded, index);
  // The callback runs before FIndex is set and before the parent knows the child, so it should
  // rely on the index it is handed.
  if (FFindCallback) FFindCallback(index, AObjectID);
  // Must be set before the children are walked, since they take their parent index from
  // AParent->Index().
  object->FIndex = index;
  if (AParent) AParent->AddChild(index);
  // A device that lists an object twice (in the worst case below itself) would make the tree endless: the
  // second listing is kept, but not walked again, and counts as a failure.
  if (seen) {
    FErrorObjects.AddError(AObjectID, std::uint32_t(HResultFromWin32(ERROR_INVALID_DATA)));
    return false;
  }

  std::unique_ptr<IObjectEnumerator> enumerator;
  HRESULT hr = FDevice->Session().EnumObjects(AObjectID, enumerator);
  if (hr < 0) {
    FErrorObjects.AddError(AObjectID, std::uint32_t(hr));
    return false;
  }
  bool ok = true;
  // A success code other than S_OK, or no enumerator, means the object has no children; that is
  // not an error.
  if (hr != S_OK || !enumerator) return ok;
  for (;;) {
    QStringList ids;
    // Fetches up to ten ids at a time. The ids are walked before the code is checked, because the
    // last batch may arrive together with S_FALSE.
    hr = enumerator->Next(10, ids);
    // The recursive call stands left of the && so that it runs even after a sibling has failed.
    for (const QString& id : ids)
      if (!id.isEmpty()) ok = Enumerate(id, object) && ok;
    if (hr != S_OK) break;
  }
  // A listing that breaks off leaves the children not yet seen out of the tree: that is a failure of this
  // object, not the end of its list.
  if (hr < 0) {
    FErrorObjects.AddError(AObjectID, std::uint32_t(hr));
    ok = false;
  }
  return ok;
}

TPortableDeviceObject* TPortableDeviceContent::GetObject(int Index) const {
  return Index >= 0 && Index < ObjectCount() ? FObjectList[std::size_t(Index)].get() : nullptr;
}

// The search includes AIndex itself and leaves it at the match, so a caller must add one before
// asking for the next. Without a match AIndex ends at or beyond the object count.
TPortableDeviceObject* TPortableDeviceContent::FindNextObject(TObjectType AObjectType, int& AIndex) const {
  for (AIndex = std::max(AIndex, 0); AIndex < ObjectCount(); ++AIndex)
    if (FObjectList[std::size_t(AIndex)]->ObjectType() == AObjectType)
      return FObjectList[std::size_t(AIndex)].get();
  return nullptr;
}

// Taken from the enumerated list, hence null until Refresh has run.
TPortableDeviceObject* TPortableDeviceContent::DeviceObject() const {
  int index = 0;
  return FindNextObject(otDevice, index);
}

int TPortableDeviceContent::RootCount() const {
  return int(std::count_if(FObjectList.begin(), FObjectList.end(),
                           [](const auto& object) { return object->ObjectType() == otRoot; }));
}

int TPortableDeviceContent::FolderCount() const {
  return int(std::count_if(FObjectList.begin(), FObjectList.end(),
                           [](const auto& object) { return object->ObjectType() == otFolder; }));
}

TPortableDeviceObject* TPortableDeviceContent::RootObjects(int Index) const {
  if (Index < 0) return nullptr;
  // The short circuit lowers Index at roots only: for Index 1 the first root compares 1 and lowers
  // it to 0, and the second root matches.
  for (const auto& object : FObjectList)
    if (object->ObjectType() == otRoot && Index-- == 0) return object.get();
  return nullptr;
}

TPortableDeviceObject* TPortableDeviceContent::GetObjectByID(const QString& AObjectID) const {
  const auto it = FIndexOfId.constFind(Folded(AObjectID));
  return it == FIndexOfId.constEnd() ? nullptr : GetObject(*it);
}

TPortableDeviceObject* TPortableDeviceContent::GetObjectByPath(const QString& APath,
                                                               bool* ACaseIgnored) const {
  if (ACaseIgnored) *ACaseIgnored = false;
  // A colon is no drive here: device names may hold one ("12:30"), and such a folder must be found again.
  if (APath.isEmpty() || APath.startsWith(kPathDelimiter)) return nullptr;
  // A path is made of display names, and a display name may itself hold the delimiter: each step takes the
  // object whose display name is the element up to the next delimiter, else one whose display name is a
  // leading part of the rest up to a delimiter (so that a name holding a delimiter never shadows the plain
  // one). A name spelt as in the path comes first; one that differs in letter case alone is taken only when
  // no other object matches. `more` tells whether a delimiter followed the name: then a further element must
  // match, even an empty one (which names nothing).
  const auto step = [&](const std::vector<TPortableDeviceObject*>& candidates, QString& rest, bool& more) {
    const QString element = rest.section(kPathDelimiter, 0, 0);
    // Returns how many characters of the path the object's name uses up, or -1 for no match. With
    // whole set the name must equal the element; otherwise it may run across delimiters.
    const auto covers = [&](TPortableDeviceObject* object, Qt::CaseSensitivity cs, bool whole) -> qsizetype {
      const QString name = object->DisplayName();
      if (whole) return name.compare(element, cs) == 0 ? element.size() : -1;
      if (name.isEmpty() || !rest.startsWith(name, cs)) return -1;
      // The name must end where the path ends or a delimiter follows, so "DC" does not match
      // "DCIM/a.jpg".
      if (rest.size() != name.size() && rest[name.size()] != kPathDelimiter) return -1;
      return name.size();
    };
    TPortableDeviceObject* found = nullptr;
    bool whole = true;
    // Whole elements are tried on all candidates first: for "a/b/c" a folder named "a" wins over
    // one named "a/b".
    for (const bool w : {true, false}) {
      for (TPortableDeviceObject* candidate : candidates)
        if (covers(candidate, Qt::CaseSensitive, w) >= 0) {
          found = candidate;
          whole = w;
          break;
        }
      if (found) break;
    }
    bool caseIgnored = false;
    if (!found) {
      found = PickByName(
                  candidates,
                  [&](TPortableDeviceObject* o, Qt::CaseSensitivity cs) {
                    return covers(o, cs, true) >= 0 || covers(o, cs, false) >= 0;
                  },
                  &caseIgnored)
                  .value_or(nullptr);
      // PickByName does not say which way the name matched, so this finds out, in order that the
      // length below is measured the same way.
      whole = found && covers(found, Qt::CaseInsensitive, true) >= 0;
    }
    if (caseIgnored && ACaseIgnored) *ACaseIgnored = true;
    const qsizetype used =
        found ? covers(found, caseIgnored ? Qt::CaseInsensitive : Qt::CaseSensitive, whole) : 0;
    // For "Card/DCIM" the name uses 4 of 9 characters, so more is set and the rest becomes "DCIM".
    // For "Card/" more is set with an empty rest, and the next step then finds nothing.
    more = found && used < rest.size();
    if (found) rest = rest.mid(used + 1);
    return found;
  };

  std::vector<TPortableDeviceObject*> candidates;
  for (const auto& object : FObjectList)
    if (object->ObjectType() == otRoot) candidates.push_back(object.get());
  QString rest = APath;
  bool more = false;
  TPortableDeviceObject* found = step(candidates, rest, more);
  // Each step settles on one object; if the rest of the path fails below it, the result is null
  // and no other candidate is tried.
  while (found && more) {
    found = step(found->ChildObjects(), rest, more);
  }
  return found;
}

int TPortableDeviceContent::GetObjectIndexByPath(const QString& APath, bool* ACaseIgnored) const {
  const TPortableDeviceObject* object = GetObjectByPath(APath, ACaseIgnored);
  return object ? object->Index() : -1;
}

// ---- device ----

TPortableDevice::TPortableDevice(TPortableDeviceManager* AManager, const QString& ADeviceID)
    : FDeviceManager(AManager), FDeviceID(ADeviceID) {
  const TClientInformation client = AManager->GetClientInformation();
  Q_UNUSED(client); // the devices of this platform do not ask who opens them
  // A failure raises here, so a constructed device has been opened successfully.
  CheckWpdResult(AManager->Backend().Open(ADeviceID, pDevice),
                 QStringLiteral("TPortableDevice.Create:IPortableDevice.Open"));
  FContent = std::make_unique<TPortableDeviceContent>(this);
  // A separate object for the device's own properties, outside the content's list, so that model,
  // power level and the like can be read without a Refresh.
  FDeviceObject = std::make_unique<TPortableDeviceObject>(FContent.get(), kDeviceId, 0, 0);
}

TPortableDevice::~TPortableDevice() {
  try {
    Close();
  } catch (const EOleSysError&) {
    // The device goes away in any case; there is no one left to tell.
  }
}

// Objects point back to the content, so they are released first and the session is closed last.
// Afterwards the property readers return empty values, because FDeviceObject is gone.
void TPortableDevice::Close() {
  FDeviceObject.reset();
  FContent.reset();
  if (!pDevice) return;
  // The move empties pDevice before the call that may raise, so a second Close, such as the
  // destructor's, returns early.
  const std::shared_ptr<IDeviceSession> device = std::move(pDevice);
  CheckWpdResult(device->Close(), QStringLiteral("TPortableDevice.Destroy:pDevice.Close"));
}

const TDeviceHooks& TPortableDevice::Hooks() const {
  return FDeviceManager->Hooks();
}

// Asks the backend by device id rather than the session, and raises on failure, whereas
// DeviceString answers a failure with an empty text.
QString TPortableDevice::DeviceText(TDeviceText which, const char* context) const {
  QString text;
  CheckWpdResult(FDeviceManager->Backend().GetDeviceText(FDeviceID, which, text), QLatin1String(context));
  return text;
}

QString TPortableDevice::DeviceName() const {
  return DeviceText(TDeviceText::FriendlyName,
                    "TPortableDevice.GetDeviceName:IDeviceManager.GetDeviceFriendlyName");
}

QString TPortableDevice::Manufacturer() const {
  return DeviceText(TDeviceText::Manufacturer,
                    "TPortableDevice.GetDeviceName:IDeviceManager.GetDeviceManufacturer");
}

QString TPortableDevice::Description() const {
  return DeviceText(TDeviceText::Description,
                    "TPortableDevice.GetDeviceName:IDeviceManager.GetDeviceDescription");
}

QString TPortableDevice::DeviceString(TDeviceProperty key) const {
  TDeviceValue value;
  if (!FDeviceObject || FDeviceObject->GetProperty(key, value) < 0) return {};
  const QString* text = std::get_if<QString>(&value);
  return text ? *text : QString();
}

std::uint32_t TPortableDevice::DeviceNumber(TDeviceProperty key) const {
  // A number that was not reported becomes 0, which is also a valid power source and device type;
  // the Reports methods tell the two cases apart.
  return ReportedNumber(key).value_or(0);
}

std::optional<std::uint32_t> TPortableDevice::ReportedNumber(TDeviceProperty key) const {
  TDeviceValue value;
  if (!FDeviceObject || FDeviceObject->GetProperty(key, value) < 0) return std::nullopt;
  const std::uint32_t* number = std::get_if<std::uint32_t>(&value);
  return number ? std::optional<std::uint32_t>(*number) : std::nullopt;
}

QString TPortableDevice::Firmware() const {
  return DeviceString(TDeviceProperty::FirmwareVersion);
}
QString TPortableDevice::Model() const {
  return DeviceString(TDeviceProperty::Model);
}
QString TPortableDevice::Protocol() const {
  return DeviceString(TDeviceProperty::Protocol);
}
QString TPortableDevice::SerialNumber() const {
  return DeviceString(TDeviceProperty::SerialNumber);
}
std::uint32_t TPortableDevice::PowerLevel() const {
  return DeviceNumber(TDeviceProperty::PowerLevel);
}
std::uint32_t TPortableDevice::PowerSource() const {
  return DeviceNumber(TDeviceProperty::PowerSource);
}
bool TPortableDevice::ReportsPowerSource() const {
  return ReportedNumber(TDeviceProperty::PowerSource).has_value();
}
bool TPortableDevice::ReportsPowerLevel() const {
  return ReportedNumber(TDeviceProperty::PowerLevel).has_value();
}
std::uint32_t TPortableDevice::DeviceType() const {
  return DeviceNumber(TDeviceProperty::DeviceType);
}

QString TPortableDevice::DeviceTypeAsString() const {
  const std::uint32_t type = DeviceType();
  // The number comes from the device and may lie beyond the table: 7 gives an empty text. An
  // unreported type reads as 0 and so as "Generic".
  return type < DeviceTypeTexts.size() ? _(DeviceTypeTexts[type]) : QString();
}

QString TPortableDevice::PowerSourceAsString() const {
  const std::uint32_t source = PowerSource();
  // An unreported source reads as 0 and so as "Battery"; ReportsPowerSource shows whether the
  // device really said so.
  return source < PowerSourceTexts.size() ? _(PowerSourceTexts[source]) : QString();
}

// ---- manager ----

TPortableDeviceManager::TPortableDeviceManager(std::shared_ptr<IDeviceBackend> ABackend, TDeviceHooks AHooks)
    : pDeviceManager(std::move(ABackend)), FHooks(std::move(AHooks)) {
  // ReadDate calls both hooks without checking them, so empty ones are filled here. The clamp
  // keeps a negative time from becoming a huge unsigned one in msleep.
  if (!FHooks.Sleep) FHooks.Sleep = [](int ms) { QThread::msleep(std::max(ms, 0)); };
  if (!FHooks.Now) FHooks.Now = LocalNow;
  // Raises when the devices cannot be listed, and then no manager comes into being.
  Refresh();
}

TPortableDeviceManager::~TPortableDeviceManager() = default;

void TPortableDeviceManager::Refresh() {
  FDeviceCount = 0;
  QStringList ids;
  CheckWpdResult(pDeviceManager->GetDevices(ids),
                 QStringLiteral("TPortableDeviceManager.Refresh:IDeviceManager.GetDevices: DeviceCount"));
  FDeviceCount = int(ids.size());
  FDeviceList.Clear();
  for (const QString& id : ids) {
    QString name;
    // A device that does not tell its name stays in the list under a placeholder and can still be
    // opened by index or id.
    if (pDeviceManager->GetDeviceText(id, TDeviceText::FriendlyName, name) < 0) name = _("<Unknown device>");
    FDeviceList.Add(id, {name});
  }
}

TClientInformation TPortableDeviceManager::GetClientInformation() const {
  return {QStringLiteral("Sorvane Backup portable devices")};
}

void TPortableDeviceManager::CloseCurrentDevice() {
  // The device is freed also when closing it fails; the failure is then raised.
  const std::unique_ptr<TPortableDevice> device = std::move(FCurrentDevice);
  if (device) device->Close();
}

TPortableDevice* TPortableDeviceManager::OpenDevice(int Index) {
  if (Index < 0 || Index >= FDeviceList.Count()) return nullptr;
  // The new device is built before the assignment releases the old one, so callers run
  // CloseCurrentDevice first; otherwise two would be open at once. A failure to open is raised
  // from the constructor.
  FCurrentDevice = std::make_unique<TPortableDevice>(this, FDeviceList.Strings(Index));
  return FCurrentDevice.get();
}

// The manager keeps ownership. The returned pointer ends with the next GetDevice, GetDeviceByName
// or GetDeviceByID call, even one that finds nothing.
TPortableDevice* TPortableDeviceManager::GetDevice(int Index) {
  CloseCurrentDevice();
  return OpenDevice(Index);
}

TPortableDevice* TPortableDeviceManager::GetDeviceByName(const QString& DeviceName, bool* ACaseIgnored) {
  CloseCurrentDevice();
  // The choice is made among list positions, because OpenDevice needs the index. Of devices with
  // exactly the same name the first is taken.
  std::vector<int> indexes(std::size_t(std::max(FDeviceList.Count(), 0)));
  std::iota(indexes.begin(), indexes.end(), 0);
  const std::optional<int> found = PickByName(
      indexes,
      [&](int i, Qt::CaseSensitivity cs) {
        return FDeviceList.Objects(i).FriendlyName.compare(DeviceName, cs) == 0;
      },
      ACaseIgnored);
  return found ? OpenDevice(*found) : nullptr;
}

// Ids are compared without regard to letter case and the first match is opened, so unlike
// GetDeviceByName no ambiguity is reported.
TPortableDevice* TPortableDeviceManager::GetDeviceByID(const QString& DeviceID) {
  CloseCurrentDevice();
  for (int i = 0; i < FDeviceList.Count(); ++i)
    if (FDeviceList.Strings(i).compare(DeviceID, Qt::CaseInsensitive) == 0) return OpenDevice(i);
  return nullptr;
}

} // namespace sv
