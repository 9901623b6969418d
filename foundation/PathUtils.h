#pragma once
// File names, extensions, folders, relative and absolute paths. Paths are native: "/" is the only delimiter.

#include <QString>
#include <QStringView>

namespace sv {

inline constexpr QChar PathDelimiter = u'/';

// Empty stays empty; else the path with a trailing "/".
QString AddPathDelimiter(const QString& path);
// Both name the same folder, compared as file names (case matters on Linux), trailing "/" ignored.
bool SameDirectory(const QString& a, const QString& b);
// False when a is empty; else both equal ignoring case and a trailing "/".
bool SamePath(const QString& a, const QString& b);
// False when dir is empty; else path lies in dir or is dir, ignoring case.
bool IsSubPath(const QString& dir, const QString& path);

// The text after the last "." of the last path component (no dot); empty when that component has none.
QString ExtractExt(const QString& name);
// name without the last "." of its last path component and what follows it.
QString RemoveExt(const QString& name);
// Empty name gives empty; else RemoveExt(name) and "." + ext unless ext is empty (a leading "." of ext is
// dropped).
QString ChangeExt(const QString& name, const QString& ext);
// name unchanged when name or ext is empty. Mode 0: adds ext unless name already has it (ignoring case);
// mode 1: ChangeExt; other modes: always adds. Adding drops one trailing "." of name first; ext may be given
// with or without its dot.
QString AddExt(const QString& name, const QString& ext, int mode);

// dir when name is empty, name when dir is empty, else dir + "/" + name (no doubled delimiter).
QString JoinPath(const QString& dir, const QString& name);
// name in folder dir with extension ext when name's last component has none; a name that is absolute, or an
// empty dir, gives name alone ("/T", "file", ".txt" gives "/T/file.txt").
QString BuildFileName(const QString& dir, const QString& name, const QString& ext);
inline QString MakeFileName(const QString& dir, const QString& name, const QString& ext) {
  return BuildFileName(dir, name, ext);
}

// path shortened to at most maxLen characters for display, replacing folders next to the last one by "..."
// (or, when that is not enough, keeping only the end of the path after "..."). A path of maxLen characters or
// fewer, or a maxLen of 3 or less, is returned as it is.
QString ShortenPath(const QString& path, int maxLen);

// The trailing "/" removed, then the text before the last "/"; unchanged when the only "/" is the first
// character or there is none.
QString ExtractParentDir(const QString& path);
// Not empty and beginning with "/".
bool IsAbsolutePath(const QString& path);
// Empty when both name the same folder; path relative to base when it lies inside base (ignoring case); else
// path.
QString MakeRelativePath(const QString& base, const QString& path);
// path when absolute, else base + "/" + path.
QString MakeAbsolutePath(const QString& base, const QString& path);
// path when absolute, else made absolute against the current folder ("." and ".." resolved).
QString ExpandPath(const QString& path);
// defaultDir when path is empty or relative; path when that folder exists; else its nearest existing parent
// below the root; defaultDir when there is none.
QString FindExistingDir(const QString& path, const QString& defaultDir);

// No character of the set the suite keeps out of file names: control characters 0-31 and " * / : < > ? \ |
// (kept out on Linux too, so that names stay valid on the removable and network drives backups go to). An
// empty name is valid.
bool IsValidFileName(const QString& name);
QString ReplaceInvalidChars(const QString& name, QChar replacement);
// False for "." and ".."; with chars, also false when name begins with one of them.
bool NotSpecialDir(const QString& name, QStringView chars = {});

// RemoveExt(FileName) + Insert + Ext, where Ext gets a leading "." when it is not empty and has none.
QString InsertBeforeExt(const QString& FileName, const QString& Insert, const QString& Ext);
// Insert placed before the extension of the last component ("report.txt", ".bak-2" gives
// "report.bak-2.txt"); a name without extension gets Insert appended, so that "name" and "name." stay apart.
QString InsertBeforeExtension(const QString& FileName, const QString& Insert);

} // namespace sv
