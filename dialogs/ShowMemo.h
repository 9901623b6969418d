#pragma once
// The text viewer: shows a text file (above all a backup log) read-only, in the encoding it detects or the
// user chooses; jumps between sections and errors whose marker texts the caller gives; searches; prints with
// the suite's printer settings; deletes the file or selected text; exports the file into a zip archive; and
// keeps its place, size, font and last search in an ini file. It runs modally or as a window that stays open
// and is reloaded by later calls.
//
// The file is read and decoded in a worker thread while the window keeps handling events, and the text view
// draws only the lines in sight, so a large log is shown at once; the logic without a window is in
// ShowMemoText.h.

#include "dialogs/ShowMemoText.h"
#include "dialogs/ShowMessageDlg.h"
#include "foundation/UserPrompt.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QRadioButton;
class QStatusBar;

namespace sv {

class TKtButton;
class TListSelectDialog;
class TSvgIconList;
class TTextView;

// The find dialog of the viewer: the text, match case, whole word and the direction. Not modal; Find next
// emits FindNext, closing stores the text in the viewer.
class TFindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFindDialog(QWidget* Parent);
  QString FindText() const;
  void SetFindText(const QString& Text);
  TSearchOptions Options() const;
  void SetDown(bool Down);

 signals:
  void FindNext();

 private:
  QLineEdit* FindEdit;
  QCheckBox* MatchCaseCheck;
  QCheckBox* WholeWordCheck;
  QRadioButton* UpRadio;
  QRadioButton* DownRadio;
};

class TShowTextDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShowTextDialog(QWidget* Parent = nullptr);
  ~TShowTextDialog() override;

  // The questions and messages of the viewer go here (the message dialog unless a test scripts them).
  void SetPrompt(IUserPrompt* Prompt) { FPrompt = Prompt ? Prompt : &FDialogPrompt; }

  void Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
               const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
               const QString& NextCap2, const QString& SrchText2, const QString& Filter, const QPoint& APos,
               int Line, TShowDlgType DlgType, TShowDlgButtons Buttons, int CodePage);
  void Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
               const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
               const QString& NextCap2, const QString& SrchText2, const QString& Filter, const QPoint& APos,
               int Line, TShowDlgType DlgType, TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings,
               int CodePage);

  void LoadViewSettings(const QString& AIniName);
  void ReloadText();

  // Shows the file (or, with an empty name, the current one again); the memo shows an error line when it
  // cannot be read.
  void DisplayFile(const QString& AFileName = {});
  bool LoadTextFile(const QString& AFileName);

  // The search of the find dialog from the selection; true on a hit (which is selected).
  bool SearchMemo(bool Scroll, const QString& Text, const TSearchOptions& Options);
  void SearchNext(bool Reverse);
  void PrevSection() { GoMarker(FSectText, false, false); }
  void NextSection() { GoMarker(FSectText, true, false); }
  void PrevError() { GoMarker(FErrText, false, true); }
  void NextError() { GoMarker(FErrText, true, true); }
  void CodePageSelected(int CodePage);
  // Deletes the selected text (saving the file) or, without a selection, the file, after asking.
  void DeleteClick();
  // Writes the zip archive of the shown file.
  void ExportTo(const QString& ZipName);
  // Prints the whole text, or the lines of the selection, on a set-up printer.
  void PrintTo(QPrinter& Printer, bool Selection);

  const QString& TextName() const { return FTextName; }
  int CodePage() const { return FCodePage; }
  const TTextEncoding& Encoding() const { return FEncoding; }
  TPrinterSettings PrinterSettings;
  QString ExportPath;
  int LPos = 0;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  TViewSettings CurrentViewSettings() const;
  void ShowText();
  void UpdateLineStatus();
  int CountedLines() const;
  void GoMarker(const QString& Marker, bool Down, bool IsError);
  void SelectRange(qsizetype Start, qsizetype Length, bool Scroll);
  void SaveAfterEdit();
  void DeleteSelection();
  void ShowFindDialog();
  void OpenClick();
  void ExportClick();
  void PrintClick();
  void FontClick();
  void EncClick();
  void SetCaptionFor(const QString& Name);

  QWidget* pnTop;
  TKtButton* OpenBtn;
  TKtButton* ExportBtn;
  TKtButton* UpdateBtn;
  TKtButton* FontBtn;
  TKtButton* EncBtn;
  TKtButton* PrintBtn;
  TKtButton* DeleteBtn;
  TKtButton* SearchBtn;
  TKtButton* PrevSectBtn;
  TKtButton* NextSectBtn;
  TKtButton* PrevErrBtn;
  TKtButton* NextErrBtn;
  TKtButton* EndeBtn;
  TTextView* Memo;
  QStatusBar* StatusBar;
  QLabel* StatusLine;
  QLabel* StatusCodePage;
  QLabel* StatusMessage;
  TFindDialog* FindDialog;
  TListSelectDialog* ListSelectDialog;
  QStringList FCodePageItems;
  QList<int> FCodePages; // the code page of each item, 0 for automatic
  TSvgIconList* imlGlyphs;

  TDialogPrompt FDialogPrompt;
  IUserPrompt* FPrompt = &FDialogPrompt;
  QString FIniName;
  QString FTitle;
  QString FFilter;
  QString FSectText;
  QString FErrText;
  QString FSrchText;
  bool FPosFromIni = false;
  TShowDlgType FDlgType = stModal;
  int FLWidth = 0;
  int FCodePage = 0;
  QString FTextName;
  TTextEncoding FEncoding;
  bool FLoading = false;
};

// Remembers the ini file of later viewers and reads its printer section into ASettings (the defaults when a
// name is empty).
void LoadPrinterSettings(const QString& AIniName, const QString& ASection, TPrinterSettings& ASettings);

void ShowTextFile(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                  const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                  const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                  const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings& PrtSettings, int CodePage);
void ShowTextFile(const QString& Title, const QString& TextDatei, const QPoint& APos, TShowDlgType DlgType,
                  TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings, bool AtEnd, int CodePage);
// The non-modal viewer while it exists (for ReloadText), else null.
TShowTextDialog* TextViewer();

} // namespace sv
