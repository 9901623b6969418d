#include "platform/ProcessList.h"

#include "platform/FileNameCodec.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {

namespace {

QByteArray ReadProcFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process runs as this process's user: the real user id of its "Uid:" line, or the owner of
// its folder where there is no such line.
bool OwnedByThisUser(const QString& folder) {
  for (const QByteArray& line : ReadProcFile(folder + "/status").split('\n')) {
    if (!line.startsWith("Uid:")) continue;
    bool numeric = false;
    const uint uid = line.mid(4).simplified().split(' ').value(0).toUInt(&numeric);
    return numeric && uid == ::getuid();
  }
  struct stat st;
  return ::stat(os::NativeName(folder).constData(), &st) == 0 && st.st_uid == ::getuid();
}

QString FileNameOf(const QByteArray& path) {
  const int slash = path.lastIndexOf('/');
  return DecodeFileName(slash < 0 ? path : path.mid(slash + 1));
}

} // namespace

QString ProcessExePath(qint64 pid, const QString& procRoot) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(
      EncodeFileName(QStringLiteral("%1/%2/exe").arg(procRoot).arg(pid)).toStdString(), error);
  if (error) return {};
  // Decoded as every other name on disk, so that it compares equal to the path other file functions give.
  QString path = DecodeFileName(QByteArray::fromStdString(target.string()));
  // An executable replaced or removed while it runs is shown with this suffix.
  const QString deleted = QStringLiteral(" (deleted)");
  if (path.endsWith(deleted)) path.chop(deleted.size());
  return path;
}

QList<TProcessEntry> ListProcesses(const QString& procRoot) {
  QList<TProcessEntry> processes;
  for (const QString& name : QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = name.toLongLong(&numeric);
    if (!numeric || pid <= 0) continue;
    TProcessEntry entry;
    entry.Pid = pid;
    entry.ExePath = ProcessExePath(pid, procRoot);
    if (!entry.ExePath.isEmpty()) {
      entry.ExeName = QFileInfo(entry.ExePath).fileName();
    } else {
      // Another user's process: the first argument names the program in full; "comm" is cut to 15 characters
      // and serves only kernel threads and processes that have gone.
      const QByteArray cmdline = ReadProcFile(procRoot + "/" + name + "/cmdline");
      const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
      if (!argv0.isEmpty())
        entry.ExeName = FileNameOf(argv0);
      else
        entry.ExeName = DecodeFileName(ReadProcFile(procRoot + "/" + name + "/comm").trimmed());
      if (entry.ExeName.isEmpty()) continue; // the process ended while we looked
    }
    entry.OwnUser = OwnedByThisUser(procRoot + "/" + name);
    processes.append(entry);
  }
  return processes;
}

QString OwnExecutablePath() {
  return ProcessExePath(::getpid());
}

} // namespace sv
