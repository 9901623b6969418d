/*
 * Shows the scheduled tasks that match an application filter in a sorted table, with the details
 * of the selected one, and lets the user pick, run, stop, enable, disable or delete a task.
 * FillTaskList reads the folder into FItems and LastStatus, ShowRows turns FItems into table rows,
 * and ShowDetails fills the lower part. Each row stores the task's index in the folder, and
 * SelectedTask leads from it back to the task, so sorting does not disturb the link. While the
 * dialog is visible a timer compares the states with LastStatus and refills the table when one
 * differs. Execute gives the caller the chosen task and trigger.
 */
#include "mail-profile-backup/SelectSchedTaskDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/BuConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/SvUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sv {

namespace {

// Item data role that holds the task's index in the folder, which differs from the row number once
// the table is filtered or sorted.
constexpr int kTaskIndexRole = Qt::UserRole;
// Milliseconds between two looks at the task states.
constexpr int kUpdateInterval = 1000;

// Glyphs of the buttons.
enum { giEdit, giDelete, giRun, giStop, giClose };

// A time of zero or below means "no such time" and gives an empty text, which SchedTaskItem
// replaces by words.
QString RunTimeText(TDateTime Time) {
  QDate date;
  QTime time;
  SplitDateTime(Time, date, time);
  return Time > 0 ? DateTimeText(QDateTime(date, time)) : QString();
}

// Keeps a failing status query from breaking off a refill or a timer tick: the exception becomes
// tsUnknown, which compares like any other state.
TWinTaskStatus StatusOf(const TWinRegisteredTask& Task) {
  try {
    return Task.Status();
  } catch (const Exception&) {
    // The task went away since the folder was read: the next refresh drops it.
    return TWinTaskStatus::tsUnknown;
  }
}

// A message text broken into lines of at most Width characters at blanks.
QString WrapText(const QString& Text, int Width) {
  QStringList lines;
  QString line;
  for (const QString& word : Text.split(u' ', Qt::SkipEmptyParts)) {
    // The 1 is the blank before the word. With Width 50, a line of 45 characters and a word of 5
    // make 51, so the word starts a new line. A word longer than Width stays whole on a line of
    // its own.
    if (!line.isEmpty() && line.size() + 1 + word.size() > Width) {
      lines << line;
      line.clear();
    }
    line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
  }
  if (!line.isEmpty()) lines << line;
  return lines.join(u'\n');
}

// The status picture of a row goes to the right end of the name column, where the list shows whether the
// last run failed.
class TStatusIconDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    Option->decorationPosition = QStyleOptionViewItem::Right;
  }
};

} // namespace

// ---- rows and their order -------------------------------------------------------------------------------

TSchedTaskItem SchedTaskItem(TWinRegisteredTask& Task) {
  TSchedTaskItem item;
  item.TaskIndex = Task.TaskIndex();
  item.Name = Task.TaskName();
  try {
    // One question to the service for the whole row: each asks systemd and reads the task's record.
    const TTaskRunState state = Task.RunState();
    // Nothing is filled in before RunState has answered, so when it throws, the result and the
    // times keep their initial values.
    item.StatusText = WinTaskStatusText(WinTaskStatusOf(state.State));
    item.LastResult = state.LastResult;
    item.LastResultText = state.LastResultText;
    // Without a recorded text the result number is put into words, so that the hint of a failed
    // row has something to say.
    if (item.LastResultText.isEmpty()) item.LastResultText = SystemErrorMessage(item.LastResult);
    item.LastRun = ToDateTime(state.LastRunTime);
    item.NextRun = ToDateTime(state.NextRunTime);
  } catch (const Exception&) {
    // The row stays in the table with an unknown status; one unreadable task must not empty the
    // whole list.
    item.StatusText = WinTaskStatusText(TWinTaskStatus::tsUnknown);
  }
  item.LastRunText = RunTimeText(item.LastRun);
  if (item.LastRunText.isEmpty()) item.LastRunText = _("Not yet run");
  item.NextRunText = RunTimeText(item.NextRun);
  TWinTask& definition = Task.Definition();
  // Such triggers have no clock time to show, so words stand in. Only the first trigger decides,
  // and NextRun itself is not touched, so sorting still treats the task as one without a next run.
  if (item.NextRunText.isEmpty() && definition.TriggerCount() > 0) {
    const TWinTaskTriggerType type = definition.Triggers(0)->TriggerType();
    if (type == TWinTaskTriggerType::ttEvent) item.NextRunText = _("on wake up");
    if (type == TWinTaskTriggerType::ttLogon) item.NextRunText = _("on logon");
  }
  return item;
}

