#include "platform/DesktopEntry.h"

#include "platform/FileOperations.h"
#include "platform/WinError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace sv {

namespace {

const QString RunAsAdminKey = QStringLiteral("X-SorvaneBackup-RunAsAdmin");

// The format has escapes for the line break, the tab and the carriage return only; any other control
// character makes the file invalid for desktops, and none may stand raw in a value.
bool HasUnwritableControl(const QString& value) {
  return std::any_of(value.begin(), value.end(), [](QChar c) {
    return (c.unicode() < 0x20 && c != u'\n' && c != u'\t' && c != u'\r') || c.unicode() == 0x7F;
  });
}

// The blanks the format lets stand around keys, the equals sign and values: spaces and tabs only. Other
// white space (a no-break space) belongs to the value.
bool IsFormatBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && IsFormatBlank(text[first]))
    ++first;
  while (last > first && IsFormatBlank(text[last - 1]))
    --last;
  return text.mid(first, last - first);
}

// A string value of the format: backslash, line breaks and tabs escaped, and a blank at either end as \s,
// since readers drop blanks that end a line.
QString EscapeValue(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'\\')
      out += QStringLiteral("\\\\");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else if (c == u' ' && (i == 0 || i == value.size() - 1))
      out += QStringLiteral("\\s");
    else
      out += c;
  }
  return out;
}

QString UnescapeValue(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const QChar next = value[++i];
    if (next == u's')
      out += u' ';
    else if (next == u'n')
      out += u'\n';
    else if (next == u't')
      out += u'\t';
    else if (next == u'r')
      out += u'\r';
    else if (next == u'\\')
      out += u'\\';
    else
      out += QStringLiteral("\\") + next; // not an escape of the string level: the Exec level reads it
  }
  return out;
}

// One argument of the Exec key: quoted when it holds a reserved character, with " ` $ \ escaped inside the
// quotes; a percent sign is doubled everywhere, as it would start a field code.
QString QuoteExecArgument(const QString& argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  const bool quote = argument.isEmpty() || std::any_of(argument.begin(), argument.end(),
                                                       [](QChar c) { return reserved.contains(c); });
  QString out;
  for (const QChar c : argument) {
    if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    out += c;
    if (c == u'%') out += u'%';
  }
  return quote ? u'"' + out + u'"' : out;
}

QStringList SplitExec(const QString& exec) {
  QStringList arguments;
  QString current;
  bool inArgument = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < exec.size())
        current += exec[++i];
      else if (c == u'"')
        quoted = false;
      else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%')
        current += exec[++i];
      else
        current += c;
    } else if (c == u' ' || c == u'\t' || c == u'\n') {
      if (inArgument) arguments << current;
      current.clear();
      inArgument = false;
    } else if (c == u'"') {
      quoted = inArgument = true;
    } else if (c == u'%' && i + 1 < exec.size()) {
      inArgument = true;
      if (exec[++i] == u'%') current += u'%'; // other field codes (%f, %u, ...) stand for nothing here
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments << current;
  return arguments;
}

} // namespace

int WriteDesktopEntry(const QString& fileName, const TDesktopEntry& entry) {
  if (entry.Program.isEmpty()) return ERROR_INVALID_PARAMETER;
  const QStringList values =
      QStringList{entry.Name, entry.Program, entry.WorkDir, entry.Comment, entry.Icon} + entry.Arguments;
  if (std::any_of(values.begin(), values.end(), HasUnwritableControl)) return ERROR_INVALID_DATA;
  QStringList exec;
  if (entry.RunAsAdmin) exec << QStringLiteral("pkexec");
  exec << QuoteExecArgument(entry.Program);
  for (const QString& argument : entry.Arguments)
    exec << QuoteExecArgument(argument);

  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text +=
      "Name=" + EscapeValue(entry.Name.isEmpty() ? QFileInfo(entry.Program).fileName() : entry.Name) + "\n";
  if (!entry.Comment.isEmpty()) text += "Comment=" + EscapeValue(entry.Comment) + "\n";
  text += "Exec=" + EscapeValue(exec.join(u' ')) + "\n";
  if (!entry.WorkDir.isEmpty()) text += "Path=" + EscapeValue(entry.WorkDir) + "\n";
  if (!entry.Icon.isEmpty()) text += "Icon=" + EscapeValue(entry.Icon) + "\n";
  text += QStringLiteral("Terminal=false\n");
  if (entry.RunAsAdmin) text += RunAsAdminKey + "=true\n";
  // The user's own start-up entry or shortcut: executable, so that the desktop trusts it, and closed to
  // others, as it names the user's programs and task files.
  return WriteFileReplacing(fileName, text.toUtf8(), 0700);
}

int ReadDesktopEntry(const QString& fileName, TDesktopEntry& entry) {
  entry = {};
  QFile file(fileName);
  if (!file.exists()) return ERROR_FILE_NOT_FOUND;
  if (!file.open(QIODevice::ReadOnly))
    return file.error() == QFileDevice::PermissionsError ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;

  bool inEntry = false;
  bool seenEntry = false;
  QString type;
  QString exec;
  for (QByteArray raw : file.readAll().split('\n')) {
    if (raw.endsWith('\r')) raw.chop(1);
    const QString line = TrimBlanks(QString::fromUtf8(raw));
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      inEntry = line == u"[Desktop Entry]";
      seenEntry = seenEntry || inEntry;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (!inEntry || eq < 0) continue;
    const QString key = TrimBlanks(line.left(eq)); // localised keys (Name[de]) are not ours
    const QString value = UnescapeValue(TrimBlanks(line.mid(eq + 1)));
    if (key == u"Type")
      type = value;
    else if (key == u"Name")
      entry.Name = value;
    else if (key == u"Comment")
      entry.Comment = value;
    else if (key == u"Exec")
      exec = value;
    else if (key == u"Path")
      entry.WorkDir = value;
    else if (key == u"Icon")
      entry.Icon = value;
    else if (key == RunAsAdminKey)
      entry.RunAsAdmin = value == u"true";
  }
  QStringList arguments = SplitExec(exec);
  if (entry.RunAsAdmin && arguments.value(0) == u"pkexec") arguments.removeFirst();
  if (!seenEntry || type != u"Application" || arguments.isEmpty()) {
    entry = {};
    return ERROR_INVALID_DATA;
  }
  entry.Program = arguments.takeFirst();
  entry.Arguments = arguments;
  return ERROR_SUCCESS;
}

} // namespace sv
