/*
 * Translates between the argument text of a scheduled task and the values of the wizard's program
 * page. SetOptions cuts the text into items; ParseOption sets a field for a known switch, adds a
 * task file to FTasks or keeps an unknown switch in UserOptions. BuildOptions makes the switches
 * from the fields again, and BuildTaskArguments joins them with the task files and the user's
 * switches. A new switch therefore needs a branch in both ParseOption and BuildOptions, or it is
 * lost or doubled when a task is edited. The remaining functions serve the display and check of
 * task lists.
 */
#include "mail-profile-backup/TaskSchedOptions.h"

#include "foundation/FileErrors.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "platform/GetText.h"

#include <QFileInfo>

#include <algorithm>

namespace sv {

namespace {

// The number of a switch's value; Default when it is missing or no number.
int NumberValue(const QString& Value, int Default) {
  // Blanks around the number are allowed, but nothing else: " 12 " gives 12, while "12s", an empty
  // text or a number too large for an int gives Default.
  bool ok = false;
  const int n = Value.trimmed().toInt(&ok);
  return ok ? n : Default;
}

void AppendTask(TProgramPage& Page, const QString& Item) {
  // An empty relative path means there is none to use, and the item stays as given. Quoting comes
  // last, as the shortened path decides whether quotes are needed: "/t a/x.buj" under "/t a/"
  // becomes x.buj without quotes.
  const QString relative = MakeRelativePath(Page.FPath, Item);
  if (!Page.FTasks.isEmpty()) Page.FTasks += u',';
  Page.FTasks += QuoteTaskItem(relative.isEmpty() ? Item : relative);
}

// On this system an absolute path begins with "/" too: a switch is "-" or "/" and a word of letters, with or
// without a ":" and a value.
bool IsSwitch(const QString& Item) {
  if (Item.startsWith(u'-')) return true;
  if (!Item.startsWith(u'/')) return false;
  // For "/prompt:delay" the name is "prompt", a switch. For "/home/u/a.buj" it is "home/u/a.buj",
  // whose slashes and dot make it a path. A path of one plain word such as "/tasks" reads as a
  // switch and has to stand after "--".
  const QString name = Item.mid(1).section(u':', 0, 0);
  return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
}

void ParseOption(TProgramPage& Page, const QString& Item) {
  // Empty items come from repeated blanks or empty quotes; a lone "/" or "-" names nothing.
  if (Item.isEmpty() || Item == u"/" || Item == u"-") return;
  if (!IsSwitch(Item)) {
    AppendTask(Page, Item);
    return;
  }
  // CheckOption leaves the value of a matching switch in option, which the inner tests then read.
  // A value none of them knows leaves the field as it was: "/end:xyz" does not change Page.End.
  QString option = Item.mid(1);
  const auto is = [](const QString& value, const char* keyword) {
    return MatchesAbbreviation(value, QString::fromLatin1(keyword));
  };
  if (CheckOption(option, QStringLiteral("end"))) {
    if (is(option, "logoff"))
      Page.End = seLogoff;
    else if (is(option, "restart"))
      Page.End = seRestart;
    else if (is(option, "poweroff") || is(option, "shutdown"))
      Page.End = seShutdown;
  } else if (CheckOption(option, QStringLiteral("suspend"))) {
    if (is(option, "standby"))
      Page.End = seStandby;
    else if (is(option, "hibernate"))
      Page.End = seHibernate;
  } else if (CheckOption(option, QStringLiteral("erractions"))) {
    Page.ActErr = NumberValue(option, 0);
  } else if (CheckOption(option, QStringLiteral("speed"))) {
    if (is(option, "fast"))
      Page.Priority = prHigh;
    else if (is(option, "slow"))
      Page.Priority = prLow;
  } else if (CheckOption(option, QStringLiteral("ini"))) {
    Page.IniFile = option;
  } else if (CheckOption(option, QStringLiteral("wait"))) {
    // A "/wait" without a usable number means 5 seconds, not the 3 that ResetProgramPage sets for
    // a new page.
    Page.Wait = NumberValue(option, 5);
  } else if (CheckOption(option, QStringLiteral("logmode"))) {
    const int mode = NumberValue(option, 0);
    // The mode later serves as the index of the dialog's log box, which has four entries, so
    // anything outside 0 to 3 falls back to "as in the task".
    Page.LogMode = mode >= 0 && mode <= 3 ? mode : 0;
  } else if (CheckOption(option, QStringLiteral("prompt"))) {
    if (is(option, "wait"))
      Page.Prompt = pcWait;
    else if (is(option, "delay"))
      Page.Prompt = pcDelay;
    else if (is(option, "error"))
      Page.Prompt = pcError;
    else if (is(option, "quiet"))
      Page.Prompt = pcQuiet;
    else if (is(option, "silent"))
      Page.Prompt = pcSilent;
  } else if (is(option, "quiet")) {
    Page.Prompt = pcQuiet;
  } else if (is(option, "hide")) {
    Page.Hide = true;
  } else if (is(option, "parallel")) {
    Page.Parallel = true;
  } else if (is(option, "force") && Page.SvAction != TSvAction::paMailkeep) {
    Page.SvAction = TSvAction::paBackup;
  } else if (is(option, "clean")) {
    Page.SvAction = TSvAction::paCleanup;
  } else if (is(option, "restore")) {
    Page.SvAction = TSvAction::paRestore;
  } else if (is(option, "verify")) {
    Page.SvAction = TSvAction::paVerify;
  } else if (is(option, "mode")) {
    Page.SvAction = TSvAction::paSchedule;
  } else if (is(option, "sched") || CheckOption(option, QStringLiteral("startapp"))) {
    // set by the wizard itself
  } else {
    // Kept as one argument: a switch whose value holds a blank goes back in double quotes.
    Page.UserOptions += u' ' + QuoteIfContains(u'/' + Item.mid(1), u" ");
  }
}

} // namespace

// Leaves the kind of task, the task list, its folder and the user's switches alone.
void ResetProgramPage(TProgramPage& Page) {
  Page.Hide = true;
  Page.Prompt = pcDelay;
  Page.Wait = 3;
  Page.Parallel = false;
  Page.LogMode = 0;
  Page.Priority = prNormal;
  Page.End = seNone;
  Page.IniFile.clear();
  Page.ActErr = 0;
}

QString QuoteTaskItem(const QString& Item) {
  return QuoteIfContains(Item, u" ,");
}

void SetOptions(TProgramPage& Page, const QString& Text) {
  // Only these two are emptied, because they are appended to. The other fields keep their value
  // unless Text names them, so a caller who wants defaults calls ResetProgramPage first.
  Page.FTasks.clear();
  Page.UserOptions.clear();
  QString rest = Text;
  bool switches = true;
  while (!rest.trimmed().isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u' ', u'"');
    // The first "--" is dropped and ends the switches; a second one would be taken as a task file.
    // With FPath "/t/", the text "/hide -- /t/a.buj" sets Hide and puts a.buj into FTasks.
    if (switches && item == u"--")
      switches = false;
    else if (switches)
      ParseOption(Page, item);
    else if (!item.isEmpty())
      AppendTask(Page, item);
  }
  // Removes the blank that ParseOption puts before the first switch.
  Page.UserOptions = Page.UserOptions.trimmed();
}

