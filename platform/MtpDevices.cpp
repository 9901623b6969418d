/*
 * Lists MTP devices through libmtp and serves their storages, folders and files as objects with
 * text ids, properties and byte streams. GetDevices must run first: it starts the library and
 * fills the list in which the other backend calls look up a device id. An opened session and its
 * streams share one device handle behind one mutex, so their library calls run one after another,
 * and closing the session makes later stream reads fail as not connected. Listings fill a cache of
 * items per session, from which properties and streams are answered. Library errors become Windows
 * codes on the way out.
 */
#include "platform/MtpDevices.h"

#include <libmtp.h>

#include <QHash>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sv {

namespace {

// The read size of a stream. Every part is one transaction with the device, whose fixed cost a large part
// hides; a property read of the window thread waits for one part at most (some 30 ms at a phone's speed).
constexpr std::uint32_t kMtpReadSize = 1024 * 1024;

// The one answer for a closed session, a device id that is not in the list, and a USB failure.
inline const HRESULT kNotConnected = HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED);

// The library's start, the bus search and the opening of devices touch state of the library itself.
std::mutex& LibraryMutex() {
  // Built at the first call; C++ makes that safe when several threads arrive at once.
  static std::mutex mutex;
  return mutex;
}

// Runs its body once per process, however often GetDevices is called. The caller holds the library
// mutex.
void StartLibrary() {
  static std::once_flag started;
  std::call_once(started, [] {
    LIBMTP_Init();
    LIBMTP_Set_Debug(LIBMTP_DEBUG_NONE);
  });
}

// A text the library allocated, taken over and freed.
QString TakeText(char* text) {
  // The library returns null for a text the device does not give; that becomes an empty string,
  // which callers test to choose a substitute.
  if (!text) return {};
  QString result = QString::fromUtf8(text);
  std::free(text);
  return result;
}

// The code of the failure the device's error stack holds, and the stack emptied.
HRESULT TakeError(LIBMTP_mtpdevice_t* device) {
  // Stays the answer when the stack is empty or its first entry has a number not listed below.
  // Later entries are not looked at.
  HRESULT hr = HResultFromWin32(ERROR_GEN_FAILURE);
  if (LIBMTP_error_t* error = LIBMTP_Get_Errorstack(device)) {
    switch (error->errornumber) {
    case LIBMTP_ERROR_NO_DEVICE_ATTACHED:
    case LIBMTP_ERROR_USB_LAYER:
      hr = kNotConnected;
      break;
    case LIBMTP_ERROR_MEMORY_ALLOCATION:
      hr = HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY);
      break;
    case LIBMTP_ERROR_CANCELLED:
      hr = HResultFromWin32(ERROR_CANCELLED);
      break;
    default:
      break;
    }
  }
  // Errors stay on the stack until cleared, and EnumObjects takes a filled stack as the sign of a
  // failed listing, so an old entry must not remain.
  LIBMTP_Clear_Errorstack(device);
  return hr;
}