// The low four bits of a tag are the column, and SortDescending is a flag beside them. A click on
// the current column flips the flag only: stcName becomes stcName with SortDescending, and the
// next click takes it off again. A newly chosen column starts with the flag set, except the name
// column.
int NextSortTag(int Tag, int Column) {
  if ((Tag & 0x0F) == Column) return Tag ^ SortDescending;
  return Column == stcName ? Column : Column | SortDescending;
}

// Gives a negative, zero or positive number for A before, equal to or after B, as the sorts in
// FillTaskList and lvTasksColumnClick expect.
int CompareSchedTasks(const TSchedTaskItem& A, const TSchedTaskItem& B, int Tag) {
  int result = 0;
  switch (Tag & 0x0F) {
  case stcName:
    result = A.Name.compare(B.Name, Qt::CaseInsensitive);
    break;
  case stcStatus:
    result = A.StatusText.compare(B.StatusText, Qt::CaseInsensitive);
    break;
  // The times themselves, not their texts, so that the order does not hang on the date format. A task that
  // never ran (or has no next run) counts as the earliest.
  case stcLastRun:
    // The later time comes first as long as SortDescending is not set; the flag turns this round
    // at the end.
    result = A.LastRun > B.LastRun ? -1 : A.LastRun < B.LastRun ? 1 : 0;
    break;
  case stcNextRun:
    result = A.NextRun > B.NextRun ? -1 : A.NextRun < B.NextRun ? 1 : 0;
    break;
  // An unknown column makes all rows equal, and the stable sort then leaves their order alone.
  default:
    break;
  }
  return (Tag & SortDescending) != 0 ? -result : result;
}

// ---- the dialog -----------------------------------------------------------------------------------------

TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("SelectSchedTaskDialog"));
  setWindowTitle(_("Select Scheduled Task"));

  // The order of the names must match the enum giEdit to giClose, whose values are used as picture
  // indices.
  imlGlyphs =
      new TSvgIconList(16,
                       {QStringLiteral("list-edit"), QStringLiteral("doc-delete"), QStringLiteral("wd-start"),
                        QStringLiteral("wd-stop"), QStringLiteral("close")},
                       this);
  // ShowRows relies on this order: index 0 for a run that succeeded, 1 for one that failed.
  imlStat = new TSvgIconList(16, {QStringLiteral("ok"), QStringLiteral("error")}, this);
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs, imlStat});

  lvTasks = new QTreeWidget(this);
  lvTasks->setObjectName(QStringLiteral("lvTasks"));
  lvTasks->setAccessibleName(windowTitle());
  lvTasks->setRootIsDecorated(false);
  lvTasks->setUniformRowHeights(true);
  lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTasks->setAllColumnsShowFocus(true);
  lvTasks->setHeaderLabels({_("Name"), _("Status"), _("Last run time"), _("Next run time")});
  // The view does not take ownership of a column delegate, so the delegate gets the view as its
  // parent and goes with it.
  lvTasks->setItemDelegateForColumn(stcName, new TStatusIconDelegate(lvTasks));
  lvTasks->header()->setSectionsClickable(true);
  // The tree's own sorting stays off. The arrow is only a display of FSortTag; the order comes
  // from sorting FItems and rebuilding the rows.
  lvTasks->header()->setSortIndicatorShown(true);
  lvTasks->header()->setSortIndicator(stcName, Qt::AscendingOrder);
  // The spare width belongs to the name column, which AdjustColumns works out; a stretched last
  // column would take it away.
  lvTasks->header()->setStretchLastSection(false);
  lvTasks->setColumnWidth(stcName, ScaleToFormPpi(200, this));
  lvTasks->setColumnWidth(stcStatus, ScaleToFormPpi(80, this));
  lvTasks->setColumnWidth(stcLastRun, ScaleToFormPpi(150, this));
  lvTasks->setColumnWidth(stcNextRun, ScaleToFormPpi(120, this));
  lvTasks->setMinimumHeight(ScaleToFormPpi(120, this));

  gbDetails = new QGroupBox(this);
  gbDetails->setObjectName(QStringLiteral("gbDetails"));
  auto* form = new QFormLayout;
  // Makes one read-only field with its caption. The accessible name set here is also what
  // SetDetail later shows as the hint of a text that fits.
  const auto detail = [this, form](const char* name, const QString& label) {
    auto* edit = new QLineEdit(gbDetails);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setAccessibleName(label);
    auto* caption = new QLabel(label, gbDetails);
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
  };
  edApplication = detail("edApplication", _("Application:"));
  edParameters = detail("edParameters", _("Command line parameters:"));
  edWorkDir = detail("edWorkDir", _("Start in (optional):"));
  edComment = detail("edComment", _("Description:"));
  edCreator = detail("edCreator", _("Creator:"));
  // Takes the creation date of the task, not its run state, which the table shows.
  edStatus = detail("edStatus", _("Created:"));
  edUserAccount = detail("edUserAccount", _("User account:"));
  tsStatus = new QCheckBox(gbDetails);
  tsStatus->setObjectName(QStringLiteral("tsStatus"));
  form->addRow(new QLabel(_("Enabled:"), gbDetails), tsStatus);
  lbTriggers = new QListWidget(gbDetails);
  lbTriggers->setObjectName(QStringLiteral("lbTriggers"));
  lbTriggers->setMaximumHeight(ScaleToFormPpi(80, this));
  auto* triggerLabel = new QLabel(_("Time schedule:"), gbDetails);
  triggerLabel->setBuddy(lbTriggers);
  lbTriggers->setAccessibleName(triggerLabel->text());
  form->addRow(triggerLabel, lbTriggers);
  auto* detailsLayout = new QVBoxLayout(gbDetails);
  detailsLayout->addLayout(form);

  btbEdit = MakeGlyphButton(this, QStringLiteral("btbEdit"), _("Edit task"), {}, imlGlyphs, giEdit);
  btbEdit->SetModalResult(mrOk);
  btbEdit->setDefault(true);
  btnDelete = MakeGlyphButton(this, QStringLiteral("btnDelete"), _("Delete task"), {}, imlGlyphs, giDelete);
  btbRun = MakeGlyphButton(this, QStringLiteral("btbRun"), _("Run task"), _("Run task"), imlGlyphs, giRun);
  btbCancel = MakeGlyphButton(this, QStringLiteral("btbCancel"), _("Close"), {}, imlGlyphs, giClose);
  btbCancel->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btbEdit);
  buttons->addWidget(btnDelete);
  buttons->addWidget(btbRun);
  buttons->addStretch(1);
  buttons->addWidget(btbCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lvTasks, 1);
  layout->addWidget(gbDetails);
  layout->addLayout(buttons);
  resize(ScaleToFormPpi(666, this), ScaleToFormPpi(421, this));

  // Only set up here: showEvent starts the timer and hideEvent stops it, so a hidden dialog asks
  // for no states.
  tmUpdate = new QTimer(this);
  tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
  tmUpdate->setInterval(kUpdateInterval);

  connect(lvTasks, &QTreeWidget::itemSelectionChanged, this, &TSelectSchedTaskDialog::lvTasksSelectItem);
  // A double click on a row means "Edit task" and passes through the same check in done as the
  // button.
  connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { done(mrOk); });
  connect(lvTasks->header(), &QHeaderView::sectionClicked, this, &TSelectSchedTaskDialog::lvTasksColumnClick);
  connect(tmUpdate, &QTimer::timeout, this, &TSelectSchedTaskDialog::tmUpdateTimer);
  // Bound to clicked, not toggled: ShowStatusToggle calls setChecked whenever a task is shown, and
  // toggled would then switch tasks that the user had only selected.
  connect(tsStatus, &QCheckBox::clicked, this, &TSelectSchedTaskDialog::tsStatusClick);
  connect(btbRun, &QPushButton::clicked, this, &TSelectSchedTaskDialog::btbRunClick);
  connect(btnDelete, &QPushButton::clicked, this, &TSelectSchedTaskDialog::btnDeleteClick);
  connect(btbEdit, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(btbCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

  SetReadOnlyTabStops(this, ScreenReaderActive);
  InstallHintKey(this);
  ClearDetails();
}

TSelectSchedTaskDialog::~TSelectSchedTaskDialog() = default;

// FPrompt takes the place of the dialog's own prompt when it is set; every question and error of
// the dialog goes through here.
IUserPrompt& TSelectSchedTaskDialog::Prompt() {
  return FPrompt != nullptr ? *FPrompt : FDialogPrompt;
}

// With no matching task it gives mrNo without opening, and both indices stay as they were.
// Otherwise ATaskIndex is the folder index of the selected task or -1, and ATrgIndex is set only
// after OK with a task selected.
int TSelectSchedTaskDialog::Execute(const QString& ATitle, TWinTaskScheduler* ATaskSchedule,
                                    const QString& AFilter, int& ATaskIndex, int& ATrgIndex) {
  if (Prepare(ATitle, ATaskSchedule, AFilter) == 0) return mrNo;
  int result = exec();
  tmUpdate->stop();
  // The rows outlive the closing of the window, so the selection can still be read after exec.
  TWinRegisteredTask* task = SelectedTask();
  ATaskIndex = task != nullptr ? task->TaskIndex() : -1;
  // A task without triggers gives -1. If there are triggers but none was picked, currentRow is -1
  // and max makes it 0, the first trigger.
  if (result == mrOk && task != nullptr)
    ATrgIndex = task->Definition().TriggerCount() == 0 ? -1 : std::max(lbTriggers->currentRow(), 0);
  // Takes precedence over OK and Cancel alike: after a deletion, or with nothing selected, the
  // caller gets mrYes.
  if (task == nullptr || FChanged) result = mrYes;
  return result;
}

// Does everything Execute needs before the window runs and gives the number of rows. Only the
// pointer to the scheduler is kept, so the scheduler must live as long as the dialog uses it.
int TSelectSchedTaskDialog::Prepare(const QString& ATitle, TWinTaskScheduler* ATaskSchedule,
                                    const QString& AFilter) {
  setWindowTitle(_("Select Scheduled Task") + QStringLiteral(" (") + ATitle + u')');
  FWinTask = ATaskSchedule;
  FFilter = AFilter;
  FChanged = false;
  return FillTaskList(true);
}

// Rebuilds FItems, LastStatus and the table, and gives the number of rows shown, which is 0 when
// nothing matches the filter or there is no folder. Refresh also makes the folder read its tasks
// again.
int TSelectSchedTaskDialog::FillTaskList(bool Refresh) {
  TWinRegisteredTask* selected = SelectedTask();
  // Taken before the rows are replaced. After a refresh an old index may stand for another task,
  // so the selection is then given up and the first row is taken.
  int selectTask = selected != nullptr && !Refresh ? selected->TaskIndex() : -1;
  FItems.clear();
  LastStatus.clear();
  TWinTaskFolder* folder = FWinTask != nullptr ? FWinTask->TaskFolder() : nullptr;
  if (folder != nullptr && Refresh) folder->Refresh();
  if (folder != nullptr)
    for (int i = 0; i < folder->TaskCount(); ++i) {
      TWinRegisteredTask* task = folder->Tasks(i);
      // Recorded for every task, also those the filter leaves out, because tmUpdateTimer compares
      // LastStatus with the folder index by index.
      LastStatus << StatusOf(*task);
      if (task->IndexOfApp(FFilter) >= 0) FItems << SchedTaskItem(*task);
    }
  // Stable, so that tasks with equal keys keep their folder order and do not jump about on a
  // refill.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TSchedTaskItem& a, const TSchedTaskItem& b) {
    return CompareSchedTasks(a, b, FSortTag) < 0;
  });
  ShowRows(selectTask);
  return int(FItems.size());
}

