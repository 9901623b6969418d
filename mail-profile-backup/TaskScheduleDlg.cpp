/*
 * Builds and runs the wizard for a scheduled task: a program page, then a schedule page whose
 * inner stack shows the step of the chosen cycle and at last the account step. ShowWizard fills
 * the controls from the caller's values, runs the dialog and, on acceptance only, writes them
 * back. FCurrent is the working copy between the two: it also carries what has no control of its
 * own, such as the full task list, the error mask and the advanced settings. Changes on the
 * program page refresh it through OptionsClick, while the schedule controls are read at the end.
 */
#include "mail-profile-backup/TaskScheduleDlg.h"

#include "dialogs/AccessibleNames.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/EditFileListDlg.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/InpText.h"
#include "dialogs/InputString.h"
#include "dialogs/KtButtons.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/BuConsts.h"
#include "foundation/DelimitedText.h"
#include "foundation/FileErrors.h"
#include "foundation/StringUtils.h"
#include "mail-profile-backup/AdvancedScheduleDlg.h"
#include "mail-profile-backup/ErrorActionDlg.h"
#include "mail-profile-backup/SelectSchedTaskDlg.h"
#include "platform/GetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace sv {

namespace {

// A note why an option beside it is switched off.
QLabel* Note(QWidget* parent, const char* name, const QString& text) {
  auto* note = new QLabel(text, parent);
  note->setObjectName(QLatin1String(name));
  note->setWordWrap(true);
  return note;
}

// Indexes into imlGlyphs: the order must be that of the icon names in the constructor, from
// wiz-back for gBack to arrow-rev-green for gReset.
enum TGlyph { gBack, gNext, gCancel, gOpen, gEdit, gAdvanced, gError, gReset };

// Returns the widget with its own type, so that making, naming and storing it fit into one
// expression.
template <typename W> W* Named(W* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

QSpinBox* NewUpDown(QWidget* parent, const char* upDownName, const char* editName, QLineEdit*& edit, int min,
                    int max) {
  auto* upDown = Named(new QSpinBox(parent), upDownName);
  upDown->setRange(min, max);
  upDown->setAlignment(Qt::AlignRight);
  // Hands out the line edit that the spin box already contains. It belongs to the spin box and
  // must not be deleted or placed in a layout by the caller.
  edit = Named(upDown->findChild<QLineEdit*>(), editName);
  return upDown;
}

QComboBox* NewUnitBox(QWidget* parent, const char* name) {
  auto* box = Named(new QComboBox(parent), name);
  // The entries have to stand in the order of TDelayUnit, because ShowDelay and ReadDelay cast
  // between the unit and the index of the box.
  for (TDelayUnit unit : {duHours, duMinutes, duSeconds})
    box->addItem(DelayUnitText(unit));
  return box;
}

TKtButton* NewButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                     TSvgIconList* images, int glyph) {
  auto* button = Named(new TKtButton(parent), name);
  button->setText(caption);
  button->SetImages(images);
  button->SetImageIndex(glyph);
  button->SetLayout(blGlyphLeft);
  // Push buttons in a dialog are auto-default from the start, and the return key would press the
  // one with the focus. The constructor turns it on again for Next alone.
  button->setAutoDefault(false);
  // A screen reader says the caption, or the hint of a button without one.
  if (!hint.isEmpty()) button->setToolTip(hint);
  return button;
}

// A start date and time row of a step page.
QHBoxLayout* StartRow(QWidget* page, const char* dateName, const char* timeName, QDateEdit*& date,
                      QTimeEdit*& time, const QString& caption) {
  // The row has no parent yet; the caller's addLayout takes it over. Both pickers belong to the
  // page and come back through the reference parameters.
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(caption, page);
  date = Named(new QDateEdit(page), dateName);
  date->setCalendarPopup(true);
  date->setToolTip(_("Select date"));
  time = Named(new QTimeEdit(page), timeName);
  time->setToolTip(_("Select time"));
  label->setBuddy(date);
  // Named by the caption before them and by what each holds.
  date->setAccessibleName(caption + u' ' + date->toolTip());
  time->setAccessibleName(caption + u' ' + time->toolTip());
  row->addWidget(label);
  row->addWidget(date);
  row->addWidget(time);
  row->addStretch(1);
  return row;
}

// Monday is index 0, as in the captions and the day mask of this dialog. The names are fixed
// object names and are not translated.
const char* const DayNames[] = {"cbMonday", "cbTuesday",  "cbWednesday", "cbThursday",
                                "cbFriday", "cbSaturday", "cbSunday"};
const char* const MonthNames[] = {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun",
                                  "cbJul", "cbAug", "cbSep", "cbOct", "cbNov", "cbDec"};

} // namespace

