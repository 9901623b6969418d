/*
 * Extends QLabel with its own painting for a text that is too wide, measuring at each paint so
 * that a resize needs no extra handling.
 */
#include "dialogs/ElidedLabel.h"

#include "dialogs/FormUtils.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace sv {

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent) {
  // Markup in a value is shown as typed, which keeps the width measured in Elided true to what is
  // drawn.
  setTextFormat(Qt::PlainText);
}

void TElidedLabel::SetCaption(QLabel* Caption) {
  Caption->setBuddy(this);
  // Needs the buddy set just before, since BuddyLabelText finds the caption through it.
  setAccessibleName(BuddyLabelText(this));
}

void TElidedLabel::SetValue(const QString& Text) {
  setText(Text);
  setToolTip(Text);
  setAccessibleDescription(Text);
}

bool TElidedLabel::Elided() const {
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * std::max(margin(), 0);
}

void TElidedLabel::paintEvent(QPaintEvent* Event) {
  if (!Elided()) {
    QLabel::paintEvent(Event);
    return;
  }
  QPainter painter(this);
  const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
  style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), shown, foregroundRole());
}

} // namespace sv
