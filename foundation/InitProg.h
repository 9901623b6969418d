#pragma once
// What a program of the suite knows about itself from its first moment: where it runs from, its name and
// version, where the suite configuration file lies. The values are set on the window thread during start-up
// and only read afterwards.
//
// Everything start-up reads from the outside (arguments, environment, current folder, the registry store,
// the mount table) comes in a TStartEnvironment, so that tests can hand in their own.

#include "foundation/WinApiUtils.h"
#include "platform/RegistryStore.h"
#include "platform/Volumes.h"
#include "platform/XdgDirs.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sv {

// The folder of the running program file, with a trailing "/".
extern QString PrgPath;
// The file name of the running program without folder and extension; it names the program's ini file.
extern QString PrgName;
// The full path of the suite configuration file; empty until InitProgramPaths has run.
extern QString CfgFileName;
// The version texts of the running program (InitProgramInfo). InternalName is its display name, Comments the
// formatted version text.
extern TFileVersionInfo PrgInfo;

struct TStartEnvironment {
  QStringList Args; // the arguments after the program name
  QProcessEnvironment Env;
  QString CurrentDir;
  TSystemRoots Roots;

  // The arguments, environment and current folder of this process.
  static TStartEnvironment Current();

  TXdgDirs Dirs() const { return TXdgDirs(Env); }
  // The registry store of the user whose configuration folder Env names.
  TRegistryStore Registry() const { return TRegistryStore(Dirs().ConfigHome(), QStringLiteral("/etc")); }
};

// The user's application-data folder ($XDG_CONFIG_HOME, else ~/.config), without a trailing "/".
QString GetAppDataDir(const TXdgDirs& Dirs = TXdgDirs());
// GetAppDataDir + "/" + SubDir; PrgPath when there is no application-data folder, or when Create is set and
// the folder cannot be made.
QString GetAppDataSubDir(const QString& SubDir, bool Create, const TXdgDirs& Dirs = TXdgDirs());
// The user's documents folder (XDG), without a trailing "/".
QString GetDocumentsDir(const TXdgDirs& Dirs = TXdgDirs());
// The folder of installed programs.
QString GetProgramFilesDir();

// "Version" and Version cut to Fields dotted parts: 4.8.0.12 gives "Version 4.8.0" for 3 fields, stays whole
// for 4 or more. Fields below 1 count as 1.
QString FormatVersionText(const QString& Version, int Fields);
// FormatVersionText of PrgInfo.Version; when that is empty, of the program file's version without its last
// part, or of Default when the file has none.
QString GetVersionText(int Fields, const QString& Default);
// Fills PrgInfo from the program file (or the defaults when it carries no version); Name is the display name,
// VersionText " (Version x.y.z)", DateText the program file's date as a short date.
void InitProgramInfo(const QString& DefName, const QString& DefVersion, const QString& DefCopyright,
                     int Fields, QString& Name, QString& VersionText, QString& DateText);
// InitProgramInfo; Title is the display name followed by the version text.
void InitProgramTitle(const QString& DefName, const QString& DefVersion, const QString& DefCopyright,
                      int Fields, QString& Title, QString& DateText);

// The start-up entry point: sets CfgFileName (CfgName, or PrgName + ".cfg", in SettingsLocation, which a
// relative path puts below the application-data folder; the folder is not created), registers the text
// domains in order, reads the start options and selects the language (InitLanguage).
void InitProgramPaths(const QString& SettingsLocation, const QString& CfgName, const QStringList& Domains,
                      const TStartEnvironment& Env = TStartEnvironment::Current());

} // namespace sv
