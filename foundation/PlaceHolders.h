#pragma once
// Placeholders in paths, file names and texts: a word between percent signs that is replaced by a value when
// the text is used (the date, the user name, a folder, ...). The tables below list every placeholder of the
// suite in the order the placeholder picker shows them. All placeholders match ignoring case, and every
// occurrence is replaced.

#include "platform/XdgDirs.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>

namespace sv {

// Date and name placeholders, all computed from today's date.
inline constexpr std::array<QStringView, 14> DatePlaceholders = {
    u"%date%",   // yyyy-mm-dd
    u"%yaw%",    // ISO week-year, "-", 2-digit ISO week
    u"%dow%",    // short day name, dots removed
    u"%ldow%",   // long day name, dots removed
    u"%dnw%",    // day of the week, Monday = 1
    u"%day%",    // day of the year, 3 digits
    u"%week%",   // ISO week, 2 digits
    u"%dom%",    // day of the month, 2 digits
    u"%wom%",    // week of the month (calendar row, weeks from Monday), 1 digit
    u"%month%",  // month, 2 digits
    u"%lmonth%", // long month name, dots removed
    u"%year%",   // 4-digit year
    u"%user%",   // logged-on user
    u"%computer%"};

// Time placeholders and the display names of the cyclic ones; "?" stands for the cycle length n, which the
// picker fills in (%d#7%).
inline constexpr std::array<QStringView, 12> TimePlaceholders = {
    u"%time%",         // hhnnss
    u"%hour%",         // 2 digits
    u"%minute%",       // 2 digits
    u"%d#?%",          // day of the year cycled over n
    u"%w#?%",          // ISO week cycled over n
    u"%m#?%",          // month cycled over n
    u"%y#?%",          // year cycled over n
    u"%v#?%",          // backup counter cycled over n
    u"%username%",     // user name
    u"%computername%", // computer name
    u"%volume%",       // volume name of the source: the main backup program's, removed here
    u"%mode%"};        // backup mode: the main backup program's, removed here

// Folder and name placeholders of paths; folders come without a trailing delimiter.
inline constexpr std::array<QStringView, 11> PathPlaceholders = {
    u"%perspath%",  // the documents folder (XDG user directory)
    u"%apppath%",   // the user's settings folder, $XDG_CONFIG_HOME
    u"%profile%",   // the home folder
    u"%desktop%",   // the desktop folder (XDG user directory)
    u"%favorites%", // the home folder, like every user folder this system does not name
    u"%progfiles%", // the folder of installed programs, /opt
    u"%progpath%",  // the folder of the running program
    u"%username%",  u"%computername%", u"%user%", u"%computer%"};

// System folders named like the Windows environment variables, without a trailing delimiter.
inline constexpr std::array<QStringView, 10> EnvPlaceholders = {
    u"%appdata%",                 // $XDG_CONFIG_HOME
    u"%localappdata%",            // $XDG_DATA_HOME
    u"%allusersprofile%",         // the first system configuration folder of $XDG_CONFIG_DIRS
    u"%public%",                  // the public share folder (XDG user directory)
    u"%programfiles%",            // /opt
    u"%commonprogramfiles%",      // /usr/share
    u"%programfiles(x86)%",       // /opt: there is no separate folder for 32-bit programs
    u"%commonprogramfiles(x86)%", // /usr/share
    u"%programdata%",             // the same folder as %allusersprofile%
    u"%userprofile%"};            // the home folder

// Offered for mail subjects; expanded by the mail notice, not here.
inline constexpr std::array<QStringView, 8> ReportPlaceholders = {
    u"%taskname%", u"%username%", u"%computername%", u"%start%",
    u"%end%",      u"%duration%", u"%status%",       u"%computer%"};

// Names of device backups: the device name, then the date placeholders with their meanings above.
inline constexpr std::array<QStringView, 13> DevicePlaceholders = {
    u"%device%", u"%date%", u"%yaw%", u"%dow%",   u"%ldow%",   u"%dnw%", u"%day%",
    u"%week%",   u"%dom%",  u"%wom%", u"%month%", u"%lmonth%", u"%year%"};

// Offered for external programs run before or after a backup; expanded by the main backup program.
inline constexpr std::array<QStringView, 10> ExecPlaceholders = {
    u"%taskname%", u"%dest%",     u"%zipname%",  u"%sysdir%",  u"%taskdir%",
    u"%progpath%", u"%username%", u"%password%", u"%logfile%", u"%status%"};

// Log-file names of backup tasks, expanded with a task's destination and the time of its last backup.
inline constexpr std::array<QStringView, 10> LogPlaceholders = {
    u"%date%",         // date of the backup as yyyy-mm-dd
    u"%time%",         // time of the backup as hhnnss
    u"%yaw%",          // ISO week-year and week of the backup
    u"%yam%",          // year and month of the backup, yyyy-mm
    u"%year%",         // year of the backup
    u"%username%",     // user name
    u"%computername%", // computer name
    u"%dest%",         // the destination as stored in the task
    u"%drive%",        // the mount point that holds the destination
    u"%volume%"};      // the volume label of the destination's medium

// The text without any ".".
QString RemoveDots(const QString& Text);

// "yyyy-ww": the ISO week-year and the 2-digit ISO week of the date. The last days of December that belong
// to week 1 of the next year give that next year, and early January days in week 52 or 53 the previous one,
// so that a name never repeats a year later.
QString YearAndWeek(const QDate& Date);

// Replaces the date placeholders, then (only when Count > 0) the first item of each cyclic kind %d#n%,
// %w#n%, %m#n%, %y#n%, %v#n%, then the time placeholders, all from the local date and time `Now`. Day and
// month names come from `FormatSettings`. Count is the backup counter that %v#n% cycles. A cyclic item
// expands to (value − 1) mod n + 1, zero-filled to 1, 2 or 3 digits for n below 10, below 100 and from 100
// on; an n that is not a whole number of at least 1 (n = 0 included) expands to an empty text.
QString ExpandDatePlaceholders(const QString& Text, const QLocale& FormatSettings, int Count,
                               const QDateTime& Now);
// The same at the current time.
QString ExpandDatePlaceholders(const QString& Text, const QLocale& FormatSettings, int Count);
// The same with the process format settings.
QString ExpandDatePlaceholders(const QString& Text, int Count);

// Replaces the folder and name placeholders of PathPlaceholders, then those of EnvPlaceholders. Folders come
// from `Dirs` without a trailing delimiter; a folder that cannot be found leaves its placeholder as it is.
// An empty text stays empty.
QString ExpandPathPlaceholders(const QString& Text, const TXdgDirs& Dirs = TXdgDirs());

// The leading folders of Path before the first component that holds a "%", each followed by "/"
// ("/data/Backup/%date%/x" gives "/data/Backup/"); Path unchanged when it holds no "%".
QString CutAtPlaceholder(const QString& Path);

} // namespace sv
