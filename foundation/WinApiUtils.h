#pragma once
// System information, names, the program's version, processes and suspend. Windows notions without a
// counterpart here give the result that means "not available": false or an empty text.

#include "platform/PowerControl.h"
#include "platform/XdgDirs.h"

#include <QString>

namespace sv {

// The version texts of a program file.
struct TFileVersionInfo {
  QString Company;
  QString Description;
  QString Version;
  QString InternalName;
  QString Copyright;
  QString Comments;
  QString ProductName;
  QString ProductVersion;
};

// Name formats of GetUserNameExText.
enum : int {
  NameSamCompatible = 2, // computer\user
  NameDisplay = 3,       // the user's full name
};

// The platform is never older than these.
inline bool IsNT4OrLater() {
  return true;
}
inline bool IsWin2000OrLater() {
  return true;
}
inline bool IsWinVistaOrLater() {
  return true;
}

bool Is64BitWindows(); // the operating system is 64-bit
bool IsProcess64Bit(); // this program is a 64-bit build

QString GetWindowsDir();                               // empty: there is no Windows folder
QString GetTempDir(const TXdgDirs& Dirs = TXdgDirs()); // $TMPDIR or /tmp, with a trailing delimiter
QString GetCurrentUserName();
bool GetUserNameExText(int Format, QString& Name);
QString GetDomainUserName(); // computer\user, or the user name alone
QString GetComputerNameText();
QString GetAllUsersDir(const TXdgDirs& Dirs = TXdgDirs()); // the first system configuration folder
QString GetPublicDir(const TXdgDirs& Dirs = TXdgDirs());   // the XDG public share folder

// Only this program itself carries a version here, the one it was built with ("major.minor.patch.0");
// for any other file the result is false and Info is empty.
bool GetFileVersionRecord(const QString& FileName, TFileVersionInfo& Info);
// The file version without its last dotted part, or Default when the file has none.
QString GetFileVersionText(const QString& FileName, const QString& Default);

QString GetProcessImagePath(qint64 ProcessId);
// Whether a process runs whose executable file name (or full path, with FullPath) equals Name, ignoring case.
bool IsProcessRunning(const QString& Name, bool FullPath);

inline bool IsRunningOnWine() {
  return false;
}

// Error-mode flags of SafeLoadLibrary. Linux shows no error boxes while loading, so they change nothing.
enum : unsigned { SEM_FAILCRITICALERRORS = 0x1, SEM_NOOPENFILEERRORBOX = 0x8000 };

// Loads a shared library ("libz.so.1" or a path); null when it cannot be loaded. Floating-point exceptions
// stay masked while it loads, and the floating-point state is restored afterwards. Release it with
// FreeLibrary.
void* SafeLoadLibrary(const QString& Name, unsigned ErrorMode = SEM_NOOPENFILEERRORBOX);
void FreeLibrary(void* Module);

// Suspends (or hibernates) the machine through the given power control; DisableWakeEvent has no meaning here.
bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvent,
                     IPowerControl& Power = SystemPowerControl());

// There is no shutdown block to clear: always false.
bool ClearShutdownBlockReason(quintptr Wnd);

} // namespace sv
