#pragma once
// A label for a value of changing length beside its caption (a device's make, its firmware): where the value
// is wider than the room the layout gives it, it ends in "..." instead of being cut at the edge, and its
// tooltip holds it whole. A screen reader reads it by its caption, with the value as its description, so
// that an empty value is not read by the text of a neighbour.

#include <QLabel>
#include <QString>

namespace sv {

class TElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TElidedLabel(QWidget* Parent = nullptr);

  // Makes Caption the label that names this value (its buddy), for screen readers too.
  void SetCaption(QLabel* Caption);
  // Shows Text, whole in the tooltip and the description a screen reader reads.
  void SetValue(const QString& Text);
  // Whether the value is shown shortened at the label's present width.
  bool Elided() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

} // namespace sv
