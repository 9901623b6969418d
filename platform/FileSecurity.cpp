#include "platform/FileSecurity.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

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
  mode_t mode = (to.st_mode & 07000) | (from.st_mode & 0777);
  // Another group than the source's gets what others have there.
  if (from.st_gid != to.st_gid) mode &= ~mode_t(070) | ((from.st_mode & 7) << 3);
  if (::chmod(dest.constData(), mode) != 0) return LastWinError(destPath);
  return ERROR_SUCCESS;
}

} // namespace

namespace {

// The rights (rwx as 4, 2, 1) of one entry of a list.
unsigned EntryRights(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  if (::acl_get_permset(entry, &set) != 0) return 0u;
  return (::acl_get_perm(set, ACL_READ) == 1 ? 4u : 0u) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2u : 0u) |
         (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1u : 0u);
}

// Calls `visit` with each entry of the list and its tag.
template <typename Visit> void ForEachEntry(const AclPtr& acl, Visit visit) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) == 0) visit(entry, tag);
  }
}

// Takes from one entry of a list the rights (rwx as 4, 2, 1) that `allowed` does not hold.
void KeepOnly(acl_entry_t entry, unsigned allowed) {
  acl_permset_t set = nullptr;
  if (::acl_get_permset(entry, &set) != 0) return;
  for (const auto& [bit, perm] : {std::pair{4u, ACL_READ}, {2u, ACL_WRITE}, {1u, ACL_EXECUTE}})
    if ((allowed & bit) == 0) ::acl_delete_perm(set, perm);
  ::acl_set_permset(entry, set);
}

// The user or group id a named entry stands for.
std::optional<unsigned> Qualifier(acl_entry_t entry, acl_tag_t tag) {
  void* const id = ::acl_get_qualifier(entry);
  if (id == nullptr) return std::nullopt;
  const unsigned who =
      tag == ACL_USER ? unsigned(*static_cast<uid_t*>(id)) : unsigned(*static_cast<gid_t*>(id));
  ::acl_free(id);
  return who;
}

// The mode's rights with the owning group's taken from its ACL entry within the mask.
unsigned RightsWithin(unsigned mode, const AclPtr& access) {
  if (!access) return mode; // a file system without ACLs has the mode alone
  unsigned group = (mode >> 3) & 7, mask = 7;
  ForEachEntry(access, [&](acl_entry_t entry, acl_tag_t tag) {
    if (tag == ACL_GROUP_OBJ) group = EntryRights(entry);
    if (tag == ACL_MASK) mask = EntryRights(entry);
  });
  return (mode & 0707) | ((group & mask) << 3);
}

// Narrows the owning group's entry of `acl` to `allowed` (rwx as 4, 2, 1).
void LimitOwningGroupEntry(const AclPtr& acl, unsigned allowed) {
  ForEachEntry(acl, [&](acl_entry_t entry, acl_tag_t tag) {
    if (tag == ACL_GROUP_OBJ) KeepOnly(entry, allowed);
  });
}

// Narrows the named users and groups of `acl` to what they have on the source open as `sourceFd`: their own
// entry there within its mask, and what every other user has. (A named user's groups are not looked at: he
// may get less than he had, never more.)
// The owning group's entry is narrowed the same way where the copy open as `fd` has another group than the
// source: that group has on the source only what others have.
void LimitNamedEntries(const AclPtr& acl, int fd, int sourceFd) {
  struct stat st {};
  struct stat copy {};
  const bool known = ::fstat(sourceFd, &st) == 0;
  const unsigned others = known ? st.st_mode & 7 : 0;
  const bool otherGroup = !known || ::fstat(fd, &copy) != 0 || copy.st_gid != st.st_gid;
  if (otherGroup) LimitOwningGroupEntry(acl, others);
  const AclPtr source(::acl_get_fd(sourceFd));
  unsigned mask = 7;
  if (source) {
    ForEachEntry(source, [&](acl_entry_t entry, acl_tag_t tag) {
      if (tag == ACL_MASK) mask = EntryRights(entry);
    });
  }
  ForEachEntry(acl, [&](acl_entry_t entry, acl_tag_t tag) {
    if (tag != ACL_USER && tag != ACL_GROUP) return;
    const std::optional<unsigned> who = Qualifier(entry, tag);
    unsigned allowed = others;
    if (source && who) {
      ForEachEntry(source, [&](acl_entry_t theirs, acl_tag_t theirTag) {
        if (theirTag == tag && Qualifier(theirs, theirTag) == who) allowed |= EntryRights(theirs) & mask;
      });
    }
    KeepOnly(entry, allowed);
  });
}

} // namespace

int CopyAcl(const QString& source, const QString& dest) {
  const QByteArray from = NativeName(source), to = NativeName(dest);
  const AclPtr access(::acl_get_file(from.constData(), ACL_TYPE_ACCESS));
  if (!access) {
    if (NoAclSupport(errno)) return CopyModeBits(from, to, source, dest);
    return LastWinError(source);
  }
  struct stat a {
  }, b{};
  const bool known = ::stat(from.constData(), &a) == 0 && ::stat(to.constData(), &b) == 0;
  // The owning group's entry is for the source's group: another group on `dest` gets what others have.
  if (known && a.st_gid != b.st_gid) LimitOwningGroupEntry(access, a.st_mode & 7);
  if (::acl_set_file(to.constData(), ACL_TYPE_ACCESS, access.get()) != 0) {
    if (NoAclSupport(errno)) return CopyModeBits(from, to, source, dest);
    return LastWinError(dest);
  }

  if (!known || !S_ISDIR(a.st_mode) || !S_ISDIR(b.st_mode)) return ERROR_SUCCESS;
  const AclPtr inherited(::acl_get_file(from.constData(), ACL_TYPE_DEFAULT));
  if (!inherited) return NoAclSupport(errno) ? ERROR_SUCCESS : LastWinError(source);
  const int result = ::acl_entries(inherited.get()) > 0
                         ? ::acl_set_file(to.constData(), ACL_TYPE_DEFAULT, inherited.get())
                         : ::acl_delete_def_file(to.constData());
  if (result != 0 && !NoAclSupport(errno)) return LastWinError(dest);
  return ERROR_SUCCESS;
}

void CopyAccessAclToHandle(const QString& from, int fd, int sourceFd) {
  const AclPtr access(::acl_get_file(NativeName(from).constData(), ACL_TYPE_ACCESS));
  if (!access) return;
  if (sourceFd >= 0) LimitNamedEntries(access, fd, sourceFd);
  ::acl_set_fd(fd, access.get());
}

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