// The position of a library file type's format in the format table.
int FormatOfFiletype(int filetype, const QString& name) {
  static const QHash<int, int> formats = {
      {LIBMTP_FILETYPE_WAV, 7},         {LIBMTP_FILETYPE_MP3, 8},      {LIBMTP_FILETYPE_WMA, 27},
      {LIBMTP_FILETYPE_OGG, 46},        {LIBMTP_FILETYPE_AUDIBLE, 44}, {LIBMTP_FILETYPE_MP4, 47},
      {LIBMTP_FILETYPE_WMV, 28},        {LIBMTP_FILETYPE_AVI, 9},      {LIBMTP_FILETYPE_MPEG, 10},
      {LIBMTP_FILETYPE_ASF, 11},        {LIBMTP_FILETYPE_JPEG, 12},    {LIBMTP_FILETYPE_JFIF, 18},
      {LIBMTP_FILETYPE_TIFF, 22},       {LIBMTP_FILETYPE_BMP, 15},     {LIBMTP_FILETYPE_GIF, 17},
      {LIBMTP_FILETYPE_PICT, 20},       {LIBMTP_FILETYPE_PNG, 21},     {LIBMTP_FILETYPE_VCALENDAR1, 36},
      {LIBMTP_FILETYPE_VCALENDAR2, 37}, {LIBMTP_FILETYPE_VCARD2, 39},  {LIBMTP_FILETYPE_VCARD3, 40},
      {LIBMTP_FILETYPE_WINEXEC, 2},     {LIBMTP_FILETYPE_TEXT, 3},     {LIBMTP_FILETYPE_HTML, 4},
      {LIBMTP_FILETYPE_AAC, 43},        {LIBMTP_FILETYPE_FLAC, 45},    {LIBMTP_FILETYPE_MP2, 49},
      {LIBMTP_FILETYPE_M4A, 48},        {LIBMTP_FILETYPE_DOC, 50},     {LIBMTP_FILETYPE_XML, 42},
      {LIBMTP_FILETYPE_XLS, 52},        {LIBMTP_FILETYPE_PPT, 53},     {LIBMTP_FILETYPE_JP2, 24},
      {LIBMTP_FILETYPE_JPX, 25},
  };
  // The library's type decides first. For types missing here the file name's extension is tried,
  // and a negative result from that lookup becomes position 0.
  if (const auto it = formats.constFind(filetype); it != formats.constEnd()) return *it;
  return std::max(0, DeviceFormatOfExtension(name));
}

// An open device, shared by its session and the streams it handed out. Whoever uses Device holds Mutex and
// checks it is not null: closing the session releases the device and sets it to null.
struct TMtpDeviceCore {
  // Held for the length of each library call on the device, so that Close cannot release the
  // handle while a stream is reading from it.
  std::mutex Mutex;
  LIBMTP_mtpdevice_t* Device = nullptr;

  // Close sets Device to null after releasing it, so the handle is not released a second time
  // here. The last owner of the core runs this, be it session or stream.
  ~TMtpDeviceCore() {
    if (Device) LIBMTP_Release_Device(Device);
  }
};

// What both kinds of stream share: the device, the object and the size the device reports.
class TMtpStream : public IByteStream {
 public:
  // The shared pointer keeps the core and its mutex alive after the session object is gone; the
  // stream then finds a null Device instead of a dangling one.
  TMtpStream(std::shared_ptr<TMtpDeviceCore> core, std::uint32_t itemId, std::uint64_t size)
      : FCore(std::move(core)), FItemId(itemId), FSize(size) {}

  std::uint64_t ReportedSize() const override { return FSize; }
  // Streams only read, so there is nothing to write back; the result just tells whether the device
  // is still open.
  HRESULT Commit() override {
    std::lock_guard lock(FCore->Mutex);
    return FCore->Device ? S_OK : kNotConnected;
  }

 protected:
  std::shared_ptr<TMtpDeviceCore> FCore;
  std::uint32_t FItemId;
  std::uint64_t FSize;
};

// Reads a part of the object at a time.
class TMtpPartialStream : public TMtpStream {
 public:
  using TMtpStream::TMtpStream;

