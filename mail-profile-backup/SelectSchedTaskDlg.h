#pragma once
// The scheduled-task list: the registered tasks of the scheduler's folder that start a given program, with
// the properties of the selected one. The user can run or stop it, enable or disable it, delete it, or pick
// it (and one of its triggers) to edit. A one-second timer keeps the statuses current while it is shown.
//
// Answers of Execute: mrNo when no task starts the program (nothing is shown), mrOk with the task and
// trigger to edit, mrYes when no task is selected or a task was deleted (the caller's positions are stale),
// mrCancel otherwise.

#include "dialogs/ShowMessageDlg.h"
#include "foundation/FileTimes.h"
#include "foundation/UserPrompt.h"
#include "mail-profile-backup/WinTask.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace sv {

class TKtButton;
class TSvgIconList;

// One row of the list.
struct TSchedTaskItem {
  int TaskIndex = -1; // position in the folder
  QString Name;
  QString StatusText;
  QString LastRunText; // "Not yet run" when it never ran
  QString NextRunText; // "on wake up" / "on logon" for tasks started by those events
  TDateTime LastRun = 0;
  TDateTime NextRun = 0;
  int LastResult = 0;
  QString LastResultText; // what the result means, in words
};

// The columns, and the sort tag: the sort column in the low four bits, SortDescending for the other way.
enum TSchedTaskColumn { stcName, stcStatus, stcLastRun, stcNextRun };
inline constexpr int SortDescending = 0x10;

// Reads the item of a registered task.
TSchedTaskItem SchedTaskItem(TWinRegisteredTask& Task);
// The tag after a click on a column: the sort column turns round; another column becomes the sort column,
// ascending for the name and descending for the others.
int NextSortTag(int Tag, int Column);
// Below 0 when A goes first. Name and status compare without regard to case; the times put the later one
// first, "descending" the earlier one.
int CompareSchedTasks(const TSchedTaskItem& A, const TSchedTaskItem& B, int Tag);

class TSelectSchedTaskDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectSchedTaskDialog(QWidget* parent = nullptr);
  ~TSelectSchedTaskDialog() override;

  int Execute(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter,
              int& ATaskIndex, int& ATrgIndex);
  // The set-up of Execute without showing the dialog: title, scheduler and filter, and the list filled
  // with a refresh of the folder; gives the number of rows.
  int Prepare(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter);
  // Where the questions and errors go (default: the message dialog).
  void SetPrompt(IUserPrompt* Prompt) { FPrompt = Prompt; }

  // Fills the list from the folder (refreshed first when Refresh is set) and gives the number of rows.
  int FillTaskList(bool Refresh);
  // The rows in their shown order.
  const QList<TSchedTaskItem>& Items() const { return FItems; }
  // The registered task of the selected row; nullptr when none is selected.
  TWinRegisteredTask* SelectedTask() const;
  int SortTag() const { return FSortTag; }
  bool Changed() const { return FChanged; }

  QTreeWidget* lvTasks;
  QGroupBox* gbDetails;
  QLineEdit* edApplication;
  QLineEdit* edParameters;
  QLineEdit* edWorkDir;
  QLineEdit* edComment;
  QLineEdit* edCreator;
  QLineEdit* edStatus;
  QLineEdit* edUserAccount;
  QCheckBox* tsStatus;
  QListWidget* lbTriggers;
  TKtButton* btbEdit;
  TKtButton* btnDelete;
  TKtButton* btbRun;
  TKtButton* btbCancel;
  QTimer* tmUpdate;
  TSvgIconList* imlGlyphs;
  TSvgIconList* imlStat;

  void done(int Result) override;
  // Escape and the close box answer mrCancel.
  void reject() override { done(mrCancel); }

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void lvTasksSelectItem();
  void lvTasksColumnClick(int Column);
  void tmUpdateTimer();
  void tsStatusClick();
  void btbRunClick();
  void btnDeleteClick();
  void ShowDetails();
  void ClearDetails();
  void ShowStatusToggle(TWinTaskStatus Status);
  void ShowRunButton(TWinTaskStatus Status);
  void ShowRows(int SelectTask);
  void SetDetail(QLineEdit* Edit, const QString& Text);
  void AdjustColumns();
  IUserPrompt& Prompt();

  TWinTaskScheduler* FWinTask = nullptr; // not owned
  QString FFilter;
  bool FChanged = false;
  int FSortTag = stcName;
  QList<TSchedTaskItem> FItems;
  // The status of every task of the folder, as last seen.
  QList<TWinTaskStatus> LastStatus;
  IUserPrompt* FPrompt = nullptr;
  TDialogPrompt FDialogPrompt;
};

int SelectSchedTask(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter,
                    int& ATaskIndex, int& ATrgIndex);

} // namespace sv
