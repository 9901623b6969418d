/*
 * Serves ordinary folders and mounted volumes through the device interfaces, so that both are
 * browsed and read by way of object ids. A backend lists device ids, and its Open builds a
 * session; the session hands out ids while a parent is listed, and those ids then lead to
 * properties and streams. Enumerators and streams share a closed flag with their session, so
 * closing it stops them as well. For folder-backed devices, faults.ini can replace results with
 * chosen error codes, sizes or values, while device.ini describes the device; volumes run through
 * the same session with no faults set.
 */
#include "platform/FolderDevices.h"

#include "platform/CopyIo.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

namespace sv {

namespace {

// A small ini reader for the device folder's own files: sections (ignoring case), then keys (kept exactly,
// as they are object paths) with their values. Lines starting with ";" or "#" are comments.
class TIniText {
 public:
  // A file that cannot be opened leaves the reader empty, so each lookup then answers "not set".
  // That is why a device folder works without either of its ini files. Of two equal keys in a
  // section the later one wins.
  explicit TIniText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    QString section;
    for (const QByteArray& raw : file.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw).trimmed();
      if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
      if (line.startsWith(u'[') && line.endsWith(u']')) {
        section = line.mid(1, line.size() - 2).trimmed().toLower();
        continue;
      }
      // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c", so a path holding
      // "=" cannot serve as a key. Lines without "=" or with nothing before it are skipped.
      const qsizetype eq = line.indexOf(u'=');
      if (eq <= 0) continue;
      FSections[section].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
  }

  // Tells a missing entry (nullopt) from one that is there but empty; callers take their defaults
  // from the former alone.
  std::optional<QString> Value(const QString& section, const QString& key) const {
    const auto s = FSections.constFind(section.toLower());
    if (s == FSections.constEnd()) return std::nullopt;
    const auto v = s->constFind(key);
    if (v == s->constEnd()) return std::nullopt;
    return *v;
  }
  QHash<QString, QString> Section(const QString& section) const { return FSections.value(section.toLower()); }

 private:
  QHash<QString, QHash<QString, QString>> FSections;
};

// Hex is read as unsigned, so the full 64 bits are accepted; decimal may be negative. Text that is
// no number gives 0, with `ok` false for callers that pass it.
qint64 ParseNumber(const QString& text, bool* ok = nullptr) {
  const QString t = text.trimmed();
  if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) return qint64(t.mid(2).toULongLong(ok, 16));
  return t.toLongLong(ok);
}

// Keeps the low 32 bits, so "0x80004005" and "-2147467259" give the same code. Unreadable or empty
// text becomes E_FAIL, which means a mistyped fault entry still causes a failure.
HRESULT ParseCode(const QString& text) {
  bool ok = false;
  const qint64 value = ParseNumber(text, &ok);
  return ok ? HRESULT(std::uint32_t(value)) : E_FAIL;
}

// An absent entry gives nullopt, meaning no fault; an entry that is present gives a code even if
// its text cannot be parsed.
std::optional<HRESULT> CodeOf(const TIniText& ini, const QString& section, const QString& key) {
  const auto value = ini.Value(section, key);
  if (!value) return std::nullopt;
  return ParseCode(*value);
}

// FaultKey searches this table backwards, from value to name, so no two names may share a
// property. A property without a row would get an empty name in its fault key.
const QHash<QString, TDeviceProperty>& PropertyNames() {
  static const QHash<QString, TDeviceProperty> names = {
      {QStringLiteral("ObjectName"), TDeviceProperty::ObjectName},
      {QStringLiteral("OriginalFileName"), TDeviceProperty::OriginalFileName},
      {QStringLiteral("ParentId"), TDeviceProperty::ParentId},
      {QStringLiteral("ContentType"), TDeviceProperty::ContentType},
      {QStringLiteral("ObjectFormat"), TDeviceProperty::ObjectFormat},
      {QStringLiteral("ObjectSize"), TDeviceProperty::ObjectSize},
      {QStringLiteral("DateCreated"), TDeviceProperty::DateCreated},
      {QStringLiteral("DateModified"), TDeviceProperty::DateModified},
      {QStringLiteral("FirmwareVersion"), TDeviceProperty::FirmwareVersion},
      {QStringLiteral("Model"), TDeviceProperty::Model},
      {QStringLiteral("Protocol"), TDeviceProperty::Protocol},
      {QStringLiteral("SerialNumber"), TDeviceProperty::SerialNumber},
      {QStringLiteral("PowerLevel"), TDeviceProperty::PowerLevel},
      {QStringLiteral("PowerSource"), TDeviceProperty::PowerSource},
      {QStringLiteral("DeviceType"), TDeviceProperty::DeviceType},
  };
  return names;
}