  // Each call asks the device for one part at the stream's own position. The end of the object is
  // reported as S_OK with readCount 0, as is a count of 0.
  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) override {
    readCount = 0;
    std::lock_guard lock(FCore->Mutex);
    if (!FCore->Device) return kNotConnected;
    if (FPosition >= FSize || count == 0) return S_OK;
    // The minimum is taken in 64 bits, as the rest of a large file may not fit in 32; the result
    // never exceeds count. With a size of 2,500,000 and reads of 1,048,576, the third read asks
    // for 402,848 bytes.
    const std::uint32_t wanted = std::uint32_t(std::min<std::uint64_t>(count, FSize - FPosition));
    unsigned char* data = nullptr;
    unsigned int got = 0;
    if (LIBMTP_GetPartialObject(FCore->Device, FItemId, FPosition, wanted, &data, &got) != 0) {
      // The library allocates the data, so it is freed on both paths; freeing null is harmless.
      std::free(data);
      return TakeError(FCore->Device);
    }
    // Keeps the copy within the caller's buffer, even if the device reports more bytes than were
    // asked for.
    got = std::min<unsigned int>(got, wanted);
    if (got > 0) std::memcpy(buffer, data, got);
    std::free(data);
    // Moves on by what arrived, not by what was wanted, so after a short answer the next read
    // continues without a gap.
    FPosition += got;
    readCount = got;
    return S_OK;
  }

 private:
  std::uint64_t FPosition = 0;
};

// For a device that cannot hand out parts of an object: the whole object goes into a temporary file at the
// first read, and the reads come from there.
class TMtpWholeStream : public TMtpStream {
 public:
  using TMtpStream::TMtpStream;

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) override {
    readCount = 0;
    // Guards the file and its position between concurrent readers. It is taken before the device
    // mutex; taking the two in the opposite order elsewhere could deadlock.
    std::lock_guard own(FMutex);
    {
      std::lock_guard lock(FCore->Mutex);
      // Checked at each read, so a closed session ends the stream even when the whole object is
      // already in the temporary file.
      if (!FCore->Device) return kNotConnected;
      // The fetch keeps the device mutex until the whole object has arrived, so other calls on
      // this device wait that long.
      if (!FFetched) {
        if (!FFile.open()) return HResultFromWin32(ERROR_CANNOT_MAKE);
        if (LIBMTP_Get_File_To_File_Descriptor(FCore->Device, FItemId, FFile.handle(), nullptr, nullptr) != 0)
          return TakeError(FCore->Device);
        // The library wrote through the bare descriptor, which left the file offset at the end;
        // reading has to begin at the start.
        FFile.seek(0);
        FFetched = true;
      }
    }
    // The device mutex is released by now: reading the local file does not hold up other uses of
    // the device.
    const qint64 got = FFile.read(static_cast<char*>(buffer), count);
    if (got < 0) return HResultFromWin32(ERROR_READ_FAULT);
    readCount = std::uint32_t(got);
    return S_OK;
  }

 private:
  std::mutex FMutex;
  QTemporaryFile FFile;
  bool FFetched = false;
};

// Hands out a finished list of ids in portions. It owns its copy, so later listings or closing the
// session do not affect it.
class TIdListEnumerator : public IObjectEnumerator {
 public:
  explicit TIdListEnumerator(QStringList ids) : FIds(std::move(ids)) {}
  HRESULT Next(std::uint32_t count, QStringList& ids) override {
    ids = FIds.mid(FNext, qsizetype(count));
    FNext += ids.size();
    // S_FALSE means fewer ids than asked for. Five ids taken by twos give 2, 2 and then 1 with
    // S_FALSE; four ids give S_OK twice, then an empty list with S_FALSE.
    return ids.size() == qsizetype(count) ? S_OK : S_FALSE;
  }

 private:
  QStringList FIds;
  qsizetype FNext = 0;
};

