/*
 * Splits, joins, compares and shortens path strings by finding the last "/" and the last "." in
 * them. Extension work rests on one dot search, and folder comparisons on bringing both sides to a
 * trailing "/" first. The functions share no state and can be called in any order. Only ExpandPath
 * and FindExistingDir consult the system, for the current folder and for which folders exist.
 */
#include "foundation/PathUtils.h"

#include <QDir>
#include <QFileInfo>

namespace sv {

namespace {

// Index of the first character of the last path component.
qsizetype LastComponentStart(const QString& name) {
  return name.lastIndexOf(PathDelimiter) + 1;
}

// Index of the dot that starts the extension of the last path component, -1 when it has none.
qsizetype ExtensionDot(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot before the last component belongs to a folder: "/a.b/c" has its dot at 2 and its last
  // component at 5, so the result is -1. Without any dot, -1 is below every possible start. A
  // leading dot counts, so ".profile" has the extension "profile".
  return dot >= LastComponentStart(name) ? dot : -1;
}

QString WithoutLeadingDot(const QString& ext) {
  return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

QString WithoutTrailingDelimiter(const QString& path) {
  return path.endsWith(PathDelimiter) ? path.left(path.size() - 1) : path;
}

} // namespace

QString AddPathDelimiter(const QString& path) {
  // Empty must stay empty, since a "/" added to it would name the root.
  if (path.isEmpty() || path.endsWith(PathDelimiter)) return path;
  return path + PathDelimiter;
}

bool SameDirectory(const QString& a, const QString& b) {
  return QString::compare(AddPathDelimiter(a), AddPathDelimiter(b), Qt::CaseSensitive) == 0;
}

bool SamePath(const QString& a, const QString& b) {
  // Two empty paths are therefore not the same here, while SameDirectory calls them equal.
  if (a.isEmpty()) return false;
  return QString::compare(AddPathDelimiter(a), AddPathDelimiter(b), Qt::CaseInsensitive) == 0;
}

bool IsSubPath(const QString& dir, const QString& path) {
  if (dir.isEmpty()) return false;
  // The delimiter on both sides keeps "/database" from counting as inside "/data", and lets a
  // folder match itself.
  return AddPathDelimiter(path).startsWith(AddPathDelimiter(dir), Qt::CaseInsensitive);
}

QString ExtractExt(const QString& name) {
  const qsizetype dot = ExtensionDot(name);
  return dot < 0 ? QString() : name.mid(dot + 1);
}

QString RemoveExt(const QString& name) {
  const qsizetype dot = ExtensionDot(name);
  return dot < 0 ? name : name.left(dot);
}

QString ChangeExt(const QString& name, const QString& ext) {
  if (name.isEmpty()) return name;
  const QString bare = WithoutLeadingDot(ext);
  return bare.isEmpty() ? RemoveExt(name) : RemoveExt(name) + u'.' + bare;
}

QString AddExt(const QString& name, const QString& ext, int mode) {
  if (name.isEmpty() || ext.isEmpty()) return name;
  if (mode == 1) return ChangeExt(name, ext);
  // Compared without dots, so "a.TXT" with ".txt" stays as it is in mode 0.
  if (mode == 0 && QString::compare(ExtractExt(name), WithoutLeadingDot(ext), Qt::CaseInsensitive) == 0)
    return name;
  const QString stem = name.endsWith(u'.') ? name.left(name.size() - 1) : name;
  return ext.startsWith(u'.') ? stem + ext : stem + u'.' + ext;
}

QString JoinPath(const QString& dir, const QString& name) {
  if (name.isEmpty()) return dir;
  if (dir.isEmpty()) return name;
  return AddPathDelimiter(dir) + name;
}

QString BuildFileName(const QString& dir, const QString& name, const QString& ext) {
  const QString bareExt = WithoutLeadingDot(ext);
  QString fileName = name;
  // Tests for the dot, not for extension text, so "file." counts as having an extension and gets
  // none added.
  if (ExtensionDot(name) < 0 && !bareExt.isEmpty()) fileName += u'.' + bareExt;
  if (fileName.startsWith(PathDelimiter) || dir.isEmpty()) return fileName;
  return AddPathDelimiter(dir) + fileName;
}

QString ShortenPath(const QString& path, int maxLen) {
  if (maxLen <= 3 || path.size() <= maxLen) return path;
  const QString ellipsis = QStringLiteral("...");
  // Exactly maxLen characters; the check above leaves room for at least one after the dots.
  const QString tail = ellipsis + path.right(maxLen - ellipsis.size());
  const qsizetype length = path.size();
  // The last delimiter that is not the trailing one: folders before it give way to "...".
  const qsizetype last = path.lastIndexOf(PathDelimiter, length >= 2 ? length - 2 : 0);
  if (last <= 0) return tail;
  // Moves p left until the cut is wide enough. "/home/ann/docs/x.txt" (20) with maxLen 18 has last
  // = 14: p = 9 gives 19, too long; p = 5 gives 15, "/home/.../x.txt". At p = 0 the search must
  // end, because Qt reads a start of -1 as the last character.
  for (qsizetype p = path.lastIndexOf(PathDelimiter, last - 1); p >= 0;
       p = p > 0 ? path.lastIndexOf(PathDelimiter, p - 1) : -1) {
    const qsizetype removed = last - p - 1;
    if (length - removed + ellipsis.size() <= maxLen) return path.left(p + 1) + ellipsis + path.mid(last);
  }
  return tail;
}

QString ExtractParentDir(const QString& path) {
  const QString trimmed = WithoutTrailingDelimiter(path);
  const qsizetype last = trimmed.lastIndexOf(PathDelimiter);
  // Returning path itself, trailing "/" included, is the signal that ends the climb in
  // FindExistingDir.
  if (last <= 0) return path;
  return trimmed.left(last);
}

bool IsAbsolutePath(const QString& path) {
  return path.startsWith(PathDelimiter);
}

QString MakeRelativePath(const QString& base, const QString& path) {
  if (QString::compare(AddPathDelimiter(base), AddPathDelimiter(path), Qt::CaseInsensitive) == 0) return {};
  // The base is cut off by length, so the rest keeps its own case: "/Data" and "/data/x/y" give
  // "x/y".
  if (IsSubPath(base, path)) return path.mid(AddPathDelimiter(base).size());
  return path;
}

QString MakeAbsolutePath(const QString& base, const QString& path) {
  if (IsAbsolutePath(path)) return path;
  return AddPathDelimiter(base) + path;
}

QString ExpandPath(const QString& path) {
  if (IsAbsolutePath(path)) return path;
  QString expanded = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  // cleanPath drops a trailing "/", so it is put back.
  if (path.endsWith(PathDelimiter)) expanded = AddPathDelimiter(expanded);
  return expanded;
}

QString FindExistingDir(const QString& path, const QString& defaultDir) {
  if (path.isEmpty() || !IsAbsolutePath(path)) return defaultDir;
  if (QFileInfo(path).isDir()) return path;
  // Climb to the nearest existing parent; the root itself is not offered.
  QString dir = path;
  for (QString parent = ExtractParentDir(dir); parent != dir; parent = ExtractParentDir(dir)) {
    dir = parent;
    if (QFileInfo(dir).isDir()) return dir;
  }
  return defaultDir;
}

namespace {

bool IsInvalidFileNameChar(QChar c) {
  // "/" is in the set, so these checks suit a single name, not a whole path.
  return c.unicode() < 32 || QStringView(u"\"*/:<>?\\|").contains(c);
}

} // namespace

bool IsValidFileName(const QString& name) {
  for (const QChar c : name)
    if (IsInvalidFileNameChar(c)) return false;
  return true;
}

QString ReplaceInvalidChars(const QString& name, QChar replacement) {
  QString result = name;
  for (QChar& c : result)
    if (IsInvalidFileNameChar(c)) c = replacement;
  return result;
}

bool NotSpecialDir(const QString& name, QStringView chars) {
  if (name == QLatin1String(".") || name == QLatin1String("..")) return false;
  // The empty test must come first, as front() needs at least one character.
  return name.isEmpty() || !chars.contains(name.front());
}

QString InsertBeforeExt(const QString& FileName, const QString& Insert, const QString& Ext) {
  QString ext = Ext;
  if (!ext.isEmpty() && !ext.startsWith(u'.')) ext.prepend(u'.');
  // Ext takes the place of the extension FileName had: "a.txt", "-2", "zip" give "a-2.zip".
  return RemoveExt(FileName) + Insert + ext;
}

QString InsertBeforeExtension(const QString& FileName, const QString& Insert) {
  const QString ext = ExtractExt(FileName);
  if (ext.isEmpty()) return FileName + Insert;
  return InsertBeforeExt(FileName, Insert, ext);
}

} // namespace sv
