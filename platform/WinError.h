#pragma once
// The suite reports failures of files and system calls as Windows error codes with their English system
// texts, whatever the platform. This unit maps errno to those codes and holds the one table of texts.

#include <QString>

#include <cstdint>

namespace sv {

// Windows error codes the suite produces or tests for.
enum : int {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_INVALID_DRIVE = 15,
  ERROR_CURRENT_DIRECTORY = 16,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_CRC = 23,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_BAD_NETPATH = 53,
  ERROR_UNEXP_NET_ERR = 59,
  ERROR_NETNAME_DELETED = 64,
  ERROR_BAD_NET_NAME = 67,
  ERROR_FILE_EXISTS = 80,
  ERROR_CANNOT_MAKE = 82,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_CALL_NOT_IMPLEMENTED = 120,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  WAIT_TIMEOUT = 258,
  ERROR_NO_MORE_ITEMS = 259,
  // The suite's own code (Windows leaves 260 unused): a source file that another program changed while a
  // copy read it (see SourceIdentity.h). It equals the copy threads' condition for a failed read.
  ERROR_SOURCE_CHANGED = 260,
  ERROR_DIRECTORY = 267,
  ERROR_NOT_A_REPARSE_POINT = 4390,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_NOTIFY_ENUM_DIR = 1022,
  ERROR_IO_DEVICE = 1117,
  ERROR_DEVICE_NOT_CONNECTED = 1167,
  ERROR_NOT_FOUND = 1168,
  ERROR_CANCELLED = 1223,
  ERROR_PRIVILEGE_NOT_HELD = 1314,
  ERROR_LOGON_FAILURE = 1326,
  ERROR_ACCOUNT_RESTRICTION = 1327,
  ERROR_NONE_MAPPED = 1332,
  ERROR_INTERNAL_ERROR = 1359,
  ERROR_FILE_CORRUPT = 1392,
  ERROR_NO_SYSTEM_RESOURCES = 1450,
  ERROR_TIMEOUT = 1460,
  ERROR_NOT_ENOUGH_QUOTA = 1816,
  ERROR_CANT_ACCESS_FILE = 1920,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// What the failed call was doing, where one errno stands for several Windows codes.
enum class ErrnoContext {
  File,      // opening or creating a file: EEXIST is ERROR_FILE_EXISTS (80)
  Directory, // creating a folder or renaming: EEXIST is ERROR_ALREADY_EXISTS (183)
};

// The Windows code for an errno value. For ENOENT the path decides: when its parent folder is missing too the
// code is ERROR_PATH_NOT_FOUND (3), else ERROR_FILE_NOT_FOUND (2); without a path it is 2.
int WinErrorFromErrno(int err, const QString& path = {}, ErrnoContext context = ErrnoContext::File);

// WinErrorFromErrno of the calling thread's current errno.
int LastWinError(const QString& path = {}, ErrnoContext context = ErrnoContext::File);

// The English system text of a Windows code, without a closing full stop; empty for a code the table lacks.
QString WinErrorText(int code);

// Status codes of the task scheduler service (HRESULTs; the S_ ones are no failures).
enum : std::int32_t {
  SCHED_S_TASK_READY = 0x00041300,
  SCHED_S_TASK_RUNNING = 0x00041301,
  SCHED_S_TASK_HAS_NOT_RUN = 0x00041303,
  SCHED_S_TASK_TERMINATED = 0x00041306,
  SCHED_E_SERVICE_NOT_RUNNING = std::int32_t(0x80041315u),
  SCHED_E_TASK_ATTEMPTED = std::int32_t(0x80041324u),
  SCHED_E_TASK_DISABLED = std::int32_t(0x80041326u),
};

// Result of a COM-style call: 0 (S_OK) for success, negative for a failure.
using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1; // success, with less than was asked for (the end of a listing)
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);

// The HRESULT that carries a Windows code (0x8007xxxx); 0 stays 0.
inline constexpr HRESULT HResultFromWin32(int code) {
  return code <= 0 ? code : HRESULT(0x80070000u | (unsigned(code) & 0xFFFFu));
}
// The Windows code inside such an HRESULT; other values pass unchanged.
inline constexpr int Win32FromHResult(HRESULT hr) {
  return (unsigned(hr) & 0xFFFF0000u) == 0x80070000u ? int(unsigned(hr) & 0xFFFFu) : hr;
}

} // namespace sv
