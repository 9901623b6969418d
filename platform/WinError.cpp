/*
 * Translates errno values into Windows error codes, and Windows codes into English texts, so that
 * callers can report failures of Linux calls in one set of codes. A failed call's errno goes
 * through LastWinError, or directly through WinErrorFromErrno when the caller has kept the value
 * itself; the resulting code can then be given to WinErrorText. The translation loses detail,
 * since several errno values share one code, and cannot be reversed. The text table has an entry
 * for each code the translation returns and for further codes that come from elsewhere, so a new
 * result in the switch needs a text as well.
 */
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <unordered_map>

namespace sv {

namespace {

// Looks at the file system after the failure, so the answer describes the present state, and the
// lookup may itself change errno. A relative path counts from the current folder; a file in the
// parent's place gives false, a link to a folder true.
bool ParentExists(const QString& path) {
  const QString parent = QFileInfo(path).absolutePath();
  return QFileInfo(parent).isDir();
}

} // namespace

// The path matters just for ENOENT and the context just for EEXIST; the other cases depend on the
// number alone.
int WinErrorFromErrno(int err, const QString& path, ErrnoContext context) {
  switch (err) {
  // Lets a caller pass on a kept error value without testing it for zero first.
  case 0:
    return ERROR_SUCCESS;
  case ENOENT:
    // Linux has one value where Windows has two. For /a/b/c.txt the result is ERROR_PATH_NOT_FOUND
    // when /a/b is missing and ERROR_FILE_NOT_FOUND when /a/b is there; without a path the parent
    // cannot be checked and the file is taken to be missing.
    return (!path.isEmpty() && !ParentExists(path)) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
  // Something along the path is not a folder, so the path is at fault rather than its last name.
  case ENOTDIR:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  // Windows, too, denies access when a folder is opened as if it were a file.
  case EISDIR:
    return ERROR_ACCESS_DENIED;
  case EBUSY:
  // Writing to a program file that is being executed comes closest to a file in use by another
  // process.
  case ETXTBSY:
    return ERROR_SHARING_VIOLATION;
  case EEXIST:
    // Windows reports an existing name differently for a new folder and for a new file, and errno
    // does not say which was being made, so the caller has to.
    return context == ErrnoContext::Directory ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  case ENOTEMPTY:
    return ERROR_DIR_NOT_EMPTY;
  case ENOSPC:
  // An exhausted quota and a file beyond the size limit look like a full disk to the caller, even
  // when the volume has free space.
  case EDQUOT:
  case EFBIG:
    return ERROR_DISK_FULL;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case EROFS:
    return ERROR_WRITE_PROTECT;
  // Comes from a rename between two mounts, which the kernel refuses even when both show the same
  // file system.
  case EXDEV:
    return ERROR_NOT_SAME_DEVICE;
  // The limit of the process and that of the whole system are not told apart.
  case EMFILE:
  case ENFILE:
    return ERROR_TOO_MANY_OPEN_FILES;
  case EBADF:
  case ECHILD: // waiting for a process that is not (or no longer) a child
    return ERROR_INVALID_HANDLE;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  case EINVAL:
    return ERROR_INVALID_PARAMETER;
  case EIO:
    return ERROR_IO_DEVICE;
  // EOPNOTSUPP has the same value on Linux, so a case label of its own would not compile.
  case ENOTSUP:
    return ERROR_NOT_SUPPORTED;
  case ENOSYS:
    return ERROR_CALL_NOT_IMPLEMENTED;
  // Reported on Linux for an extended attribute that the file does not have.
  case ENODATA:
    return ERROR_NOT_FOUND;
  // Extended attribute calls report this when the buffer is shorter than the value.
  case ERANGE:
    return ERROR_INSUFFICIENT_BUFFER;
  // Too many links on the way, as with links that point at each other, or a link where the open
  // call forbade following one.
  case ELOOP:
    return ERROR_CANT_RESOLVE_FILENAME;
  case EPIPE:
    return ERROR_BROKEN_PIPE;
  case ECANCELED:
    return ERROR_OPERATION_ABORTED;
  case ETIMEDOUT:
    return ERROR_TIMEOUT;
  case ENODEV:
  case ENXIO:
    return ERROR_NOT_READY;
  case ENETDOWN:
  case ENETUNREACH:
  case EHOSTUNREACH:
  case ECONNRESET:
  case ECONNREFUSED:
    return ERROR_UNEXP_NET_ERR;
  // A file handle that a network server no longer knows, for instance after the file was removed
  // there.
  case ESTALE:
    return ERROR_NETNAME_DELETED;
  // EWOULDBLOCK is the same number on Linux and is covered here too.
  case EAGAIN:
    return ERROR_NO_SYSTEM_RESOURCES;
  // The original number is lost here, but the result is not zero, so the caller still sees a
  // failure.
  default:
    return ERROR_GEN_FAILURE;
  }
}

// Call it directly after the failed call, since a library call in between may overwrite errno. The
// value is copied before anything else because the translation may look at the file system. If
// errno is 0, the result is ERROR_SUCCESS, so this is no test for whether a call failed.
int LastWinError(const QString& path, ErrnoContext context) {
  const int err = errno;
  return WinErrorFromErrno(err, path, context);
}

QString WinErrorText(int code) {
  // Built at the first call and just read afterwards, so threads may share it. Of two entries with
  // the same number the map keeps one and reports nothing, so check a new code's value against
  // those present. Component results have their top bit set when they are failures and are
  // therefore negative as int: 0x8004131F is stored as -2147216609, and a lookup needs that signed
  // form.
  static const std::unordered_map<int, const char*> texts = {
      {ERROR_SUCCESS, "The operation completed successfully"},
      {ERROR_INVALID_FUNCTION, "Incorrect function"},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified"},
      {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file"},
      {ERROR_ACCESS_DENIED, "Access is denied"},
      {ERROR_INVALID_HANDLE, "The handle is invalid"},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
      {ERROR_INVALID_DATA, "The data is invalid"},
      {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation"},
      {ERROR_INVALID_DRIVE, "The system cannot find the drive specified"},
      {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed"},
      {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive"},
      {ERROR_NO_MORE_FILES, "There are no more files"},
      {ERROR_WRITE_PROTECT, "The media is write protected"},
      {ERROR_NOT_READY, "The device is not ready"},
      {ERROR_CRC, "Data error (cyclic redundancy check)"},
      {ERROR_WRITE_FAULT, "The system cannot write to the specified device"},
      {ERROR_READ_FAULT, "The system cannot read from the specified device"},
      {ERROR_GEN_FAILURE, "A device attached to the system is not functioning"},
      {ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process"},
      {ERROR_LOCK_VIOLATION,
       "The process cannot access the file because another process has locked a portion of the file"},
      {ERROR_HANDLE_EOF, "Reached the end of the file"},
      {ERROR_HANDLE_DISK_FULL, "The disk is full"},
      {ERROR_NOT_SUPPORTED, "The request is not supported"},
      {1056 /* ERROR_SERVICE_ALREADY_RUNNING */, "An instance of the service is already running"},
      {ERROR_BAD_NETPATH, "The network path was not found"},
      {ERROR_UNEXP_NET_ERR, "An unexpected network error occurred"},
      {ERROR_NETNAME_DELETED, "The specified network name is no longer available"},
      {ERROR_BAD_NET_NAME, "The network name cannot be found"},
      {ERROR_FILE_EXISTS, "The file exists"},
      {ERROR_CANNOT_MAKE, "The directory or file cannot be created"},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
      {ERROR_BROKEN_PIPE, "The pipe has been ended"},
      {ERROR_BUFFER_OVERFLOW, "The file name is too long"},
      {ERROR_DISK_FULL, "There is not enough space on the disk"},
      {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system"},
      {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small"},
      {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect"},
      {ERROR_DIR_NOT_EMPTY, "The directory is not empty"},
      {ERROR_BAD_PATHNAME, "The specified path is invalid"},
      {ERROR_BUSY, "The requested resource is in use"},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists"},
      {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long"},
      {WAIT_TIMEOUT, "The wait operation timed out"},
      {ERROR_NO_MORE_ITEMS, "No more data is available"},
      {ERROR_SOURCE_CHANGED, "The source file changed while it was read"},
      {ERROR_DIRECTORY, "The directory name is invalid"},
      {ERROR_NOT_A_REPARSE_POINT, "The file or directory is not a reparse point"},
      {ERROR_OPERATION_ABORTED,
       "The I/O operation has been aborted because of either a thread exit or an application request"},
      {ERROR_NOTIFY_ENUM_DIR,
       "A notify change request is being completed and the information is not being returned in the caller's "
       "buffer. The caller now needs to enumerate the files to find the changes"},
      {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error"},
      {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected"},
      {ERROR_NOT_FOUND, "Element not found"},
      {ERROR_CANCELLED, "The operation was canceled by the user"},
      {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client"},
      {ERROR_LOGON_FAILURE, "The user name or password is incorrect"},
      {ERROR_ACCOUNT_RESTRICTION,
       "Account restrictions are preventing this user from signing in. For example: blank passwords aren't "
       "allowed, sign-in times are limited, or a policy restriction has been enforced"},
      {ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done"},
      {ERROR_INTERNAL_ERROR, "An internal error occurred"},
      {ERROR_FILE_CORRUPT, "The file or directory is corrupted and unreadable"},
      {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service"},
      {ERROR_TIMEOUT, "This operation returned because the timeout period expired"},
      {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command"},
      {ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system"},
      {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system"},
      // Results of component calls that carry no Windows code.
      {E_NOTIMPL, "Not implemented"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {SCHED_E_SERVICE_NOT_RUNNING, "The Task Scheduler service is not running"},
      {SCHED_E_TASK_DISABLED, "The task is disabled"},
      {std::int32_t(0x8004131Fu) /* SCHED_E_ALREADY_RUNNING */,
       "An instance of this task is already running"},
      {SCHED_S_TASK_TERMINATED, "The last run of the task was terminated by the user"},
      {SCHED_E_TASK_ATTEMPTED,
       "The Task Scheduler service attempted to run the task, but the task did not run "
       "due to one of the constraints in the task definition"},
  };
  const auto it = texts.find(code);
  // An unknown code gives an empty string, which leaves it to the caller to show the number
  // instead. The texts are plain ASCII without a closing full stop, so they can stand inside a
  // longer message.
  return it == texts.end() ? QString() : QString::fromLatin1(it->second);
}

} // namespace sv
