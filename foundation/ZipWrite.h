#pragma once
// The zip archive writer: entries from files, folders and streams, stored or deflated, optionally split into
// segments of a maximum size (name.z01, name.z02, ..., name.zip last), with Zip64 records where sizes,
// offsets or the number of entries need them, and a read-back check of every entry.
//
// Layout (all numbers little-endian) follows the zip application note: a local header before the data of each
// entry, the central directory after the last entry, then the end records. Entry names use "/" between
// folders and a folder's name ends with "/", so every reader rebuilds the tree. An ASCII name is stored as it
// is, any other as UTF-8 with flag 0x800.
//
// A source file is opened when its entry starts, and must stay the file it was, with the size and last-write
// time it had, until its last byte has been read (SourceIdentity.h); one that changes fails the entry with
// 0x4104 and is cut back like any failed entry. The sizes in the headers are those of the data written.
//
// The data of each entry are produced, and read back by Verify, in a worker thread of ZipThreads.h (one per
// entry) while the calling thread waits for it; in the window thread the wait keeps processing messages, so
// progress handlers run and may call Suspend, Resume or Cancel. Data that AddFiles packed ahead are written
// by the calling thread itself, which processes messages in the same way while it waits or is paused. Calls
// of the writer from those handlers other than these three are not guarded.
//
// A failed entry raises EZipError and cuts the archive back to the end of the last whole entry, so that the
// archive stays usable; ErrorFlag then tells whether the archive itself could not be written (a full disk) or
// the source was at fault.

#include "foundation/AesLib.h"
#include "foundation/CBFunctions.h"
#include "foundation/IStreamApi.h"
#include "foundation/ZipReadAhead.h"
#include "foundation/ZipThreads.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sv {

class TExtFileStream;

inline constexpr int kZipDefaultBufferSize = 0x80000;
// Holding streams (the entry data of a split archive before it is spread over segments) stay in memory up to
// this size and go to a temporary file beyond.
inline constexpr qint64 kZipHoldInMemory = kMaxMemoryHolding;
// Files above this size get a Zip64 extra in their local header.
inline constexpr qint64 kZipBigFile = 0xFF000000;

// General-purpose flags of the headers.
enum : std::uint16_t {
  zfEncrypted = 0x0001,
  zfDeflated = 0x0002,
  zfEncryptedName = 0x0100,
  zfUtf8Name = 0x0800,
};

// The WinZip AES extra field (11 bytes).
struct TPKExtraEncField {
  std::uint16_t Tag = 0x9901;
  std::uint16_t ESize = 7;
  std::uint16_t Version = 2;     // 1 = AE-1, 2 = AE-2
  std::uint16_t Vendor = 0x4541; // "AE"
  std::uint8_t Mode = 1;         // key mode 1 to 3
  std::uint16_t Method = 8;      // the real compression method

  QByteArray Bytes() const;
};

class EZipError : public EInOutError {
 public:
  // ZipError is ErrCode with the zip operation (0x4000) added.
  EZipError(const QString& ErrString, int ErrCode, QString ASysErrMsg = {});

  int ZipError() const { return FZipError; }
  int SysError() const { return 0; }
  const QString& SysErrorMsg() const { return FSysErrorMsg; }

 private:
  int FZipError;
  QString FSysErrorMsg;
};

// The directory data of one written entry.
struct TPkHeader {
  TPkHeader(QByteArray Fn, QByteArray Eb, std::uint32_t Ec, std::uint16_t Al, std::uint32_t Ts,
            std::uint32_t Chk, std::uint16_t AA, std::uint16_t AV, std::uint16_t AF, std::uint16_t AM,
            std::uint16_t EV, std::uint16_t ED, std::uint16_t EM, std::uint16_t SM, qint64 Ofs, qint64 CSz,
            qint64 USz);

