#pragma once
// A dialog that asks for one line of text; the list dialogs add and change their entries with it.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QLineEdit;

namespace sv {

class TInputStringDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TInputStringDialog(QWidget* Parent = nullptr);
  // Sets the form up for the text without showing it: title (kept when empty), description, text, and a
  // width that fits the text.
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& AText);
  // True, with AText the edited text, after OK; false and AText unchanged otherwise.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText);

  QLabel* Descriptor;
  QLineEdit* TextFeld;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 private:
  int defWidth;
};

// Asks for a line of text in a dialog made for this call.
bool EditString(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText);

} // namespace sv