// Owns the open device through the shared core. Public calls take the core's mutex first and check
// that the device is still open; the private helpers rely on that.
class TMtpSession : public IDeviceSession {
 public:
  // Reads the texts and storages once, at opening. No lock on the core is needed here, since
  // nobody else has it yet.
  TMtpSession(LIBMTP_mtpdevice_t* device) {
    FCore->Device = device;
    FFriendlyName = TakeText(LIBMTP_Get_Friendlyname(device));
    FModel = TakeText(LIBMTP_Get_Modelname(device));
    // Without a friendly name, maker and model stand in; trimming removes the joining space when
    // one of them is empty.
    if (FFriendlyName.isEmpty())
      FFriendlyName = (TakeText(LIBMTP_Get_Manufacturername(device)) + u' ' + FModel).trimmed();
    FFirmware = TakeText(LIBMTP_Get_Deviceversion(device));
    FSerial = TakeText(LIBMTP_Get_Serialnumber(device));
    // Decides for the whole session which kind of stream GetStream hands out.
    FPartialReads = LIBMTP_Check_Capability(device, LIBMTP_DEVICECAP_GetPartialObject) != 0;
    LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED);
    // All storages enter the cache here, which is why Item never asks the device for an id
    // beginning with "s".
    for (LIBMTP_devicestorage_t* s = device->storage; s; s = s->next) {
      QString name = QString::fromUtf8(s->StorageDescription ? s->StorageDescription : "");
      if (name.isEmpty()) name = QString::fromUtf8(s->VolumeIdentifier ? s->VolumeIdentifier : "");
      // Eight hexadecimal digits with leading zeros: storage 0x10001 becomes "s00010001". Item
      // builds parent ids in the same form, so the two must stay alike.
      const QString id = QStringLiteral("s%1").arg(s->id, 8, 16, QLatin1Char('0'));
      FStorageIds.append(id);
      FItems.insert(id, {TKind::Storage, s->id, s->id, name, QLatin1String(kDeviceObjectId), 0, 0, 0});
    }
    // Failures of the optional queries above are dropped; the session opens with whatever was
    // obtained.
    LIBMTP_Clear_Errorstack(device);
  }
  ~TMtpSession() override { Close(); }

  // Lists one level: the device object yields its storages, a storage or folder its direct
  // children, and a file an empty list. Children are cached on the way, so that their properties
  // need no further query.
  HRESULT EnumObjects(const QString& parentId, std::unique_ptr<IObjectEnumerator>& enumerator) override {
    enumerator.reset();
    std::lock_guard lock(FCore->Mutex);
    if (!FCore->Device) return kNotConnected;
    if (parentId == QLatin1String(kDeviceObjectId)) {
      enumerator = std::make_unique<TIdListEnumerator>(FStorageIds);
      return S_OK;
    }
    const TItem* parent = Item(parentId);
    if (!parent) return HResultFromWin32(ERROR_NOT_FOUND);
    QStringList ids;
    if (parent->Kind != TKind::File) {
      const std::uint32_t below =
          parent->Kind == TKind::Storage ? LIBMTP_FILES_AND_FOLDERS_ROOT : parent->ItemId;
      // Copied before the loop: inserting into the hash can move its entries, after which the
      // parent pointer may no longer be used.
      const std::uint32_t storage = parent->StorageId;
      // The library returns null both for an empty folder and for a failure. Clearing the stack
      // first lets an error found afterwards be blamed on this call.
      LIBMTP_Clear_Errorstack(FCore->Device);
      LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(FCore->Device, storage, below);
      if (!files && LIBMTP_Get_Errorstack(FCore->Device)) return TakeError(FCore->Device);
      while (files) {
        // The link is read before its node is destroyed. Each node is freed singly, after its
        // values have been copied into the cache.
        LIBMTP_file_t* next = files->next;
        const QString id = QStringLiteral("o%1").arg(files->item_id);
        FItems.insert(id, FromFile(*files, parentId));
        ids.append(id);
        LIBMTP_destroy_file_t(files);
        files = next;
      }
    }
    enumerator = std::make_unique<TIdListEnumerator>(std::move(ids));
    return S_OK;
  }

  // Answers from the cached item, asking the device only for an object not yet listed or for the
  // battery. Which value belongs to which property is decided by ItemProperty and
  // DeviceObjectProperty.
  HRESULT GetProperty(const QString& objectId, TDeviceProperty property, TDeviceValue& value) override {
    value = {};
    std::lock_guard lock(FCore->Mutex);
    if (!FCore->Device) return kNotConnected;
    if (objectId == QLatin1String(kDeviceObjectId)) return DeviceProperty(property, value);
    const TItem* item = Item(objectId);
    if (!item) return HResultFromWin32(ERROR_NOT_FOUND);
    TDeviceItem info;
    info.Kind = item->Kind;
    info.Name = item->Name;
    info.ParentId = item->ParentId;
    info.Size = item->Size;
    // The library gives no creation date; the last write it gives is an instant.
    if (item->Modified != 0) info.Modified = QDateTime::fromSecsSinceEpoch(item->Modified, Qt::UTC);
    info.Format = FormatOfFiletype(item->Filetype, item->Name);
    ItemProperty(info, property, value);
    return S_OK;
  }

  // Nothing is writable: canWrite stays false for each property, and only the object's existence
  // is checked.
  HRESULT CanWriteProperty(const QString& objectId, TDeviceProperty, bool& canWrite) override {
    canWrite = false;
    std::lock_guard lock(FCore->Mutex);
    if (!FCore->Device) return kNotConnected;
    return objectId == QLatin1String(kDeviceObjectId) || Item(objectId) ? S_OK
                                                                        : HResultFromWin32(ERROR_NOT_FOUND);
  }

  HRESULT Transfer() override {
    std::lock_guard lock(FCore->Mutex);
    return FCore->Device ? S_OK : kNotConnected;
  }

  // Only files have a stream; storages and folders are refused with access denied. No data is
  // transferred yet, that begins with the stream's first read.
  HRESULT GetStream(const QString& objectId, std::shared_ptr<IByteStream>& stream,
                    std::uint32_t& optimalBufferSize) override {
    stream.reset();
    optimalBufferSize = 0;
    std::lock_guard lock(FCore->Mutex);
    if (!FCore->Device) return kNotConnected;
    const TItem* item = Item(objectId);
    if (!item) return HResultFromWin32(ERROR_NOT_FOUND);
    if (item->Kind != TKind::File) return HResultFromWin32(ERROR_ACCESS_DENIED);
    if (FPartialReads)
      stream = std::make_shared<TMtpPartialStream>(FCore, item->ItemId, item->Size);
    else
      stream = std::make_shared<TMtpWholeStream>(FCore, item->ItemId, item->Size);
    optimalBufferSize = kMtpReadSize;
    return S_OK;
  }

  // Waits for a library call in progress, then releases the device for the session and its streams
  // together. A second call returns kNotConnected, which the destructor ignores.
  HRESULT Close() override {
    std::lock_guard lock(FCore->Mutex);
    if (!FCore->Device) return kNotConnected;
    LIBMTP_Release_Device(FCore->Device);
    FCore->Device = nullptr;
    return S_OK;
  }

 private:
  using TKind = TDeviceItemKind;
  // For a storage, ItemId and StorageId hold the same number. Modified is in seconds since 1970,
  // with 0 for unknown.
  struct TItem {
    TKind Kind;
    std::uint32_t ItemId;
    std::uint32_t StorageId;
    QString Name;
    QString ParentId;
    std::uint64_t Size;
    qint64 Modified;
    int Filetype;
  };

  // Copies everything it needs, so the caller may destroy the library's record afterwards. A
  // missing file name becomes an empty one.
  static TItem FromFile(const LIBMTP_file_t& f, const QString& parentId) {
    const bool folder = f.filetype == LIBMTP_FILETYPE_FOLDER;
    return {folder ? TKind::Folder : TKind::File,
            f.item_id,
            f.storage_id,
            QString::fromUtf8(f.filename ? f.filename : ""),
            parentId,
            f.filesize,
            qint64(f.modificationdate),
            int(f.filetype)};
  }

  // The cached item, or one fetched from the device when it was never listed (the lock is held).
  const TItem* Item(const QString& id) {
    // The returned pointer is valid only until the next insertion into FItems and while the lock
    // is held.
    if (const auto it = FItems.constFind(id); it != FItems.constEnd()) return &*it;
    if (!id.startsWith(u'o')) return nullptr;
    bool ok = false;
    // Object ids are decimal after the "o", so "o42" is object 42; text that is no 32-bit number
    // is treated as not found.
    const std::uint32_t itemId = id.mid(1).toUInt(&ok);
    if (!ok) return nullptr;
    LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(FCore->Device, itemId);
    if (!file) {
      // The failure is reported as a missing object, so its entry must not stay behind for a later
      // call to find.
      LIBMTP_Clear_Errorstack(FCore->Device);
      return nullptr;
    }
    // An object directly in a storage has no parent folder; its parent id is then that of the
    // storage, as a listing would have given it.
    QString parent = file->parent_id == 0 || file->parent_id == LIBMTP_FILES_AND_FOLDERS_ROOT
                         ? QStringLiteral("s%1").arg(file->storage_id, 8, 16, QLatin1Char('0'))
                         : QStringLiteral("o%1").arg(file->parent_id);
    const auto it = FItems.insert(id, FromFile(*file, parent));
    LIBMTP_destroy_file_t(file);
    return &*it;
  }

  HRESULT DeviceProperty(TDeviceProperty property, TDeviceValue& value) {
    TDeviceObjectInfo info{FFriendlyName, FFirmware, FModel, QStringLiteral("MTP"), FSerial, {}, {}, 0u};
    // The battery is queried on the device, so this is done only when one of the two power
    // properties is asked for.
    if (property == TDeviceProperty::PowerLevel || property == TDeviceProperty::PowerSource) {
      std::uint8_t maximum = 0, current = 0;
      // A maximum of 0 would divide by zero and gives no scale; the power values then stay as
      // initialised. Otherwise the level is a percentage: 3 of 4 gives 75.
      if (LIBMTP_Get_Batterylevel(FCore->Device, &maximum, &current) == 0 && maximum != 0) {
        info.PowerLevel = current * 100u / maximum;
        info.PowerSource = 0u; // a battery that reports its level is what powers the device
      }
      LIBMTP_Clear_Errorstack(FCore->Device);
    }
    DeviceObjectProperty(info, property, value);
    return S_OK;
  }

  std::shared_ptr<TMtpDeviceCore> FCore = std::make_shared<TMtpDeviceCore>();
  QString FFriendlyName, FModel, FFirmware, FSerial;
  bool FPartialReads = false;
  QStringList FStorageIds;
  QHash<QString, TItem> FItems;
};

} // namespace