void TSelectSchedTaskDialog::ShowRows(int SelectTask) {
  // Clearing and selecting would each set off lvTasksSelectItem, partly on a half-built table.
  // With the signals held back, the single ShowDetails at the end does the work.
  const QSignalBlocker block(lvTasks);
  lvTasks->clear();
  QTreeWidgetItem* select = nullptr;
  for (const TSchedTaskItem& item : FItems) {
    auto* row =
        new QTreeWidgetItem(lvTasks, {item.Name, item.StatusText, item.LastRunText, item.NextRunText});
    // SelectedTask reads this number back; a row without it could not be traced to its task.
    row->setData(stcName, kTaskIndexRole, item.TaskIndex);
    // A task that never ran has no result to show: an empty picture keeps its row as high as the others.
    const bool failed = item.LastResult != 0 && item.LastRun > 0;
    const int size = ScaleToFormPpi(imlStat->Size(), this);
    QIcon icon;
    // Three cases: a run with result 0 gets the first picture, any other result the second, and a
    // task that never ran a transparent one of the same size.
    if (item.LastRun > 0) {
      icon = imlStat->Icon(failed ? 1 : 0);
      // The picture stays as it is on a selected row, where the style would fade it into the highlight.
      icon.addPixmap(icon.pixmap(size, QIcon::Normal), QIcon::Selected);
    } else {
      QPixmap blank(size, size);
      blank.fill(Qt::transparent);
      icon.addPixmap(blank);
    }
    row->setIcon(stcName, icon);
    // The reason of the failure shows as a hint, broken into lines of about 50 characters.
    if (failed) row->setToolTip(stcName, WrapText(item.LastResultText, 50));
    if (item.TaskIndex == SelectTask) select = row;
  }
  // When the wanted task is no longer shown, or -1 was passed, the first row is taken. An empty
  // table gives null here, and ShowDetails then clears the fields.
  if (select == nullptr) select = lvTasks->topLevelItem(0);
  if (select != nullptr) {
    lvTasks->setCurrentItem(select);
    select->setSelected(true);
  }
  ShowDetails();
}

