#pragma once
// The copy thread of the device and watchdog programs: one source, a file or the data stream of an object on
// a portable device, copied to one destination as a plain copy, a gzip file, a zip archive of one member, an
// encrypted copy or a whole-file copy of the desktop, each optionally read back and checked.
//
// The owner creates the thread, starts it, lets the window thread process its messages until Done, then reads
// ErrorCode (a copy error number, CBFunctions.h, with the operation of ErrorType) and SysErrorMsg. Like every
// copy thread it writes into a temporary file beside the destination, which takes the destination's name only
// once it is complete: a failed or cancelled copy leaves the previous destination as it was.
//
// A device source is read to its end. Its data must have exactly the size the device reported for the object
// (the size stored in the gzip and zip headers is chosen from it before the data come): data that end
// earlier, go on beyond it, or whose read fails give 260, and nothing under the destination's name.

#include "foundation/ExtFileTools.h"
#include "foundation/IStreamApi.h"

#include <QFlags>
#include <QString>

#include <cstdint>
#include <memory>

namespace sv {

enum TCopyOption : std::uint16_t {
  coCompress = 1 << 0,      // a .gz copy, or the member of a .zip copy deflated
  coZipCompress = 1 << 1,   // a .zip copy of one member
  coVerify = 1 << 2,        // read the copy back and check it
  coOverwrite = 1 << 3,     // an existing destination is replaced
  coStorage = 1 << 4,       // copy the summary properties
  coAltStreams = 1 << 5,    // copy the alternate data streams
  coPermissions = 1 << 6,   // copy the permissions
  coAttributes = 1 << 7,    // give the copy the source's attributes
  coTimeStamp = 1 << 8,     // give the copy the source's last-write time
  coCreationTime = 1 << 9,  // ... and its creation time
  coCheckTime = 1 << 10,    // replace invalid or future times by the current time
  coNoCache = 1 << 11,      // write through to the disk
  coResetArchive = 1 << 12, // clear the archive attribute on the copy
  coNewTarget = 1 << 13     // the caller has just found nothing under the target's name
};
using TCopyOptions = QFlags<TCopyOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TCopyOptions)

// The destination could not be opened for verification (with the error class).
inline constexpr int errVerifyOpen = 0x116;

class TWinCopyThread : public TGZipThread {
 public:
  // A file source. AEncryption (may be nullptr) stays the caller's.
  TWinCopyThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                 TCopyOptions AOptions, std::uint32_t ABufSize = kDefaultCopyBufSize);
  // A device object: its data come from ASource.StreamData (read with the device's transfer size), its name,
  // size and times from the other fields. The record is copied; the thread holds the stream until it is
  // freed, and the owner keeps the device open until then. Attributes, permissions, alternate streams and
  // summary properties have no source and are never copied.
  TWinCopyThread(const TFileData& ASource, const QString& ADestName, TEncryption* AEncryption,
                 TCopyOptions AOptions);
  ~TWinCopyThread() override;

  bool StreamSource() const { return FIStreamSource; }
  // The size of the source as this copy knows it (for a device object: the size the device reported).
  qint64 SourceSize() const { return SrcSize; }

 protected:
  void Execute() override;
  int OpenStreams() override;

 private:
  struct TStreamFault {
    int Code = 0; // the failing HRESULT of a read, 0 for a size that does not match
    QString Message;
  };
  class TDeviceSource;

  void SetOptions(TCopyOptions AOptions, bool AFromFileData);
  int Run();
  int CopyStep();
  // A failure of the device stream is the outcome of the step that read it, whatever that step made of it
  // (an encryption pass reports a failed read as a failed encryption).
  int SourceFault(int AResult);

  int ZipFile(bool ACompress);
  int WriteRecord(const QByteArray& ARecord);

  int OpenDestForVerify(std::unique_ptr<TStream>& ADest);
  int VerifyPlainCopy();
  int VerifyGzipFile();
  int VerifyZipFile();
  int VerifyEncryptedCopy();
  // Checks ALength bytes of WinZip AES data (key mode AKeyMode, 0: the one set) by their verifier and
  // authentication code.
  int VerifyEncryptedData(TStream& ADest, qint64 ALength, int AKeyMode);
  // A read-back step that did not end in 0 or a cancel: the copy does not check out.
  int VerifyResult(int AResult);
  int InflateGzipBody(TStream& ASource, bool ASpeedLimit);

  bool FIStreamSource = false;
  bool FZipCompress = false;
  std::shared_ptr<IByteStream> iSource;
  qint64 SrcSize = 0;
  std::shared_ptr<TStreamFault> FStreamFault;
};

// Opens a finished copy for reading it back: up to 26 attempts, AVerifyDelay * 1000 / 25 ms apart (another
// program may still hold it). 0, or errVerifyOpen with the last failure's message and the time waited in all,
// " (5000ms)" for the default delay of 5 seconds.
int OpenDestForVerify(const QString& ADestName, std::uint32_t AVerifyDelay, std::unique_ptr<TStream>& ADest,
                      QString& AMessage);

// What a copy's verification reads of its headers; exposed for tests.
struct TGzipHeaderInfo {
  QString Name;
  std::uint32_t MTime = 0;
  qint64 USize = 0;
  qint64 CSize = 0;
  int KeyMode = -1; // -1: not encrypted
};
// 0, 8 (no gzip file) or 4 (the header could not be read); leaves the stream after the header.
int ReadGzipHeader(TStream& AStream, TGzipHeaderInfo& AInfo);

struct TZipLocalHeader {
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint32_t DosTime = 0;
  std::uint32_t Crc = 0;
  qint64 CSize = 0;
  qint64 USize = 0;
  QString Name;
  int KeyMode = 0; // from the AES extra field; 0 when there is none
};
// False when the stream holds no local header at its position or reading failed; leaves it at the data.
bool ReadLocalFileHeader(TStream& AStream, TZipLocalHeader& AHeader);

// The key mode of an encrypted copy (1 to 3), 0 for a file that is none; leaves the stream at the data. False
// when reading failed.
bool ReadCryptHeader(TStream& AStream, int& AKeyMode);

} // namespace sv
