/*
 * Establishes the program's folder, name, version texts and settings path, and starts the language
 * selection. PrgPath and PrgName are set during static initialization; InitProgramInfo fills
 * PrgInfo and InitProgramPaths sets CfgFileName, so each must run before code that needs its
 * values. InitProgramPaths leaves the start options to InitLanguage, and that call may replace
 * CfgFileName.
 */
#include "foundation/InitProg.h"

#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/GetText.h"
#include "platform/PrivateAccess.h"
#include "platform/ProcessList.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace sv {

namespace {

QString OwnFile() {
  return OwnExecutablePath();
}

} // namespace

// Static initializers in other source files cannot rely on PrgPath or PrgName, as the order
// between source files is unspecified.
QString PrgPath = AddPathDelimiter(QFileInfo(OwnFile()).absolutePath());
QString PrgName = RemoveExt(QFileInfo(OwnFile()).fileName());
QString CfgFileName;
TFileVersionInfo PrgInfo;

TStartEnvironment TStartEnvironment::Current() {
  TStartEnvironment env;
  // arguments() needs an application object; without one the list is empty, and so is mid(1) of
  // it.
  const QStringList args =
      QCoreApplication::instance() != nullptr ? QCoreApplication::arguments() : QStringList();
  env.Args = args.mid(1);
  env.Env = QProcessEnvironment::systemEnvironment();
  env.CurrentDir = QDir::currentPath();
  return env;
}

QString GetAppDataDir(const TXdgDirs& Dirs) {
  return GetAppDataFolder(Dirs);
}

QString GetAppDataSubDir(const QString& SubDir, bool Create, const TXdgDirs& Dirs) {
  const QString base = GetAppDataDir(Dirs);
  if (base.isEmpty()) return PrgPath;
  const QString dir = JoinPath(base, SubDir);
  // The suite's settings name the user's folders and accounts: a folder made for them is the user's alone.
  if (Create && CreatePrivateFolder(dir) != ERROR_SUCCESS) return PrgPath;
  return dir;
}

QString GetDocumentsDir(const TXdgDirs& Dirs) {
  return GetPersonalFolder(Dirs);
}

QString GetProgramFilesDir() {
  QString path;
  GetProgramFilesPath(0, path);
  return path;
}

QString FormatVersionText(const QString& Version, int Fields) {
  const int fields = std::max(Fields, 1);
  QString version = Version;
  for (qsizetype cuts = version.count(u'.') - fields + 1; cuts > 0; --cuts)
    version.truncate(version.lastIndexOf(u'.'));
  return _("Version") + u' ' + version;
}

QString GetVersionText(int Fields, const QString& Default) {
  QString version = PrgInfo.Version;
  if (version.isEmpty()) version = GetFileVersionText(OwnFile(), Default);
  return FormatVersionText(version, Fields);
}

void InitProgramInfo(const QString& DefName, const QString& DefVersion, const QString& DefCopyright,
                     int Fields, QString& Name, QString& VersionText, QString& DateText) {
  if (GetFileVersionRecord(OwnFile(), PrgInfo)) {
    if (PrgInfo.InternalName.isEmpty()) PrgInfo.InternalName = DefName;
  } else {
    PrgInfo.InternalName = DefName;
    PrgInfo.Version = DefVersion;
    PrgInfo.Copyright = DefCopyright;
  }
  // PrgInfo.Version must be settled by now, because GetVersionText looks there first. If no
  // version is found at all, 3 fields give "Version 0.0.0".
  PrgInfo.Comments = GetVersionText(Fields, QStringLiteral("0.0.0.0"));
  Name = PrgInfo.InternalName;
  VersionText = QStringLiteral(" (") + PrgInfo.Comments + u')';
  DateText = QLocale().toString(QFileInfo(OwnFile()).lastModified().date(), QLocale::ShortFormat);
}

void InitProgramTitle(const QString& DefName, const QString& DefVersion, const QString& DefCopyright,
                      int Fields, QString& Title, QString& DateText) {
  QString name;
  QString versionText;
  InitProgramInfo(DefName, DefVersion, DefCopyright, Fields, name, versionText, DateText);
  Title = name + versionText;
}

void InitProgramPaths(const QString& SettingsLocation, const QString& CfgName, const QStringList& Domains,
                      const TStartEnvironment& Env) {
  const QString cfgName = CfgName.isEmpty() ? PrgName + QStringLiteral(".cfg") : CfgName;
  QString folder = SettingsLocation;
  if (!IsAbsolutePath(folder)) {
    const QString appData = GetAppDataDir(Env.Dirs());
    folder = JoinPath(appData.isEmpty() ? PrgPath : appData, folder);
  }
  // This must precede InitLanguage, which may read LangID from this file and builds an /ini: or
  // /portable move on its path. /portable alone, for example, keeps the file name and changes the
  // folder to PrgPath.
  CfgFileName = AddPathDelimiter(folder) + cfgName;

  TTextDomains& domains = TextDomains();
  domains.SetLocaleRoot(PrgPath + QStringLiteral("locale"));
  for (const QString& domain : Domains)
    domains.AddDomain(domain);
  QString lang;
  InitLanguage(lang, Env);
  // InitLanguage has set LangCode by now; an earlier call would select the language with an empty
  // code.
  domains.UseLanguage(LangCode);
}

} // namespace sv
