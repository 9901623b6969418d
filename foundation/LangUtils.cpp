#include "foundation/LangUtils.h"

#include "foundation/MemIniFile.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"

#include <QDir>

namespace sv {

QString LangCode;
int LangLcid = 0;

namespace {

// The folder part of a path, with its trailing "/"; empty when there is none.
QString FolderOf(const QString& path) {
  return path.left(path.lastIndexOf(u'/') + 1);
}

QString FileNameOf(const QString& path) {
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString AbsoluteIn(const QString& currentDir, const QString& path) {
  return IsAbsolutePath(path) ? path : QDir::cleanPath(QDir(currentDir).absoluteFilePath(path));
}

// Where an /ini: value moves the configuration file. A value ending in "/" names the folder; a file path
// gives its folder and, with /portable, its name with the extension ".cfg".
QString MovedCfgFileName(const QString& iniValue, bool portable, const QString& currentDir) {
  const QString cfgName = FileNameOf(CfgFileName);
  if (iniValue.endsWith(u'/')) return AddPathDelimiter(AbsoluteIn(currentDir, iniValue)) + cfgName;
  QString folder;
  if (IsAbsolutePath(iniValue))
    folder = FolderOf(iniValue);
  else if (portable)
    folder = iniValue.contains(u'/') ? FolderOf(PrgPath + iniValue) : PrgPath;
  else
    folder = iniValue.contains(u'/') ? FolderOf(AbsoluteIn(currentDir, iniValue)) : FolderOf(CfgFileName);
  const QString name = portable ? ChangeExt(FileNameOf(iniValue), QStringLiteral("cfg")) : cfgName;
  return AddPathDelimiter(folder) + name;
}

QString ConfiguredLanguage() {
  try {
    return TMemIniFile(CfgFileName).ReadString(QStringLiteral("Language"), QStringLiteral("LangID"), {});
  } catch (const Exception&) {
    return {}; // an unreadable file is as good as none here: the user's language is used
  }
}

} // namespace

QString ExpandEnvVars(const QString& Text, const QProcessEnvironment& Env) {
  QString result = Text;
  qsizetype pos = 0;
  for (;;) {
    const qsizetype open = Text.indexOf(u'%', pos);
    if (open < 0) break;
    const qsizetype close = Text.indexOf(u'%', open + 1);
    if (close < 0) break;
    const QString name = Text.mid(open + 1, close - open - 1);
    result.replace(u'%' + name + u'%', Env.value(name));
    pos = close + 1;
  }
  return result;
}

int LangIdFromCode(const QString& Code) {
  for (const TLangEntry& entry : LangTable)
    if (Code.startsWith(entry.ShortName, Qt::CaseInsensitive)) return static_cast<int>(entry.Id);
  return 0;
}

QString LocaleNameFromLcid(int Lcid) {
  for (const TLangEntry& entry : LangTable)
    if (static_cast<int>(entry.Id) == Lcid) return entry.ShortName.toString();
  return {};
}

int LcidFromLocaleName(const QString& Name) {
  return Name.size() >= 2 ? LangIdFromCode(Name) : 0;
}

QString GetUserDefaultLanguage(const QProcessEnvironment& Env) {
  QString locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Env.value(QLatin1String(name));
    if (!locale.isEmpty()) break;
  }
  auto bare = [](QString name) {
    name = name.section(u'.', 0, 0).section(u'@', 0, 0);
    return name.replace(u'_', u'-');
  };
  locale = bare(locale);
  if (locale.isEmpty() || locale == u"C" || locale == u"POSIX") return {};
  const QString language = bare(Env.value(QStringLiteral("LANGUAGE")).section(u':', 0, 0));
  return language.isEmpty() ? locale : language;
}

TStartOption ReadStartOption(const QString& Arg, QString& Value) {
  // "/" starts an option here as well, although an absolute path starts the same way: the paths of the
  // common options come as values (/ini:/home/...), which stay whole because only the text before the first
  // colon is matched, and a program that takes a path as a plain argument has "--" before it when it could
  // be read as an option.
  if (!Arg.startsWith(u'/') && !Arg.startsWith(u'-')) return TStartOption::soNone;
  QString option = Arg.mid(1);
  TStartOption kind = TStartOption::soNone;
  if (CheckOption(option, QStringLiteral("lang"))) {
    kind = TStartOption::soLang;
  } else if (CheckOption(option, QStringLiteral("ini"))) {
    kind = TStartOption::soIni;
  } else if (MatchesAbbreviation(option, QStringLiteral("portable"))) {
    kind = TStartOption::soPortable;
    option.clear();
  } else if (CheckOption(option, QStringLiteral("design"))) {
    kind = TStartOption::soDesign;
  }
  if (kind != TStartOption::soNone) Value = option;
  return kind;
}

bool IsStartOption(const QString& Arg) {
  QString value;
  return ReadStartOption(Arg, value) != TStartOption::soNone;
}

qsizetype EndOfSwitches(const QStringList& Args) {
  const qsizetype end = Args.indexOf(QStringLiteral("--"));
  return end < 0 ? Args.size() : end;
}

void ParseStartOptions(QString& Lang, const TStartEnvironment& Env) {
  Lang.clear();
  QString iniValue;
  bool portable = false;
  for (const QString& arg : Env.Args.first(EndOfSwitches(Env.Args))) {
    QString value;
    switch (ReadStartOption(arg, value)) {
    case TStartOption::soLang:
      Lang = value;
      break;
    case TStartOption::soIni:
      iniValue = ExpandEnvVars(value, Env.Env);
      break;
    case TStartOption::soPortable:
      portable = true;
      if (iniValue.isEmpty()) iniValue = PrgPath;
      break;
    case TStartOption::soDesign:
    case TStartOption::soNone:
      break;
    }
  }
  if (!iniValue.isEmpty()) CfgFileName = MovedCfgFileName(iniValue, portable, Env.CurrentDir);
  if (Lang.isEmpty()) Lang = ConfiguredLanguage();
}

void InitLanguage(QString& Lang, const TStartEnvironment& Env) {
  ParseStartOptions(Lang, Env);
  if (Lang.isEmpty()) Lang = GetUserDefaultLanguage(Env.Env);
  LangLcid = LcidFromLocaleName(Lang);
  LangCode = Lang;
}

} // namespace sv
