#pragma once
// Callback types of the file engine and the numbering of copy outcomes, shared by the copy threads, the gzip
// and zip writers, the stream encryption and the programs' own copy threads.
//
// A copy outcome is one 32-bit number; 0 means success. Bits 0-7 hold the condition, bits 8-11 the class
// (1 error, 2 warning: the copy is complete but a property of it could not be carried over, 3 second-level
// error; 0 for cancel and the stream-copy conditions), bits 12-15 the operation. A thread's steps return the
// low 12 bits; the thread adds its operation when it finishes. Owners that only need the condition take
// `code & 0xFF`.

#include <QFlags>
#include <QtGlobal>

#include <functional>

namespace sv {

// The kind of work a progress report is about. The ordinals are stable (0 to 14 in this order).
enum TFileAction : int {
  acNone,
  acCopy,
  acCompress,
  acUnCompress,
  acEncrypt,
  acDecrypt,
  acVerify,
  acZipVerify,
  acAddVerify,
  acFtpWrite,
  acFtpRead,
  acScan,
  acZipCopy,
  acSegmentCopy,
  acPrepare,
};

// Progress of a file operation. A negative ACount announces the total of the coming work as minus its byte
// count (-1: the total is unknown); otherwise it is the bytes done so far, counted from the start of the
// action. ASpeedLimit tells the handler that the report comes from a data loop whose speed the user may
// limit; the engine itself never waits for a limit.
using TFileProgressEvent = std::function<void(TFileAction AAction, qint64 ACount, bool ASpeedLimit)>;

// Asks whether to stop now (true = stop).
using TStatusEvent = std::function<bool()>;
// The zip writer's questions: whether to go on waiting after a time-out, and what to do on a full disk.
using TTimeOutEvent = std::function<bool()>;
using TConfirmEvent = std::function<bool()>;

// scmCopy: copy through the desktop's file operations instead of by streams; scmQuiet: show no dialogs there.
enum TShellCopyMode : unsigned {
  scmCopy = 0x1,
  scmQuiet = 0x2,
};
using TShellCopyModes = QFlags<TShellCopyMode>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TShellCopyModes)

// Masks of the three fields of a copy outcome.
inline constexpr int kCopyConditionMask = 0x00FF;
inline constexpr int kCopyClassMask = 0x0F00;
inline constexpr int kCopyOperationMask = 0xF000;

// Classes (bits 8-11).
inline constexpr int kCopyClassError = 0x100;
inline constexpr int kCopyClassWarning = 0x200;
inline constexpr int kCopyClassSecondLevel = 0x300;

// Operations (bits 12-15): the ErrorType of a thread.
inline constexpr int etCopy = 0x1000;
inline constexpr int etGZip = 0x2000;
inline constexpr int etGUnzip = 0x3000;
inline constexpr int etZip = 0x4000;
inline constexpr int etEncrypt = 0x5000;
inline constexpr int etDecrypt = 0x6000;
inline constexpr int etUnzip = 0x7000;

// Step results of the file engine (condition and class).
inline constexpr int errStreamRead = 0x004;  // stream copy: the source gave fewer bytes than asked, or raised
inline constexpr int errStreamWrite = 0x005; // stream copy or zip writer: writing the destination raised
inline constexpr int errStreamShortWrite = 0x007; // destination took fewer bytes; zip: no room for a segment
inline constexpr int errNewSegment = 0x01F;       // the zip writer could not start a new segment
inline constexpr int errSegmentMissing = 0x024;  // zip verification: a segment is missing or cannot be opened
inline constexpr int errUserBreak = 0x080;       // the user cancelled
inline constexpr int errCreateDest = 0x101;      // destination name empty, or it could not be created
inline constexpr int errOpenSource = 0x102;      // the source could not be opened for reading
inline constexpr int errReadSource = 0x104;      // reading failed, or the bytes read miss the source size
inline constexpr int errWriteDest = 0x105;       // flushing or a header/trailer/directory write failed
inline constexpr int errResetAttr = 0x106;       // attributes of an existing destination could not be reset
inline constexpr int errDiskFull = 0x107;        // short write, full disk, or compressing wrote nothing
inline constexpr int errEncrypt = 0x10A;         // encryption failed
inline constexpr int errVerify = 0x10C;          // read-back, CRC-32 or authentication code mismatch
inline constexpr int errSourceMissing = 0x10E;   // the source file does not exist
inline constexpr int errNoZipSource = 0x112;     // a zip member has neither a source name nor a stream
inline constexpr int errDeleteZip = 0x126;       // the zip writer could not delete its file
inline constexpr int errRenameZip = 0x127;       // the zip writer could not rename its file
inline constexpr int wrnSetAttributes = 0x206;   // the destination's attributes could not be set
inline constexpr int wrnSetTimestamps = 0x20F;   // the destination's time stamps could not be set
inline constexpr int wrnStorageProps = 0x210;    // the summary properties could not be copied
inline constexpr int wrnCopyPermissions = 0x213; // the permissions could not be copied
inline constexpr int wrnAltStreams = 0x225;      // the alternate data streams could not be copied

// The outcome a thread reports for a step result: 0 stays success, anything else gets the operation.
constexpr int CopyErrorCode(int stepResult, int errorType) {
  return stepResult == 0 ? 0 : stepResult | errorType;
}
constexpr int CopyErrorCondition(int code) {
  return code & kCopyConditionMask;
}
constexpr int CopyErrorClass(int code) {
  return code & kCopyClassMask;
}
constexpr int CopyErrorOperation(int code) {
  return code & kCopyOperationMask;
}

} // namespace sv