// One device found by the last search, with what is needed to open it. Its texts are read at the
// first request, because that takes opening the device.
struct TMtpDeviceBackend::TListedDevice {
  QString Id;
  LIBMTP_raw_device_t Raw;
  bool TextsRead = false;
  // Set to a failure only when no name could be found at all; later requests then return it
  // without another attempt.
  HRESULT TextsResult = S_OK;
  // Name, maker and model, in this order; GetDeviceText uses its TDeviceText argument as the
  // index.
  QString Texts[3];
};

TMtpDeviceBackend::TMtpDeviceBackend() = default;
TMtpDeviceBackend::~TMtpDeviceBackend() = default;

// Replaces the whole list, so pointers from Find end here. Sessions already open are not affected,
// as they hold their own handle.
HRESULT TMtpDeviceBackend::GetDevices(QStringList& ids) {
  ids.clear();
  FDevices.clear();
  std::lock_guard lock(LibraryMutex());
  StartLibrary();
  LIBMTP_raw_device_t* raws = nullptr;
  int count = 0;
  const LIBMTP_error_number_t error = LIBMTP_Detect_Raw_Devices(&raws, &count);
  if (error != LIBMTP_ERROR_NONE) {
    std::free(raws);
    // No device, no USB access, or a device that does not answer the search: nothing to list.
    if (error == LIBMTP_ERROR_NO_DEVICE_ATTACHED || error == LIBMTP_ERROR_USB_LAYER ||
        error == LIBMTP_ERROR_CONNECTING)
      return S_OK;
    return error == LIBMTP_ERROR_MEMORY_ALLOCATION ? HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY)
                                                   : HResultFromWin32(ERROR_GEN_FAILURE);
  }
  for (int i = 0; i < count; ++i) {
    auto device = std::make_unique<TListedDevice>();
    device->Raw = raws[i];
    // Bus and device number make the id: bus 1, device 5 gives "mtp:1:5".
    device->Id = QStringLiteral("mtp:%1:%2").arg(raws[i].bus_location).arg(raws[i].devnum);
    // Texts read successfully under this id earlier are reused, which spares opening the device
    // again after each search.
    if (const auto known = FReadTexts.constFind(device->Id); known != FReadTexts.constEnd()) {
      device->TextsRead = true;
      for (int t = 0; t < 3; ++t)
        device->Texts[t] = known->value(t);
    }
    ids.append(device->Id);
    FDevices.push_back(std::move(device));
  }
  // The raw records were copied into the list, so the library's array can go.
  std::free(raws);
  return S_OK;
}