// "<path>|<property>" of a fault entry.
QString FaultKey(const QString& path, TDeviceProperty property) {
  // For example, the size of a.jpg in the storage folder Card is addressed as
  // "Card/a.jpg|ObjectSize". The spelling must match exactly, since ini keys keep their case.
  return path + u'|' + PropertyNames().key(property);
}

// The device errors a device folder asks for.
struct TFolderFaults {
  // Unset means the call does its normal work. The hashes below are keyed by an object's fault
  // path, except Property, WrongType and Value, whose keys come from FaultKey.
  std::optional<HRESULT> Open, Close, Transfer;
  std::optional<std::uint32_t> OptimalSize;
  QHash<QString, HRESULT> Enum;
  // The number of ids handed out before the listing fails, and the code it fails with.
  QHash<QString, std::pair<int, HRESULT>> Next;
  QHash<QString, std::pair<HRESULT, int>> Property; // code, times left (-1: always)
  QHash<QString, int> WrongType;                    // times left (-1: always)
  QHash<QString, QString> Value;
  // Replaces the size that is reported, both as a property and by the stream; the bytes that can
  // be read stay those of the file.
  QHash<QString, std::uint64_t> Size;
  QHash<QString, HRESULT> Stream;
  // The byte offset at which reading starts to fail, and the code it fails with.
  QHash<QString, std::pair<qint64, HRESULT>> Read;

  static TFolderFaults From(const TIniText& ini) {
    TFolderFaults f;
    f.Open = CodeOf(ini, QStringLiteral("Device"), QStringLiteral("Open"));
    f.Close = CodeOf(ini, QStringLiteral("Device"), QStringLiteral("Close"));
    f.Transfer = CodeOf(ini, QStringLiteral("Device"), QStringLiteral("Transfer"));
    if (const auto size = ini.Value(QStringLiteral("Device"), QStringLiteral("OptimalSize")))
      f.OptimalSize = std::uint32_t(ParseNumber(*size));
    // A missing second part comes back as an empty string, which the callers below tell apart or
    // turn into E_FAIL: a Next entry of just "5" fails with E_FAIL after five ids.
    const auto pairOf = [](const QString& text) {
      const QStringList parts = text.split(u',');
      return std::make_pair(parts.value(0), parts.value(1));
    };
    for (const auto& [key, value] : ini.Section(QStringLiteral("EnumObjects")).asKeyValueRange())
      f.Enum.insert(key, ParseCode(value));
    for (const auto& [key, value] : ini.Section(QStringLiteral("Next")).asKeyValueRange()) {
      const auto [count, code] = pairOf(value);
      f.Next.insert(key, {int(ParseNumber(count)), ParseCode(code)});
    }
    for (const auto& [key, value] : ini.Section(QStringLiteral("Property")).asKeyValueRange()) {
      const auto [code, times] = pairOf(value);
      // "0x80004005,2" fails twice and then lets the property through; without a count the fault
      // stays for the whole session.
      f.Property.insert(key, {ParseCode(code), times.isEmpty() ? -1 : int(ParseNumber(times))});
    }
    // The value here is just the count. An empty or unreadable one parses as 0, which switches the
    // entry off, so a lasting fault has to be written as -1.
    for (const auto& [key, value] : ini.Section(QStringLiteral("WrongType")).asKeyValueRange())
      f.WrongType.insert(key, int(ParseNumber(value)));
    f.Value = ini.Section(QStringLiteral("Value"));
    for (const auto& [key, value] : ini.Section(QStringLiteral("Size")).asKeyValueRange())
      f.Size.insert(key, std::uint64_t(ParseNumber(value)));
    for (const auto& [key, value] : ini.Section(QStringLiteral("Stream")).asKeyValueRange())
      f.Stream.insert(key, ParseCode(value));
    for (const auto& [key, value] : ini.Section(QStringLiteral("Read")).asKeyValueRange()) {
      const auto [offset, code] = pairOf(value);
      f.Read.insert(key, {ParseNumber(offset), ParseCode(code)});
    }
    return f;
  }
};

