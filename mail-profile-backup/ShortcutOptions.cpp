/*
 * Turns the switch text of a shortcut into the fields of TShortcutOptions and back again. Parsing
 * splits the text into arguments and tries each against the switches the dialog can show; what
 * none of them takes is collected in FOpt, and building appends it at the end, so foreign switches
 * survive an edit. One table of after-run actions serves both directions.
 */
#include "mail-profile-backup/ShortcutOptions.h"

#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "platform/ChildProcess.h"

#include <array>

namespace sv {

namespace {

// The /prompt: values in the order of the status window items.
const std::array<QString, 5> PromptValues = {QStringLiteral("quiet"), QStringLiteral("delay"),
                                             QStringLiteral("wait"), QStringLiteral("error"),
                                             QStringLiteral("silent")};

struct TActionSwitch {
  TAfterRunAction Action;
  const char* Name; // end or suspend
  const char* Value;
};
// raNone has no row, which is why AfterRunSwitch gives an empty string for it. A new action needs
// a row here to be both read and written.
const std::array<TActionSwitch, 7> ActionSwitches = {{
    {TAfterRunAction::raStandby, "suspend", "standby"},
    {TAfterRunAction::raHibernate, "suspend", "hibernate"},
    {TAfterRunAction::raLogoff, "end", "logoff"},
    {TAfterRunAction::raRestart, "end", "restart"},
    {TAfterRunAction::raShutdown, "end", "shutdown"},
    {TAfterRunAction::raLockDown, "end", "lockdown"},
    {TAfterRunAction::raHybridDown, "end", "hybrid"},
}};

// The action of "end:" or "suspend:" with that value; raNone when the dialog offers none.
TAfterRunAction ActionOf(const char* Name, const QString& Value) {
  // Name and value must match in the same row: "end:standby" gives raNone although
  // "suspend:standby" is known.
  for (const TActionSwitch& s : ActionSwitches)
    if (qstrcmp(s.Name, Name) == 0 && Value.compare(QLatin1String(s.Value), Qt::CaseInsensitive) == 0)
      return s.Action;
  return TAfterRunAction::raNone;
}

// The part before the first ":" equals Name (ignoring case); Option then keeps only the value.
bool IsFullOption(QString& Option, const QString& Name) {
  // For "erractions:5" the colon is at 10 and Option becomes "5". Without a colon, or with a
  // shortened name, Option stays as it was.
  const qsizetype colon = Option.indexOf(u':');
  if (colon < 0 || Option.left(colon).compare(Name, Qt::CaseInsensitive) != 0) return false;
  Option = Option.mid(colon + 1);
  return true;
}

} // namespace

TShortcutOptions ParseShortcutOptions(const QString& Options) {
  TShortcutOptions result;
  for (const QString& item : SplitArguments(Options)) {
    // A lone "/" or "-" is dropped here as well, since no name follows it.
    if (item.size() < 2 || (item[0] != u'/' && item[0] != u'-')) continue;
    const QString sw = item.mid(1);
    // The matching functions cut value down to the part after the colon, so sw keeps the whole
    // switch for FOpt.
    QString value = sw;
    bool known = true;
    if (CheckOption(value, QStringLiteral("end"))) {
      const TAfterRunAction action = ActionOf("end", value);
      known = action != TAfterRunAction::raNone;
      if (known) result.Action = action;
    } else if (CheckOption(value, QStringLiteral("suspend"))) {
      const TAfterRunAction action = ActionOf("suspend", value);
      known = action != TAfterRunAction::raNone;
      if (known) result.Action = action;
    } else if (CheckOption(value, QStringLiteral("prompt"))) {
      // An unknown prompt value counts as handled and leaves 1 (delay); it does not go to FOpt.
      result.Status = 1;
      for (size_t i = 0; i < PromptValues.size(); ++i)
        if (value.compare(PromptValues[i], Qt::CaseInsensitive) == 0) result.Status = static_cast<int>(i);
    } else if (MatchesAbbreviation(sw, QStringLiteral("hide"))) {
      result.NoSplash = true;
    } else if (sw.compare(QStringLiteral("parallel"), Qt::CaseInsensitive) == 0) {
      result.Parallel = true;
    } else if (sw.compare(QStringLiteral("noaction"), Qt::CaseInsensitive) == 0) {
      result.ActionChangeable = false;
    } else if (IsFullOption(value, QStringLiteral("erractions"))) {
      bool ok = false;
      const int mask = value.toInt(&ok);
      // Bits above the known errors are cut off: 40 & 31 gives 8. Text that is no number, zero and
      // negative values give 0.
      result.ActErr = ok && mask > 0 ? mask & eaAllErrors : 0;
    } else {
      known = false;
    }
    // The switch is put back with "/", so "-x" comes out as "/x".
    if (!known) result.FOpt += u' ' + JoinArguments({u'/' + sw});
  }
  return result;
}

QString AfterRunSwitch(TAfterRunAction Action) {
  for (const TActionSwitch& s : ActionSwitches)
    if (s.Action == Action) return CmdOption(QLatin1String(s.Name), QLatin1String(s.Value));
  return {};
}

QString BuildShortcutOptions(const TShortcutOptions& Options) {
  // A Status outside 0 to 4 would index past the array, so it is written as "delay".
  const bool known = Options.Status >= 0 && Options.Status < static_cast<int>(PromptValues.size());
  QString result = CmdOption(QStringLiteral("prompt"), PromptValues[known ? Options.Status : 1]);
  if (Options.Parallel) result += CmdOption(QStringLiteral("parallel"));
  if (Options.NoSplash) result += CmdOption(QStringLiteral("hide"));
  if (!Options.ActionChangeable && !Options.Parallel) result += CmdOption(QStringLiteral("noaction"));
  result += AfterRunSwitch(Options.Action);
  if (Options.ActErr > 0) result += CmdOption(QStringLiteral("erractions"), Options.ActErr);
  return result + Options.FOpt;
}

QStringList TaskItems(const QString& Tasks) {
  QString lines;
  int count = 0;
  SplitToLines(Tasks, u' ', u'"', lines, count);
  // Splitting an empty string would give one empty item instead of an empty list.
  if (count == 0) return {};
  QStringList items = lines.split(QStringLiteral("\r\n"));
  // An empty first item is not counted.
  if (items.size() > count) items.removeFirst();
  return items;
}

} // namespace sv