bool WaitEnabled(TPromptChoice Prompt) {
  return Prompt == pcDelay || Prompt == pcError;
}

QString BuildOptions(const TProgramPage& Page, bool WithIni) {
  QString s;
  switch (Page.SvAction) {
  case TSvAction::paRestore:
    s = CmdOption(QStringLiteral("restore"));
    break;
  case TSvAction::paCleanup:
    s = CmdOption(QStringLiteral("clean"));
    break;
  case TSvAction::paSchedule:
  case TSvAction::paStarter:
    // No switch for the kind here, just the blank that keeps the text apart from the item before
    // it.
    s = QStringLiteral(" ");
    break;
  case TSvAction::paVerify:
    s = CmdOption(QStringLiteral("verify"));
    break;
  case TSvAction::paBackup:
  case TSvAction::paMailkeep:
    s = CmdOption(QStringLiteral("force")) +
        CmdOption(QStringLiteral("startapp"), QStringLiteral("scheduler"));
    break;
  }
  if (Page.Hide) s += CmdOption(QStringLiteral("hide"));
  if (Page.Parallel) s += CmdOption(QStringLiteral("parallel"));
  // Prompt is an index into PromptValues; clamping keeps a value outside the enum from reading
  // past the array.
  const int prompt = std::clamp(int(Page.Prompt), 0, int(PromptValues.size()) - 1);
  s += CmdOption(QStringLiteral("prompt"), PromptValues[std::size_t(prompt)].toString());
  // With the other prompts the seconds are left out, so reading the text back leaves Wait as it
  // was on the page.
  if (WaitEnabled(Page.Prompt)) s += CmdOption(QStringLiteral("wait"), Page.Wait);
  if (Page.ActErr > 0) s += CmdOption(QStringLiteral("erractions"), Page.ActErr);
  if (Page.Priority == prLow) s += CmdOption(QStringLiteral("speed"), QStringLiteral("slow"));
  if (Page.Priority == prHigh) s += CmdOption(QStringLiteral("speed"), QStringLiteral("fast"));
  // The dialog shows the switches without the ini file, which has an edit field of its own; the
  // real arguments include it.
  if (WithIni && !Page.IniFile.isEmpty()) s += CmdOption(QStringLiteral("ini"), Page.IniFile);
  if (Page.LogMode > 0) s += CmdOption(QStringLiteral("logmode"), Page.LogMode);
  switch (Page.End) {
  case seStandby:
    s += CmdOption(QStringLiteral("suspend"), QStringLiteral("standby"));
    break;
  case seHibernate:
    s += CmdOption(QStringLiteral("suspend"), QStringLiteral("hibernate"));
    break;
  case seLogoff:
    s += CmdOption(QStringLiteral("end"), QStringLiteral("logoff"));
    break;
  case seShutdown:
    s += CmdOption(QStringLiteral("end"), QStringLiteral("shutdown"));
    break;
  case seRestart:
    s += CmdOption(QStringLiteral("end"), QStringLiteral("restart"));
    break;
  case seNone:
    break;
  }
  return s;
}

