#pragma once
// A small modeless window that tells the user what a long task is doing: a status line, an information
// line, a progress bar and, when the task may be broken off, a Cancel button. The task polls Stopped while it
// lets window events be processed.

#include "dialogs/Prgrss.h"

#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;

namespace sv {

class TStatusWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TStatusWindow(QWidget* parent = nullptr);

  // Shows the window (or updates it when it is already shown). A title is taken when the window was hidden
  // or the title is not empty. The bar is set up only when the window was hidden: interval > 0 a running
  // block moved every interval milliseconds, < 0 a bar by position starting at 0, 0 no bar. The window is
  // placed at pos; (-1, -1) centres it over the main window, (-1, 0) on the screen.
  void ShowStatus(const QPoint& pos, const QString& title, const QString& status, bool allowBreak,
                  int interval);

  // Path-like texts are shortened in the middle to the width of the bar.
  void SetStatus(const QString& text);
  void SetInfo(const QString& text);
  // The bar's position, kept within its minimum and maximum.
  void SetProgress(int position);

  // Whether the user asked to break off since the last ShowStatus.
  bool Stopped() const { return FStopped; }

  TNewProgressBar& ProgressBar() { return *FProgressBar; }

 public slots:
  // Esc: the same as the Cancel button while it is shown; the window never closes itself.
  void reject() override;

 private:
  void Place(const QPoint& pos);
  QString Shortened(const QString& text, const QLabel& label) const;

  QLabel* StatusLabel;
  QLabel* ProgLabel;
  TNewProgressBar* FProgressBar;
  QPushButton* btnCancel;
  bool FStopped = false;
};

} // namespace sv