struct TStorageFolder {
  QString Path;
  QString Name;
};

inline const HRESULT kNotConnected = HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED);

// What the streams of a session share with it: whether the device is still open.
struct TSessionState {
  // Atomic because streams and enumerators read it without holding the session's mutex. It lives
  // behind a shared_ptr so that they can still ask after the session object is gone.
  std::atomic<bool> Closed{false};
};

// What a device tells of a file or folder beyond its name: its size (0 for a folder) and its last write.
struct TObjectStat {
  qint64 Size = 0;
  FILETIME LastWrite = 0;
};
// Of `path`, links followed.
int StatObject(const QString& path, TObjectStat& info) {
  struct stat st {};
  if (::stat(os::NativeName(path).constData(), &st) != 0) return LastWinError(path);
  info.Size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
  info.LastWrite = os::FileTimeFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return ERROR_SUCCESS;
}

// A file system keeps instants: given in UTC, which a copy takes as it is, without a turn through the zone.
QDateTime UtcDate(FILETIME ft) {
  // FILETIME counts 100 ns from 1601; the epoch of 1970 lies 11644473600 s later.
  const qint64 ms = (qint64(ft) - 116444736000000000LL) / 10000;
  // The division drops what is finer than a millisecond. A FILETIME of 116444736010000000 leaves
  // 10000000 units of 100 ns, hence 1000 ms: one second after the epoch.
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Reads one file of a session. It owns the descriptor and keeps its own count of the bytes taken,
// by which an injected failure can strike at an exact offset. Read and CopyToFile move the same
// descriptor and the same count, so both run under FMutex.
class TFolderStream : public IByteStream {
 public:
  TFolderStream(std::shared_ptr<TSessionState> state, int fd, std::uint64_t reportedSize,
                std::optional<std::pair<qint64, HRESULT>> failure)
      : FState(std::move(state)), FFd(fd), FReportedSize(reportedSize), FFailure(failure) {}
  ~TFolderStream() override { os::CloseFile(FFd); }

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) override {
    readCount = 0;
    std::lock_guard lock(FMutex);
    qint64 wanted = count;
    // Must come before the read: it refuses a closed session and may shrink `wanted`, so a
    // successful call can return fewer bytes than asked for before the end of the file.
    if (const HRESULT hr = Limit(wanted); hr < 0) return hr;
    qint64 done = 0;
    if (const int error = os::ReadFully(FFd, buffer, wanted, done)) return HResultFromWin32(error);
    FPosition += done;
    readCount = std::uint32_t(done);
    return S_OK;
  }
  HRESULT CopyToFile(int fd, std::uint64_t count, std::uint64_t& copiedCount) override {
    copiedCount = 0;
    std::lock_guard lock(FMutex);
    // Clamped before the cast, as a count above the signed range, such as 2^64-1 for "everything",
    // would turn negative.
    qint64 wanted = qint64(std::min<std::uint64_t>(count, std::numeric_limits<qint64>::max()));
    if (const HRESULT hr = Limit(wanted); hr < 0) return hr;
    qint64 done = 0;
    const int error = os::CopyRange(FFd, fd, wanted, done);
    // Counted before the error is returned, so that a copy that fails halfway still reports what
    // it moved and the position stays in step with the descriptor.
    FPosition += done;
    copiedCount = std::uint64_t(done);
    return HResultFromWin32(error);
  }
  // May differ from the real length when a Size fault is set, so it is no promise of how many
  // bytes will come.
  std::uint64_t ReportedSize() const override { return FReportedSize; }
  // There is nothing to flush for a stream that is read; the result just tells whether the session
  // was still open at the end.
  HRESULT Commit() override { return FState->Closed ? kNotConnected : S_OK; }

 private:
  std::shared_ptr<TSessionState> FState;
  std::mutex FMutex;
  int FFd;
  std::uint64_t FReportedSize;
  std::optional<std::pair<qint64, HRESULT>> FFailure;
  qint64 FPosition = 0;

  // Whether `wanted` bytes may be taken now (fewer up to an injected read failure), with FMutex held.
  HRESULT Limit(qint64& wanted) const {
    if (FState->Closed) return kNotConnected;
    if (FFailure) {
      // With a failure at 100 and reads of 64 bytes, the first read gets 64, the second is cut to
      // 36, and the third returns the code. An offset of 0 fails the very first read.
      if (FPosition >= FFailure->first) return FFailure->second;
      wanted = std::min(wanted, FFailure->first - FPosition);
    }
    return S_OK;
  }
};

