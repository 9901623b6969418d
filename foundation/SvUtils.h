#pragma once
// The suite's folders: the settings folder shared by its programs, the suite configuration file, the default
// task folder, settings carried over from the default folder and from the previous suite generation, and the
// common start of every program.

#include "foundation/BuConsts.h"
#include "foundation/InitProg.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <functional>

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
// when the chosen folder cannot be made or another user could change it (Refused, where given, then gets
// the message that says so).
QString GetSettingsFolder(bool CheckUsb, const TStartEnvironment& Env = TStartEnvironment::Current(),
                          QString* Refused = nullptr);
// Sets SettingsPath and SuiteIniName from GetSettingsFolder. Refused, where given, gets the message that the
// IniPath folder was refused and which folder is used instead; it stays as it is otherwise.
void InitSettingsPath(bool CheckUsb, const TStartEnvironment& Env = TStartEnvironment::Current(),
                      QString* Refused = nullptr);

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

// ---- The suite itself: help, its main backup program, log files, destinations ----

// The file name of the suite's main backup program; on this system it carries no extension.
inline const QString SuiteProgramName = QStringLiteral("SorvBackup");
// The help pages: a folder of HTML pages. Beside the programs it is named "sve-help" (a translation may name
// another folder); in an installed tree it is the suite's shared data folder
// <prefix>/share/sorvane-backup/help, while the programs lie in <prefix>/lib/sorvane-backup; the build puts
// the pages into <build>/share/sorvane-backup/help, one folder up from the programs' folders.
inline const QString DefaultHelpName = QStringLiteral("sve-help");

// The folders where the help pages are looked for, in this order: ProgramDir + the translated help folder
// name, ProgramDir + "sve-help", the shared data folder of the installed tree that ProgramDir belongs to, and
// that of the build tree.
QStringList HelpFolders(const QString& ProgramDir = PrgPath);
// The first of HelpFolders that exists; the shared data folder when none does.
QString GetHelpFileName();
// The address of a help page: the index page of the help folder for an empty Topic, else the page Topic names
// ("sv-mkbu.html" or "sv-sched.html#tasks"), taken from the first of HelpFolders that holds it; empty when
// none does (a topic never names a page outside the help folders).
QUrl HelpUrl(const QString& Topic, const QString& ProgramDir = PrgPath);
// Opens the help page of Topic with OpenUrl (the desktop's browser, given by the window layer). When no help
// folder holds the page, ShowError gets "The help page ... was not found" with the folders looked in; when
// OpenUrl fails, "Help is not available on this system!" with where the page lies. True when a page was
// opened.
bool ShowHelp(const QString& Topic, const std::function<bool(const QUrl&)>& OpenUrl,
              const std::function<void(const QString&)>& ShowError, const QString& ProgramDir = PrgPath);

// The bin folder of the installation that ProgramDir belongs to: <prefix>/bin for a program folder
// <prefix>/lib/sorvane-backup/ (the layout cmake --install makes, whatever the prefix); empty for a
// program folder elsewhere (a build tree, a portable copy).
QString InstalledBinFolder(const QString& ProgramDir = PrgPath);
// The suite's main backup program: SuiteProgramName in PrgPath, else the path of the machine's registry
// value Program of "Software\SorvaneBackup6", else SuiteProgramName in InstalledBinFolder; the path only when
// that file exists, else empty. Never the current folder: whoever may write to the folder a user starts a
// program in (a shared or downloaded folder) would choose what runs with that user's rights.
QString FindSuiteProgram(const TRegistryStore& Registry = TRegistryStore());
// The main backup program to start now, which may have been installed, moved or removed since it was looked
// for: Known while that file is still there, else FindSuiteProgram's answer. Empty when it is nowhere;
// NotFound then gets the message for the user (SuiteProgramNotFoundText).
QString RefreshSuiteProgram(const QString& Known, QString& NotFound,
                            const TRegistryStore& Registry = TRegistryStore());
// Where FindSuiteProgram looks, in its order, as a line for each place: for a message that tells the user
// where the program was not found.
QString SuiteProgramPlaces(const TRegistryStore& Registry = TRegistryStore());
// The message for a main backup program that FindSuiteProgram did not find: that it was not found, and the
// places it was looked for (SuiteProgramPlaces).
QString SuiteProgramNotFoundText(const TRegistryStore& Registry = TRegistryStore());

