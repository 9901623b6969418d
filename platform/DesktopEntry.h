#pragma once
// Shortcuts as desktop entry files (.desktop) of the freedesktop desktop entry format: a program with its
// arguments, working folder, description and icon.

#include <QString>
#include <QStringList>

namespace sv {

// The extension desktops look for.
inline const QString DesktopEntryExt = QStringLiteral(".desktop");

struct TDesktopEntry {
  QString Name;    // the title desktops show
  QString Program; // the program to start
  QStringList Arguments;
  QString WorkDir;
  QString Comment;
  QString Icon;
  bool RunAsAdmin = false; // started through pkexec
};

// Writes the entry (replacing the file as a whole, executable so that desktops trust it, and for its owner
// alone, as it names the user's programs and files). A Windows error code: ERROR_INVALID_DATA, with nothing
// written, for a value holding a control character other than the line break, tab and carriage return, which
// the format has no escape for.
int WriteDesktopEntry(const QString& fileName, const TDesktopEntry& entry);

// Reads an application entry; a value keeps every character but the spaces and tabs around it (white space
// such as a no-break space stays). A Windows error code: ERROR_FILE_NOT_FOUND for a missing file,
// ERROR_INVALID_DATA for a file that is no application entry.
int ReadDesktopEntry(const QString& fileName, TDesktopEntry& entry);

} // namespace sv
