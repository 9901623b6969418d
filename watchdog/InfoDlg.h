#pragma once
// The info window that a left click on the watchdog's tray icon opens near the panel: the monitored
// directories, two status lines (next backup, pending files) that the one-second tick renews while it is
// open, and buttons to close it, to open the main window, to list the pending files and to start a backup
// at once.

#include "dialogs/KtButtons.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QFrame;
class QLabel;

namespace sv {

// A handler that fills a list of texts (the pending files).
using TGetStrings = std::function<void(QStringList& List)>;

// The modal result of "Start immediate backup".
inline constexpr int mrStartBackup = 11;

// The window's size for a text of Lines lines whose widest is WidestLine pixels, on a monitor of Ppi pixels
// per inch, with the text's font FontPixels high, the text at (InfoLeft, InfoTop) and the button row
// BottomHeight high: the text is e + Lines x f high (e = 10 scaled, f = 1.2 x the font's height); the
// window is 15 (scaled) + the button row + the text's top and height high, plus 2f + e for the status lines,
// and as wide as DefaultWidth or the text + its left + 2e, whichever is more.
struct TInfoSizeInput {
  int Lines = 1;
  int WidestLine = 0;
  int Ppi = 96;
  int FontPixels = 12;
  int InfoLeft = 0;
  int InfoTop = 0;
  int BottomHeight = 0;
  int DefaultWidth = 0;
  bool ShowStat = false;
};
struct TInfoSize {
  int InfoHeight = 0;
  QSize Client;
  bool operator==(const TInfoSize&) const = default;
};
TInfoSize InfoDialogSize(const TInfoSizeInput& In);

class TShowInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TShowInfoDialog(QWidget* Parent = nullptr);

  // Shows the window modally and gives the pressed button's result: mrCancel (Close, Escape), mrYes
  // (ButtonText's button) or mrStartBackup. APos (-1, -1) centres it on the main form; otherwise, with
  // ABottomRight, its bottom-right corner goes there, else its top-left corner; either way it is kept on the
  // screen. ButtonText's button shows with AShowDesktopBtn, the status lines with AShowStat (from the first
  // ShowStatus on), the list and backup buttons with a GetFileList handler.
  int Execute(const QString& Titel, const QString& InfoText, const QString& ButtonText, const QPoint& APos,
              bool ABottomRight, bool AShowDesktopBtn, bool AShowStat, const TGetStrings& GetFileList);
  // Sets the window up as Execute does, without showing it (tests and pictures).
  void Prepare(const QString& Titel, const QString& InfoText, const QString& ButtonText, bool AShowDesktopBtn,
               bool AShowStat, const TGetStrings& GetFileList);
  void ShowStatus(const QString& TimeStatus, const QString& FileStatus);

  QFrame* pnTop;
  QLabel* imInfo;
  QLabel* laInfo;
  QLabel* laStatus;
  QLabel* laFiles;
  QFrame* pnBottom;
  TKtButton* btClose;
  TKtButton* btOpen;
  TKtButton* btShowList;
  TKtButton* btStart;
  TSvgIconList* imlIcons;
  TSvgIconList* imlGlyphs;
  TListSelectDialog* FileListDlg;

  int DefaultWidth = 0;

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void ShowFileList();
  void UpdatePictures();
  void Place();

  TGetStrings FGetFileList;
  QPoint FPos{-1, -1};
  bool FBottomRight = false;
};

// Shows the info window (owned by the application while it is open) and gives its result.
int ShowInfoDialog(const QString& Titel, const QString& InfoText, const QString& ButtonText,
                   const QPoint& APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                   const TGetStrings& GetFileList);
// Renews the status lines of the open info window; nothing when none is open.
void ShowInfoStatus(const QString& TimeStatus, const QString& FileStatus);
// The open info window, nullptr when there is none.
TShowInfoDialog* OpenInfoDialog();

// A left click on the tray icon while the main window is hidden: an info window that is open already comes
// to the front (mrNone); else the info window opens with Titel, DirsText (MonitoredDirsText), the button
// "Edit monitoring", the status lines and the pending-file list, its bottom-right corner at the panel's
// corner of the work area under the mouse (TrayInfoAnchor), and its result comes back.
int ShowTrayInfo(const QString& Titel, const QString& DirsText, const TGetStrings& GetFileList);

} // namespace sv