// The log folder, with a trailing delimiter: SuiteSettings.Directories.LogDir, else SettingsPath, else (both
// empty) the application-data folder.
QString GetLogDir(const TXdgDirs& Dirs = TXdgDirs());

// The value of the environment variable named between the first "(" of Item and the next ")"; empty when
// Item has no such pair or the variable is not set.
QString EvarValue(const QString& Item,
                  const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment());

// A task's destination expanded: %volume% by VolumeName, each %evar(NAME)% by that variable when it is set
// (else it stays), then the date and cyclic placeholders with Count as the backup counter.
QString ExpandDestination(const QString& Text, const QString& VolumeName, int Count,
                          const QLocale& FormatSettings = QLocale(),
                          const QDateTime& Now = QDateTime::currentDateTime(),
                          const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment());

// The mount point that holds Path, without a trailing delimiter ("/" for the root); empty for a relative or
// empty path.
QString ExtractFileDrive(const QString& Path, const TSystemRoots& Roots = {});

// The placeholders of log-file names (LogPlaceholders) replaced, ignoring case, with the values of a backup
// to Destination at the local time When.
QString ExpandLogName(const QString& LogName, const QString& Destination, const QDateTime& When,
                      const TSystemRoots& Roots = {});

// The one format in which the main backup program stores a task's last backup time ([Global] LastBackup),
// local time.
inline const QString LastBackupFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The log file of a backup task: its [Global] LogName with %taskname% and the placeholders of the last
// backup (LastBackup; Now when the task never ran) expanded, joined to GetLogDir unless absolute. A name
// beginning with %dest% is expanded with the destination resolved and expanded (its volume path, [Dir000]
// Volume, BackupCount), and stays as it is while the destination's medium is missing. Empty when
// the task file does not exist, holds no log name, or its LastBackup cannot be read; Problem (when given)
// then tells why.
QString GetTaskLogFile(const QString& TaskFile, const QDateTime& Now = QDateTime::currentDateTime(),
                       const TSystemRoots& Roots = {}, QString* Problem = nullptr);

// Drive folders in a backup that keeps a folder per drive. A drive is the mount point that holds a path, and
// the drive-name template names its folder: each "?" of the template stands for the mount point's path, so
// that with "Drv?" a file /media/usb/photos/a.jpg of the drive /media/usb lies in Drv/media/usb/photos/a.jpg
// and /home/me/a.txt of the root drive in Drv/home/me/a.txt. Two files never share a place, whatever drives
// they are on.
// "Lw?" for a German user interface, else "Drv?".
QString DriveNameTemplate();
// The folder that holds the files of Drive (a mount point) in a backup, relative to the destination, with a
// trailing delimiter: Template with every "?" replaced by the mount point, or the mount point appended when
// Template has none; an empty Template gives the mount point alone, so the root gives an empty text. The
// template names folders within the destination only: its "/" and "\" are dropped, and so are the parts
// "." and ".." of the result. A network path ("//srv/share") gives its path without the leading delimiters,
// the template unused.
QString DriveToDirName(const QString& Template, const QString& Drive);
// The place of Path in a backup that keeps a folder per drive, relative to the destination, without leading
// or trailing delimiter: the folder of the drive that holds it (DriveToDirName), then Path below that drive.
// The one layout that the main backup program writes, Mailkeep looks for, and SvWatchdog writes in that
// mode. Drive is the mount point that holds Path (ExtractFileDrive), looked up when empty.
QString PathInDriveFolder(const QString& Template, const QString& Path, const QString& Drive = {},
                          const TSystemRoots& Roots = {});

// ---- Volume paths: ":label:/rest" names a removable medium by its volume label ----

// Asks the user whether to look again (a retry question); true for Retry.
using TRetryPrompt = std::function<bool(const QString& Message)>;
// Shows an error message.
using TErrorReport = std::function<void(const QString& Message)>;

// 2 for an empty Path or a medium that is not there (with Prompt, after the user gave up), 0 for a Path that
// is no volume path (unchanged), 1 when Path was resolved to the medium's mount point + rest; VolumeLabel is
// then the label. An empty label names no medium.
int ResolveVolumePath(QString& Path, QString& VolumeLabel, const TRetryPrompt& Prompt = {},
                      const TSystemRoots& Roots = {});
// Path resolved, or unchanged when the medium is not there.
QString ExpandVolumePath(const QString& Path, const TRetryPrompt& Prompt = {},
                         const TSystemRoots& Roots = {});
