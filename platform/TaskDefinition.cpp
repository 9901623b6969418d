/*
 * Converts a task definition held as plain data to Task Scheduler XML and back. Both directions
 * share the name tables below, whose indexes are the numeric enum values, so a table lookup serves
 * writing and a search by name serves reading. The writer walks the definition in a fixed element
 * order and replaces out-of-range enum values or leaves them out. The reader descends with one
 * shared stream cursor, takes elements in whatever order they come, skips unknown ones and records
 * the first bad value, after which its nested loops unwind. Each conversion uses a fresh writer or
 * reader, since both keep state while they run.
 */
#include "platform/TaskDefinition.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

namespace sv {

namespace {

// Put on the root element when writing. The reader compares local element names alone, so it does
// not check that a text declares this namespace.
const QString kNamespace = QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task");

// The position is the bit number in the day masks, so Sunday must stay first: Tuesday is index 2
// and mask value 4. Reordering would change the meaning of masks already held in definitions.
const std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
// The position is the bit number in MonthsOfYear, so March, at index 2, is mask value 4.
const std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
// Indexed by the TASK_LOGON_ values. The order must follow that enum, because ReadNamed returns
// the index as the value.
const std::array<const char*, 7> kLogonTypes = {
    "None", "Password", "S4U", "InteractiveToken", "Group", "ServiceAccount", "InteractiveTokenOrPassword"};
// Indexed by the TASK_INSTANCES_ values, 0 to 3. The range check in TWriter::Task and the count
// passed in TReader::Settings are literals and must change along with this table.
const std::array<const char*, 4> kInstancePolicies = {"Parallel", "Queue", "IgnoreNew", "StopExisting"};
// Indexed by StateChange. The writer emits names from index 1 on and leaves the element out for 0.
// The reader passes the length 5 as a literal.
const std::array<const char*, 5> kStateChanges = {"", "ConsoleConnect", "ConsoleDisconnect", "RemoteConnect",
                                                  "RemoteDisconnect"};

// The task schema version that goes with each compatibility level.
const std::array<const char*, 7> kVersions = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6"};

QString Bool(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Thin layer over the stream writer that keeps the document's nesting. Start and End must balance
// within each method; attributes have to be written right after Start, before a child element
// closes the start tag.
class TWriter {
 public:
  // The stream keeps the pointer and writes through it, so the string must outlive this object.
  explicit TWriter(QString* out) : W(out) { W.setAutoFormatting(true); }

  // An empty value leaves the element out, and on reading the field then keeps its default.
  // Passing always forces the element out even when empty, which is used for the main items of an
  // action and the restart interval.
  void Text(const char* name, const QString& value, bool always = false) {
    if (always || !value.isEmpty()) W.writeTextElement(QLatin1String(name), value);
  }
  void Flag(const char* name, bool value) { W.writeTextElement(QLatin1String(name), Bool(value)); }
  void Number(const char* name, int value) {
    W.writeTextElement(QLatin1String(name), QString::number(value));
  }
  void Start(const char* name) { W.writeStartElement(QLatin1String(name)); }
  void End() { W.writeEndElement(); }
  void Empty(const char* name) { W.writeEmptyElement(QLatin1String(name)); }

  // Writes one empty child element for each set bit: mask 34 (2 + 32) gives Monday and Friday.
  // Bits above 6 are ignored, and mask 0 leaves an element without children, which ReadDays turns
  // back into 0.
  void DaysOfWeek(int mask) {
    Start("DaysOfWeek");
    for (int i = 0; i < 7; ++i)
      if (mask & (1 << i)) Empty(kDayNames[i]);
    End();
  }
  // Works as DaysOfWeek does, with bits 0 to 11: mask 2049 (1 + 2048) gives January and December.
  void Months(int mask) {
    Start("Months");
    for (int i = 0; i < 12; ++i)
      if (mask & (1 << i)) Empty(kMonthNames[i]);
    End();
  }

  // Writes the items common to the trigger types first, then those that belong to this type.
  // Values the structure holds for other types are dropped here, so they do not survive a trip
  // through the XML.
  void Trigger(const TTaskTriggerData& t) {
    // Indexed by trigger type. Types 2 to 5 share CalendarTrigger and are told apart by the
    // schedule element inside it. Index 10 has no enum constant and merely keeps 11 and 12 in
    // their places.
    static const std::array<const char*, 13> elements = {
        "EventTrigger",    "TimeTrigger",     "CalendarTrigger", "CalendarTrigger",
        "CalendarTrigger", "CalendarTrigger", "IdleTrigger",     "RegistrationTrigger",
        "BootTrigger",     "LogonTrigger",    "CustomTrigger",   "SessionStateChangeTrigger",
        "CustomTrigger"};
    // Keeps the index inside the table: a type such as -1 or 20 is written as a custom trigger,
    // with the common items only.
    const int type = t.Type >= 0 && t.Type <= 12 ? t.Type : TASK_TRIGGER_CUSTOM_TRIGGER_01;
    Start(elements[type]);
    if (!t.Id.isEmpty()) W.writeAttribute(QStringLiteral("id"), t.Id);
    // The interval decides whether there is a repetition. Without one, Duration and
    // StopAtDurationEnd are not written even if they are set.
    if (!t.Repetition.Interval.isEmpty()) {
      Start("Repetition");
      Text("Interval", t.Repetition.Interval);
      Text("Duration", t.Repetition.Duration);
      Flag("StopAtDurationEnd", t.Repetition.StopAtDurationEnd);
      End();
    }
    Text("StartBoundary", t.StartBoundary);
    Text("EndBoundary", t.EndBoundary);
    Text("ExecutionTimeLimit", t.ExecutionTimeLimit);
    Flag("Enabled", t.Enabled);
    switch (type) {
    case TASK_TRIGGER_EVENT:
      Text("Subscription", t.Subscription);
      Text("Delay", t.Delay);
      break;
    case TASK_TRIGGER_TIME:
      Text("RandomDelay", t.RandomDelay);
      break;
    case TASK_TRIGGER_DAILY:
      Start("ScheduleByDay");
      Number("DaysInterval", t.DaysInterval);
      End();
      Text("RandomDelay", t.RandomDelay);
      break;
    case TASK_TRIGGER_WEEKLY:
      Start("ScheduleByWeek");
      Number("WeeksInterval", t.WeeksInterval);
      DaysOfWeek(t.DaysOfWeek);
      End();
      Text("RandomDelay", t.RandomDelay);
      break;
    case TASK_TRIGGER_MONTHLY:
      Start("ScheduleByMonth");
      Start("DaysOfMonth");
      // Bit i stands for day i + 1, so mask 0x4001 gives days 1 and 15. Bit 31 is not looked at.
      // The last day of the month is a separate flag because its number varies from month to
      // month.
      for (int i = 0; i < 31; ++i)
        if (t.DaysOfMonth & (1u << i)) Number("Day", i + 1);
      if (t.RunOnLastDayOfMonth) Text("Day", QStringLiteral("Last"));
      End();
      Months(t.MonthsOfYear);
      End();
      Text("RandomDelay", t.RandomDelay);
      break;
    case TASK_TRIGGER_MONTHLYDOW:
      Start("ScheduleByMonthDayOfWeek");
      Start("Weeks");
      // The mask covers weeks 1 to 4, so mask 5 gives weeks 1 and 3. The last week is kept as a
      // flag and written as a word, as with the days of the month.
      for (int i = 0; i < 4; ++i)
        if (t.WeeksOfMonth & (1 << i)) Number("Week", i + 1);
      if (t.RunOnLastWeekOfMonth) Text("Week", QStringLiteral("Last"));
      End();
      DaysOfWeek(t.DaysOfWeek);
      Months(t.MonthsOfYear);
      End();
      Text("RandomDelay", t.RandomDelay);
      break;
    case TASK_TRIGGER_BOOT:
    case TASK_TRIGGER_REGISTRATION:
      Text("Delay", t.Delay);
      break;
    case TASK_TRIGGER_LOGON:
      Text("UserId", t.UserId);
      Text("Delay", t.Delay);
      break;
    case TASK_TRIGGER_SESSION_STATE_CHANGE:
      Text("UserId", t.UserId);
      Text("Delay", t.Delay);
      // Guards the table lookup. A value outside 1 to 4 leaves the element out instead of reading
      // past the table.
      if (t.StateChange > 0 && t.StateChange < int(kStateChanges.size()))
        Text("StateChange", QLatin1String(kStateChanges[t.StateChange]));
      break;
    default:
      break;
    }
    End();
  }

  // Each case opens its own element and the shared End after the switch closes it, so a new case
  // must call Start exactly once and leave that element open.
  void Action(const TTaskActionData& a) {
    switch (a.Type) {
    case TASK_ACTION_COM_HANDLER:
      Start("ComHandler");
      if (!a.Id.isEmpty()) W.writeAttribute(QStringLiteral("id"), a.Id);
      Text("ClassId", a.ClassId, true);
      Text("Data", a.Data);
      break;
    case TASK_ACTION_SEND_EMAIL:
      Start("SendEmail");
      if (!a.Id.isEmpty()) W.writeAttribute(QStringLiteral("id"), a.Id);
      Text("Server", a.Server, true);
      Text("Subject", a.Subject);
      Text("To", a.To);
      Text("Cc", a.Cc);
      Text("Bcc", a.Bcc);
      Text("ReplyTo", a.ReplyTo);
      Text("From", a.From, true);
      Text("Body", a.Body);
      break;
    case TASK_ACTION_SHOW_MESSAGE:
      Start("ShowMessage");
      if (!a.Id.isEmpty()) W.writeAttribute(QStringLiteral("id"), a.Id);
      Text("Title", a.Title, true);
      Text("Body", a.MessageBody, true);
      break;
    // Takes TASK_ACTION_EXEC and also a type with no case of its own, so the End below has an
    // element to close.
    default:
      Start("Exec");
      if (!a.Id.isEmpty()) W.writeAttribute(QStringLiteral("id"), a.Id);
      Text("Command", a.Path, true);
      Text("Arguments", a.Arguments);
      Text("WorkingDirectory", a.WorkingDirectory);
      break;
    }
    End();
  }

  void Task(const TTaskDefinitionData& d) {
    W.writeStartDocument();
    // Has to come before the root is started: with no element open, the declaration is held for
    // the next one, which is Task.
    W.writeDefaultNamespace(kNamespace);
    Start("Task");
    // Compatibility is stored only as the version attribute, not inside Settings: 4 becomes "1.4".
    // A value outside the table, such as 9, becomes "1.2", matching the structure's default of 2.
    const int compat = d.Settings.Compatibility;
    W.writeAttribute(QStringLiteral("version"),
                     QLatin1String(kVersions[compat >= 0 && compat < int(kVersions.size()) ? compat : 2]));
    const TTaskRegistrationData& r = d.RegistrationInfo;
    Start("RegistrationInfo");
    Text("Date", r.Date);
    Text("Author", r.Author);
    Text("Description", r.Description);
    Text("Documentation", r.Documentation);
    Text("Source", r.Source);
    Text("Version", r.Version);
    Text("URI", r.Uri);
    End();
    Start("Triggers");
    for (const TTaskTriggerData& t : d.Triggers)
      Trigger(t);
    End();
    const TTaskPrincipalData& p = d.Principal;
    Start("Principals");
    Start("Principal");
    // An empty id falls back to "Author". The Context attribute of Actions below repeats this
    // expression, because it refers to the principal by id; the two must stay the same.
    W.writeAttribute(QStringLiteral("id"), p.Id.isEmpty() ? QStringLiteral("Author") : p.Id);
    Text("UserId", p.UserId);
    Text("GroupId", p.GroupId);
    Text("DisplayName", p.DisplayName);
    // An out-of-range logon type leaves the element out, and reading the result then gives the
    // structure's default.
    if (p.LogonType >= 0 && p.LogonType < int(kLogonTypes.size()))
      Text("LogonType", QLatin1String(kLogonTypes[p.LogonType]));
    // Only 1 selects the highest level; other values are written as least privilege, which mirrors
    // the reader, where other texts give 0.
    Text("RunLevel", p.RunLevel == 1 ? QStringLiteral("HighestAvailable") : QStringLiteral("LeastPrivilege"));
    End();
    End();
    const TTaskSettingsData& s = d.Settings;
    Start("Settings");
    // A value outside 0 to 3 is written as "Parallel", the entry at index 0.
    const int policy = s.MultipleInstances >= 0 && s.MultipleInstances <= 3 ? s.MultipleInstances : 0;
    Text("MultipleInstancesPolicy", QLatin1String(kInstancePolicies[policy]));
    Flag("DisallowStartIfOnBatteries", s.DisallowStartIfOnBatteries);
    Flag("StopIfGoingOnBatteries", s.StopIfGoingOnBatteries);
    Flag("AllowHardTerminate", s.AllowHardTerminate);
    Flag("StartWhenAvailable", s.StartWhenAvailable);
    Flag("RunOnlyIfNetworkAvailable", s.RunOnlyIfNetworkAvailable);
    Start("IdleSettings");
    Text("Duration", s.Idle.IdleDuration);
    Text("WaitTimeout", s.Idle.WaitTimeout);
    Flag("StopOnIdleEnd", s.Idle.StopOnIdleEnd);
    Flag("RestartOnIdle", s.Idle.RestartOnIdle);
    End();
    Flag("AllowStartOnDemand", s.AllowDemandStart);
    Flag("Enabled", s.Enabled);
    Flag("Hidden", s.Hidden);
    Flag("RunOnlyIfIdle", s.RunOnlyIfIdle);
    Flag("WakeToRun", s.WakeToRun);
    Text("ExecutionTimeLimit", s.ExecutionTimeLimit);
    Text("DeleteExpiredTaskAfter", s.DeleteExpiredTaskAfter);
    Number("Priority", s.Priority);
    // Written when either half is set. The interval is forced out so that the element holds both
    // children: a count of 3 with no interval still gives an empty Interval beside Count 3.
    if (s.RestartCount > 0 || !s.RestartInterval.isEmpty()) {
      Start("RestartOnFailure");
      Text("Interval", s.RestartInterval, true);
      Number("Count", s.RestartCount);
      End();
    }
    End();
    Text("Data", d.Data);
    Start("Actions");
    W.writeAttribute(QStringLiteral("Context"), p.Id.isEmpty() ? QStringLiteral("Author") : p.Id);
    for (const TTaskActionData& a : d.Actions)
      Action(a);
    End();
    End();
    W.writeEndDocument();
  }

 private:
  QXmlStreamWriter W;
};

// Recursive descent over the XML. A method that handles an element is entered with the cursor on
// its start tag and, if nothing fails, leaves it on the matching end tag; the Next loop of the
// caller relies on that. FError is not reset, so one object reads one text.
class TReader {
 public:
  explicit TReader(const QString& xml) : R(xml) {}

  // Resets the definition first, so elements missing from the text give defaults and not leftovers
  // from the caller. On failure the definition holds whatever had been read up to then.
  bool Task(TTaskDefinitionData& d, QString& error) {
    d = TTaskDefinitionData();
    if (!R.readNextStartElement() || R.name() != u"Task") {
      error = Error(QStringLiteral("no task definition"));
      return false;
    }
    // Copied to a string because attributes() returns a temporary, which a mere view would
    // outlive. An absent or unknown version matches nothing below and keeps the default level;
    // "1.3" gives 3.
    const QString version = R.attributes().value(QStringLiteral("version")).toString();
    for (int i = 0; i < int(kVersions.size()); ++i)
      if (version == QLatin1String(kVersions[i])) d.Settings.Compatibility = i;
    while (Next()) {
      const auto name = R.name();
      if (name == u"RegistrationInfo")
        Registration(d.RegistrationInfo);
      else if (name == u"Triggers")
        Triggers(d.Triggers);
      else if (name == u"Principals")
        Principals(d.Principal);
      else if (name == u"Settings")
        Settings(d.Settings);
      else if (name == u"Data")
        d.Data = ReadText();
      else if (name == u"Actions")
        Actions(d.Actions);
      else
        R.skipCurrentElement();
    }
    // Malformed XML also makes Next return false, just like a normal end, so the loop ending
    // proves nothing until both error sources are checked. A value error wins over the parser's
    // message.
    if (R.hasError() || !FError.isEmpty()) {
      error = Error(FError.isEmpty() ? R.errorString() : FError);
      return false;
    }
    return true;
  }

 private:
  // The line is where the cursor stands when the message is built, which is why the loops stop at
  // the first failure instead of reading on.
  QString Error(const QString& what) const {
    return QStringLiteral("Task XML, line %1: %2").arg(R.lineNumber()).arg(what);
  }

  // The next child element of the current one; false at its end.
  bool Next() { return FError.isEmpty() && R.readNextStartElement(); }

  // Child elements are allowed inside the text: their characters are kept and their tags dropped,
  // where the default mode would raise a parse error.
  QString ReadText() { return R.readElementText(QXmlStreamReader::IncludeChildElements); }

  // Accepts true, false, 1 and 0 in lower case, with surrounding blanks. Other text records a
  // failure, and the returned false is then of no account because the whole read fails.
  bool ReadBool() {
    const QString text = ReadText().trimmed();
    if (text == u"true" || text == u"1") return true;
    if (text != u"false" && text != u"0") Fail(QStringLiteral("\"%1\" is no truth value").arg(text));
    return false;
  }
  // Text that is not a number, or one too large for int, records a failure and gives 0. The range
  // is not checked here.
  int ReadInt() {
    bool ok = false;
    const QString text = ReadText().trimmed();
    const int value = text.toInt(&ok);
    if (!ok) Fail(QStringLiteral("\"%1\" is no number").arg(text));
    return value;
  }
  // Keeps the first message only. An empty FError means success, so the message passed must not be
  // empty. Setting it makes Next return false, which ends the enclosing loops one after the other.
  void Fail(const QString& what) {
    if (FError.isEmpty()) FError = what;
  }

  // Returns the index of the exact, case-sensitive match, which is the enum value or bit number.
  // An unknown name records a failure and gives -1, so callers must not shift by the result
  // unchecked. The count must not exceed the table's length.
  int ReadNamed(const QString& text, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
      if (text == QLatin1String(names[i])) return i;
    Fail(QStringLiteral("unknown value \"%1\"").arg(text));
    return -1;
  }

  // The inverse of TWriter::DaysOfWeek: Monday and Friday give 2 | 32 = 34. A day named twice sets
  // the same bit again, and no children give 0.
  int ReadDays() {
    int mask = 0;
    while (Next()) {
      const int day = ReadNamed(R.name().toString(), kDayNames.data(), 7);
      if (day >= 0) mask |= 1 << day;
      // Moves past the empty day element to its end tag. Without it the next call to Next would
      // look inside this element and take its end for the end of the list.
      R.skipCurrentElement();
    }
    return mask;
  }
  int ReadMonths() {
    int mask = 0;
    while (Next()) {
      const int month = ReadNamed(R.name().toString(), kMonthNames.data(), 12);
      if (month >= 0) mask |= 1 << month;
      R.skipCurrentElement();
    }
    return mask;
  }

  void Registration(TTaskRegistrationData& r) {
    while (Next()) {
      const auto name = R.name();
      if (name == u"Date")
        r.Date = ReadText();
      else if (name == u"Author")
        r.Author = ReadText();
      else if (name == u"Description")
        r.Description = ReadText();
      else if (name == u"Documentation")
        r.Documentation = ReadText();
      else if (name == u"Source")
        r.Source = ReadText();
      else if (name == u"Version")
        r.Version = ReadText();
      else if (name == u"URI")
        r.Uri = ReadText();
      else
        R.skipCurrentElement();
    }
  }

  // The element name gives the type, and an unrecognised name is taken as a custom trigger instead
  // of being skipped, so the list keeps its length and order.
  void Triggers(QList<TTaskTriggerData>& list) {
    while (Next()) {
      const auto name = R.name();
      TTaskTriggerData t;
      if (name == u"EventTrigger")
        t.Type = TASK_TRIGGER_EVENT;
      else if (name == u"TimeTrigger")
        t.Type = TASK_TRIGGER_TIME;
      else if (name == u"CalendarTrigger")
        t.Type = TASK_TRIGGER_DAILY; // the schedule element decides
      else if (name == u"IdleTrigger")
        t.Type = TASK_TRIGGER_IDLE;
      else if (name == u"RegistrationTrigger")
        t.Type = TASK_TRIGGER_REGISTRATION;
      else if (name == u"BootTrigger")
        t.Type = TASK_TRIGGER_BOOT;
      else if (name == u"LogonTrigger")
        t.Type = TASK_TRIGGER_LOGON;
      else if (name == u"SessionStateChangeTrigger")
        t.Type = TASK_TRIGGER_SESSION_STATE_CHANGE;
      else
        t.Type = TASK_TRIGGER_CUSTOM_TRIGGER_01;
      // Must be read before Trigger moves the cursor, since the attributes belong to the current
      // start tag.
      t.Id = R.attributes().value(QStringLiteral("id")).toString();
      Trigger(t);
      list.append(t);
    }
  }

  // Reads the items of the different trigger types through one chain, without checking that an
  // item suits the type. The schedule elements set the type themselves; a CalendarTrigger without
  // one stays daily with an interval of 1.
  void Trigger(TTaskTriggerData& t) {
    while (Next()) {
      const auto name = R.name();
      if (name == u"Repetition") {
        while (Next()) {
          if (R.name() == u"Interval")
            t.Repetition.Interval = ReadText();
          else if (R.name() == u"Duration")
            t.Repetition.Duration = ReadText();
          else if (R.name() == u"StopAtDurationEnd")
            t.Repetition.StopAtDurationEnd = ReadBool();
          else
            R.skipCurrentElement();
        }
      } else if (name == u"StartBoundary")
        t.StartBoundary = ReadText();
      else if (name == u"EndBoundary")
        t.EndBoundary = ReadText();
      else if (name == u"ExecutionTimeLimit")
        t.ExecutionTimeLimit = ReadText();
      else if (name == u"Enabled")
        t.Enabled = ReadBool();
      else if (name == u"Delay")
        t.Delay = ReadText();
      else if (name == u"RandomDelay")
        t.RandomDelay = ReadText();
      else if (name == u"UserId")
        t.UserId = ReadText();
      else if (name == u"Subscription")
        t.Subscription = ReadText();
      else if (name == u"StateChange")
        t.StateChange = ReadNamed(ReadText(), kStateChanges.data(), 5);
      else if (name == u"ScheduleByDay") {
        t.Type = TASK_TRIGGER_DAILY;
        while (Next()) {
          if (R.name() == u"DaysInterval")
            t.DaysInterval = ReadInt();
          else
            R.skipCurrentElement();
        }
      } else if (name == u"ScheduleByWeek") {
        t.Type = TASK_TRIGGER_WEEKLY;
        while (Next()) {
          if (R.name() == u"WeeksInterval")
            t.WeeksInterval = ReadInt();
          else if (R.name() == u"DaysOfWeek")
            t.DaysOfWeek = ReadDays();
          else
            R.skipCurrentElement();
        }
      } else if (name == u"ScheduleByMonth") {
        t.Type = TASK_TRIGGER_MONTHLY;
        while (Next()) {
          if (R.name() == u"DaysOfMonth") {
            // Days add up in the mask: 1 and 15 give 0x4001. "Last" sets the flag and skips the
            // number check, which it would fail.
            while (Next()) {
              const QString day = ReadText();
              if (day == u"Last") {
                t.RunOnLastDayOfMonth = true;
                continue;
              }
              bool ok = false;
              const int n = day.toInt(&ok);
              // The range check also protects the shift below: n - 1 stays within 0 to 30. Day 0
              // or 32 fails the whole read.
              if (!ok || n < 1 || n > 31)
                Fail(QStringLiteral("\"%1\" is no day of a month").arg(day));
              else
                t.DaysOfMonth |= 1u << (n - 1);
            }
          } else if (R.name() == u"Months")
            t.MonthsOfYear = ReadMonths();
          else
            R.skipCurrentElement();
        }
      } else if (name == u"ScheduleByMonthDayOfWeek") {
        t.Type = TASK_TRIGGER_MONTHLYDOW;
        while (Next()) {
          if (R.name() == u"Weeks") {
            while (Next()) {
              const QString week = ReadText();
              if (week == u"Last") {
                t.RunOnLastWeekOfMonth = true;
                continue;
              }
              bool ok = false;
              const int n = week.toInt(&ok);
              // Only 1 to 4 are numbered weeks, so week 3 sets value 4. A 5 is refused; the final
              // week has to be given as "Last".
              if (!ok || n < 1 || n > 4)
                Fail(QStringLiteral("\"%1\" is no week of a month").arg(week));
              else
                t.WeeksOfMonth |= 1 << (n - 1);
            }
          } else if (R.name() == u"DaysOfWeek")
            t.DaysOfWeek = ReadDays();
          else if (R.name() == u"Months")
            t.MonthsOfYear = ReadMonths();
          else
            R.skipCurrentElement();
        }
      } else
        R.skipCurrentElement();
    }
  }

  // The structure has room for a single principal. If the text has several, the id comes from the
  // last one, and its items replace those read before.
  void Principals(TTaskPrincipalData& p) {
    while (Next()) {
      if (R.name() != u"Principal") {
        R.skipCurrentElement();
        continue;
      }
      p.Id = R.attributes().value(QStringLiteral("id")).toString();
      while (Next()) {
        const auto name = R.name();
        if (name == u"UserId")
          p.UserId = ReadText();
        else if (name == u"GroupId")
          p.GroupId = ReadText();
        else if (name == u"DisplayName")
          p.DisplayName = ReadText();
        else if (name == u"LogonType")
          p.LogonType = ReadNamed(ReadText(), kLogonTypes.data(), 7);
        else if (name == u"RunLevel")
          p.RunLevel = ReadText() == u"HighestAvailable" ? 1 : 0;
        else
          R.skipCurrentElement();
      }
    }
  }

  // Fills only the fields whose elements are present; the others keep the defaults set when
  // TTaskSettingsData was constructed. The compatibility level is not read here but from the
  // version attribute in Task.
  void Settings(TTaskSettingsData& s) {
    while (Next()) {
      const auto name = R.name();
      if (name == u"MultipleInstancesPolicy")
        s.MultipleInstances = ReadNamed(ReadText(), kInstancePolicies.data(), 4);
      else if (name == u"DisallowStartIfOnBatteries")
        s.DisallowStartIfOnBatteries = ReadBool();
      else if (name == u"StopIfGoingOnBatteries")
        s.StopIfGoingOnBatteries = ReadBool();
      else if (name == u"AllowHardTerminate")
        s.AllowHardTerminate = ReadBool();
      else if (name == u"StartWhenAvailable")
        s.StartWhenAvailable = ReadBool();
      else if (name == u"RunOnlyIfNetworkAvailable")
        s.RunOnlyIfNetworkAvailable = ReadBool();
      else if (name == u"AllowStartOnDemand")
        s.AllowDemandStart = ReadBool();
      else if (name == u"Enabled")
        s.Enabled = ReadBool();
      else if (name == u"Hidden")
        s.Hidden = ReadBool();
      else if (name == u"RunOnlyIfIdle")
        s.RunOnlyIfIdle = ReadBool();
      else if (name == u"WakeToRun")
        s.WakeToRun = ReadBool();
      else if (name == u"ExecutionTimeLimit")
        s.ExecutionTimeLimit = ReadText();
      else if (name == u"DeleteExpiredTaskAfter")
        s.DeleteExpiredTaskAfter = ReadText();
      else if (name == u"Priority")
        s.Priority = ReadInt();
      else if (name == u"IdleSettings") {
        // An element that is absent keeps the Task Scheduler's default.
        while (Next()) {
          if (R.name() == u"Duration")
            s.Idle.IdleDuration = ReadText();
          else if (R.name() == u"WaitTimeout")
            s.Idle.WaitTimeout = ReadText();
          else if (R.name() == u"StopOnIdleEnd")
            s.Idle.StopOnIdleEnd = ReadBool();
          else if (R.name() == u"RestartOnIdle")
            s.Idle.RestartOnIdle = ReadBool();
          else
            R.skipCurrentElement();
        }
      } else if (name == u"RestartOnFailure") {
        while (Next()) {
          if (R.name() == u"Interval")
            s.RestartInterval = ReadText();
          else if (R.name() == u"Count")
            s.RestartCount = ReadInt();
          else
            R.skipCurrentElement();
        }
      } else
        R.skipCurrentElement();
    }
  }

  // Appends actions in document order. The item names are matched without regard to the action
  // type, apart from Body, which two types share.
  void Actions(QList<TTaskActionData>& list) {
    while (Next()) {
      const auto name = R.name();
      TTaskActionData a;
      a.Id = R.attributes().value(QStringLiteral("id")).toString();
      if (name == u"Exec")
        a.Type = TASK_ACTION_EXEC;
      else if (name == u"ComHandler")
        a.Type = TASK_ACTION_COM_HANDLER;
      else if (name == u"SendEmail")
        a.Type = TASK_ACTION_SEND_EMAIL;
      else if (name == u"ShowMessage")
        a.Type = TASK_ACTION_SHOW_MESSAGE;
      else {
        // An unknown action is passed over whole and not added, unlike an unknown trigger, which
        // is kept as a custom one. The skip is needed before continue so that Next moves on to the
        // sibling.
        R.skipCurrentElement();
        continue;
      }
      while (Next()) {
        const auto item = R.name();
        if (item == u"Command")
          a.Path = ReadText();
        else if (item == u"Arguments")
          a.Arguments = ReadText();
        else if (item == u"WorkingDirectory")
          a.WorkingDirectory = ReadText();
        else if (item == u"ClassId")
          a.ClassId = ReadText();
        else if (item == u"Data")
          a.Data = ReadText();
        else if (item == u"Server")
          a.Server = ReadText();
        else if (item == u"Subject")
          a.Subject = ReadText();
        else if (item == u"To")
          a.To = ReadText();
        else if (item == u"Cc")
          a.Cc = ReadText();
        else if (item == u"Bcc")
          a.Bcc = ReadText();
        else if (item == u"ReplyTo")
          a.ReplyTo = ReadText();
        else if (item == u"From")
          a.From = ReadText();
        else if (item == u"Title")
          a.Title = ReadText();
        else if (item == u"Body") {
          // Messages and e-mails both use a Body element but have separate fields, so the type set
          // from the outer element chooses between them.
          if (a.Type == TASK_ACTION_SHOW_MESSAGE)
            a.MessageBody = ReadText();
          else
            a.Body = ReadText();
        } else
          R.skipCurrentElement();
      }
      list.append(a);
    }
  }

  // The single cursor that the methods share. Reading an element moves it, so its name must be
  // tested and its attributes taken beforehand.
  QXmlStreamReader R;
  // First value error, without the line number, which Error adds at the end. It stays empty while
  // only the parser itself has found faults.
  QString FError;
};

} // namespace

QString TaskDefinitionToXml(const TTaskDefinitionData& definition) {
  QString xml;
  TWriter(&xml).Task(definition);
  return xml;
}

// The definition is overwritten even when this returns false, so a caller that needs its old
// contents should read into a separate object. The error text is set only on failure and otherwise
// left as it was.
bool TaskDefinitionFromXml(const QString& xml, TTaskDefinitionData& definition, QString& error) {
  return TReader(xml).Task(definition, error);
}

} // namespace sv
