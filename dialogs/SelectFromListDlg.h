#pragma once
// The list dialog: shows a list of texts to pick one or several and, as the options allow, lets the user add,
// change, remove, reorder, clear or reset the entries. Questions go through the question interface.

#include "dialogs/ListCore.h"
#include "foundation/StringUtils.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QGroupBox;
class QLabel;
class QListWidgetItem;

namespace sv {

enum TSelectOption : unsigned {
  soPrompt = 1,
  soEdit = 2,
  soOrder = 4,
  soMulti = 8,
  soDelAll = 16,
  soNoConfirm = 32,
};
using TSelectOptions = unsigned;
// Accepts or rejects an added or changed entry.
using TCheckEntry = std::function<bool(const QString& AText)>;
// Asks for an entry's text (EditString by default).
using TEditEntry =
    std::function<bool(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText)>;

// The selected entries of a multiple choice joined by "|". An entry that holds a "|" (or begins with a
// double quote) is put in double quotes, a quote in it doubled, so SplitSelection gives the entries back.
QString JoinSelection(const QStringList& Entries);
QStringList SplitSelection(const QString& Text);

class TSelectFromListDialog : public TListDialog {
  Q_OBJECT
 public:
  explicit TSelectFromListDialog(QWidget* Parent = nullptr, IUserPrompt* Prompt = nullptr);

  // Sets the form up without showing it.
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
               TSelectOptions Options, int ACols, const QString& Default, const QStringList& SList,
               const QString& AText, bool ShowCancel, TCheckEntry CheckEntry);
  // Shows the list modally. mrCancel leaves SList and AText as they were. Otherwise (mrOk, or mrYes from
  // "Prompt") the entries are converted by Convert; with soEdit SList receives them; AText is the selected
  // entry (with soMulti every selected one, see JoinSelection), empty when none is selected.
  int Execute(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
              TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
              QStringList& SList, QString& AText, bool ShowCancel = true, TCheckEntry CheckEntry = {});
  // Execute; true unless cancelled.
  bool Select(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
              TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
              QStringList& SList, QString& AText, bool ShowCancel = true, TCheckEntry CheckEntry = {});
  // Choosing only, with a "Prompt" button when Prompt; the modal result.
  int Select(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint, bool Prompt,
             QStringList& SList, QString& AText);
  // Shows ListText (delimited by ADel, quoted by AQuote) sorted, for choosing only; after OK ListText is the
  // sorted list as delimited text. True unless cancelled.
  bool Select(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint, int ACols,
              TTextChange Convert, const QString& Default, QString& ListText, QChar ADel, QChar AQuote);
  // Shows the list without options and without Cancel.
  void Show(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint, int ACols,
            QStringList& SList);

  // The text the caller would receive now.
  QString SelectedText() const;

  // Replaceable for tests.
  TEditEntry EditEntry;

  QGroupBox* gbxEdit;
  TKtButton* btnInsert;
  TKtButton* btnDelete;
  TKtButton* btnEdit;
  TKtButton* btnDefault;
  TKtButton* btnDelAll;
  QGroupBox* gbxMove;
  TKtButton* UpBtn;
  TKtButton* DownBtn;
  QLabel* lbHint;
  TKtButton* btnPrompt;

 private:
  void InsertClick();
  void EditClick();
  void DeleteClick();
  void DelAllClick();
  void DefaultClick();
  void DoubleClick(QListWidgetItem* Item);
  // Asks for a new text of the entry at Row (-1: a new entry) and takes it when the check passes.
  void EditRow(int Row, const QPoint& APos);
  bool Ask(const QString& Text);
  QPoint QuestionPos() const;
  void UpdateButtons();

  bool FEdit = false;
  bool FNoConfirm = false;
  QString DefDelimitedText;
  TCheckEntry FCheckEntry;
};

// Runs the list dialog once (Cancel shown, no check); true unless cancelled.
bool SelectFromList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
                    QStringList& SList, QString& AText);

} // namespace sv
