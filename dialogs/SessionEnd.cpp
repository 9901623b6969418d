#include "dialogs/SessionEnd.h"

#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace sv {

namespace {

// How often dialogs that open after the signal are looked for: a message that follows a cancelled question,
// or the result of a run that was under way.
constexpr int SweepMs = 50;

} // namespace

void CancelOpenDialogs() {
  QSet<QWidget*> done;
  while (QWidget* open = QApplication::activeModalWidget()) {
    if (done.contains(open)) break; // one that will not close
    done.insert(open);
    if (auto* dialog = qobject_cast<QDialog*>(open))
      dialog->reject();
    else
      open->close();
  }
}

TSessionEnd::TSessionEnd(std::function<void()> OnEnd, QObject* Parent)
    : QObject(Parent), FOnEnd(std::move(OnEnd)),
      FSignals(std::make_unique<TTerminationSignals>([this] { End(); })), FSweep(new QTimer(this)) {
  FSweep->setInterval(SweepMs);
  connect(FSweep, &QTimer::timeout, this, [] { CancelOpenDialogs(); });
}

TSessionEnd::~TSessionEnd() = default;

void TSessionEnd::End() {
  CancelOpenDialogs();
  if (FEnding) return; // a second signal: the program is already ending
  FEnding = true;
  FSweep->start();
  if (FOnEnd) FOnEnd();
}

} // namespace sv