  QByteArray FName;   // the name as stored
  QByteArray EBuffer; // the encrypted name, empty when none
  std::uint32_t ErrCode = 0;
  std::uint32_t TimeStamp = 0; // DOS time in the low word, DOS date in the high word
  std::uint32_t CRC = 0;
  std::uint16_t PkVersion = 20;
  std::uint16_t GpFlag = 0;
  std::uint16_t Attr = 0; // Windows attributes
  std::uint16_t CompMethod = 0;
  std::uint16_t Tag = 0;
  std::uint16_t DirLength = 0;
  std::uint16_t Segment = 0; // segment that holds the local header
  std::uint16_t EncMode = 0; // AES key mode, 0 when not encrypted
  std::uint16_t EncVers = 0;
  std::uint16_t EncMeth = 0;
  qint64 Offset = 0; // of the local header within its segment
  qint64 CSize = 0;
  qint64 USize = 0;
  bool IsDir = false; // both sizes 0 (folders and empty files)
  bool IsAE2 = false;
  bool Zip64 = false; // offset or a size needs 64 bits
};

// The stored form of an entry name: an ASCII name as it is; any other name as UTF-8, adding zfUtf8Name to
// `flags` (the legacy code page of zip names is a Windows one that readers on Linux do not have); a name
// that is no valid UTF-8 as its own bytes, without the flag.
QByteArray ZipEntryName(const QString& name, std::uint16_t& flags);
// The file of segment `n` (from 0) of a split archive: the archive name with the extension "z01", "z02", ...
QString SegmentFileName(const QString& zipName, int n);

class TZip {
 public:
  // Opens `ZipName` with open mode `AMode` (fmCreate replaces an existing file). A buffer size of 0 or less
  // means kZipDefaultBufferSize. A password makes file entries WinZip AES entries of key mode `AKeyMode` (0:
  // chosen by the password's length). Raises EExtFileStreamError when the file cannot be opened and
  // ECryptError for a password of more than 128 bytes. A file made here gets the permission bits `ARights`
  // (0 for 0666), less the umask.
  TZip(const QString& ZipName, const QString& Password, int AKeyMode, int ABufSize, std::uint16_t AMode,
       unsigned ARights = 0);
  TZip(const TZip&) = delete;
  TZip& operator=(const TZip&) = delete;
  virtual ~TZip();

  void SetOnProgress(TFileProgressEvent handler) { FOnProgress = std::move(handler); }
  // Asked about every 10 ms while a member or verify thread runs: true gives up the wait, which stops the
  // thread and fails the entry with 0x4180 (as a cancel of that entry).
  void SetOnTimeout(TTimeOutEvent handler) { FOnTimeout = std::move(handler); }
  bool ErrorFlag() const { return FErrorFlag; }
  bool IsEmpty() const { return FileList.empty(); }
  bool IsTemp() const { return FIsTemp; }
  void SetIsTemp(bool value) { FIsTemp = value; }
  qint64 FilePosition();
  void SetFilePosition(qint64 position);
  // Segment files written so far besides the archive file.
  int NumberOfSegments() const { return FNumSeg; }
  const QString& TempDir() const { return fZipTmpDir; }
  // An existing folder; anything else selects the user's temporary folder.
  void SetTempDir(const QString& dir);

  // Copies `SLength` bytes from the current position of this archive's stream into `AZip`'s stream. Raises
  // EZipError 0x4004, 0x4005 or 0x4007 when fewer bytes could be moved.
  void CopyToZip(TZip& AZip, qint64 SLength);

 protected:
  // Replaces the encryption; an empty password means none.
  void InitEncryption(const QString& Password, int AKeyMode);
  void DoProgress(TFileAction action, qint64 count, bool speedLimit);
  TStream& Stream();
  // The buffer of a worker for ADataSize bytes: the writer's buffer size, less for small entries (an archive
  // of many small files would otherwise spend its time on setting up buffers).
  std::uint32_t ThreadBufferSize(qint64 ADataSize) const;
  // Copies ALength bytes in a stream copy thread, waiting for it; returns 0 or the condition (4: the source
  // ended early or failed, 5: writing raised, 7: the destination took fewer bytes) with its message.
  int CopyStream(TStream& ASource, TStream& ADest, qint64 ALength, bool ASpeedLimit, QString& ASysErrMsg);