QString TaskListText(const QString& Tasks, QString& Hint) {
  QString lines;
  int count = 0;
  SplitToLines(Tasks, u',', u'"', lines, count);
  // For two or more items the result is for display only, and the list cannot be won back from it.
  // "a.buj,b.buj" gives "2 selected tasks".
  if (count > 1) {
    Hint = lines;
    return SafeFormat(_("%u selected tasks"), {unsigned(count)});
  }
  Hint.clear();
  return Tasks;
}

QString SvActionText(TSvAction SvAction) {
  switch (SvAction) {
  case TSvAction::paBackup:
    return _("Backup");
  case TSvAction::paRestore:
    return _("Restore");
  case TSvAction::paCleanup:
    return _("Cleanup");
  case TSvAction::paSchedule:
    return _("Alternating schedule");
  case TSvAction::paVerify:
    return _("Verify");
  case TSvAction::paStarter:
    return _("Start backups");
  case TSvAction::paMailkeep:
    return _("Thunderbird mail backup");
  }
  return {};
}

QString TaskFileFilter(TSvAction SvAction) {
  QString name;
  switch (SvAction) {
  case TSvAction::paRestore:
    name = _("Restore tasks");
    break;
  case TSvAction::paCleanup:
    name = _("Cleanup tasks");
    break;
  case TSvAction::paVerify:
    name = _("Verify tasks");
    break;
  default:
    name = _("Backup tasks");
    break;
  }
  const QString ext = SvActionExt[std::size_t(SvAction)].toString();
  // Schedules and starters have no extension of their own in SvActionExt and get the one of backup
  // tasks.
  return name + QStringLiteral("|*") + (ext.isEmpty() ? SvActionExt[0].toString() : ext);
}

QString FirstMissingTaskFile(const QString& Tasks, const QString& Dir, TSvAction SvAction) {
  const QString ext = SvActionExt[std::size_t(SvAction)].toString();
  QString rest = Tasks;
  while (!rest.trimmed().isEmpty()) {
    QString item = ReadNextQuotedItem(rest, u',', u'"');
    if (item.isEmpty()) continue;
    // The full path is returned as the missing file, so a message can say where it was looked for.
    // A folder of that name counts as missing too.
    if (!IsAbsolutePath(item)) item = MakeFileName(Dir, item, ext);
    if (!QFileInfo(item).isFile()) return item;
  }
  return {};
}

QString BuildTaskArguments(const TProgramPage& Page) {
  QStringList items;
  QString rest = Page.FTasks;
  if (Page.SvAction == TSvAction::paSchedule) {
    // The alternating schedule is given by its name, not by a file, so no folder is put before it.
    items << ReadNextQuotedItem(rest, u',', u'"');
  } else {
    while (!rest.trimmed().isEmpty()) {
      const QString item = ReadNextQuotedItem(rest, u',', u'"');
      if (!item.isEmpty()) items << MakeAbsolutePath(Page.FPath, item);
    }
  }
  // One such item is enough to move the whole list behind "--". With FPath "/t/", the list
  // a.buj,"b c.buj" ends as -- /t/a.buj "/t/b c.buj", which SetOptions reads back as two tasks.
  const bool afterSwitches = std::any_of(items.cbegin(), items.cend(), ReadAsSwitch);
  QString names;
  for (const QString& item : items)
    names += (names.isEmpty() ? QString() : QStringLiteral(" ")) + QuoteTaskItem(item);
  QString options = BuildOptions(Page, true);
  if (!Page.UserOptions.isEmpty()) options += u' ' + Page.UserOptions;
  // BuildOptions begins with a blank, so no separator is needed here; in the other order that
  // blank is trimmed away.
  if (!afterSwitches) return names + options;
  return options.trimmed() + QStringLiteral(" -- ") + names;
}

} // namespace sv
