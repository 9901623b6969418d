#include "platform/FileSecurity.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace sv::os {

namespace {

struct AclDeleter {
  void operator()(void* acl) const { ::acl_free(acl); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclDeleter>;

bool NoAclSupport(int err) {
  return err == ENOTSUP || err == ENOSYS;
}

int CopyModeBits(const QByteArray& source, const QByteArray& dest, const QString& sourcePath,
                 const QString& destPath) {
  struct stat from {
  }, to{};
  if (::stat(source.constData(), &from) != 0) return LastWinError(sourcePath);
  if (::stat(dest.constData(), &to) != 0) return LastWinError(destPath);
  const mode_t mode = (to.st_mode & 07000) | (from.st_mode & 0777);
  if (::chmod(dest.constData(), mode) != 0) return LastWinError(destPath);
  return ERROR_SUCCESS;
}

} // namespace

int CopyAcl(const QString& source, const QString& dest) {
  const QByteArray from = NativeName(source), to = NativeName(dest);
  const AclPtr access(::acl_get_file(from.constData(), ACL_TYPE_ACCESS));
  if (!access) {
    if (NoAclSupport(errno)) return CopyModeBits(from, to, source, dest);
    return LastWinError(source);
  }
  if (::acl_set_file(to.constData(), ACL_TYPE_ACCESS, access.get()) != 0) {
    if (NoAclSupport(errno)) return CopyModeBits(from, to, source, dest);
    return LastWinError(dest);
  }

  struct stat a {
  }, b{};
  if (::stat(from.constData(), &a) != 0 || ::stat(to.constData(), &b) != 0 || !S_ISDIR(a.st_mode) ||
      !S_ISDIR(b.st_mode))
    return ERROR_SUCCESS;
  const AclPtr inherited(::acl_get_file(from.constData(), ACL_TYPE_DEFAULT));
  if (!inherited) return NoAclSupport(errno) ? ERROR_SUCCESS : LastWinError(source);
  const int result = ::acl_entries(inherited.get()) > 0
                         ? ::acl_set_file(to.constData(), ACL_TYPE_DEFAULT, inherited.get())
                         : ::acl_delete_def_file(to.constData());
  if (result != 0 && !NoAclSupport(errno)) return LastWinError(dest);
  return ERROR_SUCCESS;
}

void CopyAccessAclToHandle(const QString& from, int fd) {
  const AclPtr access(::acl_get_file(NativeName(from).constData(), ACL_TYPE_ACCESS));
  if (access) ::acl_set_fd(fd, access.get());
}

} // namespace sv::os
