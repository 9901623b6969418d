/*
 * Chooses the option flags for a watchdog copy, runs the copy and turns its result number into a
 * line of text. The factory for a copy thread and the run in the calling thread build the same
 * kind of copy object from the same flags and buffer size, so a change to one belongs in the other
 * as well. A result number packs three parts: condition, class and operation. The text function
 * takes them apart again, after a check that the number is not a plain system error code. No state
 * is kept between calls.
 */
#include "watchdog/WdCopyThread.h"

#include "foundation/FileErrors.h"
#include "platform/GetText.h"
#include "platform/WinError.h"

namespace sv {

namespace {

// The texts of the conditions (bits 0-7); 39 has none of its own.
const char* ConditionText(std::uint32_t condition) {
  // The texts are returned untranslated, and CopyErrorText passes them through _(). A condition
  // without an entry gives nullptr, which makes the caller print the whole number instead.
  switch (condition) {
  case 1:
    return "Could not create file";
  case 2:
    return "Could not open file";
  case 3:
    return "Could not close file";
  case 4:
    return "Could not read from file";
  case 5:
    return "Could not write to file";
  case 6:
    return "Attributes could not be set";
  case 7:
    return "Low disk space";
  case 8:
    return "Illegal file header";
  case 9:
    return "Corrupt file";
  case 10:
    return "Encryption failed";
  case 11:
    return "Decryption failed";
  case 12:
    return "Verification failed";
  case 13:
    return "Path too long";
  case 14:
    return "File not found";
  case 15:
    return "Timestamp could not be set";
  case 16:
    return "Error copying document summary";
  case 17:
    return "Timeout error on copying file";
  case 18:
    return "Undefined stream";
  case 19:
    return "Permissions could not be copied";
  case 20:
    return "File already exists";
  case 21:
    return "Size mismatch";
  case 22:
    return "Could not open destination file for verification";
  case 23:
    return "Could not create directory";
  case 24:
    return "Could not read from FTP";
  case 25:
    return "Could not write to FTP";
  case 26:
    return "Could not connect to FTP server";
  case 27:
    return "FTP connection was closed by server";
  case 28:
    return "Could not open FTP data connection";
  case 29:
    return "Timeout error on copying file via FTP";
  case 30:
    return "Different content";
  case 31:
    return "Error creating new zip segment";
  case 32:
    return "Illegal zip signature";
  case 33:
    return "Could not extract file";
  case 34:
    return "Unsupported file format";
  case 35:
    return "Could not rename temporary file";
  case 36:
    return "Error reading next zip segment";
  case 37:
    return "Error copying alternate data streams";
  case 38:
    return "Error deleting file";
  case 40:
    return "Invalid zip format";
  case 128:
    return "Terminated by user";
  default:
    return nullptr;
  }
}

const char* OperationText(std::uint32_t operation) {
  // The operation bits are compared as a whole, so a value that is not listed gives nullptr and
  // CopyErrorText leaves out the suffix.
  switch (operation) {
  case etCopy:
    return "Copy";
  case etGZip:
    return "gzip";
  case etGUnzip:
    return "gunzip";
  case etZip:
    return "Zip";
  case etEncrypt:
    return "Encrypt";
  case etDecrypt:
    return "Decrypt";
  case etUnzip:
    return "Unzip";
  default:
    return nullptr;
  }
}

// A copy error number has an operation, or the class of an error, a warning or a second-level error, or is
// a cancel (128, which has neither). Anything else, and anything beyond 16 bits, is a system error code:
// the watchdog hands over the code of a failed rename or delete as it is (5, 32, 183, ...).
bool IsCopyErrorNumber(std::uint32_t code) {
  // The check decides between two meanings of the same small number: a bare 32 is a system code
  // here, although condition 32 has a text of its own ("Illegal zip signature"). Only operation or
  // class bits, 0 or 128 make it a copy result.
  if (code > 0xFFFF) return false;
  if (code == 0 || code & kCopyOperationMask) return true;
  const std::uint32_t errorClass = code & kCopyClassMask;
  return errorClass >= kCopyClassError && errorClass <= kCopyClassSecondLevel ? true : code == errUserBreak;
}

} // namespace

TCopyOptions WatchdogCopyOptions(TWdCopyMode AMode) {
  TCopyOptions options = coOverwrite | coAttributes | coTimeStamp;
  // The two compression flags are separate bits on top of the base value 392: coCompress adds 1
  // and coZipCompress adds 2, so a deflated zip gets both and ends at 395.
  switch (AMode) {
  case TWdCopyMode::wcmPlain:
    break;
  case TWdCopyMode::wcmGZip:
    options |= coCompress;
    break;
  case TWdCopyMode::wcmZipStored:
    options |= coZipCompress;
    break;
  case TWdCopyMode::wcmZipDeflated:
    options |= coCompress | coZipCompress;
    break;
  }
  return options;
}

std::unique_ptr<TWinCopyThread> NewWatchdogCopyThread(const QString& ASourceName, const QString& ADestName,
                                                      TWdCopyMode AMode) {
  return std::make_unique<TWinCopyThread>(ASourceName, ADestName, nullptr, WatchdogCopyOptions(AMode),
                                          kDefaultCopyBufSize);
}

namespace {

// The copy thread's run, in the thread of its caller.
class TCallerThreadCopy : public TWinCopyThread {
 public:
  using TWinCopyThread::TWinCopyThread;
  // Calls Execute directly instead of starting the thread, so the copy has ended when Run returns.
  // Since no exception gets out, the caller has to ask Done() whether the copy was completed.
  void Run() {
    try {
      Execute();
    } catch (...) {
      // The run reports its own failures; whatever escapes it all the same leaves it unfinished.
    }
  }
};

} // namespace

TWdCopyResult RunWatchdogCopy(const QString& ASourceName, const QString& ADestName, TWdCopyMode AMode) {
  TCallerThreadCopy copy(ASourceName, ADestName, nullptr, WatchdogCopyOptions(AMode), kDefaultCopyBufSize);
  copy.Run();
  // An unfinished copy gets a fixed write error with the copy operation, so that it cannot pass
  // for code 0.
  if (!copy.Done()) return {static_cast<std::uint32_t>(etCopy | errWriteDest), copy.SysErrorMsg()};
  return {static_cast<std::uint32_t>(copy.ErrorCode()), copy.SysErrorMsg()};
}

QString CopyErrorText(std::uint32_t ACode, const QString&, const QString&) {
  if (!IsCopyErrorNumber(ACode)) return SystemErrorMessage(static_cast<int>(ACode));
  QString text;
  switch ((ACode & kCopyClassMask) >> 8) {
  case 1:
    text = _("Error - ");
    break;
  case 2:
    text = _("Warning - ");
    break;
  case 3:
    text = _("Error(2) - ");
    break;
  default:
    break;
  }
  const std::uint32_t condition = ACode & kCopyConditionMask;
  // Condition 0 replaces the class prefix instead of extending it, so no "Error - " stands before
  // the success text. A condition without a text shows the full number: 0x1127 (condition 39)
  // gives "Error - Unknown error code (0x00001127) (-> Copy)".
  if (condition == 0)
    text = WinErrorText(ERROR_SUCCESS);
  else if (const char* conditionText = ConditionText(condition))
    text += _(conditionText);
  else
    text += SafeFormat(_("Unknown error code (0x%.8x)"), {ACode});
  if (const char* operation = OperationText(ACode & kCopyOperationMask))
    text += QStringLiteral(" (-> ") + _(operation) + QStringLiteral(")");
  return text;
}

} // namespace sv
