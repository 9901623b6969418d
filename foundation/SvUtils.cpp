#include "foundation/SvUtils.h"

#include "foundation/FileUtils.h"
#include "foundation/MemIniFile.h"
#include "foundation/PathUtils.h"
#include "foundation/WinDevUtils.h"
#include "platform/FileSystem.h"
#include "platform/GetText.h"

#include <QCoreApplication>
#include <QDir>

namespace sv {

QString SettingsPath;
QString SuiteIniName;

namespace {

QString FileNameOf(const QString& path) {
  return path.mid(path.lastIndexOf(u'/') + 1);
}

bool IsFile(const QString& path) {
  return FileExists(path, true);
}

} // namespace

void GetSuiteDirs(QString& AppPath, QString& UserPath, QString& ProgPath, const TXdgDirs& Dirs) {
  GetSuiteDirs(AppPath, UserPath, Dirs);
  ProgPath = AddPathDelimiter(GetProgramFilesDir());
}

void GetSuiteDirs(QString& AppPath, QString& UserPath, const TXdgDirs& Dirs) {
  AppPath = AddPathDelimiter(GetAppDataSubDir(SuiteSubDir, false, Dirs));
  UserPath = AddPathDelimiter(GetDocumentsDir(Dirs));
}

void GetSuiteIniPath(const QString& Default, QString& Path, const TRegistryStore& Registry) {
  QString value;
  if (Registry.ReadString(TRegistryRoot::rrCurrentUser, SuiteRegistryKey, QStringLiteral("IniPath"), value) &&
      !value.isEmpty())
    Path = AddPathDelimiter(value);
  else
    Path = Default;
}

void MigrateOldSettings(const QString& Folder, const QString& FileName) {
  const QString old = AddPathDelimiter(Folder) + OldSuiteSubDir + FileNameOf(FileName);
  if (IsFile(FileName) || !IsFile(old)) return;
  try {
    CopyFileWithAttributes(old, FileName);
  } catch (const Exception&) {
    // the program starts with default settings
  }
}

bool CopySuiteSettingsFile(const QString& FileName, const TXdgDirs& Dirs) {
  const QString source = GetAppDataSubDir(SuiteSubDir, false, Dirs) + FileNameOf(FileName);
  if (os::SameFile(source, FileName)) return true;
  if (IsFile(FileName) || !IsFile(source)) return false;
  try {
    CopyFileWithAttributes(source, FileName);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

QString GetSettingsFolder(bool CheckUsb, const TStartEnvironment& Env) {
  const TXdgDirs dirs = Env.Dirs();
  QString appPath;
  QString userPath;
  GetSuiteDirs(appPath, userPath, dirs);
  if (appPath.isEmpty() || (CheckUsb && IsUsbDrive(PrgPath, Env.Roots))) return PrgPath;
  QString path;
  GetSuiteIniPath(appPath, path, Env.Registry());
  if (!IsAbsolutePath(path)) path = AddPathDelimiter(JoinPath(GetAppDataDir(dirs), path));
  if (!QDir().mkpath(path)) path = appPath;
  return path;
}

void InitSettingsPath(bool CheckUsb, const TStartEnvironment& Env) {
  SettingsPath = GetSettingsFolder(CheckUsb, Env);
  SuiteIniName = SettingsPath + SuiteIniFile;
}

QString ProgramIniName() {
  return SettingsPath + PrgName + QStringLiteral(".ini");
}

QString PrepareSettingsFile(const QString& FileName, const TXdgDirs& Dirs) {
  if (IsFile(FileName)) return FileName;
  // CopySuiteSettingsFile also answers true for the default folder's own file, which it cannot bring from
  // anywhere; so the previous generation is asked whenever the file is still missing, not only after a false.
  // Otherwise a user of the default folder, the common case, would never get the old settings.
  CopySuiteSettingsFile(FileName, Dirs);
  MigrateOldSettings(GetAppDataDir(Dirs), FileName);
  return FileName;
}

QString DefaultTaskDir(const QString& UserPath) {
  return AddPathDelimiter(UserPath) + TaskSubDir;
}

QString GetSuiteTaskDir(const QString& UserPath) {
  QString jobDir;
  try {
    jobDir = TMemIniFile(SuiteIniName).ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), {});
  } catch (const Exception&) {
    // an unreadable settings file leaves the default
  }
  if (!jobDir.isEmpty() && DirectoryExists(jobDir, true)) return AddPathDelimiter(jobDir);
  return DefaultTaskDir(UserPath);
}

void StartProgram(const TStartEnvironment& Env) {
  QString location;
  GetSuiteIniPath(SuiteSubDir, location, Env.Registry());
  InitProgramPaths(location, SuiteCfgName, {QtTextDomain, UnitsTextDomain}, Env);
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr &&
      app->findChild<TCatalogueTranslator*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
    QCoreApplication::installTranslator(new TCatalogueTranslator(TextDomains(), app));
}

} // namespace sv