// The way from the selected row to its task, used by all handlers. Null when no row is selected,
// there is no folder, or the stored index lies outside the folder's present count, so callers must
// check.
TWinRegisteredTask* TSelectSchedTaskDialog::SelectedTask() const {
  const QList<QTreeWidgetItem*> rows = lvTasks->selectedItems();
  TWinTaskFolder* folder = FWinTask != nullptr ? FWinTask->TaskFolder() : nullptr;
  if (rows.isEmpty() || folder == nullptr) return nullptr;
  const int index = rows.first()->data(stcName, kTaskIndexRole).toInt();
  return index >= 0 && index < folder->TaskCount() ? folder->Tasks(index) : nullptr;
}

void TSelectSchedTaskDialog::lvTasksSelectItem() {
  ShowDetails();
}

// Sorts the rows already in FItems without asking the service again, and keeps the same task
// selected at its new place.
void TSelectSchedTaskDialog::lvTasksColumnClick(int Column) {
  FSortTag = NextSortTag(FSortTag, Column);
  lvTasks->header()->setSortIndicator(FSortTag & 0x0F, (FSortTag & SortDescending) != 0 ? Qt::DescendingOrder
                                                                                        : Qt::AscendingOrder);
  TWinRegisteredTask* selected = SelectedTask();
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TSchedTaskItem& a, const TSchedTaskItem& b) {
    return CompareSchedTasks(a, b, FSortTag) < 0;
  });
  ShowRows(selected != nullptr ? selected->TaskIndex() : -1);
}

// Shows Text shortened in the middle to fit the field, so that both the start and the file name at
// the end of a long path stay readable.
void TSelectSchedTaskDialog::SetDetail(QLineEdit* Edit, const QString& Text) {
  const QFontMetrics metrics(Edit->font());
  // The room for text inside the frame of the edit.
  const int room = Edit->width() - ScaleToFormPpi(8, this);
  const QString shown = metrics.elidedText(Text, Qt::ElideMiddle, std::max(room, 0));
  // Before the dialog is shown the width of the field is not final, so the full text goes in;
  // showEvent calls ShowDetails again to shorten it.
  Edit->setText(Edit->isVisible() ? shown : Text);
  // Setting a text leaves the cursor at its end, which would scroll a long text out of view at the
  // start.
  Edit->setCursorPosition(0);
  const QString label = Edit->accessibleName();
  // A shortened text shows in full as the hint; F11 on a complete one names the field.
  Edit->setToolTip(Edit->text() != Text ? Text : label);
}

// The state for "no task": empty fields, and the toggle and the Run and Delete buttons locked.
// ShowDetails unlocks them again according to the task.
void TSelectSchedTaskDialog::ClearDetails() {
  gbDetails->setTitle(_("Properties of task: "));
  for (QLineEdit* edit :
       {edApplication, edParameters, edWorkDir, edComment, edCreator, edStatus, edUserAccount})
    SetDetail(edit, {});
  lbTriggers->clear();
  tsStatus->setEnabled(false);
  tsStatus->setChecked(false);
  tsStatus->setText(_("No"));
  btbRun->setEnabled(false);
  btnDelete->setEnabled(false);
}

