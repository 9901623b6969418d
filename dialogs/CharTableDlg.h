#pragma once
// A table of the character codes 0 to 255, 16 by 16, from which the user picks one character to insert
// into a text; typing its hexadecimal value moves to it.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace sv {

// The code a hexadecimal text in the value field names; -1 when it is no hexadecimal number or lies
// outside the table (above FF).
int CharCodeFromHex(const QString& Text);

class TCharTableDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TCharTableDialog(QWidget* Parent = nullptr);
  // Places the form and shows the characters in the font AFontName (the form's own font when empty).
  void Prepare(const QPoint& APos, const QString& AFontName);
  // The code of the current cell: row x 16 + column.
  int SelectedCode() const;
  // The chosen code after "Select" or a double click; 0 after Cancel.
  int Execute(const QPoint& APos, const QString& AFontName);

  QTableWidget* CharGrid;
  QLabel* lbValue;
  QLineEdit* leValue;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

  QString DefFontName;
  QString GridFontName;

 private:
  void ValueEdited(const QString& Text);
  void FillGrid();
};

// The chosen character code, 0 when cancelled (so code 0 itself cannot be chosen).
int ShowCharTable(const QPoint& APos, const QString& AFontName);

} // namespace sv
