/*
 * Reads the kernel's mount list once, when a table is built, and answers questions about paths
 * from that snapshot, so a volume mounted later shows up in a new table. A path leads to a mount
 * entry, the entry to the sysfs folder of its block device, and the device's name to the link that
 * carries the volume label. While the mount list stays as read, sysfs and the label links are read
 * afresh at each call. A step that finds nothing gives an empty optional or string.
 */
#include "platform/Volumes.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

namespace sv {

namespace {

// mountinfo writes blank, tab, line feed and backslash as three octal digits after a backslash.
QString DecodeMountField(const QByteArray& field) {
  QByteArray out;
  for (int i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const QByteArray digits = field.mid(i + 1, 3);
      bool ok = true;
      for (char c : digits)
        ok = ok && c >= '0' && c <= '7';
      // In "my\040disk" the digits 040 are octal for 32, a blank: i moves on to the last digit and
      // the loop's own step goes past it. A backslash without three octal digits behind it is kept
      // as it stands.
      if (ok) {
        out += char(digits.toInt(nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return os::FromNativeName(out);
}

// udev names its by-label links with \xHH for every byte that is not safe in a file name.
QString DecodeUdevName(const QByteArray& name) {
  QByteArray out;
  for (int i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      bool ok = false;
      const int byte = name.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out += char(byte);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  // Converted after all bytes are joined, because one character may be spread over several
  // escapes: \xc3\xa4 is two bytes but a single letter.
  return QString::fromUtf8(out);
}

// Splitting at blanks works because blanks inside a field are still escaped here, so the fields
// are decoded after the split. The number of optional fields before the "-" varies, so type and
// source are counted from the dash: in "36 25 8:17 / /mnt/usb rw shared:1 - ext4 /dev/sdb1 rw" it
// is field 7, the type field 8 and the source field 9.
std::optional<TMountEntry> ParseMountLine(const QByteArray& line) {
  const QList<QByteArray> fields = line.split(' ');
  const int dash = fields.indexOf("-");
  // Also drops a line without a dash (index -1), such as the empty piece after the last line feed.
  if (dash < 6 || dash + 2 >= fields.size()) return std::nullopt;
  TMountEntry entry;
  const QList<QByteArray> device = fields[2].split(':');
  if (device.size() != 2) return std::nullopt;
  entry.Major = device[0].toInt();
  entry.Minor = device[1].toInt();
  entry.Root = DecodeMountField(fields[3]);
  entry.MountPoint = DecodeMountField(fields[4]);
  entry.FsType = DecodeMountField(fields[dash + 1]);
  entry.Source = DecodeMountField(fields[dash + 2]);
  if (!entry.MountPoint.startsWith(u'/')) return std::nullopt;
  return entry;
}

// The added slash keeps /mnt/usb2 from counting as below /mnt/usb. The root needs its own test,
// since "/" plus a slash would match no clean path.
bool IsBelow(const QString& path, const QString& mountPoint) {
  if (mountPoint == u'/') return true;
  return path == mountPoint || path.startsWith(mountPoint + u'/');
}

// Sysfs ends its values with a line feed, which must go before a comparison with "1". A file that
// cannot be opened reads as empty.
QString ReadSysValue(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

TMountTable::TMountTable(TSystemRoots roots) : FRoots(std::move(roots)) {
  QFile file(FRoots.MountInfo);
  if (!file.open(QIODevice::ReadOnly)) return;
  // The proc file reports no size: read it to its end in one go.
  for (const QByteArray& line : file.readAll().split('\n'))
    if (auto entry = ParseMountLine(line)) FMounts.append(*entry);
  // Stays false when the file cannot be opened, which tells an unreadable table from one without a
  // matching mount.
  FRead = true;
}

std::optional<TMountEntry> TMountTable::MountOf(const QString& path) const {
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  QString full = info.canonicalFilePath();
  if (full.isEmpty()) {
    // A path not made yet (a destination's dated folder) lies where its nearest existing folder lies, and
    // that folder may be reached through a link to another mount.
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    QString existing = clean;
    // Climbs one folder at a time until one resolves, and stops at the root at the latest.
    do {
      existing = QFileInfo(existing).absolutePath();
      full = QFileInfo(existing).canonicalFilePath();
    } while (full.isEmpty() && existing != u'/');
    // With /media/a a link to /mnt/b, the path /media/a/new/day stops at /media/a, and the rest
    // "/new/day" is put behind /mnt/b; cleanPath removes the doubled slash.
    full = full.isEmpty() ? clean : QDir::cleanPath(full + u'/' + clean.mid(existing.size()));
  }
  std::optional<TMountEntry> best;
  // All mount points above one path lie on a single branch, so the longest is the deepest. The >=
  // lets a later line replace an equal one, as a later mount hides the earlier one.
  for (const TMountEntry& mount : FMounts)
    if (IsBelow(full, mount.MountPoint) && (!best || mount.MountPoint.size() >= best->MountPoint.size()))
      best = mount;
  return best;
}

std::optional<TBlockDevice> TMountTable::BlockDevice(const TMountEntry& mount) const {
  QString link;
  // Major 0 means that the file system has no device number of its own, as with btrfs; the source,
  // such as /dev/sdb1, then gives the name to look up.
  if (mount.Major != 0)
    link = FRoots.Sys + QStringLiteral("/dev/block/%1:%2").arg(mount.Major).arg(mount.Minor);
  else if (mount.Source.startsWith(QStringLiteral("/dev/")))
    link = FRoots.Sys + "/class/block/" + QFileInfo(mount.Source).fileName();
  else
    return std::nullopt;
  // The sysfs entry is a link into the device tree. Its resolved path supplies the kernel's device
  // name and, further down, the chain of parents that shows the bus.
  const QString deviceDir = QFileInfo(link).canonicalFilePath();
  if (deviceDir.isEmpty() || !QFileInfo(deviceDir).isDir()) return std::nullopt;

  TBlockDevice device;
  device.Name = QFileInfo(deviceDir).fileName();
  QString diskDir = deviceDir;
  // A partition's folder lies inside that of its disk (.../block/sdb/sdb1), and "removable" is a
  // property of the disk.
  if (QFileInfo::exists(deviceDir + "/partition")) diskDir = QFileInfo(deviceDir).absolutePath();
  device.Disk = QFileInfo(diskDir).fileName();
  device.Removable = ReadSysValue(diskDir + "/removable") == u'1';
  device.Optical = device.Disk.startsWith(QStringLiteral("sr"));
  device.RamDisk =
      device.Disk.startsWith(QStringLiteral("zram")) || device.Disk.startsWith(QStringLiteral("ram"));

  // The bus shows in the chain of parent devices: .../usb2/2-1/2-1:1.0/host4/.../block/sdb.
  static const QRegularExpression usbHub(QStringLiteral("^usb\\d+$"));
  static const QRegularExpression ataPort(QStringLiteral("^ata\\d+$"));
  const QStringList parts = diskDir.mid(FRoots.Sys.size()).split(u'/', Qt::SkipEmptyParts);
  const auto has = [&parts](const QRegularExpression& re) {
    return std::any_of(parts.begin(), parts.end(),
                       [&re](const QString& p) { return re.match(p).hasMatch(); });
  };
  // The order decides: USB and ATA disks are also named sd*, so the plain SCSI case comes last,
  // and loop devices live below "virtual", so they are tested before it. Without a match the type
  // stays BusTypeUnknown.
  if (has(usbHub))
    device.BusType = BusTypeUsb;
  else if (device.Disk.startsWith(QStringLiteral("nvme")))
    device.BusType = BusTypeNvme;
  else if (device.Disk.startsWith(QStringLiteral("mmcblk")))
    device.BusType = BusTypeSd;
  else if (has(ataPort))
    device.BusType = BusTypeSata;
  else if (device.Disk.startsWith(QStringLiteral("loop")))
    device.BusType = BusTypeFileBackedVirtual;
  else if (device.Disk.startsWith(QStringLiteral("vd")) || parts.contains(QStringLiteral("virtual")))
    device.BusType = BusTypeVirtual;
  else if (device.Disk.startsWith(QStringLiteral("sd")) || device.Optical)
    device.BusType = BusTypeScsi;
  // Memory cards hang on an SD host and often call themselves not removable; they are.
  if (device.BusType == BusTypeSd) device.Removable = true;
  return device;
}

QString TMountTable::Label(const TMountEntry& mount) const {
  const auto device = BlockDevice(mount);
  if (!device) return {};
  const QDir dir(FRoots.DiskByLabel);
  // QDir::System is needed to list links that lead to device nodes or to nothing.
  for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink(os::NativeName(dir.filePath(entry)).toStdString(), error);
    // An entry that is no link is passed over. For the others the last part of the link's text is
    // compared, so ../../sdb1 matches sdb1 whether or not the target exists.
    if (error) continue;
    if (os::FromNativeName(QByteArray::fromStdString(target.filename().string())) == device->Name)
      return DecodeUdevName(os::NativeName(entry)).trimmed();
  }
  return {};
}

// Compares the whole type name, case included, so a FUSE file system counts only if its full
// "fuse.x" name is listed.
bool TMountTable::IsNetworkFileSystem(const QString& fsType) {
  static const QStringList types = {
      "nfs",       "nfs4",           "cifs",      "smb3",        "smbfs",      "ncpfs",
      "afs",       "ceph",           "9p",        "davfs",       "fuse.sshfs", "fuse.rclone",
      "fuse.s3fs", "fuse.glusterfs", "glusterfs", "fuse.davfs2", "lustre",     "gfs2"};
  return types.contains(fsType);
}

// tmpfs is not in the list and so gives false, although it has no block device either.
bool TMountTable::IsPseudoFileSystem(const QString& fsType) {
  static const QStringList types = {
      "proc",    "sysfs",   "devtmpfs",    "devpts",   "cgroup", "cgroup2",    "securityfs",
      "debugfs", "tracefs", "pstore",      "bpf",      "mqueue", "hugetlbfs",  "configfs",
      "fusectl", "autofs",  "binfmt_misc", "efivarfs", "nsfs",   "rpc_pipefs", "selinuxfs"};
  return types.contains(fsType);
}

} // namespace sv