void TSelectSchedTaskDialog::ShowDetails() {
  TWinRegisteredTask* task = SelectedTask();
  if (task == nullptr) {
    ClearDetails();
    return;
  }
  btnDelete->setEnabled(true);
  TWinTask& definition = task->Definition();
  gbDetails->setTitle(_("Properties of task: ") + task->TaskName());
  SetDetail(edUserAccount, definition.UserId());
  SetDetail(edComment, definition.Description());
  SetDetail(edStatus, definition.DateAsString());
  SetDetail(edCreator, definition.Author());
  const int action = definition.SelectedAction();
  // A task may have no selected action; the three fields that depend on one are then emptied, so
  // that nothing of the previous task stays behind.
  if (action >= 0 && action < definition.ActionCount()) {
    TWinTaskAction* exec = definition.Actions(action);
    SetDetail(edApplication, exec->Path());
    SetDetail(edParameters, exec->Arguments());
    SetDetail(edWorkDir, exec->WorkingDirectory());
  } else {
    for (QLineEdit* edit : {edApplication, edParameters, edWorkDir})
      SetDetail(edit, {});
  }
  // Asked once and handed to both methods, so that the toggle and the Run button agree.
  const TWinTaskStatus status = StatusOf(*task);
  ShowStatusToggle(status);
  ShowRunButton(status);
  // One line per trigger in the order of the definition: Execute returns the row as the trigger
  // index. The shown number starts at 1, so "1:" is index 0.
  lbTriggers->clear();
  for (int i = 0; i < definition.TriggerCount(); ++i)
    lbTriggers->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(definition.Triggers(i)->TriggerString()));
}

// Only a ready or a disabled task can be switched. Every state except disabled, the unknown one
// included, shows as "Yes".
void TSelectSchedTaskDialog::ShowStatusToggle(TWinTaskStatus Status) {
  tsStatus->setEnabled(Status == TWinTaskStatus::tsReady || Status == TWinTaskStatus::tsDisabled);
  const bool on = Status != TWinTaskStatus::tsDisabled;
  tsStatus->setChecked(on);
  tsStatus->setText(on ? _("Yes") : _("No"));
  // Green when the task is enabled, red when not; lighter on the dark style, where the full colours are
  // hard to read.
  QPalette palette = tsStatus->palette();
  const bool dark = IsDarkMode();
  palette.setColor(QPalette::WindowText, on ? (dark ? QColor(0x4C, 0xC2, 0x4C) : QColor(0x00, 0x80, 0x00))
                                            : (dark ? QColor(0xFF, 0x55, 0x55) : QColor(0xFF, 0x00, 0x00)));
  tsStatus->setPalette(palette);
}

// One button serves for both starting and stopping. It is locked only for a disabled task;
// btbRunClick itself decides by the state what a click does.
void TSelectSchedTaskDialog::ShowRunButton(TWinTaskStatus Status) {
  btbRun->setEnabled(Status != TWinTaskStatus::tsDisabled);
  const bool running = Status == TWinTaskStatus::tsRunning;
  btbRun->SetImageIndex(running ? giStop : giRun);
  btbRun->setText(running ? _("Stop task") : _("Run task"));
  btbRun->setToolTip(running ? _("Stop task") : _("Run task"));
}

void TSelectSchedTaskDialog::tmUpdateTimer() {
  TWinTaskFolder* folder = FWinTask != nullptr ? FWinTask->TaskFolder() : nullptr;
  if (folder == nullptr) return;
  // A folder whose count changed since the last look is read again as well.
  bool changed = folder->TaskCount() != LastStatus.size();
  // Reached only with equal counts, so index i is valid in both lists; the loop ends at the first
  // difference.
  for (int i = 0; !changed && i < folder->TaskCount(); ++i)
    changed = StatusOf(*folder->Tasks(i)) != LastStatus[i];
  // The false keeps the selected task selected, so an update does not pull the user away from it.
  if (changed) FillTaskList(false);
}

void TSelectSchedTaskDialog::tsStatusClick() {
  TWinRegisteredTask* task = SelectedTask();
  if (task == nullptr) return;
  try {
    task->SetEnabled(tsStatus->isChecked());
  } catch (const Exception& e) {
    Prompt().Error(e.Message());
  }
  // Runs after success and failure alike: it shows the task's real state again, which also puts
  // back the check mark when the change was refused.
  FillTaskList(false);
}

