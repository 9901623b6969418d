#pragma once
// Permissions in place of Windows security descriptors: the access-control list of a file is its POSIX ACL
// (libacl), and where a file system keeps no ACLs, its permission bits.

#include <QString>

namespace sv::os {

// Gives `dest` the access ACL of `source` and, for two folders, also the default ACL that new entries
// inherit. Where either file system has no ACLs, `dest` gets the permission bits of `source` instead. The
// owner of `dest` stays as it is. Note that the permission bits carry the write bits, and with them the
// read-only attribute. Where `dest` has another group than `source`, that group gets what others have on
// `source`, not what the source's group has.
int CopyAcl(const QString& source, const QString& dest);

// Gives the file open as `fd` the access ACL of `from`, when both file systems keep ACLs (best effort). With
// the source of a copy open as `sourceFd`, a user or group the list names gets no more on the copy than the
// source gives it (its own entry there, and what others have); nor does the copy's owning group where it is
// not the source's.
void CopyAccessAclToHandle(const QString& from, int fd, int sourceFd = -1);

// The rights (0777 at most) that the owner, the owning group and others have on the file open as `fd`. With
// an extended ACL the group bits of the mode are the list's mask, the most any named user or group may get:
// the owning group has only what its own entry allows within that mask. 0 when the file cannot be looked at.
unsigned AccessModeOfHandle(int fd);
// The same for the file `path` names (a link is followed).
unsigned AccessModeOf(const QString& path);

} // namespace sv::os