bool VolumeAvailable(const QString& Path, const TSystemRoots& Roots = {});
// Switches between the two forms: a volume path gives the resolved path (empty when the medium is missing);
// a path on a local or removable drive with a volume label gives ":label:/rest"; otherwise ShowError gets
// "No volume name available for <drive>" and the result is empty.
QString MakeVolumePath(const QString& Path, const TRetryPrompt& Prompt, const TErrorReport& ShowError,
                       const TSystemRoots& Roots = {});

// ---- Texts ----

// The text of a result of the main backup program as WaitForProcess gives it or as a bare result number:
// 0 is success; with the exit-code bit the bit is removed first; 1 to 6 have texts of their own, anything
// else (a crash included) is "Unexpected error". Always ends with "!".
QString BackupStatusText(int Code);

// Compares two date-time texts by their times (-1, 0, 1). Each is read with the process locale's short, then
// long format; a text that reads as neither counts as the earliest time, 1899-12-30 0:00.
int CompareDateTimeStr(const QString& A, const QString& B);
// Empty before 2000-01-01, else DefDateFormat + " " + DefShortTimeFormat.
QString DateTimeText(const QDateTime& DT);
// DefDateFormat + " " + DefTimeFormat: a moment to the second, as the lines of a log give it; without Seconds
// DefShortTimeFormat in place of DefTimeFormat. Any date, unlike DateTimeText.
QString TimeStampText(const QDateTime& DT, bool Seconds = true);
// The parts of DateTimeText: a day in DefDateFormat, a time of day in DefShortTimeFormat.
QString DateText(const QDate& D);
QString ShortTimeText(const QTime& T);
// "no ", "1st ", "2nd ", "3rd ", "4th " ... with the English endings (11th, 21st, 112th).
QString OrdinalText(int N);

// Options of the suite's command lines: " /Name", and " /Name:Value" with the option quoted as one argument
// by the rules the suite's command-line splitter reads back (see JoinArguments): quotes around an option that
// holds a blank, inner quotes and the backslashes before them escaped.
QString CmdOption(const QString& Name);
QString CmdOption(const QString& Name, const QString& Value);
QString CmdOption(const QString& Name, int Value);

// Whether an argument would be read as a switch: it begins with "-" or "/" (so does every absolute path).
bool ReadAsSwitch(const QString& Argument);
// A name that came from a user or a file (a profile, a task file) and options (CmdOption's text) as the
// arguments of a command line. The name is one argument (JoinArguments). A name that would be read as a
// switch follows the options after "--", which ends the switches; any other name comes first.
QString CmdNameAndOptions(const QString& Name, const QString& Options);

// PrgInfo.InternalName, " - " + Text when Text is not empty, " [" + file name of FileName + "]" when that is
// not empty.
QString MakeTitle(const QString& Text, const QString& FileName);
QString UserNameText();
QString PlatformText();
QString ProgramVersionText(int Fields);
QString CopyrightText();
// Program name, platform, version (cut to Fields fields, 3 when Fields is not above 0) and (when not empty)
// " - " + Text, the copyright notice, and for a FileName with version information the package it belongs to.
QString AboutText(const QString& FileName, const QString& Text, int Fields);

// Makes FileDateFormats[Index] the date stamp of file names (0, the default, included); another index changes
// nothing.
void SetFileDateFormat(TSvSecCopySettings& SecCopySettings, int Index);
// Sets the time and date display and picker patterns from the locale: 12-hour or 24-hour times; month-day-
// year, day-month-year or year-month-day dates.
void SetLocaleTimeFormats(const QLocale& Locale);
// The same for a language id (LangTable); 0 or an unknown id takes the system locale.
void SetLocaleTimeFormats(int Lcid);
// Makes Locale the suite's number and date formats (SuiteFormatSettings) and sets the time formats from it.
void SetLocaleFormats(const QLocale& Locale);
// The same for a language id (LangTable); 0 or an unknown id takes the system locale.
void SetLocaleFormats(int Lcid);

// The path relative to the drive (mount point) that holds it; a path that names no drive (relative) is
// returned as it is, a drive's own root gives an empty text.
QString PathWithoutDrive(const QString& FileName, const TSystemRoots& Roots = {});
// The label of a volume path (":label:/rest"): the text between the first and the next ":" before the first
// "/"; empty for any other path.
QString VolumeLabelOfPath(const QString& Path);
// Label := VolumeLabelOfPath(Path); true when it is not empty.
bool HasVolumeLabel(const QString& Path, QString& Label);

} // namespace sv