void TSelectSchedTaskDialog::btbRunClick() {
  TWinRegisteredTask* task = SelectedTask();
  if (task == nullptr) return;
  // The state is asked anew at the click, since the caption can be up to one timer interval old.
  // For a state other than ready or running only the list is refilled.
  const TWinTaskStatus status = StatusOf(*task);
  if (status == TWinTaskStatus::tsReady) {
    if (Prompt().Confirm(_("Run selected task?"))) {
      try {
        task->Run();
      } catch (const Exception& e) {
        TMessageRequest request{
            _("Could not start task: ") + task->TaskName() + QStringLiteral("\r\n") + e.Message(), mdtError};
        request.Pos = GetCursorPosition();
        Prompt().Message(request);
      }
    }
  } else if (status == TWinTaskStatus::tsRunning) {
    if (Prompt().Confirm(_("Stop selected task?"))) {
      try {
        task->Stop();
      } catch (const Exception&) {
        // It may have ended by itself meanwhile; the list shows what it is now.
      }
    }
  }
  FillTaskList(false);
  QCoreApplication::processEvents();
}

void TSelectSchedTaskDialog::btnDeleteClick() {
  TWinRegisteredTask* task = SelectedTask();
  if (task == nullptr || !Prompt().Confirm(_("Delete selected task?"))) return;
  // Not null here: SelectedTask gives a task only when there is a folder.
  TWinTaskFolder* folder = FWinTask->TaskFolder();
  if (!folder->DeleteTask(task->TaskName())) {
    Prompt().Error(folder->ErrorMessage());
    return;
  }
  // Remembered for Execute, which then reports mrYes however the dialog is closed later.
  FChanged = true;
  // The folder must be read again because a deletion can shift the indices stored in the rows.
  // With the last matching task gone there is nothing left to choose, and the dialog closes.
  if (FillTaskList(true) == 0) done(mrYes);
}

// The dialog's own ways of closing meet here. OK without a task asks first: "Yes" keeps the dialog
// open, "No" closes it, and Execute turns that result into mrYes.
void TSelectSchedTaskDialog::done(int Result) {
  if (Result == mrOk && SelectedTask() == nullptr && Prompt().Confirm(_("No task selected - rectify?")))
    return;
  QDialog::done(Result);
}

void TSelectSchedTaskDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  tmUpdate->start();
  AdjustColumns();
  // Comes after the columns and the layout have their sizes, so that SetDetail can now shorten the
  // texts to the real widths.
  ShowDetails();
}

void TSelectSchedTaskDialog::hideEvent(QHideEvent* Event) {
  tmUpdate->stop();
  QDialog::hideEvent(Event);
}

void TSelectSchedTaskDialog::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  AdjustColumns();
  // The room for each field changed, so the texts are shortened anew. A hidden dialog skips this,
  // as showEvent does it later.
  if (isVisible()) ShowDetails();
}

// Sets the status and time columns to what they need and leaves the rest to the name. The present
// time serves as the sample for the width of a date text.
void TSelectSchedTaskDialog::AdjustColumns() {
  const QFontMetrics metrics(lvTasks->font());
  const int timeWidth =
      metrics.horizontalAdvance(DateTimeText(QDateTime::currentDateTime())) + ScaleToFormPpi(15, this);
  lvTasks->setColumnWidth(stcStatus, ScaleToFormPpi(81, this));
  lvTasks->setColumnWidth(stcLastRun, timeWidth);
  lvTasks->setColumnWidth(stcNextRun, timeWidth);
  // Unscaled, a viewport of 640 with time columns of 150 leaves 640 - 81 - 300 = 259 for the name.
  // With 400 only 19 would remain, so the minimum of 120 applies and the table scrolls sideways.
  const int nameWidth = lvTasks->viewport()->width() - ScaleToFormPpi(81, this) - 2 * timeWidth;
  lvTasks->setColumnWidth(stcName, std::max(nameWidth, ScaleToFormPpi(120, this)));
}

void TSelectSchedTaskDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F1) {
    ShowHelp(QStringLiteral("sv-sched.html#tasks"), this);
    return;
  }
  // The base class handles the other keys, among them Escape for closing and Enter for the default
  // button.
  QDialog::keyPressEvent(Event);
}

// Runs the dialog once over the active window and passes on Execute's result and indices; the
// dialog lives only for this call.
int SelectSchedTask(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter,
                    int& ATaskIndex, int& ATrgIndex) {
  TSelectSchedTaskDialog dialog(QApplication::activeWindow());
  return dialog.Execute(ATitle, ATaskSchedule, AFilter, ATaskIndex, ATrgIndex);
}

} // namespace sv
