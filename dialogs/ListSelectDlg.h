#pragma once
// A borderless pop-up list: a click on an entry (or Enter) reports the entry's number to OnSelect and closes
// the list; losing the focus or Escape closes it without a choice. The owner keeps it and shows it again.
// A pop-up shows no title, but its window title names the list for screen readers: the owner sets it to what
// the list offers ("Character set"); until then the list is named as a plain choice.

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;

namespace sv {

using TOnSelect = std::function<void(int AIndex)>;

// The pop-up's client size for Count entries of ItemHeight pixels, the widest WidestText pixels wide: as wide
// as MinWidth when the text fits with a margin, else the text + 22; Count x ItemHeight + 6 high, or AHeight
// when it is not 0 and the entries need more (the list then scrolls).
QSize ListPopupSize(int Count, int WidestText, int ItemHeight, int MinWidth, int AHeight);

class TListSelectDialog : public QWidget {
  Q_OBJECT
 public:
  explicit TListSelectDialog(QWidget* Parent = nullptr);

  void Clear();
  // The items, each with its number; AIndex (when 0 or above) is selected.
  void Assign(const QStringList& AItems, const QList<int>& AObjects, int AIndex);
  // An entry whose number is its own position.
  void Add(const QString& AItem);
  void AddItem(const QString& AItem, int AIndex);
  // Each item with Prefix in front, numbered by position.
  void AddList(const QStringList& AItems, const QString& Prefix);
  QString GetItem(int Index) const;
  int Count() const;
  // Opens the list below APos (kept on the screen) without blocking; nothing without entries.
  void ShowList(const QPoint& APos, int AHeight);

  QColor BakColor() const;
  void SetBakColor(const QColor& Color);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  int MinWidth() const { return FWidth; }
  void SetMinWidth(int Value) { FWidth = Value; }
  int ItemHeight() const;

  TOnSelect OnSelect;
  QListWidget* lbSelect;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void Choose();
  int FWidth = 0;
  bool FSorted = true;
};

} // namespace sv
