#pragma once
// Asks for one line of text in a combo box that offers earlier entries (a history kept by the caller or in
// an ini section), with a button that inserts a character from the character table.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;

namespace sv {

class TInputTextDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TInputTextDialog(QWidget* Parent = nullptr);
  // Writes the history back to the ini section given to LoadFromIni.
  ~TInputTextDialog() override;

  // Sets the form up without showing it: title (kept when empty), description, the table button, the font
  // of the combo box (kept when empty), the text, and a width that fits the text.
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
               const QString& AFontName, const QString& AText);
  // True with AText the entered text, which also goes to the top of the history; false and AText unchanged
  // otherwise.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
               const QString& AFontName, QString& AText);
  // Takes the history from the keys History0, History1, ... of the ini section, and writes it back there
  // when the dialog is destroyed; nothing is read or written unless both are given.
  void LoadFromIni(const QString& AIniName, const QString& AIniSection);

  // The history: replaces the combo's items, kept sorted (ignoring case) when Sorted.
  void SetHistory(const QStringList& Items, bool Sorted);
  QStringList History() const;

  // The character table the button opens (ShowCharTable); tests replace it.
  std::function<int(const QPoint& APos, const QString& AFontName)> CharTable;

  QLabel* Descriptor;
  QComboBox* TextFeld;
  TKtButton* btnCharTable;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CharTableClick();
  void UpdateStyle();

  QString FIniName;
  QString FIniSection;
  bool FSorted = false;
  int defWidth;
};

// Asks for a line of text. With HList the combo box offers its entries (sorted when Sorted), and after OK
// HList holds the entries with the new text at the top (at most 15). AFontName empty: the default font.
bool InputText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText, bool Sorted,
               QStringList* HList, const QString& AFontName, bool ShowTable);
// Without a history, in the default font.
bool InputText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText, bool ShowTable);

} // namespace sv
