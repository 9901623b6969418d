// A stand-in for the suite's main backup program in tests. It records how it was started, carries out the
// simple part of a task file, and ends the way the test asks.
//
// Control, from the environment or else from the file "SorvBackup.fake" beside the program (lines
// "NAME=value" with the same names):
//   SV_FAKE_RECORD  a folder: args.json gets the arguments as a JSON list, task the bytes of the task file
//                   (the first argument that names a file), cwd the current folder
//   SV_FAKE_EXIT    "0" (the default), another number to end with that exit code, or "crash" to end by a
//                   signal
//
// Acting on the task file (not with /edit): a backup task (.buj) copies the folder of every enabled
// [DirNNN] Source to the destination, below the folder of its drive named by the task's DriveId
// (PathInDriveFolder), leaving out the file types of its Exclude list; then it stores LastBackup and counts
// BackupCount up, as the real program does.
// A restore task (/restore) copies [Restore] Source into DestDir, emptying that first when ClearDest is 1.

#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/SvUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <cstdlib>

namespace {

QString Control(const QString& name) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (env.contains(name)) return env.value(name);
  QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/SorvBackup.fake"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.startsWith(name + u'=')) return text.mid(name.size() + 1);
  }
  return {};
}

// Whole or not at all: tests wait for these files to appear and read them at once.
void WriteFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size()) file.commit();
}

// Copies the files below source into target; a file whose extension is in excluded (upper case) is left out.
void CopyTree(const QString& source, const QString& target, const QStringList& excluded) {
  QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    if (excluded.contains(QFileInfo(file).suffix().toUpper())) continue;
    const QString dest = target + file.mid(source.size());
    QDir().mkpath(QFileInfo(dest).absolutePath());
    QFile::remove(dest);
    QFile::copy(file, dest);
  }
}

void RunBackup(const QString& taskFile) {
  using namespace sv;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(taskFile, false);
  const QString global = QStringLiteral("Global");
  const int count = ini.ReadInteger(global, QStringLiteral("BackupCount"), 1);
  QString dest = ExpandVolumePath(ini.ReadString(global, QStringLiteral("Destination"), {}));
  dest = ExpandDestination(dest, {}, count);
  if (dest.isEmpty()) return;
  const int dirs = ini.ReadInteger(global, QStringLiteral("DirCount"), 0);
  const QString driveId = ini.ReadString(global, QStringLiteral("DriveId"), DriveNameTemplate());
  for (int i = 0; i < dirs; ++i) {
    const QString section = QStringLiteral("Dir%1").arg(i, 3, 10, QChar(u'0'));
    if (!ini.ReadBool(section, QStringLiteral("Enabled"), true)) continue;
    const QString source = ini.ReadString(section, QStringLiteral("Source"), {});
    if (source.isEmpty() || !QFileInfo(source).isDir()) continue;
    QStringList excluded;
    for (const QString& type : ini.ReadString(section, QStringLiteral("Exclude"), {}).split(u','))
      if (!type.trimmed().isEmpty()) excluded << type.trimmed().toUpper();
    CopyTree(source, JoinPath(dest, PathInDriveFolder(driveId, source)), excluded);
  }
  ini.WriteString(global, QStringLiteral("LastBackup"),
                  QDateTime::currentDateTime().toString(LastBackupFormat));
  ini.WriteInteger(global, QStringLiteral("BackupCount"), count + 1);
  ini.UpdateFile();
}

void RunRestore(const QString& taskFile) {
  using namespace sv;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(taskFile);
  const QString restore = QStringLiteral("Restore");
  const QString source = ini.ReadString(restore, QStringLiteral("Source"), {});
  const QString dest = ini.ReadString(restore, QStringLiteral("DestDir"), {});
  if (source.isEmpty() || dest.isEmpty()) return;
  if (ini.ReadBool(restore, QStringLiteral("ClearDest"), false)) QDir(dest).removeRecursively();
  QDir().mkpath(dest);
  CopyTree(source, dest, {});
}

} // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString taskFile;
  bool restore = false;
  bool edit = false;
  // Paths begin with "/" as switches do: the task is the first argument that names a file. "--" ends the
  // switches.
  bool switches = true;
  for (const QString& arg : args) {
    if (switches && arg == u"--") {
      switches = false;
      continue;
    }
    if (taskFile.isEmpty() && QFileInfo(arg).isFile()) {
      taskFile = arg;
      continue;
    }
    restore = restore || (switches && arg.compare(QStringLiteral("/restore"), Qt::CaseInsensitive) == 0);
    edit = edit || (switches && arg.compare(QStringLiteral("/edit"), Qt::CaseInsensitive) == 0);
  }

  const QString record = Control(QStringLiteral("SV_FAKE_RECORD"));
  if (!record.isEmpty()) {
    QDir().mkpath(record);
    WriteFile(record + QStringLiteral("/args.json"),
              QJsonDocument(QJsonArray::fromStringList(args)).toJson());
    WriteFile(record + QStringLiteral("/cwd"), QDir::currentPath().toUtf8());
    QFile task(taskFile);
    if (!taskFile.isEmpty() && task.open(QIODevice::ReadOnly))
      WriteFile(record + QStringLiteral("/task"), task.readAll());
  }

  const QString exit = Control(QStringLiteral("SV_FAKE_EXIT"));
  if (exit == QStringLiteral("crash")) std::abort();

  if (!taskFile.isEmpty() && QFileInfo(taskFile).isFile() && !edit) {
    try {
      if (restore)
        RunRestore(taskFile);
      else
        RunBackup(taskFile);
    } catch (const sv::Exception&) {
      return 4; // errors during backup
    }
  }
  return exit.isEmpty() ? 0 : exit.toInt();
}
