#pragma once
// A dialog that edits a text of several lines, or a comma text shown one item per line.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace sv {

// The dialog's width for lines whose widest is LineWidth pixels: 110 % of it, at most half of WorkAreaWidth,
// never less than CurrentWidth.
int MemoDialogWidth(int CurrentWidth, int LineWidth, int WorkAreaWidth);

class TMemoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TMemoDialog(QWidget* Parent = nullptr);
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& AText,
               bool UseCommaText);
  // True, with AText the edited text (as comma text with UseCommaText), after OK; false and AText unchanged
  // otherwise.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText,
               bool UseCommaText);
  // The edited text as the caller receives it.
  QString Result(bool UseCommaText) const;

  QWidget* paTop;
  QLabel* Descriptor;
  QPlainTextEdit* Memo;
  QWidget* paBottom;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;
};

// Edits a plain text of several lines in a dialog made for this call.
bool EditMemoText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText);

} // namespace sv
