#pragma once
// The user's folders, shortcuts and file operations of the desktop shell. Folders come from the XDG base and
// user directories, shortcuts are desktop entry files (.desktop), the recycle bin is the freedesktop trash.
// Every function reports failure by its result and never raises.

#include "platform/WinError.h"
#include "platform/XdgDirs.h"

#include <QString>
#include <QUuid>

namespace sv {

// Folder numbers of the older shell interface; a flag in the high byte (such as "create") is ignored.
enum : int {
  CSIDL_DESKTOP = 0,
  CSIDL_PERSONAL = 5,
  CSIDL_STARTUP = 7,
  CSIDL_MYMUSIC = 13,
  CSIDL_MYVIDEO = 14,
  CSIDL_DESKTOPDIRECTORY = 16,
  CSIDL_TEMPLATES = 21,
  CSIDL_APPDATA = 26,
  CSIDL_LOCAL_APPDATA = 28,
  CSIDL_COMMON_APPDATA = 35,
  CSIDL_WINDOWS = 36,
  CSIDL_PROGRAM_FILES = 38,
  CSIDL_MYPICTURES = 39,
  CSIDL_PROFILE = 40,
  CSIDL_PROGRAM_FILESX86 = 42,
  CSIDL_PROGRAM_FILES_COMMON = 43,
  CSIDL_PROGRAM_FILES_COMMONX86 = 44,
};

// Known-folder ids.
inline constexpr QUuid FOLDERID_RoamingAppData{0x3EB685DB, 0x65F9, 0x4CF6, 0xA0, 0x3A, 0xE3,
                                               0xEF,       0x65,   0x72,   0x9F, 0x3D};
inline constexpr QUuid FOLDERID_LocalAppData{0xF1B32785, 0x6FBA, 0x4FCF, 0x9D, 0x55, 0x7B,
                                             0x8E,       0x7F,   0x15,   0x70, 0x91};
inline constexpr QUuid FOLDERID_Documents{0xFDD39AD0, 0x238F, 0x46AF, 0xAD, 0xB4, 0x6C,
                                          0x85,       0x48,   0x03,   0x69, 0xC7};
inline constexpr QUuid FOLDERID_Profile{0x5E6C858F, 0x0E22, 0x4760, 0x9A, 0xFE, 0xEA,
                                        0x33,       0x17,   0xB6,   0x71, 0x73};
inline constexpr QUuid FOLDERID_Desktop{0xB4BFCC3A, 0xDB2C, 0x424C, 0xB0, 0x29, 0x7F,
                                        0xE9,       0x9A,   0x87,   0xC6, 0x41};
inline constexpr QUuid FOLDERID_Startup{0xB97D20BB, 0xF46A, 0x4C97, 0xBA, 0x10, 0x5E,
                                        0x36,       0x08,   0x43,   0x08, 0x54};
inline constexpr QUuid FOLDERID_ProgramData{0x62AB5D82, 0xFDC1, 0x4DC3, 0xA9, 0xDD, 0x07,
                                            0x0D,       0x1D,   0x49,   0x5D, 0x97};
inline constexpr QUuid FOLDERID_Music{0x4BD8D571, 0x6D19, 0x48D3, 0xBE, 0x97, 0x42,
                                      0x22,       0x20,   0x08,   0x0E, 0x43};
inline constexpr QUuid FOLDERID_Pictures{0x33E28130, 0x4E1E, 0x4676, 0x83, 0x5A, 0x98,
                                         0x39,       0x5C,   0x3B,   0xC3, 0xBB};
inline constexpr QUuid FOLDERID_Videos{0x18989B1D, 0x99B5, 0x455B, 0x84, 0x1C, 0xAB,
                                       0x7C,       0x74,   0xE4,   0xDD, 0xFC};
inline constexpr QUuid FOLDERID_Downloads{0x374DE290, 0x123F, 0x4565, 0x91, 0x64, 0x39,
                                          0xC4,       0x92,   0x5E,   0x46, 0x7B};
inline constexpr QUuid FOLDERID_Templates{0xA63293E8, 0x664E, 0x48DB, 0xA0, 0x79, 0xDF,
                                          0x75,       0x9E,   0x05,   0x09, 0xF7};
inline constexpr QUuid FOLDERID_Public{0xDFDF76A2, 0xC82A, 0x4D63, 0x90, 0x6A, 0x56,
                                       0x44,       0xAC,   0x45,   0x73, 0x85};
inline constexpr QUuid FOLDERID_ProgramFiles{0x905E63B6, 0xC1BF, 0x494E, 0xB2, 0x9C, 0x65,
                                             0xB7,       0x32,   0xD3,   0xD2, 0x1A};
inline constexpr QUuid FOLDERID_ProgramFilesCommon{0xF7F1ED05, 0x9F6D, 0x47A2, 0xAA, 0xAE, 0x29,
                                                   0xD3,       0x17,   0xC6,   0xF0, 0x66};
inline constexpr QUuid FOLDERID_ProgramFilesX86{0x7C5A40EF, 0xA0FB, 0x4BFC, 0x87, 0x4A, 0xC0,
                                                0xF2,       0xE0,   0xB9,   0xFA, 0x8E};
inline constexpr QUuid FOLDERID_ProgramFilesCommonX86{0xDE974D24, 0xD9C6, 0x4D3E, 0xBF, 0x91, 0xF4,
                                                      0x45,       0x51,   0x20,   0xB9, 0x17};

// The folder of a folder number or a known-folder id, without a trailing delimiter; empty for a folder that
// has no place here (such as the Windows folder).
QString GetShellFolder(int Csidl, const TXdgDirs& Dirs = TXdgDirs());
QString GetKnownFolder(const QUuid& Id, const TXdgDirs& Dirs = TXdgDirs());

QString GetAppDataFolder(const TXdgDirs& Dirs = TXdgDirs());  // $XDG_CONFIG_HOME
QString GetPersonalFolder(const TXdgDirs& Dirs = TXdgDirs()); // the documents folder
QString GetProfileFolder(const TXdgDirs& Dirs = TXdgDirs());  // the home folder
QString GetDesktopFolder(const TXdgDirs& Dirs = TXdgDirs());
QString GetStartupFolder(const TXdgDirs& Dirs = TXdgDirs()); // the XDG autostart folder

// The programs folder of a kind: 0 (and above 5), 2 and 4 the folder of installed programs, 1, 3 and 5 the
// folder of their shared files (there is no separate 32-bit folder). A Path that is not empty on entry stays
// unchanged for kinds 0 and 1.
void GetProgramFilesPath(int Kind, QString& Path);

// Desktops watch their folders themselves: nothing to tell them.
void ShellNotifyAll();

// Shortcuts are desktop entry files; a link file should carry this extension for desktops to show it.
inline const QString ShellLinkExt = QStringLiteral(".desktop");

// Writes a shortcut to Target with Arguments (a command line: blanks separate, double quotes group). The icon
// index has no meaning here; RunAsAdmin starts the target through pkexec. An HRESULT: 0 or negative.
HRESULT CreateShellLink(const QString& LinkFile, const QString& Target, const QString& IconFile,
                        const QString& Arguments, const QString& WorkDir, const QString& Description,
                        int IconIndex, bool RunAsAdmin);
// CreateShellLink with the target as icon file.
HRESULT MakeShellLink(const QString& LinkFile, const QString& Target, const QString& Arguments,
                      const QString& WorkDir, const QString& Description, bool RunAsAdmin);
// Reads a shortcut; 2 when the file does not exist, else an HRESULT. The outputs start empty.
HRESULT ReadShellLink(const QString& LinkFile, QString& Target, QString& Arguments, QString& WorkDir,
                      QString& Description, bool& RunAsAdmin);
bool GetShellLinkInfo(const QString& LinkFile, QString& Target, QString& Arguments, QString& WorkDir,
                      QString& Description);

// Flags of the shell file operations. Without a desktop shell there are no dialogs: a question the shell
// would ask is answered No. So an existing target is replaced only with FOF_NOCONFIRMATION, missing folders
// above the target are made only with FOF_NOCONFIRMMKDIR (older operations; the newer ones need the target's
// folder to exist), and a permanent delete needs FOF_NOCONFIRMATION (else ERROR_CANCELLED); with
// FOF_ALLOWUNDO a delete goes to the trash. The other flags concern dialogs, wildcards or linked files and
// change nothing here.
enum : int {
  FOF_MULTIDESTFILES = 0x1,
  FOF_SILENT = 0x4,
  FOF_RENAMEONCOLLISION = 0x8,
  FOF_NOCONFIRMATION = 0x10,
  FOF_ALLOWUNDO = 0x40,
  FOF_FILESONLY = 0x80,
  FOF_SIMPLEPROGRESS = 0x100,
  FOF_NOCONFIRMMKDIR = 0x200,
  FOF_NOERRORUI = 0x400,
  FOF_NO_CONNECTED_ELEMENTS = 0x2000,
  FOFX_EARLYFAILURE = 0x100000,
};

// Operations: FO_MOVE 1, FO_COPY 2, FO_DELETE 3, FO_RENAME 4 (the last only for the older operations).
enum : int { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };

// Copies or moves Source to Dest (the target's full new name), or deletes Source. An HRESULT: 0 or negative.
HRESULT ShellFileOperation(quintptr Owner, const QString& Source, const QString& Dest, int Op, int Flags);
HRESULT ShellCopyItem(quintptr Owner, const QString& Source, const QString& Dest, bool Quiet);
HRESULT ShellMoveItem(quintptr Owner, const QString& Source, const QString& Dest, bool Quiet);
HRESULT ShellDeleteItem(quintptr Owner, const QString& Folder, bool Recycle, bool Quiet);

// The older operations, one source and one target each; the result is a Windows error code. Without
// FOF_MULTIDESTFILES an existing folder as To receives the source under its own name.
int ShellFileOpLegacy(quintptr Owner, const QString& From, const QString& To, const QString& Title, int Func,
                      int Flags);
int ShellCopyLegacy(quintptr Owner, const QString& From, const QString& To, const QString& Title, bool Quiet);
int ShellMoveLegacy(quintptr Owner, const QString& From, const QString& To, const QString& Title, bool Quiet);
int ShellDeleteLegacy(quintptr Owner, const QString& Path, const QString& Title, bool Recycle, bool Quiet);

} // namespace sv