// Hands out a list fixed when the enumeration began, in batches. It reads no disk and has no lock,
// so one enumerator must not be used from two threads at once; closing the session makes the next
// call fail.
class TListEnumerator : public IObjectEnumerator {
 public:
  TListEnumerator(std::shared_ptr<TSessionState> state, QStringList ids,
                  std::optional<std::pair<int, HRESULT>> failure)
      : FState(std::move(state)), FIds(std::move(ids)), FFailure(failure) {}

  HRESULT Next(std::uint32_t count, QStringList& ids) override {
    ids.clear();
    if (FState->Closed) return kNotConnected;
    qsizetype end = std::min<qsizetype>(FIds.size(), FNext + qsizetype(count));
    if (FFailure) {
      // With ten ids, a failure after 5 and batches of 4, the calls give four ids, then one id,
      // then the code.
      if (FNext >= FFailure->first) return FFailure->second;
      end = std::min<qsizetype>(end, FFailure->first);
    }
    ids = FIds.mid(FNext, end - FNext);
    FNext = end;
    // A batch cut short by an injected failure is no end of the list: the failure comes with the next call.
    const bool cutByFailure = FFailure && FNext >= FFailure->first && FNext < FIds.size();
    // S_FALSE marks a batch shorter than asked for, which ends the list. Eight ids in batches of 4
    // therefore take three calls: two full ones with S_OK and an empty one with S_FALSE.
    return ids.size() == qsizetype(count) || cutByFailure ? S_OK : S_FALSE;
  }

 private:
  std::shared_ptr<TSessionState> FState;
  QStringList FIds;
  std::optional<std::pair<int, HRESULT>> FFailure;
  qsizetype FNext = 0;
};

// Presents a device as a tree of objects: the device, its storages, then folders and files. The
// tree grows as it is listed, so an id is known only after its parent has been enumerated. Public
// calls take FMutex first and then check the closed flag; the private helpers rely on that lock
// being held, or on running in the constructor.
class TFolderSession : public IDeviceSession {
 public:
  TFolderSession(TDeviceObjectInfo info, QList<TStorageFolder> storages, TFolderFaults faults)
      : FInfo(std::move(info)), FFaults(std::move(faults)) {
    // The device has no path on disk, so it is entered by hand instead of through IdOf, and its id
    // doubles as its fault path. The name is read from FInfo because `info` has already been moved
    // from.
    FObjects.insert(QLatin1String(kDeviceObjectId),
                    {TKind::Device, {}, QLatin1String(kDeviceObjectId), FInfo.FriendlyName, {}});
    // The fault path starts with the folder's own name, not the display name, which may be a
    // volume's label.
    for (const TStorageFolder& storage : storages)
      FStorages.append(IdOf(TKind::Storage, storage.Path, QFileInfo(storage.Path).fileName(), storage.Name,
                            QLatin1String(kDeviceObjectId)));
  }

  HRESULT EnumObjects(const QString& parentId, std::unique_ptr<IObjectEnumerator>& enumerator) override {
    enumerator.reset();
    std::lock_guard lock(FMutex);
    if (FState->Closed) return kNotConnected;
    const auto it = FObjects.constFind(parentId);
    if (it == FObjects.constEnd()) return HResultFromWin32(ERROR_NOT_FOUND);
    // A copy, not a reference: IdOf below inserts into FObjects, which can rehash and move the
    // entries.
    const TObject object = *it;
    if (const auto fault = FFaults.Enum.constFind(object.FaultPath); fault != FFaults.Enum.constEnd())
      return *fault;
    QStringList children;
    // Storages were registered by the constructor, so their ids are ready. Storages and folders
    // are listed from disk at each call, and a file simply has no children.
    if (object.Kind == TKind::Device) {
      children = FStorages;
    } else if (object.Kind != TKind::File) {
      std::vector<os::TFolderEntry> entries;
      if (const int error = os::ListFolder(object.Path, entries)) return HResultFromWin32(error);
      for (const os::TFolderEntry& entry : entries) {
        // Links to folders are left out, so that a loop of links cannot make the tree endless.
        if (!entry.Folder && !entry.RegularFile) continue;
        children.append(IdOf(entry.Folder ? TKind::Folder : TKind::File, object.Path + u'/' + entry.Name,
                             object.FaultPath + u'/' + entry.Name, entry.Name, parentId));
      }
    }
    std::optional<std::pair<int, HRESULT>> failure;
    if (const auto fault = FFaults.Next.constFind(object.FaultPath); fault != FFaults.Next.constEnd())
      failure = *fault;
    // The children are complete at this point, so a Next fault does not stop their ids from being
    // registered; it only holds back their delivery.
    enumerator = std::make_unique<TListEnumerator>(FState, std::move(children), failure);
    return S_OK;
  }