// The result stays valid until the next GetDevices.
TMtpDeviceBackend::TListedDevice* TMtpDeviceBackend::Find(const QString& deviceId) {
  for (const auto& device : FDevices)
    if (device->Id == deviceId) return device.get();
  return nullptr;
}

// Opens the device briefly at the first request for any of the texts, reads all three and releases
// it again, so that it stays free for Open.
HRESULT TMtpDeviceBackend::GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) {
  text.clear();
  TListedDevice* device = Find(deviceId);
  if (!device) return kNotConnected;
  if (!device->TextsRead) {
    // Set before the attempt, so a device that cannot be opened is tried only once per listing.
    device->TextsRead = true;
    std::lock_guard lock(LibraryMutex());
    if (LIBMTP_mtpdevice_t* open = LIBMTP_Open_Raw_Device_Uncached(&device->Raw)) {
      const QString model = TakeText(LIBMTP_Get_Modelname(open));
      const QString maker = TakeText(LIBMTP_Get_Manufacturername(open));
      QString name = TakeText(LIBMTP_Get_Friendlyname(open));
      if (name.isEmpty()) name = (maker + u' ' + model).trimmed();
      device->Texts[0] = name;
      device->Texts[1] = maker;
      device->Texts[2] = model;
      // Only texts from the device itself are kept beyond this listing; the substitutes below are
      // not, so the next search allows a new attempt.
      FReadTexts.insert(device->Id, {name, maker, model});
      LIBMTP_Release_Device(open);
    } else {
      // Held by another program: the names the library knows for its vendor and product number.
      const LIBMTP_device_entry_t& entry = device->Raw.device_entry;
      device->Texts[1] = QString::fromUtf8(entry.vendor ? entry.vendor : "");
      device->Texts[2] = QString::fromUtf8(entry.product ? entry.product : "");
      device->Texts[0] = (device->Texts[1] + u' ' + device->Texts[2]).trimmed();
      if (device->Texts[0].isEmpty()) device->TextsResult = HResultFromWin32(ERROR_BUSY);
    }
  }
  if (device->TextsResult < 0) return device->TextsResult;
  text = device->Texts[int(which)];
  return S_OK;
}

// The library mutex is held until the session has also read its texts and storages. The session
// then owns the handle and releases it.
HRESULT TMtpDeviceBackend::Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) {
  session.reset();
  TListedDevice* device = Find(deviceId);
  if (!device) return kNotConnected;
  std::lock_guard lock(LibraryMutex());
  LIBMTP_mtpdevice_t* open = LIBMTP_Open_Raw_Device_Uncached(&device->Raw);
  // The usual reason: another program (a desktop's file manager) has claimed the device.
  if (!open) return HResultFromWin32(ERROR_BUSY);
  session = std::make_shared<TMtpSession>(open);
  return S_OK;
}

} // namespace sv
