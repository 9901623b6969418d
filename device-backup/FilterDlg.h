#pragma once
// The filter dialog: edits the mode, the text, the kind (masks or a regular expression) and, for a mask
// list, whether all masks or any one must match (a leading "+"), of a TTextFilter. The filter texts used
// are kept as a history in a section of a settings file.
//
// The dialog tries the new text on a copy of the filter and changes the caller's filter only when that
// succeeded and the dialog closes with OK: Cancel after a rejected mask leaves the filter as it was.

#include "foundation/TextFilter.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace sv {

class TKtButton;
class TSvgIconList;

// Where every later showing keeps its history.
void SetFilterDialogIni(const QString& iniName, const QString& section);

class TFilterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFilterDialog(QWidget* parent = nullptr);

  // Stores file and section; loads the history when both are set.
  void LoadFromIni(const QString& iniName, const QString& section);
  // Writes the history into the stored section, erasing it first; nothing without file or section. Raises
  // EWriteError.
  void SaveToIni();
  // Sets the dialog up for the filter without showing it (Execute does this first).
  void Prepare(const QString& titel, const QString& desc, bool showRegular, bool showListBtn,
               TTextFilter& filter);
  bool Execute(const QPoint& pos, const QString& titel, const QString& desc, bool showRegular,
               bool showListBtn, TTextFilter& filter);
  // Checks the text on a copy of the filter and takes it over; false (with the error shown) when it is not
  // a valid mask list or pattern.
  bool TakeOver();

  QGroupBox* gbFilter;
  QRadioButton* NoMaskBtn;
  QRadioButton* IncMaskBtn;
  QRadioButton* ExcMaskBtn;
  QLabel* lbMask;
  QComboBox* cbFilter;
  QGroupBox* rgEval;
  QRadioButton* rbOr;
  QRadioButton* rbAnd;
  QPushButton* btnEditMask;
  QCheckBox* RegExpCB;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateEnabling();
  void RegExpClicked();
  void EvalClicked();
  void EditMaskClicked();

  QString FIniName;
  QString FSection;
  TTextFilter* FFilter = nullptr;
};

bool ShowFilterDialog(const QPoint& pos, const QString& titel, const QString& desc, TTextFilter& filter,
                      bool showListBtn, bool showRegular);
bool ShowFilterDialog(const QString& titel, const QString& desc, TTextFilter& filter, bool showListBtn,
                      bool showRegular);

} // namespace sv