  // Injected results go first, in a fixed order: an error code, a value of the wrong type, a
  // replacement text, and at last the real property. An object with both a Property fault for two
  // reads and a WrongType entry gives two errors before the odd value.
  HRESULT GetProperty(const QString& objectId, TDeviceProperty property, TDeviceValue& value) override {
    value = {};
    std::lock_guard lock(FMutex);
    if (FState->Closed) return kNotConnected;
    const auto it = FObjects.constFind(objectId);
    if (it == FObjects.constEnd()) return HResultFromWin32(ERROR_NOT_FOUND);
    const TObject& object = *it;
    const QString key = FaultKey(object.FaultPath, property);
    // Positive counts run down to 0, where the fault is spent; -1 is not decremented and so goes
    // on. These counts change in FFaults, which is why a read of a property needs the mutex too.
    if (auto fault = FFaults.Property.find(key); fault != FFaults.Property.end() && fault->second != 0) {
      if (fault->second > 0) --fault->second;
      return fault->first;
    }
    if (auto fault = FFaults.WrongType.find(key); fault != FFaults.WrongType.end() && *fault != 0) {
      if (*fault > 0) --*fault;
      // The call still succeeds, so a caller has to check the type of what it got and not just the
      // result code.
      if (property == TDeviceProperty::ObjectName || property == TDeviceProperty::OriginalFileName ||
          property == TDeviceProperty::ParentId)
        value = std::uint32_t(1);
      else
        value = QStringLiteral("not a value of this property");
      return S_OK;
    }
    // The replacement is handed over as text whatever the property, a size or a date included.
    if (const auto text = FFaults.Value.constFind(key); text != FFaults.Value.constEnd()) {
      value = *text;
      return S_OK;
    }
    return ReadProperty(object, property, value);
  }

  HRESULT CanWriteProperty(const QString& objectId, TDeviceProperty property, bool& canWrite) override {
    canWrite = false;
    std::lock_guard lock(FMutex);
    if (FState->Closed) return kNotConnected;
    // The object has to be known, but its kind does not matter: the answer depends on the property
    // alone.
    if (!FObjects.contains(objectId)) return HResultFromWin32(ERROR_NOT_FOUND);
    // A file's times can be set on a folder tree; its size follows from its data.
    canWrite = property == TDeviceProperty::DateCreated || property == TDeviceProperty::DateModified;
    return S_OK;
  }

  // Does no work of its own; it answers for the open device, or with the Transfer fault if one is
  // set.
  HRESULT Transfer() override {
    std::lock_guard lock(FMutex);
    if (FState->Closed) return kNotConnected;
    return FFaults.Transfer.value_or(S_OK);
  }

