#pragma once
// Drives a modal dialog from a test: `WhenOpen<D>(act)` runs `act` on the dialog of type D as soon as it is
// up (call it before the code that opens the dialog). A dialog that `act` leaves open is a failure and is
// closed, so no test can hang. `TabRound` walks the tab key once round a form and `ShrinkToSmallest` makes it
// as small as it goes, as a user does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace sv::test {

template <typename D> void WhenOpen(std::function<void(D&)> act, std::shared_ptr<bool> acted = {}) {
  QTimer::singleShot(0, [act = std::move(act), acted] {
    QPointer<D> dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "the expected dialog is not open";
      return;
    }
    // The offscreen platform has no window manager that activates a new window.
    QApplication::setActiveWindow(dialog);
    if (acted) *acted = true;
    act(*dialog);
    QTimer::singleShot(0, [dialog] {
      (void)QTest::qWaitFor([dialog] { return dialog == nullptr || !dialog->isVisible(); }, 2000);
      if (dialog != nullptr && dialog->isVisible()) {
        ADD_FAILURE() << "the dialog is still open";
        static_cast<QDialog*>(dialog.data())->done(QDialog::Rejected);
      }
    });
  });
}

// Runs `act` on the modal dialog of type D once one is up, looking for it again and again for up to 5 s: it
// also finds a dialog that opens only after another one has closed, or from within another's `act`. A dialog
// that `act` leaves open is a failure and is closed.
template <typename D> void WhenModal(std::function<void(D&)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act = std::move(act)] {
    QPointer<D> dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (++*tries > 500) {
        ADD_FAILURE() << "the expected dialog did not open";
        timer->deleteLater();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    QApplication::setActiveWindow(dialog);
    act(*dialog);
    if (dialog != nullptr && dialog->isVisible()) {
      ADD_FAILURE() << "the dialog is still open";
      static_cast<QDialog*>(dialog.data())->done(QDialog::Rejected);
    }
  });
  timer->start(10);
}

// Types the text into the widget with the focus. QTest maps only ASCII characters to keys; any other
// character is sent as a key event that carries just its text, as an input method delivers it.
inline void TypeText(QWidget& form, const QString& text) {
  QWidget* target = form.focusWidget() != nullptr ? form.focusWidget() : &form;
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClicks(target, QString(c));
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

inline void Key(QWidget& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = form.focusWidget() != nullptr ? form.focusWidget() : &form;
  QTest::keyClick(target, key, modifiers);
}

// Presses Tab until the focus comes back to where it was (at most 40 times) and gives the object names of the
// controls it stopped on, joined by ", ", each with " squeezed" when it is smaller than its own smallest
// size.
inline std::string TabRound(QWidget& form) {
  QStringList stops;
  QWidget* const start = form.focusWidget();
  for (int i = 0; i < 40; ++i) {
    Key(form, Qt::Key_Tab);
    const QWidget* w = form.focusWidget();
    if (w == nullptr || w == start) break;
    const QSize least = w->minimumSizeHint();
    const bool squeezed = least.isValid() && (w->width() < std::min(least.width(), w->maximumWidth()) ||
                                              w->height() < std::min(least.height(), w->maximumHeight()));
    stops << w->objectName() + (squeezed ? QStringLiteral(" squeezed") : QString());
  }
  return stops.join(QStringLiteral(", ")).toStdString();
}

// Shrinks the window as far as it goes, as a user drags its corner.
inline void ShrinkToSmallest(QWidget& form) {
  form.resize(1, 1);
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
}

// The names Qt's own (non-native) file dialog lists in its current folder, sorted, once the folder has been
// read: what a user sees offered under the filter that is selected.
inline QStringList ShownFiles(QFileDialog& dialog) {
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (view == nullptr) {
    ADD_FAILURE() << "not Qt's own file dialog";
    return {};
  }
  const auto read = [view] {
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r)
      names << view->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
  };
  // The folder is read in the background: wait until the list has stopped changing.
  QStringList last = read();
  for (int calm = 0, i = 0; calm < 5 && i < 200; ++i) {
    QTest::qWait(20);
    const QStringList now = read();
    calm = now == last && !now.isEmpty() ? calm + 1 : 0;
    last = now;
  }
  return last;
}

} // namespace sv::test
