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

namespace {

// The mode's rights with the owning group's taken from its ACL entry within the mask.
unsigned RightsWithin(unsigned mode, const AclPtr& access) {
  if (!access) return mode; // a file system without ACLs has the mode alone
  const auto bits = [](acl_entry_t entry) {
    acl_permset_t set = nullptr;
    if (::acl_get_permset(entry, &set) != 0) return 0u;
    return (::acl_get_perm(set, ACL_READ) == 1 ? 4u : 0u) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2u : 0u) |
           (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1u : 0u);
  };
  unsigned group = (mode >> 3) & 7, mask = 7;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(access.get(), which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) != 0) continue;
    if (tag == ACL_GROUP_OBJ) group = bits(entry);
    if (tag == ACL_MASK) mask = bits(entry);
  }
  return (mode & 0707) | ((group & mask) << 3);
}

} // namespace

unsigned AccessModeOfHandle(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return RightsWithin(st.st_mode & 0777, AclPtr(::acl_get_fd(fd)));
}

unsigned AccessModeOf(const QString& path) {
  const QByteArray native = NativeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return 0;
  return RightsWithin(st.st_mode & 0777, AclPtr(::acl_get_file(native.constData(), ACL_TYPE_ACCESS)));
}

} // namespace sv::os