  // `stream` and the buffer size stay empty and 0 unless the call succeeds. The stream holds its
  // own descriptor and the shared state, so it does not depend on the session object staying
  // alive.
  HRESULT GetStream(const QString& objectId, std::shared_ptr<IByteStream>& stream,
                    std::uint32_t& optimalBufferSize) override {
    stream.reset();
    optimalBufferSize = 0;
    std::lock_guard lock(FMutex);
    if (FState->Closed) return kNotConnected;
    const auto it = FObjects.constFind(objectId);
    if (it == FObjects.constEnd()) return HResultFromWin32(ERROR_NOT_FOUND);
    const TObject& object = *it;
    // Looked up before the kind is checked, so a folder with a Stream entry gives that code and
    // not ERROR_ACCESS_DENIED.
    if (const auto fault = FFaults.Stream.constFind(object.FaultPath); fault != FFaults.Stream.constEnd())
      return *fault;
    if (object.Kind != TKind::File) return HResultFromWin32(ERROR_ACCESS_DENIED);
    int fd = -1;
    os::TOpenedFile info;
    if (const int error = os::OpenFile(object.Path, fmOpenRead, 0, fd, info)) return HResultFromWin32(error);
    std::optional<std::pair<qint64, HRESULT>> failure;
    if (const auto fault = FFaults.Read.constFind(object.FaultPath); fault != FFaults.Read.constEnd())
      failure = *fault;
    // The stream takes over `fd` and closes it when it is destroyed. A Size fault of 10 on a file
    // of 3 bytes makes it report 10 while reading ends after 3.
    stream =
        std::make_shared<TFolderStream>(FState, fd, FFaults.Size.value(object.FaultPath, info.Size), failure);
    optimalBufferSize = FFaults.OptimalSize.value_or(65536);
    return S_OK;
  }

  HRESULT Close() override {
    std::lock_guard lock(FMutex);
    // The exchange lets one call win: a second Close gets kNotConnected. The flag is set before
    // the Close fault is returned, so the session counts as closed even when closing reports an
    // error.
    if (FState->Closed.exchange(true)) return kNotConnected;
    return FFaults.Close.value_or(S_OK);
  }

 private:
  enum class TKind { Device, Storage, Folder, File };
  struct TObject {
    TKind Kind;
    // Empty for the device itself, which is why code that touches the disk must deal with that
    // kind beforehand.
    QString Path;      // on disk
    QString FaultPath; // the name faults.ini gives it
    QString Name;
    QString ParentId;
  };

  // The identifier of a file or folder, handed out the first time it is listed and kept for the session.
  QString IdOf(TKind kind, const QString& path, const QString& faultPath, const QString& name,
               const QString& parentId) {
    // The path is the identity: listing a folder again returns the same ids, along with the record
    // made at the first listing.
    if (const auto known = FIdOfPath.constFind(path); known != FIdOfPath.constEnd()) return *known;
    // Separate prefixes keep the two counters from clashing: the first storage is "s1", the first
    // file or folder "o1".
    const QString id = kind == TKind::Storage ? QStringLiteral("s%1").arg(++FStorageCount)
                                              : QStringLiteral("o%1").arg(++FObjectCount);
    // Both maps are filled together, so an id found by path can also be looked up as an object.
    FIdOfPath.insert(path, id);
    FObjects.insert(id, {kind, path, faultPath, name, parentId});
    return id;
  }

  // Gives the real value once no fault applies. The device answers from FInfo; other objects are
  // described by a TDeviceItem, filled just as far as the property needs.
  HRESULT ReadProperty(const TObject& object, TDeviceProperty property, TDeviceValue& value) const {
    if (object.Kind == TKind::Device) {
      DeviceObjectProperty(FInfo, property, value);
      return S_OK;
    }
    TDeviceItem item;
    item.Kind = object.Kind == TKind::Storage  ? TDeviceItemKind::Storage
                : object.Kind == TKind::Folder ? TDeviceItemKind::Folder
                                               : TDeviceItemKind::File;
    item.Name = object.Name;
    item.ParentId = object.ParentId;
    // A negative format, as for a name that gives none, is raised to 0.
    item.Format = std::max(0, DeviceFormatOfExtension(object.Name));
    // The size and the dates are read from the disk each time; the rest is known from the listing.
    const bool date = property == TDeviceProperty::DateModified || property == TDeviceProperty::DateCreated;
    // Names, parents and formats need no disk access, so they can still be answered after the file
    // has gone; sizes and dates then return the error.
    if (date || property == TDeviceProperty::ObjectSize) {
      TObjectStat info;
      if (const int error = StatObject(object.Path, info)) return HResultFromWin32(error);
      // The same override as in GetStream, so the size property and the stream report alike.
      item.Size = FFaults.Size.value(object.FaultPath, std::uint64_t(info.Size));
      // TObjectStat carries no creation time, so the last write stands for both dates.
      if (date) item.Modified = item.Created = UtcDate(info.LastWrite);
    }
    ItemProperty(item, property, value);
    return S_OK;
  }