  int FBufferSize;
  bool FIsTemp = false;
  bool FErrorFlag = false;
  bool FEncrypt = false;
  bool FEncNames = false;
  std::unique_ptr<TEncryption> FEncryption;
  TPKExtraEncField PkExtraCrypt;
  TFileProgressEvent FOnProgress;
  TTimeOutEvent FOnTimeout;
  std::unique_ptr<TExtFileStream> FStream;
  QString fZipTmpDir;
  QString FBaseDir;
  QString ZName;
  unsigned FRights = 0;
  int FNumSeg = 1;
  int FCurSeg = 0;
  std::vector<std::pair<QString, std::unique_ptr<TPkHeader>>> FileList;
};

class TZipWrite : public TZip {
 public:
  // Creates (or replaces) the archive `ZipName`; entries are named relative to `BasicDirectory`. With
  // `AMaxSize` above 0 the archive is split into segments of at most that size. With a password, file
  // entries are WinZip AES entries (AE-2 below 20 bytes, else AE-1). Raises EZipError "Error creating "%s""
  // (0x4101) when the file cannot be created or the password is refused. The archive and its segments get the
  // permission bits `ARights` (0 for 0666), less the umask: the archive of a private file is made private.
  TZipWrite(const QString& ZipName, const QString& BasicDirectory, qint64 AMaxSize = 0,
            const QString& Password = {}, int AKeyMode = 0, int ABufSize = 0, unsigned ARights = 0);
  TZipWrite(const QString& ZipName, const QString& BasicDirectory, const QString& Password, int AKeyMode,
            int ABufSize = 0, unsigned ARights = 0);

