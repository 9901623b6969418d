#pragma once
// The suite's folders: the settings folder shared by its programs, the suite configuration file, the default
// task folder, settings carried over from the default folder and from the previous suite generation, and the
// common start of every program.

#include "foundation/InitProg.h"

#include <QString>

namespace sv {

inline const QString SuiteSubDir = QStringLiteral("SorvBackup6/");    // below the application-data folder
inline const QString OldSuiteSubDir = QStringLiteral("SorvBackup5/"); // the previous generation's
inline const QString SuiteCfgName = QStringLiteral("Sorvbackup.cfg");
inline const QString SuiteIniFile = QStringLiteral("SorvBackup.ini"); // the suite main program's settings
inline const QString TaskSubDir = QStringLiteral("SorvBackup/");      // below the documents folder
inline const QString SuiteRegistryKey = QStringLiteral("Software\\SorvaneBackup6");
// The text domains searched after the programs' own: Qt's texts, then the shared units'.
inline const QString QtTextDomain = QStringLiteral("qt");
inline const QString UnitsTextDomain = QStringLiteral("Units");

// The settings folder the program settled on, with a trailing "/" (InitSettingsPath).
extern QString SettingsPath;
// SettingsPath + "SorvBackup.ini".
extern QString SuiteIniName;

// AppPath: the suite folder below the application-data folder (not created); UserPath: the documents folder;
// ProgPath: the folder of installed programs; each with a trailing "/" (an empty folder stays empty).
void GetSuiteDirs(QString& AppPath, QString& UserPath, QString& ProgPath, const TXdgDirs& Dirs = TXdgDirs());
void GetSuiteDirs(QString& AppPath, QString& UserPath, const TXdgDirs& Dirs = TXdgDirs());

// The folder of the registry value IniPath of the user's key, with a trailing "/" added when it lacks one;
// Default when the key or value is missing or empty.
void GetSuiteIniPath(const QString& Default, QString& Path,
                     const TRegistryStore& Registry = TRegistryStore());

// When FileName does not exist but Folder + "SorvBackup5/" + its name does, copies that file (with its
// attributes) to FileName. Failures are ignored: the program then starts with default settings.
void MigrateOldSettings(const QString& Folder, const QString& FileName);
// Brings FileName from the default settings folder below the application data when it is missing there.
// True when FileName is the default folder's file itself, or when it was copied; false otherwise (also when
// the copy failed).
bool CopySuiteSettingsFile(const QString& FileName, const TXdgDirs& Dirs = TXdgDirs());

// The settings folder, with a trailing "/": the program folder when there is no application-data folder or,
// with CheckUsb, when the program runs from a USB drive (its settings then stay beside it); else the IniPath
// folder (a relative one below the application-data folder) or the default suite folder, and the default one
// when the chosen folder cannot be made.
QString GetSettingsFolder(bool CheckUsb, const TStartEnvironment& Env = TStartEnvironment::Current());
// Sets SettingsPath and SuiteIniName from GetSettingsFolder.
void InitSettingsPath(bool CheckUsb, const TStartEnvironment& Env = TStartEnvironment::Current());

// The program's own ini file in SettingsPath (PrgName + ".ini").
QString ProgramIniName();
// Brings a missing settings file from the default settings folder or, when it is still missing (also when
// FileName lies in the default folder itself), from the previous generation's folder; returns FileName.
QString PrepareSettingsFile(const QString& FileName, const TXdgDirs& Dirs = TXdgDirs());

// The folder where the programs look for task files by default: UserPath + "SorvBackup/".
QString DefaultTaskDir(const QString& UserPath);
// [Config] JobDir of SuiteIniName, with a trailing "/", when it names an existing folder; else
// DefaultTaskDir(UserPath).
QString GetSuiteTaskDir(const QString& UserPath);

// The common start of every program, before its first form: finds the settings location (IniPath or the
// default suite folder), sets CfgFileName, reads /lang:, /ini: and /portable, selects the language and lets
// Qt's own texts be translated from the same catalogues. Call it once the application object exists.
void StartProgram(const TStartEnvironment& Env = TStartEnvironment::Current());

} // namespace sv