  TDeviceObjectInfo FInfo;
  TFolderFaults FFaults;
  std::shared_ptr<TSessionState> FState = std::make_shared<TSessionState>();
  // Guards the object maps, the id counters and the fault counts. The closed flag is also read
  // outside it.
  std::mutex FMutex;
  QHash<QString, TObject> FObjects;
  QHash<QString, QString> FIdOfPath;
  QStringList FStorages;
  int FStorageCount = 0;
  int FObjectCount = 0;
};

// A path that cannot be queried counts as no folder, so callers need no separate test for
// existence.
bool IsFolder(const QString& path) {
  TWin32FileAttributeData data;
  return os::GetFileInfo(path, true, data) == 0 && (data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// ---- folder-backed devices ----

TFolderDeviceBackend::TFolderDeviceBackend(QString folder) : FFolder(std::move(folder)) {}

// A device id is the name of a subfolder. The faults.ini read first lies beside the device folders
// and can make the whole listing fail; the one inside a device folder can hide that device.
HRESULT TFolderDeviceBackend::GetDevices(QStringList& ids) {
  ids.clear();
  if (const auto code = CodeOf(TIniText(FFolder + QStringLiteral("/faults.ini")), QStringLiteral("Devices"),
                               QStringLiteral("GetDevices")))
    return *code;
  std::vector<os::TFolderEntry> entries;
  // A folder that is not there holds no devices, as a machine without any.
  if (os::ListFolder(FFolder, entries) != 0) return S_OK;
  for (const os::TFolderEntry& entry : entries) {
    const QString folder = FFolder + u'/' + entry.Name;
    if (!IsFolder(folder)) continue;
    // Just the exact text "1" hides the device; a missing entry compares unequal and keeps it
    // listed.
    if (TIniText(folder + QStringLiteral("/faults.ini"))
            .Value(QStringLiteral("Device"), QStringLiteral("Absent")) == QStringLiteral("1"))
      continue;
    ids.append(entry.Name);
  }
  return S_OK;
}

HRESULT TFolderDeviceBackend::GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) {
  text.clear();
  const QString folder = FFolder + u'/' + deviceId;
  // An id is one folder name directly under FFolder, so an id with a slash is refused as not
  // connected.
  if (deviceId.contains(u'/') || !IsFolder(folder)) return kNotConnected;
  // Indexed by the value of TDeviceText, so the order here has to follow that enum.
  static const char* const keys[] = {"FriendlyName", "Manufacturer", "Description"};
  const QString key = QLatin1String(keys[int(which)]);
  // The same key name serves in both files: in faults.ini it holds an error code, in device.ini
  // the text itself.
  if (const auto code =
          CodeOf(TIniText(folder + QStringLiteral("/faults.ini")), QStringLiteral("Device"), key))
    return *code;
  const TIniText ini(folder + QStringLiteral("/device.ini"));
  // Without an entry the friendly name falls back to the id, and the other texts stay empty; the
  // call succeeds either way.
  text = ini.Value(QStringLiteral("Device"), key)
             .value_or(which == TDeviceText::FriendlyName ? deviceId : QString());
  return S_OK;
}

// Reads both ini files once. Later edits do not reach an open session, and a new session starts
// with fresh fault counts.
HRESULT TFolderDeviceBackend::Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) {
  session.reset();
  const QString folder = FFolder + u'/' + deviceId;
  if (deviceId.contains(u'/') || !IsFolder(folder)) return kNotConnected;
  const TIniText faultsIni(folder + QStringLiteral("/faults.ini"));
  TFolderFaults faults = TFolderFaults::From(faultsIni);
  if (faults.Open) return *faults.Open;

  const TIniText ini(folder + QStringLiteral("/device.ini"));
  const auto text = [&ini](const char* key) {
    return ini.Value(QStringLiteral("Device"), QLatin1String(key)).value_or(QString());
  };
  // Keeps "not given" apart from 0: a missing entry stays unset, whereas an unreadable number
  // becomes 0.
  const auto number = [&ini](const char* key) -> std::optional<std::uint32_t> {
    const auto value = ini.Value(QStringLiteral("Device"), QLatin1String(key));
    if (!value) return std::nullopt;
    return std::uint32_t(ParseNumber(*value));
  };
  // Filled by position, so the order must match the fields of TDeviceObjectInfo.
  TDeviceObjectInfo info{text("FriendlyName"),  text("Firmware"),    text("Model"),
                         text("Protocol"),      text("Serial"),      number("PowerLevel"),
                         number("PowerSource"), number("DeviceType")};
  // Tests for the entry and not for empty text, so "FriendlyName=" deliberately left blank keeps
  // an empty name.
  if (!ini.Value(QStringLiteral("Device"), QStringLiteral("FriendlyName"))) info.FriendlyName = deviceId;

  QList<TStorageFolder> storages;
  std::vector<os::TFolderEntry> entries;
  // Subfolders become the storages; plain files at this level, such as the two ini files, are
  // passed over.
  if (const int error = os::ListFolder(folder, entries)) return HResultFromWin32(error);
  for (const os::TFolderEntry& entry : entries)
    if (IsFolder(folder + u'/' + entry.Name)) storages.append({folder + u'/' + entry.Name, entry.Name});
  session = std::make_shared<TFolderSession>(std::move(info), std::move(storages), std::move(faults));
  return S_OK;
}