  qint64 MaxSize() const { return fMaxSize; }
  const std::vector<std::pair<QString, std::unique_ptr<TPkHeader>>>& Directory() const { return FileList; }
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool value) { FResetArchive = value; }
  bool EncryptNames() const { return FEncNames; }
  // Stores names as the entry's number and keeps the real name encrypted in an extra field; only with a
  // password.
  void SetEncryptNames(bool value) { FEncNames = value && FEncrypt; }
  void SetOnVerifyProgress(TFileProgressEvent handler) { FOnVerifyProgress = std::move(handler); }
  // Asked when the drive lacks room for a further segment: true stops.
  void SetOnFullDisk(TConfirmEvent handler) { FOnFullDisk = std::move(handler); }

  // A folder entry (name ending in "/"); nothing for a missing folder or the base folder itself.
  void AddDir(const QString& DirName);
  // A file entry. Without FileName the entry is named by the source's path relative to the base folder;
  // without FileData the source is looked up; ARatio gets the compressed size in per mille of the original
  // (-1 when nothing was saved).
  void AddFile(const QString& SourceName, bool ACompress = true);
  void AddFile(const QString& SourceName, const QString& FileName, bool ACompress = true);
  void AddFile(const QString& SourceName, const TFileData& FileData, bool ACompress = true);
  void AddFile(const QString& SourceName, int& ARatio, bool ACompress = true);
  void AddFile(const QString& SourceName, const QString& FileName, int& ARatio, bool ACompress = true);
  void AddFile(const QString& SourceName, const QString& FileName, const TFileData& FileData, int& ARatio,
               bool ACompress = true);
  // The data come from SourceName; the entry is named by FilePath relative to the base folder.
  void AddFileFrom(const QString& SourceName, const QString& FilePath, const TFileData& FileData, int& ARatio,
                   bool ACompress = true);
  // An entry named AName (time: now) from the rest of ASource, which the archive takes over. In an archive
  // with a password the entry is encrypted like a file entry.
  void AddStream(std::unique_ptr<TStream> ASource, const QString& AName, bool ACompress = true);
  // Adds the regular files (no folders, pipes or devices) of Directory that match one of the ";"-separated
  // masks of Filter, named SubDir/name. A file that fails is skipped; its message goes into ErrList when
  // given. The files after the current one are read and packed ahead on the machine's cores (ZipReadAhead.h);
  // the entries, their order and every outcome are those of adding the files one by one.
  void AddFiles(const QString& Directory, const QString& Filter, const QString& SubDir, int& Count,
                QStringList* ErrList = nullptr);
  // Removes the last entry when it is a folder and returns its name; else returns an empty string.
  QString RemLastDir();
  // The central directory and the end records.
  void WriteDirectory();
  // Reads every entry back and checks its CRC-32 and size; raises EZipError "Error verifying "%s"".
  void Verify();
  // Deletes the archive and its segment files; the writer holds no open file afterwards.
  void DeleteZipFile();
  // Renames the archive and its segment files; the writer holds no open file afterwards.
  void RenameZipFile(const QString& NewName);
  // Pause and go on with the running member or verify thread.
  void Suspend();
  void Resume();
  // Stops the running entry; every later adding operation of this writer ends with 0x4180, and Verify stops
  // after the current entry.
  void Cancel();
  // Closes the current segment under its segment name and starts a new archive file. Returns 0, 7 (the
  // full-disk question said stop) or 31 (the segment could not be started).
  int NewSegment();
  bool CheckSegment(qint64 ASpace);

 private:
  struct TEntry;
  void AddEntry(TEntry& entry, int& ARatio);
  void AddSourceFile(const QString& SourceName, const QString& EntryName, const TFileData* FileData,
                     int& ARatio, bool ACompress);
  void WriteLocalHeader(const TEntry& entry);
  // Starts a new segment when the header would not fit, then writes the local header.
  void StartEntry(TEntry& entry, qint64 headerSize);
  // Cuts the archive back to the entry's local header and raises the entry's EZipError.
  [[noreturn]] void EntryFailed(const TEntry& entry, int condition, const QString& sysErrorMsg);
  void CutBack(std::uint16_t segment, qint64 offset);
  void CopyAcrossSegments(TStream& source, qint64 size);
  // Fails the entry with 260 when the open source file is no longer the one noted when the entry started
  // (with bytesRead 0 or more: or did not give that many bytes).
  void CheckSourceFile(const TEntry& entry, const TExtFileStream& file, qint64 bytesRead);
  void AddHeader(const TEntry& entry);
  void EncryptName(TEntry& entry);
  // Runs a member thread that writes the entry data into `dest` (nullptr: only reads the source) and takes
  // its results; a failure raises the entry's condition.
  void RunMember(TEntry& entry, TStream* dest, bool compress);
  // Writes the data AddFiles packed ahead of this entry into `dest`, as a member thread would write them;
  // false (nothing written) when they do not fit the source as it is open now. A failure raises the
  // entry's condition.
  bool WriteAhead(TEntry& entry, TStream& dest);
  // Waits until `done` gives true or a pause ends: in the window thread it processes messages meanwhile,
  // and every 10 ms it asks the time-out question; a yes fails the entry as cancelled.
  void WaitInWriter(const std::function<bool()>& done);
  // Runs a member or verify thread as ZipThread and waits for it; returns its ErrorCode (0x4080 when the
  // time-out question stopped the wait) and its message.
  int RunZipThread(TZipThread& thread, QString& sysErrorMsg);
  // 0 or the verify thread's ErrorCode (36 for a missing segment), with the message.
  int VerifyEntry(const TPkHeader& header, QString& sysErrorMsg);

  TFileProgressEvent FOnVerifyProgress;
  TConfirmEvent FOnFullDisk;
  TZipThread* ZipThread = nullptr;          // the member or verify thread while one runs
  TZipReadAhead* FReadAhead = nullptr;      // while AddFiles reads its files ahead
  std::shared_ptr<TPackedAhead> FAheadTurn; // what was read ahead of the file AddFiles is adding now
  std::shared_ptr<TZipPackPool> FPackPool;  // memory of the reading ahead, kept for the next AddFiles
  std::atomic<bool> FWritingAhead{false};   // WriteAhead runs: Suspend and Resume hold it
  std::atomic<bool> FAheadPaused{false};
  bool FResetArchive = false;
  bool FCanceled = false;
  qint64 fMaxSize = 0;
};

} // namespace sv
