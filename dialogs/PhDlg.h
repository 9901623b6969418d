#pragma once
// The placeholder picker: a small dialog with one page of radio items per kind of field (date and time,
// folders, mail subject, external programs, log files, devices). It returns the placeholder of the chosen
// item for the caller to insert at the caret of its field; some items lead to another page instead.

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <optional>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QStackedWidget;
class QWidget;

namespace sv {

class TKtButton;
class TNumUpDown;
class TRangeEdit;

// The page the dialog opens on.
enum TPhType { ptTime, ptPath, ptMail, ptPreEx, ptPostEx, ptBuLog, ptOtherLog, ptPortable };

// The pages of the dialog.
enum TPhPage { pgDate, pgTime, pgPath, pgSystem, pgMail, pgPreEx, pgPostEx, pgLog, pgOtherLog, pgDevice };
inline constexpr int PhPageCount = pgDevice + 1;

TPhPage PhStartPage(TPhType pt);
// The item captions of a page (untranslated).
QStringList PhItems(TPhPage page);
// The item selected when a page opens.
int PhFirstItem(TPhPage page);
// The page an item leads to instead of giving a placeholder.
std::optional<TPhPage> PhLeadsTo(TPhPage page, int item);
// The largest cycle of an alternating item of the time page; 0 for the other items.
int PhCycleMax(int timeItem);
// The placeholder of an item; the cycle takes the place of "?" in the alternating ones. Empty for an item
// that leads to another page.
QString PhPlaceholder(TPhPage page, int item, int cycle);

class TPlaceHolderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TPlaceHolderDialog(QWidget* parent = nullptr);

  // Empty when cancelled. action is shown in the caption of the mail-subject page.
  QString Execute(const QPoint& pos, TPhType pt, const QString& action);
  // Opens the start page without showing the dialog (Execute does this first).
  void Prepare(TPhType pt, const QString& action);
  // The placeholder of the current selection.
  QString Selected() const;

  TPhPage CurrentPage() const;
  int CurrentItem() const;
  void SelectItem(int item);

  QStackedWidget* pcPages;
  std::vector<QGroupBox*> rgGroups;
  std::vector<QButtonGroup*> Groups;
  TRangeEdit* edCycle;
  TNumUpDown* udCycle;
  TKtButton* btnOk;
  TKtButton* btnCancel;

 private:
  void OpenPage(TPhPage page, int item);
  void ItemSelected(TPhPage page, int item);
  QWidget* FCycleBox;
};

QString SelectPlaceholder(const QPoint& pos, TPhType pt, const QString& action);

} // namespace sv