// ---- mounted removable volumes ----

TVolumeDeviceBackend::TVolumeDeviceBackend(TSystemRoots roots, QStringList mediaFolders)
    : FRoots(std::move(roots)), FMediaFolders(std::move(mediaFolders)) {}

// Rebuilds FVolumes, the list that Find searches. GetDeviceText and Open therefore know a volume
// only after this has run, and an id is its mount point.
HRESULT TVolumeDeviceBackend::GetDevices(QStringList& ids) {
  ids.clear();
  FVolumes.clear();
  const TMountTable table(FRoots);
  for (const TMountEntry& mount : table.Mounts()) {
    // The added slash demands a mount inside a media folder: with "/media", "/media/usb" matches,
    // but "/media" itself and "/media2/usb" do not.
    const bool below =
        std::any_of(FMediaFolders.begin(), FMediaFolders.end(),
                    [&mount](const QString& media) { return mount.MountPoint.startsWith(media + u'/'); });
    if (!below || TMountTable::IsPseudoFileSystem(mount.FsType) || !IsFolder(mount.MountPoint)) continue;
    QString name = table.Label(mount);
    if (name.isEmpty()) name = QFileInfo(mount.MountPoint).fileName();
    // A later mount on the same folder hides the earlier one.
    FVolumes.removeIf([&mount](const TVolume& v) { return v.Mount.MountPoint == mount.MountPoint; });
    FVolumes.append({mount, name});
  }
  // Collected after the loop, since entries may still be removed while the mounts are being read.
  for (const TVolume& volume : FVolumes)
    ids.append(volume.Mount.MountPoint);
  return S_OK;
}

// The pointer leads into FVolumes, so it must not be kept across GetDevices, which clears that
// list.
const TVolumeDeviceBackend::TVolume* TVolumeDeviceBackend::Find(const QString& deviceId) const {
  for (const TVolume& volume : FVolumes)
    if (volume.Mount.MountPoint == deviceId) return &volume;
  return nullptr;
}

HRESULT TVolumeDeviceBackend::GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) {
  text.clear();
  const TVolume* volume = Find(deviceId);
  if (!volume) return kNotConnected;
  switch (which) {
  case TDeviceText::FriendlyName:
    text = volume->Name;
    break;
  // No manufacturer is known for a mount, so the text stays empty and the call still succeeds.
  case TDeviceText::Manufacturer:
    break;
  case TDeviceText::Description:
    text = volume->Mount.Source;
    break;
  }
  return S_OK;
}

HRESULT TVolumeDeviceBackend::Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) {
  session.reset();
  const TVolume* volume = Find(deviceId);
  // The folder is tested again because the volume may have been unmounted since it was listed.
  if (!volume || !IsFolder(volume->Mount.MountPoint)) return kNotConnected;
  // A volume is plugged in: it runs on external power, and is a generic device seen as mass storage.
  TDeviceObjectInfo info{volume->Name, {}, {}, QStringLiteral("Mass storage"), {}, std::nullopt, 1u, 0u};
  // The volume is the device's single storage, named like the device, and the empty fault set
  // leaves the session's calls to their normal results.
  session = std::make_shared<TFolderSession>(
      std::move(info), QList<TStorageFolder>{{volume->Mount.MountPoint, volume->Name}}, TFolderFaults{});
  return S_OK;
}

} // namespace sv