// FWizard receives the dialog while it is still being built, before any control exists. It may
// keep the reference then, but not use the controls yet.
TTaskScheduleDialog::TTaskScheduleDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FWizard(*this) {
  setObjectName(QStringLiteral("TaskScheduleDialog"));
  setWindowTitle(_("Scheduled Task Wizard"));
  // Has to exist before the pages are made, since their buttons take their icons from this list.
  imlGlyphs = new TSvgIconList(16,
                               {QStringLiteral("wiz-back"), QStringLiteral("wiz-next"),
                                QStringLiteral("cancel"), QStringLiteral("doc-open"),
                                QStringLiteral("list-edit"), QStringLiteral("wiz-advanced"),
                                QStringLiteral("error"), QStringLiteral("arrow-rev-green")},
                               this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  pnlTop = Named(new QWidget(this), "pnlTop");
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(0, 0, 0, 0);
  auto* laJobName = new QLabel(_("Name of scheduled task"), pnlTop);
  edJobName = Named(new QLineEdit(pnlTop), "edJobName");
  edJobName->setReadOnly(true);
  laJobName->setBuddy(edJobName);
  top->addWidget(laJobName);
  top->addWidget(edJobName, 1);

  pcMain = Named(new QStackedWidget(this), "pcMain");
  tsProgram = MakeProgramPage();
  tsSchedule = MakeSchedulePage();
  pcMain->addWidget(tsProgram);
  pcMain->addWidget(tsSchedule);

  pnlBottom = Named(new QWidget(this), "pnlBottom");
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  btnBack = NewButton(pnlBottom, "btnBack", _("Back"), {}, imlGlyphs, gBack);
  btnNext = NewButton(pnlBottom, "btnNext", _("Next"), {}, imlGlyphs, gNext);
  // The return key goes forward through the wizard from any field that does not use the key
  // itself.
  btnNext->setDefault(true);
  btnNext->setAutoDefault(true);
  btnCancel = NewButton(pnlBottom, "btnCancel", _("Cancel"), {}, imlGlyphs, gCancel);
  bottom->addStretch(1);
  bottom->addWidget(btnBack);
  bottom->addWidget(btnNext);
  bottom->addWidget(btnCancel);
  connect(btnBack, &QPushButton::clicked, this, &TTaskScheduleDialog::btnBackClick);
  connect(btnNext, &QPushButton::clicked, this, &TTaskScheduleDialog::btnNextClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* main = new QVBoxLayout(this);
  main->addWidget(pnlTop);
  main->addWidget(pcMain, 1);
  main->addWidget(pnlBottom);
  // The smallest size comes from the layout, so that every page fits; the first size leaves room for longer
  // paths and names.
  main->activate();
  // The width is 560 scaled to the form, or more when the layout needs it; the height is what the
  // layout asks for.
  resize(std::max(minimumWidth(), ScaleToFormPpi(560, this)), sizeHint().height());
  InstallHintKey(this);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { ShowHelp(QStringLiteral("sv-sched.html"), this); });
}

QWidget* TTaskScheduleDialog::MakeProgramPage() {
  auto* page = Named(new QWidget(this), "tsProgram");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);
  int row = 0;
  laTasks = Named(new QLabel(page), "laTasks");
  edTasks = Named(new QLineEdit(page), "edTasks");
  laTasks->setBuddy(edTasks);
  btnEditTaskList = NewButton(page, "btnEditTaskList", {}, _("Edit task list"), imlGlyphs, gEdit);
  connect(btnEditTaskList, &QPushButton::clicked, this, &TTaskScheduleDialog::btnEditTaskListClick);
  // textEdited reports typing only. ShowTasks sets texts such as "3 selected tasks" from code, and
  // with textChanged these would replace the real list in FTasks.
  connect(edTasks, &QLineEdit::textEdited, this,
          [this](const QString& text) { FCurrent.Program.FTasks = text; });
  grid->addWidget(laTasks, row, 0);
  grid->addWidget(edTasks, row, 1, 1, 3);
  grid->addWidget(btnEditTaskList, row++, 4);

  auto* laWorkDir = new QLabel(_("Start in (optional)"), page);
  edWorkDir = Named(new QLineEdit(page), "edWorkDir");
  laWorkDir->setBuddy(edWorkDir);
  btWorkDir = NewButton(page, "btWorkDir", {}, _("Select backup directory"), imlGlyphs, gOpen);
  connect(btWorkDir, &QPushButton::clicked, this, &TTaskScheduleDialog::btWorkDirClick);
  grid->addWidget(laWorkDir, row, 0);
  grid->addWidget(edWorkDir, row, 1, 1, 3);
  grid->addWidget(btWorkDir, row++, 4);

  auto* laIni = new QLabel(_("Ini file (optional)"), page);
  edIniFile = Named(new QLineEdit(page), "edIniFile");
  laIni->setBuddy(edIniFile);
  grid->addWidget(laIni, row, 0);
  grid->addWidget(edIniFile, row++, 1, 1, 4);

  auto* laPrompt = new QLabel(_("Status window:"), page);
  cbxPrompt = Named(new QComboBox(page), "cbxPrompt");
  // The order is that of TPromptChoice: the index is cast to the enum when the controls are read,
  // so a new entry needs the same place in both.
  cbxPrompt->addItems({_("Wait for prompt"), _("Close automatically"), _("Not visible"),
                       _("Wait only on errors"), _("Not visible except on errors")});
  laPrompt->setBuddy(cbxPrompt);
  laWait = new QLabel(_("Wait:"), page);
  udWait = NewUpDown(page, "udWait", "reWait", reWait, 1, 99);
  laWait->setBuddy(udWait);
  laWaitUnit = new QLabel(_("seconds"), page);
  auto* waitRow = new QHBoxLayout;
  waitRow->addWidget(laWait);
  waitRow->addWidget(udWait);
  waitRow->addWidget(laWaitUnit);
  waitRow->addStretch(1);
  grid->addWidget(laPrompt, row, 0);
  grid->addWidget(cbxPrompt, row, 1);
  grid->addLayout(waitRow, row++, 2, 1, 3);
  // activated comes from a choice by the user, not from setCurrentIndex. LoadControls therefore
  // calls both functions itself.
  connect(cbxPrompt, &QComboBox::activated, this, [this] {
    UpdateWaitControls();
    OptionsClick();
  });
  // Unlike the combo boxes, the spin box also reports values set from code, so OptionsClick
  // already runs once in the middle of LoadControls when the number changes.
  connect(udWait, &QSpinBox::valueChanged, this, &TTaskScheduleDialog::OptionsClick);

  auto* laPriority = new QLabel(_("Priority:"), page);
  cbxPriority = Named(new QComboBox(page), "cbxPriority");
  // Normal, low, high: the order of TPriorityChoice, not a rising one.
  cbxPriority->addItems({_("Normal"), _("Low"), _("High")});
  laPriority->setBuddy(cbxPriority);
  auto* laLog = new QLabel(_("Log:"), page);
  cbLog = Named(new QComboBox(page), "cbLog");
  // The index is the LogMode itself, 0 to 3, the range that ParseOption lets through.
  cbLog->addItems({_("As in task"), _("Short"), _("Long"), _("Verbose")});
  laLog->setBuddy(cbLog);
  grid->addWidget(laPriority, row, 0);
  grid->addWidget(cbxPriority, row, 1);
  grid->addWidget(laLog, row, 2, Qt::AlignRight);
  grid->addWidget(cbLog, row++, 3, 1, 2);
  connect(cbxPriority, &QComboBox::activated, this, &TTaskScheduleDialog::OptionsClick);
  connect(cbLog, &QComboBox::activated, this, &TTaskScheduleDialog::OptionsClick);

  cbHide = Named(new QCheckBox(_("No splash screen"), page), "cbHide");
  cbParallel = Named(new QCheckBox(_("Parallel processing of tasks"), page), "cbParallel");
  grid->addWidget(cbHide, row, 1);
  grid->addWidget(cbParallel, row++, 2, 1, 3);
  connect(cbHide, &QCheckBox::clicked, this, &TTaskScheduleDialog::OptionsClick);
  connect(cbParallel, &QCheckBox::clicked, this, &TTaskScheduleDialog::OptionsClick);

  rgEnd = Named(new QGroupBox(_("Subsequent action"), page), "rgEnd");
  auto* endGrid = new QGridLayout(rgEnd);
  const QString ends[] = {_("None"), _("Standby"), _("Hibernate"), _("Logoff"), _("Shutdown"), _("Restart")};
  // The index is the value of TSubsequentAction. The buttons fill the grid column by column: index
  // 4, Shutdown, lands in row 1 of column 1.
  for (int i = 0; i < 6; ++i) {
    rbEnd[std::size_t(i)] = new QRadioButton(ends[i], rgEnd);
    rbEnd[std::size_t(i)]->setObjectName(QStringLiteral("rgEnd%1").arg(i));
    endGrid->addWidget(rbEnd[std::size_t(i)], i % 3, i / 3);
    connect(rbEnd[std::size_t(i)], &QRadioButton::clicked, this, &TTaskScheduleDialog::OptionsClick);
  }
  bbErrorAction = NewButton(rgEnd, "bbErrorAction", _("Error handling"), {}, imlGlyphs, gError);
  endGrid->addWidget(bbErrorAction, 0, 2, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
  endGrid->setColumnStretch(2, 1);
  connect(bbErrorAction, &QPushButton::clicked, this, &TTaskScheduleDialog::bbErrorActionClick);
  grid->addWidget(rgEnd, row++, 0, 1, 5);

  auto* laOptions = new QLabel(_("Command line parameters"), page);
  edOptions = Named(new QLineEdit(page), "edOptions");
  edOptions->setReadOnly(true);
  edOptions->setToolTip(_("Fixed parameters"));
  laOptions->setBuddy(edOptions);
  // Not connected to OptionsClick, since these switches do not appear among the fixed ones above;
  // StoreControls fetches the text.
  edUserOptions = Named(new QLineEdit(page), "edUserOptions");
  edUserOptions->setToolTip(_("User defined parameters"));
  edUserOptions->setPlaceholderText(_("User defined parameters"));
  edUserOptions->setAccessibleName(edUserOptions->placeholderText());
  grid->addWidget(laOptions, row++, 0, 1, 5);
  grid->addWidget(edOptions, row++, 0, 1, 5);
  grid->addWidget(edUserOptions, row++, 0, 1, 5);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(row, 1);
  return page;
}

QWidget* TTaskScheduleDialog::MakeSchedulePage() {
  auto* page = Named(new QWidget(this), "tsSchedule");
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* left = new QVBoxLayout;
  rgCycle = Named(new QGroupBox(_("Perform this task:"), page), "rgCycle");
  auto* cycles = new QVBoxLayout(rgCycle);
  // The order is that of TCycle, since Cycle casts the index of the checked button to it.
  const QString texts[] = {_("Daily"),         _("Weekly"),   _("Monthly"),
                           _("One time only"), _("On logon"), _("On waking up the computer")};
  for (int i = 0; i < 6; ++i) {
    rbCycle[std::size_t(i)] = new QRadioButton(texts[i], rgCycle);
    rbCycle[std::size_t(i)]->setObjectName(QStringLiteral("rgCycle%1").arg(i));
    cycles->addWidget(rbCycle[std::size_t(i)]);
    // A change of cycle toggles two buttons, the old one off and the new one on; the test of "on"
    // makes the step change once. On the account step the page stays as it is, and Back then shows
    // the step of the new cycle.
    connect(rbCycle[std::size_t(i)], &QRadioButton::toggled, this, [this](bool on) {
      if (on && pcMain->currentWidget() == tsSchedule && pcSteps->currentWidget() != tsUser) ShowStep();
    });
  }
  // Has to run before the note below is made, which takes its text from the tool tip set here.
  ShowUnavailable(rbCycle[cyWakeUp], _("A task here cannot wait for the computer to wake up."), false);
  cycles->addWidget(Note(rgCycle, "laCycleNote", rbCycle[cyWakeUp]->toolTip()));
  cycles->addStretch(1);
  left->addWidget(rgCycle, 1);
  cbEnabled = Named(new QCheckBox(_("Schedule enabled"), page), "cbEnabled");
  left->addWidget(cbEnabled);
  layout->addLayout(left);

  auto* right = new QVBoxLayout;
  laTrigger = Named(new QLabel(page), "laTrigger");
  QFont bold = laTrigger->font();
  bold.setBold(true);
  laTrigger->setFont(bold);
  right->addWidget(laTrigger);
  pcSteps = Named(new QStackedWidget(page), "pcSteps");
  right->addWidget(pcSteps, 1);
  layout->addLayout(right, 1);

  // The Advanced buttons of the five steps share one handler, which asks for the current cycle
  // itself instead of being told the step.
  const auto advanced = [this](QWidget* parent, const char* name) {
    auto* b = NewButton(parent, name, _("Advanced settings ..."), {}, imlGlyphs, gAdvanced);
    connect(b, &QPushButton::clicked, this, &TTaskScheduleDialog::btAdvDailyClick);
    return b;
  };
  const QString startText = _("Start:");

  // daily
  tsDaily = Named(new QWidget(pcSteps), "tsDaily");
  {
    auto* v = new QVBoxLayout(tsDaily);
    v->addLayout(StartRow(tsDaily, "dpStartDaily", "tpStartDaily", dpStartDaily, tpStartDaily, startText));
    rbEveryDay = Named(new QRadioButton(_("Every day"), tsDaily), "rbEveryDay");
    rbSkipDays = Named(new QRadioButton(_("Every"), tsDaily), "rbSkipDays");
    // Begins at 2, because an interval of one day is the choice "Every day" above. A loaded value
    // of 1 is raised to 2 by the range.
    udDays = NewUpDown(tsDaily, "udDays", "reDays", reDays, 2, 99);
    laDays = new QLabel(_("days"), tsDaily);
    udDays->setAccessibleName(rbSkipDays->text() + u' ' + laDays->text());
    auto* skip = new QHBoxLayout;
    skip->addWidget(rbSkipDays);
    skip->addWidget(udDays);
    skip->addWidget(laDays);
    skip->addStretch(1);
    v->addWidget(rbEveryDay);
    v->addLayout(skip);
    v->addStretch(1);
    btAdvDaily = advanced(tsDaily, "btAdvDaily");
    v->addWidget(btAdvDaily, 0, Qt::AlignLeft);
    // Runs on a change of the button only. LoadControls sets the same states itself, as setting
    // the button to the state it already has sends no signal.
    const auto everyDay = [this] {
      const bool on = !rbEveryDay->isChecked();
      udDays->setEnabled(on);
      laDays->setEnabled(on);
    };
    connect(rbEveryDay, &QRadioButton::toggled, this, everyDay);
  }
  // weekly
  tsWeekly = Named(new QWidget(pcSteps), "tsWeekly");
  {
    auto* v = new QVBoxLayout(tsWeekly);
    v->addLayout(
        StartRow(tsWeekly, "dpStartWeekly", "tpStartWeekly", dpStartWeekly, tpStartWeekly, startText));
    auto* every = new QHBoxLayout;
    auto* laEvery = new QLabel(_("Every"), tsWeekly);
    udWeeks = NewUpDown(tsWeekly, "udWeeks", "reWeeks", reWeeks, 1, 99);
    laEvery->setBuddy(udWeeks);
    every->addWidget(laEvery);
    every->addWidget(udWeeks);
    every->addWidget(new QLabel(_("weeks"), tsWeekly));
    every->addStretch(1);
    v->addLayout(every);
    auto* days = new QGridLayout;
    const QString dayTexts[] = {_("Monday"), _("Tuesday"),  _("Wednesday"), _("Thursday"),
                                _("Friday"), _("Saturday"), _("Sunday")};
    for (int i = 0; i < 7; ++i) {
      cbDays[std::size_t(i)] = Named(new QCheckBox(dayTexts[i], tsWeekly), DayNames[i]);
      // Four days in the first column, three in the second: Friday, index 4, stands in row 0 of
      // column 1.
      days->addWidget(cbDays[std::size_t(i)], i % 4, i / 4);
      connect(cbDays[std::size_t(i)], &QCheckBox::clicked, this, [this] {
        // A weekly task needs at least one day. When the user clears the last one, Monday is
        // checked again; clearing Monday as the only day thus has no effect.
        if (!isVisible()) return;
        for (QCheckBox* box : cbDays)
          if (box->isChecked()) return;
        cbDays[0]->setChecked(true);
      });
    }
    v->addLayout(days);
    v->addStretch(1);
    btExtWeek = advanced(tsWeekly, "btExtWeek");
    v->addWidget(btExtWeek, 0, Qt::AlignLeft);
  }
  // monthly
  tsMonthly = Named(new QWidget(pcSteps), "tsMonthly");
  {
    auto* v = new QVBoxLayout(tsMonthly);
    v->addLayout(
        StartRow(tsMonthly, "dpStartMonthly", "tpStartMonthly", dpStartMonthly, tpStartMonthly, startText));
    auto* which = new QGridLayout;
    rbDayOfMonth = Named(new QRadioButton(_("Days:"), tsMonthly), "rbDayOfMonth");
    ccMonthDays = Named(new TCheckComboBox(tsMonthly), "ccMonthDays");
    // The entry at index d - 1 is day d, so day 31 is at index 30, and "Last" follows at index 31.
    for (int d = 1; d <= 31; ++d)
      ccMonthDays->AddChecked(QString::number(d), false);
    ccMonthDays->AddChecked(_("Last"), false);
    ccMonthDays->SetDefaultIndex(0);
    rbSpecialday = Named(new QRadioButton(_("On:"), tsMonthly), "rbSpecialday");
    ccMonthStart = Named(new TCheckComboBox(tsMonthly), "ccMonthStart");
    for (const QString& w : {_("First|1st"), _("Second|2nd"), _("Third|3rd"), _("Fourth|4th"), _("Last")})
      ccMonthStart->AddChecked(w, false);
    ccMonthStart->SetDefaultIndex(0);
    ccWeekdays = Named(new TCheckComboBox(tsMonthly), "ccWeekdays");
    for (const QString& d : {_("Monday|Mo"), _("Tuesday|Tu"), _("Wednesday|We"), _("Thursday|Th"),
                             _("Friday|Fr"), _("Saturday|Sa"), _("Sunday|Su")})
      ccWeekdays->AddChecked(d, false);
    ccWeekdays->SetDefaultIndex(0);
    for (TCheckComboBox* box : {ccMonthDays, ccMonthStart, ccWeekdays})
      box->Init();
    ccMonthDays->setAccessibleName(rbDayOfMonth->text());
    ccMonthStart->setAccessibleName(rbSpecialday->text() + u' ' + _("week of the month"));
    ccWeekdays->setAccessibleName(rbSpecialday->text() + u' ' + _("day of the week"));
    which->addWidget(rbDayOfMonth, 0, 0);
    which->addWidget(ccMonthDays, 0, 1, 1, 2);
    which->addWidget(rbSpecialday, 1, 0);
    which->addWidget(ccMonthStart, 1, 1);
    which->addWidget(ccWeekdays, 1, 2);
    which->setColumnStretch(1, 1);
    which->setColumnStretch(2, 1);
    v->addLayout(which);
    // Exactly one of the two ways to name the days is open: the list of days, or week and weekday
    // together.
    const auto dayOfMonth = [this] {
      const bool on = rbDayOfMonth->isChecked();
      ccMonthDays->setEnabled(on);
      ccMonthStart->setEnabled(!on);
      ccWeekdays->setEnabled(!on);
    };
    connect(rbDayOfMonth, &QRadioButton::toggled, this, dayOfMonth);
    auto* months = new QGridLayout;
    for (int m = 0; m < 12; ++m) {
      // monthName counts from 1, the array from 0. The caption follows the user's locale, while
      // the object name stays the same in each language.
      cbMonths[std::size_t(m)] =
          Named(new QCheckBox(QLocale().monthName(m + 1, QLocale::ShortFormat), tsMonthly), MonthNames[m]);
      months->addWidget(cbMonths[std::size_t(m)], m / 6, m % 6);
      // Keeps at least one month checked, as for the weekdays: clearing the last one checks
      // January.
      connect(cbMonths[std::size_t(m)], &QCheckBox::clicked, this, [this] {
        for (QCheckBox* box : cbMonths)
          if (box->isChecked()) return;
        cbMonths[0]->setChecked(true);
      });
    }
    v->addLayout(months);
    v->addStretch(1);
    btExtMon = advanced(tsMonthly, "btExtMon");
    v->addWidget(btExtMon, 0, Qt::AlignLeft);
  }
  // one time
  tsOneTime = Named(new QWidget(pcSteps), "tsOneTime");
  {
    auto* v = new QVBoxLayout(tsOneTime);
    v->addLayout(StartRow(tsOneTime, "dpOneTime", "tpOneTime", dpOneTime, tpOneTime, startText));
    cbRandom = Named(new QCheckBox(_("Delay task for up to (random delay):"), tsOneTime), "cbRandom");
    // The range is a first one only; ShowDelay replaces the upper end by the maximum that belongs
    // to the chosen unit.
    udRandom = NewUpDown(tsOneTime, "udRandom", "reRandom", reRandom, 1, 599);
    udRandom->setAccessibleName(cbRandom->text());
    cbRndUnit = NewUnitBox(tsOneTime, "cbRndUnit");
    cbRndUnit->setAccessibleName(UnitBoxName(cbRandom->text()));
    auto* random = new QHBoxLayout;
    random->addSpacing(ScaleToFormPpi(20, this));
    random->addWidget(udRandom);
    random->addWidget(cbRndUnit);
    random->addStretch(1);
    v->addWidget(cbRandom);
    v->addLayout(random);
    v->addStretch(1);
    btAdvOneTime = advanced(tsOneTime, "btAdvOneTime");
    v->addWidget(btAdvOneTime, 0, Qt::AlignLeft);
    // The click passes the new state on, so checking the box opens the number and the unit and
    // unchecking closes them.
    connect(cbRandom, &QCheckBox::clicked, this, &TTaskScheduleDialog::EnableRandomDelay);
    connect(cbRndUnit, &QComboBox::activated, this, [this] { UnitChosen(udRandom, reRandom, cbRndUnit); });
  }
  // logon and wake-up
  tsEvent = Named(new QWidget(pcSteps), "tsEvent");
  {
    auto* v = new QVBoxLayout(tsEvent);
    auto* head = new QHBoxLayout;
    laEvent = Named(new QLabel(tsEvent), "laEvent");
    laUser = Named(new QLabel(tsEvent), "laUser");
    laUser->setFont(bold);
    // Both event buttons belong to the wake-up event; ShowStep hides them while the page serves
    // the logon.
    btEventEdit = NewButton(tsEvent, "btEventEdit", {}, _("User defined event"), imlGlyphs, gEdit);
    btEventReset = NewButton(tsEvent, "btEventReset", {}, _("Reset to default event"), imlGlyphs, gReset);
    head->addWidget(laEvent);
    head->addWidget(laUser);
    head->addStretch(1);
    head->addWidget(btEventEdit);
    head->addWidget(btEventReset);
    v->addLayout(head);
    auto* activate = new QHBoxLayout;
    cbActivate = Named(new QCheckBox(_("Activate:"), tsEvent), "cbActivate");
    dpEventTime = Named(new QDateEdit(tsEvent), "dpEventTime");
    dpEventTime->setCalendarPopup(true);
    tpEventTime = Named(new QTimeEdit(tsEvent), "tpEventTime");
    dpEventTime->setToolTip(_("Select date"));
    tpEventTime->setToolTip(_("Select time"));
    dpEventTime->setAccessibleName(cbActivate->text() + u' ' + dpEventTime->toolTip());
    tpEventTime->setAccessibleName(cbActivate->text() + u' ' + tpEventTime->toolTip());
    activate->addWidget(cbActivate);
    activate->addWidget(dpEventTime);
    activate->addWidget(tpEventTime);
    activate->addStretch(1);
    v->addLayout(activate);
    auto* delay = new QHBoxLayout;
    cbDelay = Named(new QCheckBox(_("Delay task for:"), tsEvent), "cbDelay");
    udDelay = NewUpDown(tsEvent, "udDelay", "reDelay", reDelay, 1, 599);
    udDelay->setAccessibleName(cbDelay->text());
    cbDelUnit = NewUnitBox(tsEvent, "cbDelUnit");
    cbDelUnit->setAccessibleName(UnitBoxName(cbDelay->text()));
    delay->addWidget(cbDelay);
    delay->addWidget(udDelay);
    delay->addWidget(cbDelUnit);
    delay->addStretch(1);
    v->addLayout(delay);
    // The page serves the logon, which starts the task at once.
    const QString atOnce = _("A logon task starts at every logon, at once: it cannot wait for a date or be "
                             "delayed.");
    ShowUnavailable(cbActivate, atOnce, false);
    ShowUnavailable(cbDelay, atOnce, false);
    v->addWidget(Note(tsEvent, "laEventNote", atOnce));
    v->addStretch(1);
    btEvAdv = advanced(tsEvent, "btEvAdv");
    v->addWidget(btEvAdv, 0, Qt::AlignLeft);
    connect(cbActivate, &QCheckBox::clicked, this, &TTaskScheduleDialog::EnableActivation);
    connect(cbDelay, &QCheckBox::clicked, this, &TTaskScheduleDialog::EnableDelay);
    connect(cbDelUnit, &QComboBox::activated, this, [this] { UnitChosen(udDelay, reDelay, cbDelUnit); });
    connect(btEventEdit, &QPushButton::clicked, this, &TTaskScheduleDialog::btEventEditClick);
    // Changes FCurrent directly, as the query has no control on the page; StoreControls takes it
    // along from there.
    connect(btEventReset, &QPushButton::clicked, this,
            [this] { FCurrent.Schedule.Query = DefaultWakeUpQuery(); });
  }
  tsUser = MakeUserPage();
  // ShowStep selects a step by the index from StepOfCycle, so the order here must agree with that
  // function. The account step is selected by its widget instead.
  for (QWidget* step : {tsDaily, tsWeekly, tsMonthly, tsOneTime, tsEvent, tsUser})
    pcSteps->addWidget(step);

  FDates = {dpStartDaily, dpStartWeekly, dpStartMonthly, dpOneTime, dpEventTime};
  FTimes = {tpStartDaily, tpStartWeekly, tpStartMonthly, tpOneTime, tpEventTime};
  // Connected after the pickers of all steps exist, since SyncDates goes through the whole list on
  // any change.
  for (QDateEdit* d : FDates)
    connect(d, &QDateEdit::dateChanged, this, &TTaskScheduleDialog::SyncDates);
  for (QTimeEdit* t : FTimes)
    connect(t, &QTimeEdit::timeChanged, this, &TTaskScheduleDialog::SyncTimes);
  return page;
}

QWidget* TTaskScheduleDialog::MakeUserPage() {
  auto* page = Named(new QWidget(pcSteps), "tsUser");
  auto* grid = new QGridLayout(page);
  auto* title = new QLabel(_("User account"), page);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  grid->addWidget(title, 0, 0, 1, 2);
  auto* laDesc = new QLabel(_("Description:"), page);
  leDesc = Named(new QLineEdit(page), "leDesc");
  laDesc->setBuddy(leDesc);
  grid->addWidget(laDesc, 1, 0);
  grid->addWidget(leDesc, 1, 1);
  // Made in the order they are shown, which the tab key follows.
  rbLoggedUser = Named(new QRadioButton(_("As logged-on user"), page), "rbLoggedUser");
  rbAnyUser = Named(new QRadioButton(_("As any user with password"), page), "rbAnyUser");
  grid->addWidget(rbLoggedUser, 2, 0, 1, 2);
  grid->addWidget(rbAnyUser, 3, 0, 1, 2);
  // A task runs in the session of the user who schedules it.
  ShowUnavailable(rbAnyUser, _("A task runs as the logged-on user: no other account or stored password."),
                  false);
  grid->addWidget(Note(page, "laAnyUserNote", rbAnyUser->toolTip()), 4, 0, 1, 2);
  auto* laUserName = new QLabel(_("User name:"), page);
  edUser = Named(new QLineEdit(page), "edUser");
  laUserName->setBuddy(edUser);
  grid->addWidget(laUserName, 5, 0);
  grid->addWidget(edUser, 5, 1);
  laPwd = new QLabel(_("Password:"), page);
  edPwd = Named(new QLineEdit(page), "edPwd");
  edPwd->setEchoMode(QLineEdit::Password);
  laPwd->setBuddy(edPwd);
  grid->addWidget(laPwd, 6, 0);
  grid->addWidget(edPwd, 6, 1);
  cbRunLevel = Named(new QCheckBox(_("Run with highest privileges"), page), "cbRunLevel");
  ShowUnavailable(cbRunLevel, _("A task runs with the user's own rights."), false);
  grid->addWidget(cbRunLevel, 7, 0, 1, 2);
  grid->addWidget(Note(page, "laRunLevelNote", cbRunLevel->toolTip()), 8, 0, 1, 2);
  grid->setRowStretch(9, 1);
  grid->setColumnStretch(1, 1);
  // Connected after the name and password fields are made, because UpdateUserControls uses both.
  connect(rbLoggedUser, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateUserControls);
  return page;
}

// A Prompter set from outside takes over the messages; without one they appear in the dialog's own
// prompt.
IUserPrompt& TTaskScheduleDialog::Prompt() {
  return Prompter != nullptr ? *Prompter : FDialogPrompt;
}

// ---- values and controls --------------------------------------------------------------------------------

void TTaskScheduleDialog::ShowDelay(const TDelayValue& Delay, QSpinBox* UpDown, QLineEdit* Edit,
                                    QComboBox* UnitBox) {
  UnitBox->setCurrentIndex(int(Delay.Unit));
  // The range comes before the value: with an old maximum of 10, a value of 30 would be cut to 10.
  // The inner max keeps the range valid when Delay.Max is 0.
  UpDown->setRange(1, std::max(Delay.Max, 1));
  UpDown->setValue(Delay.Value);
  Edit->setToolTip(_("Number of ") + DelayUnitText(Delay.Unit));
  UpDown->setToolTip(Edit->toolTip());
}

TDelayValue TTaskScheduleDialog::ReadDelay(const QSpinBox* UpDown, const QComboBox* UnitBox) const {
  // The counterpart of ShowDelay. The maximum is read back from the spin box, where ShowDelay put
  // it.
  return {UpDown->value(), TDelayUnit(UnitBox->currentIndex()), UpDown->maximum()};
}

void TTaskScheduleDialog::UnitChosen(QSpinBox* UpDown, QLineEdit* Edit, QComboBox* UnitBox) {
  // The number is not converted: a new unit starts with its own default value and maximum,
  // whatever was entered before.
  const TDelayValue d = UnitDefault(TDelayUnit(UnitBox->currentIndex()));
  ShowDelay(d, UpDown, Edit, UnitBox);
  // One hour per step, but ten minutes or ten seconds.
  UpDown->setSingleStep(d.Unit == duHours ? 1 : 10);
}

void TTaskScheduleDialog::LoadControls(const TWizardValues& Values) {
  // The rest of the function reads from Values, not from FCurrent: setting udWait below can run
  // OptionsClick, which overwrites FCurrent.Program from controls that are only partly filled.
  FCurrent = Values;
  const TProgramPage& p = Values.Program;
  const TSchedulePage& s = Values.Schedule;
  const QString action = Values.ActionText;
  setWindowTitle(_("Scheduled Task Wizard") + QStringLiteral(" (") + action + u')');
  switch (p.SvAction) {
  case TSvAction::paSchedule:
    laTasks->setText(_("Name of alternating schedule"));
    break;
  case TSvAction::paStarter:
    laTasks->clear();
    break;
  case TSvAction::paMailkeep:
    laTasks->setText(_("Thunderbird mail profile"));
    break;
  default:
    laTasks->setText(SafeFormat(_("Tasks (%s)"), {action}));
    break;
  }
  btnEditTaskList->setVisible(Values.EditTaskList);
  // Without the right to edit the list, the field is read-only and its button hidden, so FTasks
  // stays as loaded.
  edTasks->setReadOnly(!Values.EditTaskList);
  bbErrorAction->setVisible(p.SvAction == TSvAction::paBackup);
  edJobName->setText(Values.JobName);
  ShowTasks();
  edWorkDir->setText(Values.WorkDir);
  edWorkDir->setToolTip(Values.WorkDir);
  cbHide->setChecked(p.Hide);
  // The clamp keeps the index within the six buttons.
  rbEnd[std::size_t(std::clamp(int(p.End), 0, 5))]->setChecked(true);
  edIniFile->setText(p.IniFile);
  cbxPrompt->setCurrentIndex(int(p.Prompt));
  udWait->setValue(p.Wait);
  cbxPriority->setCurrentIndex(int(p.Priority));
  cbLog->setCurrentIndex(p.LogMode);
  cbParallel->setChecked(p.Parallel);
  edUserOptions->setText(p.UserOptions);
  // These two calls bring the dependent controls and the switch text up to date; the last one also
  // puts FCurrent.Program right, now that the program page is completely filled.
  UpdateWaitControls();
  OptionsClick();

  rbCycle[std::size_t(s.Cycle)]->setChecked(true);
  cbEnabled->setChecked(s.Enabled);
  laTrigger->setText(s.TriggerLabel);
  for (QDateEdit* d : FDates) {
    d->setDisplayFormat(PickerDateFormat);
    // The first changed date already spreads to the other pickers through SyncDates; the loop is
    // still needed for the display format of each.
    d->setDate(s.StartDate);
  }
  for (QTimeEdit* t : FTimes) {
    t->setDisplayFormat(PickerTimeFormat);
    t->setTime(s.StartTime);
  }
  rbEveryDay->setChecked(s.EveryDay);
  rbSkipDays->setChecked(!s.EveryDay);
  udDays->setValue(s.Days);
  // Set directly, because rbEveryDay sends no signal when it already had the loaded state. The
  // boxes of the monthly step below are handled likewise.
  udDays->setEnabled(!s.EveryDay);
  laDays->setEnabled(!s.EveryDay);
  udWeeks->setValue(s.Weeks);
  // The box index is the bit number after the conversion to a mask that begins with Monday.
  // StoreControls makes the opposite conversion.
  for (int i = 0; i < 7; ++i)
    cbDays[std::size_t(i)]->setChecked((MondayFirstDays(s.DaysOfWeek) >> i) & 1);
  rbDayOfMonth->setChecked(s.DayOfMonth);
  rbSpecialday->setChecked(!s.DayOfMonth);
  ccMonthDays->SetSelected(s.MonthDays);
  ccMonthStart->SetSelected(std::uint32_t(s.MonthStart));
  ccWeekdays->SetSelected(std::uint32_t(s.Weekdays));
  ccMonthDays->setEnabled(s.DayOfMonth);
  ccMonthStart->setEnabled(!s.DayOfMonth);
  ccWeekdays->setEnabled(!s.DayOfMonth);
  // Bit 0 is January: a mask of 5 checks January and March, 4095 the whole year.
  for (int m = 0; m < 12; ++m)
    cbMonths[std::size_t(m)]->setChecked((s.Months >> m) & 1);
  // Range and value are set first; the next line then opens or closes the two controls without
  // changing them.
  ShowDelay(s.RandomDelay, udRandom, reRandom, cbRndUnit);
  EnableRandomDelay(s.Random);
  ShowDelay(s.DelayValue, udDelay, reDelay, cbDelUnit);
  // The event page serves the logon, which neither waits for a date nor delays.
  EnableDelay(false);
  EnableActivation(false);
  leDesc->setText(s.Description);
  leDesc->setCursorPosition(0);
  // A task runs as the logged-on user, whatever it was loaded with.
  rbLoggedUser->setChecked(true);
  rbAnyUser->setChecked(!s.LoggedUser);
  UpdateUserControls();
  edUser->setText(s.User);
  edPwd->setText(s.Password);
  // Comes after UpdateUserControls, which writes to the same label. A logon user of its own goes
  // before the account name.
  laUser->setText(s.LogonUser.isEmpty() ? s.User : s.LogonUser);

  btnBack->setEnabled(false);
  SetNextCaption(false);
  // Without the program page the wizard starts at the schedule. Back is disabled in both cases, as
  // this is the first page.
  pcMain->setCurrentWidget(Values.ShowProgPage ? tsProgram : tsSchedule);
  ShowStep();
}

void TTaskScheduleDialog::StoreControls(TWizardValues& Values) {
  // Starts from the working copy, so that values without a control survive: the task list and its
  // folder, the kind of task, the error mask, the advanced settings and the event query.
  Values = FCurrent;
  TProgramPage& p = Values.Program;
  TSchedulePage& s = Values.Schedule;
  Values.WorkDir = edWorkDir->text().trimmed();
  p.Hide = cbHide->isChecked();
  // If no button were checked, the action from the working copy would stay.
  for (int i = 0; i < 6; ++i)
    if (rbEnd[std::size_t(i)]->isChecked()) p.End = TSubsequentAction(i);
  p.IniFile = edIniFile->text().trimmed();
  p.Prompt = TPromptChoice(cbxPrompt->currentIndex());
  p.Wait = udWait->value();
  p.Priority = TPriorityChoice(cbxPriority->currentIndex());
  p.LogMode = cbLog->currentIndex();
  p.Parallel = cbParallel->isChecked();
  p.UserOptions = edUserOptions->text().trimmed();
  // The fixed switches as shown, that is without the ini file and without the user's own switches.
  Values.Options = edOptions->text();

  s.Cycle = Cycle();
  s.Enabled = cbEnabled->isChecked();
  // The picker of the daily step can speak for the other steps, because SyncDates and SyncTimes
  // keep the five pairs equal.
  s.StartDate = dpStartDaily->date();
  s.StartTime = tpStartDaily->time();
  s.EveryDay = rbEveryDay->isChecked();
  s.Days = udDays->value();
  s.Weeks = udWeeks->value();
  int days = 0;
  // Collects the days with Monday as bit 0: Monday and Wednesday give 1 + 4 = 5. The conversion
  // below puts them in the order the schedule keeps.
  for (int i = 0; i < 7; ++i)
    if (cbDays[std::size_t(i)]->isChecked()) days |= 1 << i;
  s.DaysOfWeek = SundayFirstDays(days);
  s.DayOfMonth = rbDayOfMonth->isChecked();
  s.MonthDays = ccMonthDays->Selected();
  s.MonthStart = int(ccMonthStart->Selected());
  s.Weekdays = int(ccWeekdays->Selected());
  int months = 0;
  for (int m = 0; m < 12; ++m)
    if (cbMonths[std::size_t(m)]->isChecked()) months |= 1 << m;
  s.Months = months;
  s.Random = cbRandom->isChecked();
  s.RandomDelay = ReadDelay(udRandom, cbRndUnit);
  s.Activate = cbActivate->isChecked();
  s.Delay = cbDelay->isChecked();
  s.DelayValue = ReadDelay(udDelay, cbDelUnit);
  // Read from the label, which btnNextClick brings up to date just before the dialog closes.
  s.LogonUser = laUser->text();
  s.Description = leDesc->text();
  // Stored as constants, whatever was loaded: the task runs as the logged-on user, no password
  // leaves the dialog and no raised rights are asked for.
  s.LoggedUser = true;
  s.User = edUser->text().trimmed();
  s.Password.clear();
  s.RunLevel = false;
}

bool TTaskScheduleDialog::ShowWizard(TWizardValues& Values) {
  LoadControls(Values);
  FitFormToMonitor(this);
  // On Cancel the caller's values stay as they were. The changes left in FCurrent do no harm,
  // since the next LoadControls replaces it.
  if (exec() != QDialog::Accepted) return false;
  StoreControls(Values);
  return true;
}

// ---- pages and steps ------------------------------------------------------------------------------------

TCycle TTaskScheduleDialog::Cycle() const {
  for (int i = 0; i < 6; ++i)
    if (rbCycle[std::size_t(i)]->isChecked()) return TCycle(i);
  // Reached when no button is checked.
  return cyDaily;
}

void TTaskScheduleDialog::ShowStep() {
  const TCycle cycle = Cycle();
  // Logon and wake-up share one step; the lines below adapt its label and buttons to the one
  // chosen.
  pcSteps->setCurrentIndex(StepOfCycle(cycle));
  const bool logon = cycle == cyLogon;
  laEvent->setText(logon ? _("On logon of:") : _("On waking up the computer:"));
  btEventEdit->setVisible(!logon);
  btEventReset->setVisible(!logon);
  laUser->setVisible(logon);
  // Showing a step also leaves the account step, so a "Done" from there has to turn into "Next"
  // again.
  SetNextCaption(false);
}

void TTaskScheduleDialog::SetNextCaption(bool Done) {
  // "Done" belongs to the account step, where the next click accepts the dialog; before it, a
  // click leads on to another page.
  btnNext->setText(Done ? _("Done") : _("Next"));
  btnNext->SetImageIndex(Done ? gNext : gNext);
  btnNext->SetLayout(Done ? blGlyphLeft : blGlyphRight);
}

void TTaskScheduleDialog::btnNextClick() {
  // Enabled in advance for the page that follows. The two error exits below stay on the program
  // page and have to disable it again.
  btnBack->setEnabled(true);
  if (pcMain->currentWidget() == tsProgram) {
    const TProgramPage& p = FCurrent.Program;
    if (p.FTasks.trimmed().isEmpty()) {
      Prompt().Error(_("No tasks specified!"));
      btnBack->setEnabled(false);
      return;
    }
    // For these two kinds the field holds the name of a schedule or of a mail profile, so there is
    // no task file to look for.
    if (p.SvAction != TSvAction::paSchedule && p.SvAction != TSvAction::paMailkeep) {
      const QString missing = FirstMissingTaskFile(p.FTasks, p.FPath, p.SvAction);
      if (!missing.isEmpty()) {
        Prompt().Error(_("File not found:") + QStringLiteral("\r\n") + missing);
        btnBack->setEnabled(false);
        return;
      }
    }
    pcMain->setCurrentWidget(tsSchedule);
    ShowStep();
    return;
  }
  if (pcSteps->currentWidget() == tsUser) {
    // Must precede the end of the dialog: StoreControls takes LogonUser from this label, and the
    // name may have been typed since it was last set.
    laUser->setText(edUser->text());
    accept();
    return;
  }
  pcSteps->setCurrentWidget(tsUser);
  SetNextCaption(true);
  // The password field is hidden for the logged-on user and then must not get the focus.
  if (edPwd->isVisible()) edPwd->setFocus();
}

void TTaskScheduleDialog::btnBackClick() {
  // From a schedule step the way leads to the program page, if there is one. From the account step
  // it leads to the schedule step, and Back stays enabled only if the program page lies before
  // that.
  if (FCurrent.ShowProgPage && pcSteps->currentWidget() != tsUser) {
    btnBack->setEnabled(false);
    pcMain->setCurrentWidget(tsProgram);
  } else {
    btnBack->setEnabled(FCurrent.ShowProgPage);
    ShowStep();
  }
  SetNextCaption(false);
}

// ---- the program page -----------------------------------------------------------------------------------

void TTaskScheduleDialog::OptionsClick() {
  // Reads the whole dialog but takes over the program half alone. The schedule half may hold
  // controls not yet loaded when this runs inside LoadControls.
  TWizardValues values;
  StoreControls(values);
  FCurrent.Program = values.Program;
  const QString options = BuildOptions(values.Program, false).trimmed();
  edOptions->setText(options);
  edOptions->setCursorPosition(0);
  QString hint = _("Fixed parameters");
  // The tool tip repeats the switches only when they are wider than the field; otherwise they can
  // be read there.
  if (edOptions->fontMetrics().horizontalAdvance(options) > edOptions->width())
    hint += QStringLiteral(": ") + options;
  edOptions->setToolTip(hint);
  const bool end = values.Program.End != seNone;
  // The error mask says when the subsequent action is held back, so without such an action there
  // is nothing to set.
  bbErrorAction->setEnabled(end);
  bbErrorAction->setToolTip(
      end ? SafeFormat(_("Disable %s on errors"), {rbEnd[std::size_t(values.Program.End)]->text()})
          : QString());
}

void TTaskScheduleDialog::UpdateWaitControls() {
  // Asks the same function as BuildOptions, so the seconds can be edited exactly when they are
  // written.
  const bool on = WaitEnabled(TPromptChoice(cbxPrompt->currentIndex()));
  udWait->setEnabled(on);
  laWait->setEnabled(on);
  laWaitUnit->setEnabled(on);
}

void TTaskScheduleDialog::ShowTasks() {
  QString hint;
  // The field may show a count instead of the list. The list itself stays in FTasks, and the hint
  // names the items one per line.
  edTasks->setText(TaskListText(FCurrent.Program.FTasks, hint));
  edTasks->setToolTip(hint);
}

void TTaskScheduleDialog::btnEditTaskListClick() {
  // Split from FTasks and not from the field, which may show just a count. If the list dialog is
  // cancelled, FTasks is left alone.
  QStringList list = SplitListText(FCurrent.Program.FTasks, u',', u'"', true);
  if (!EditFileList(ControlBottomRight(btnEditTaskList), _("Edit task list"), laTasks->text() + u':',
                    SafeFormat(_("%s task"), {FCurrent.ActionText}), FCurrent.Program.FPath,
                    TaskFileFilter(FCurrent.Program.SvAction), list, eoAdd | eoDelete | eoEdit | eoOrder))
    return;
  FCurrent.Program.FTasks = JoinListText(list);
  ShowTasks();
}

void TTaskScheduleDialog::btWorkDirClick() {
  // An empty field starts the choice in the folder of the program to be run, or of this program
  // when no path is set: "/opt/app/prog" gives "/opt/app".
  QString dir = edWorkDir->text().isEmpty()
                    ? QFileInfo(FWizard.ProgramPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                              : FWizard.ProgramPath)
                          .absolutePath()
                    : edWorkDir->text();
  if (!ChooseDirectory(_("Select backup directory"), true, true, {}, dir)) return;
  edWorkDir->setText(dir);
  edWorkDir->setToolTip(dir);
}

void TTaskScheduleDialog::bbErrorActionClick() {
  if (FCurrent.Program.End == seNone) return;
  // Edited as a copy, so that Cancel leaves the mask in FCurrent unchanged.
  int mask = FCurrent.Program.ActErr;
  if (!EditErrorActions(ControlBottomRight(bbErrorAction), rbEnd[std::size_t(FCurrent.Program.End)]->text(),
                        mask, this))
    return;
  FCurrent.Program.ActErr = mask;
  // The mask appears as the erractions switch, so the shown text must be built anew. The new mask
  // survives this, as StoreControls starts from FCurrent.
  OptionsClick();
}

// ---- schedule and account -------------------------------------------------------------------------------

void TTaskScheduleDialog::UpdateUserControls() {
  const bool logged = rbLoggedUser->isChecked();
  // For the logged-on user the name is filled in and locked, replacing what was typed.
  // FWizard.UserName goes first, and the name from the system is used when it is empty.
  if (logged) edUser->setText(FWizard.UserName.isEmpty() ? CurrentUserName() : FWizard.UserName);
  edUser->setEnabled(!logged);
  edPwd->setVisible(!logged);
  laPwd->setVisible(!logged);
  laUser->setText(edUser->text());
}

void TTaskScheduleDialog::EnableRandomDelay(bool On) {
  // Called after a click, when the box already has this state, and from LoadControls, when it may
  // not. setChecked does not send clicked, so there is no loop. EnableDelay and EnableActivation
  // work alike.
  cbRandom->setChecked(On);
  udRandom->setEnabled(On);
  cbRndUnit->setEnabled(On);
}

void TTaskScheduleDialog::EnableDelay(bool On) {
  cbDelay->setChecked(On);
  udDelay->setEnabled(On);
  cbDelUnit->setEnabled(On);
}

void TTaskScheduleDialog::EnableActivation(bool On) {
  cbActivate->setChecked(On);
  dpEventTime->setEnabled(On);
  tpEventTime->setEnabled(On);
}

void TTaskScheduleDialog::SyncDates(const QDate& Date) {
  // Each setDate below reports a change and would come back here; the flag cuts off these nested
  // calls. As the sender is in the list too, it simply gets its own date again.
  if (FSyncing) return;
  FSyncing = true;
  for (QDateEdit* d : FDates)
    d->setDate(Date);
  FSyncing = false;
}

void TTaskScheduleDialog::SyncTimes(const QTime& Time) {
  // Shares the flag with SyncDates, which is possible because neither function changes the pickers
  // of the other.
  if (FSyncing) return;
  FSyncing = true;
  for (QTimeEdit* t : FTimes)
    t->setTime(Time);
  FSyncing = false;
}

void TTaskScheduleDialog::btAdvDailyClick() {
  // Works directly on FCurrent, from where StoreControls takes the settings over. The second
  // argument tells the dialog whether the task starts at logon.
  EditAdvancedSettings(FCurrent.Schedule.AdvSet, Cycle() == cyLogon);
}

void TTaskScheduleDialog::btEventEditClick() {
  QString text = FCurrent.Schedule.Query;
  // Puts each tag that directly follows another on a line of its own for editing: <a><b/></a> is
  // shown in three lines.
  text.replace(QStringLiteral("><"), QStringLiteral(">\n<"));
  if (!EditMemoText(ControlBottomLeft(btEvAdv), laEvent->text(), _("Query string to select the event:"),
                    text))
    return;
  // Removes the breaks added above and those the user typed. Nothing takes their place, so words
  // parted only by a line break grow together.
  text.remove(u'\r');
  text.remove(u'\n');
  FCurrent.Schedule.Query = text;
}

// ---- the other dialogs the wizard opens -----------------------------------------------------------------

bool TTaskScheduleDialog::InputText(const QString& Title, const QString& Prompt, QString& Text) {
  // The namespace is needed: the plain name would find this member function, which hides the free
  // one.
  return sv::InputText(MainFormCenterPos, Title, Prompt, Text, false);
}

int TTaskScheduleDialog::SelectTask(const QString& Title, TWinTaskScheduler& Scheduler, const QString& Filter,
                                    int& TaskNr, int& TrgNr) {
  return SelectSchedTask(Title, &Scheduler, Filter, TaskNr, TrgNr);
}

bool TTaskScheduleDialog::EditStarterArguments(const QString& Name, QString& Arguments) {
  return EditString(MainFormCenterPos, Name, _("Arguments:"), Arguments);
}

bool TTaskScheduleDialog::InputPassword(const QString& Title, const QString& Prompt, QString& Password) {
  TPasswordDialog dialog(this);
  int mode = 0;
  // Anything but OK gives false. Execute asks for a mode variable, whose result is not used here.
  return dialog.Execute(MainFormCenterPos, Title, Prompt, false, false, Password, mode) == mrOk;
}

} // namespace sv
