/*
 * Shows a long task's progress without taking control from it: the task calls in to change texts
 * and bar, and the window reports back through one flag. ShowStatus clears that flag, fills the
 * labels, and for a hidden window also sets up the bar, sizes the window and places it. Clicking
 * Cancel, or Esc by way of reject, just sets the flag; the window stays up until its owner hides
 * it.
 */
#include "dialogs/StatWind.h"

#include "platform/GetText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace sv {

TStatusWindow::TStatusWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("StatusWindow"));
  setWindowTitle(_d("dialogs-svg", "Status"));
  setModal(false);

  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  ProgLabel = new QLabel(this);
  ProgLabel->setObjectName(QStringLiteral("ProgLabel"));
  FProgressBar = new TNewProgressBar(this);
  FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  FProgressBar->SetBackColor(palette().color(QPalette::Base));
  FProgressBar->SetBorder(0);
  FProgressBar->SetInterval(10);
  FProgressBar->SetTransparent(false);
  FProgressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FProgressBar->setFixedHeight(12);
  btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              _d("dialogs-svg", "Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Without this, Enter in the dialog would press Cancel and break off the task.
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, [this] { FStopped = true; });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StatusLabel);
  layout->addWidget(ProgLabel);
  layout->addWidget(FProgressBar);
  layout->addLayout(buttons);
  // The window follows its layout's size hint and the user cannot resize it, so a long label text
  // would widen it; SetStatus and SetInfo shorten theirs for that reason.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Wide enough for a path; longer texts are shortened to the bar.
  FProgressBar->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
}

void TStatusWindow::ShowStatus(const QPoint& pos, const QString& title, const QString& status,
                               bool allowBreak, int interval) {
  const bool wasVisible = isVisible();
  // An update of a visible window clears an earlier Cancel too, so the task has to look at Stopped
  // before it calls ShowStatus again.
  FStopped = false;
  btnCancel->setVisible(allowBreak);
  if (!wasVisible || !title.isEmpty()) setWindowTitle(title);
  ProgLabel->clear();
  StatusLabel->setText(status);
  if (!wasVisible) {
    if (interval > 0) {
      FProgressBar->SetStyle(TNewProgressBarStyle::npsContinuous);
      FProgressBar->SetInterval(interval);
      FProgressBar->Reset();
      FProgressBar->setVisible(true);
    } else if (interval < 0) {
      FProgressBar->SetStyle(TNewProgressBarStyle::npsNormal);
      FProgressBar->SetPosition(0);
      FProgressBar->setVisible(true); // a bar by position is always shown, also after a call without bar
    } else {
      FProgressBar->setVisible(false);
      FProgressBar->Stop();
    }
    // Place centres and clamps with size(), so the size must be final first.
    adjustSize();
    Place(pos);
  }
  if (wasVisible) {
    adjustSize();
    // Paints at once, since the task may not return to the event loop for a while.
    repaint();
  } else {
    show();
  }
}

void TStatusWindow::Place(const QPoint& pos) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  QRect frame(QPoint(), size());
  if (pos == QPoint(-1, -1)) {
    const QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : QApplication::activeWindow();
    frame.moveCenter(main != nullptr && main != this ? main->frameGeometry().center() : area.center());
  } else if (pos == QPoint(-1, 0)) {
    frame.moveCenter(area.center());
  } else {
    frame.moveTopLeft(pos);
  }
  // Keep the whole window on the screen's work area.
  if (QScreen* at = QGuiApplication::screenAt(frame.center())) area = at->availableGeometry();
  // With a work area from 0 to 1919 and a width of 400, left ends up between 0 and 1520. The outer
  // max wins for a window wider than the area, which keeps its left edge visible.
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
  move(frame.topLeft());
}

QString TStatusWindow::Shortened(const QString& text, const QLabel& label) const {
  return label.fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(FProgressBar->width(), 1));
}

void TStatusWindow::SetStatus(const QString& text) {
  StatusLabel->setText(Shortened(text, *StatusLabel));
}

void TStatusWindow::SetInfo(const QString& text) {
  ProgLabel->setText(Shortened(text, *ProgLabel));
}

void TStatusWindow::SetProgress(int position) {
  // std::clamp needs its lower bound first, so the limits are sorted: with Min 100 and Max 0, a
  // position of 120 becomes 100.
  FProgressBar->SetPosition(std::clamp(position, std::min(FProgressBar->Min(), FProgressBar->Max()),
                                       std::max(FProgressBar->Min(), FProgressBar->Max())));
}

void TStatusWindow::reject() {
  // The base reject is not called, as it would hide the window. QDialog sends close() here as
  // well, and ignores the close while the window is still visible.
  if (btnCancel->isVisible() && btnCancel->isEnabled()) btnCancel->click();
}

} // namespace sv
