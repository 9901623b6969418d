/*
 * Opens help pages, turns tool tips on and off per widget and asks D-Bus about a screen reader.
 * The ShowHelp overloads end in the form that takes an opener and an error reporter, which keeps
 * the opening and the reporting apart. Hints work through a dynamic property on the widgets, which
 * one event filter on the application reads when a tool tip is due.
 */
#include "dialogs/SvGuiUtils.h"

#include "dialogs/ShowMessageDlg.h"
#include "foundation/SvUtils.h"
#include "foundation/UserPrompt.h"
#include "platform/DesktopOpener.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QUrl>
#include <QWidget>

namespace sv {

QStringList ListWidgetTexts(const QListWidget* List) {
  QStringList texts;
  for (int i = 0; i < List->count(); ++i)
    texts << List->item(i)->text();
  return texts;
}

namespace {

// Unset counts as shown, so widgets SetShowHints never touched keep their hints.
constexpr const char* ShowHintProperty = "svShowHint";

// Swallows the tool-tip events of widgets whose hints are turned off. One filter serves the whole program.
class HintFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      // An application filter sees events of objects that are no widgets too, hence the cast.
      if (const auto* widget = qobject_cast<const QWidget*>(watched); widget && !ShowsHints(widget))
        return true;
    }
    return false;
  }
};

// The desktop's opener tells within a few seconds that no program shows the page; meanwhile the windows
// keep drawing themselves.
constexpr int kOpenerVerdictMs = 3000;

bool OpenHelpPage(const QUrl& Url) {
  return OpenWithDesktop(Url, kOpenerVerdictMs, [] {
           // Clicks and keys wait until the opener has answered, so the user cannot start a second
           // action from inside this call.
           QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
         }) == TDesktopOpen::doOpened;
}

void InstallHintFilter() {
  const QString name = QStringLiteral("svHintFilter");
  // The named child of the application marks the filter as installed, so repeated calls add no
  // second one.
  if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* filter = new HintFilter(qApp);
  filter->setObjectName(name);
  qApp->installEventFilter(filter);
}

} // namespace

bool ShowHelp(const QString& Topic, QWidget* Parent) {
  Q_UNUSED(Parent); // the suite's message dialog opens over the active window
  TDialogPrompt prompt;
  return ShowHelp(Topic, prompt);
}

bool ShowHelp(const QString& Topic, IUserPrompt& Prompt) {
  // The reporter holds Prompt by reference and must not be kept beyond this call.
  return ShowHelp(Topic, OpenHelpPage, [&Prompt](const QString& message) { Prompt.Error(message); });
}

void SetShowHints(QWidget* Control, bool Show) {
  if (!Control) return;
  InstallHintFilter();
  Control->setProperty(ShowHintProperty, Show);
  // Marks the children that exist now; controls added later show hints until this is called again.
  for (QWidget* child : Control->findChildren<QWidget*>())
    child->setProperty(ShowHintProperty, Show);
}

bool ShowsHints(const QWidget* Widget) {
  const QVariant show = Widget ? Widget->property(ShowHintProperty) : QVariant();
  return !show.isValid() || show.toBool();
}

bool IsScreenReaderActive() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), bus);
  if (!properties.isValid()) return false;
  // The property comes wrapped in a D-Bus variant, which is why the value is unwrapped before
  // toBool.
  const QDBusReply<QDBusVariant> reply = properties.call(
      QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"));
  return reply.isValid() && reply.value().variant().toBool();
}

} // namespace sv
