#pragma once
// The icon lists of the forms: named SVG icons of one size, drawn sharp at any density. Each icon starts as
// the built-in picture embedded at build time (:/sv/icons/<name>.svg, from resources/icons.tsv); an icon set
// of the user's choice (foundation/ImageLoader) replaces those it holds.
//
// Monochrome theme pictures are drawn in a colour of their own from the icon table, or in the style's text
// colour, so they stay visible in the light and the dark style.

#include "foundation/ImageLoader.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace sv {

class TSvgIconList : public QObject {
  Q_OBJECT
 public:
  // Icons of Size x Size pixels at 96 dpi, one per name, in that order; each starts with its built-in
  // picture (none when the name has none).
  TSvgIconList(int Size, const QStringList& Names, QObject* Parent = nullptr);

  int Size() const { return FSize; }
  qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
  // -1 when the list has no icon of that name.
  int IndexOf(const QString& Name) const;
  QString Name(int Index) const;
  QByteArray Svg(int Index) const;
  // Replaces the picture of the icon; false, keeping the old one, when the data are no drawable SVG.
  bool SetSvg(int Index, const QByteArray& Svg);
  bool HasPicture(int Index) const;

  // The icon drawn Pixels x Pixels (device-independent) for a device pixel ratio, in the given colour where
  // the table says "text"; empty for an index outside the list or an icon without picture.
  QPixmap Pixmap(int Index, int Pixels, qreal DevicePixelRatio, const QColor& TextColor) const;
  // The icon in the application palette's text colours, drawn at the size and density it is shown at; a
  // null icon for an index outside the list or an icon without picture.
  QIcon Icon(int Index) const;

 signals:
  // A picture changed (the buttons showing the list repaint).
  void Changed();

 private:
  struct TItem {
    QString Name;
    QByteArray Svg;
  };
  // The picture in its own colour from the icon table, or else in TextColor.
  QByteArray Colored(int Index, const QColor& TextColor) const;
  int FSize;
  std::vector<TItem> FItems;
};

// The built-in picture of an icon name; empty when there is none.
QByteArray BuiltinIconSvg(const QString& Name);
// The colour the icon table gives a name: invalid for "text" (or an unknown name).
QColor IconTableColor(const QString& Name);
// The SVG with the themes' monochrome greys (#232629 of Breeze, #2e3436 of Adwaita) drawn in Color.
QByteArray RecolorSvg(const QByteArray& Svg, const QColor& Color);

// Every icon of the lists that the group's icon set holds takes that picture; the others keep theirs.
// Nothing happens with the style "none" or when the group has no archive. An empty group is "default".
void LoadIconsFromZip(const QString& Group, std::initializer_list<TSvgIconList*> IconLists,
                      const TIconSets& Sets = IconSets());
void LoadDefaultIcons(std::initializer_list<TSvgIconList*> IconLists, const TIconSets& Sets = IconSets());

} // namespace sv
