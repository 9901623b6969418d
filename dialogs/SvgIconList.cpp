/*
 * Keeps named SVG pictures as bytes and draws them when a size and a colour are known. A picture
 * starts as the embedded one and may be replaced through SetSvg, which the loaders at the end call
 * for what an icon set holds. Before drawing, Colored swaps the known greys for the table's colour
 * or the text colour. Pixmap then draws at once, while Icon hands the coloured bytes to an engine
 * that draws later at the size asked for.
 */
#include "dialogs/SvgIconList.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace sv {

namespace {

// The "colour" column of the icon table, read once from the embedded copy.
const QHash<QString, QColor>& TableColors() {
  // Filled on the first call and kept. If the table cannot be opened the map stays empty, and the
  // pictures take the text colour.
  static const QHash<QString, QColor> colors = [] {
    QHash<QString, QColor> map;
    QFile table(QStringLiteral(":/sv/icons/icons.tsv"));
    if (!table.open(QIODevice::ReadOnly)) return map;
    const QStringList lines = QString::fromUtf8(table.readAll()).split(u'\n');
    for (const QString& line : lines) {
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      // Splitting at white space also drops a carriage return at the line's end.
      const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
      if (fields.size() < 2) continue;
      // An invalid colour stands for "text", the same answer an unknown name gets from value(). A
      // name listed twice keeps its last colour.
      map.insert(fields[0], fields[1] == QLatin1String("text") ? QColor() : QColor(fields[1]));
    }
    return map;
  }();
  return colors;
}

bool Drawable(const QByteArray& svg) {
  return !svg.isEmpty() && QSvgRenderer(svg).isValid();
}

// The picture drawn into Device x Device pixels.
QPixmap Render(const QByteArray& Svg, int Device) {
  QSvgRenderer renderer(Svg);
  if (!renderer.isValid() || Device <= 0) return {};
  QPixmap pixmap(Device, Device);
  // A new pixmap has undefined contents, so it is cleared before the picture is drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  renderer.render(&painter, QRectF(0, 0, Device, Device));
  return pixmap;
}

// An icon of the list that is drawn from its SVG at whatever size and density it is asked for, so that it
// stays sharp at a desktop's scale of 125% or 200%. Disabled, it is drawn in the disabled text colour; in
// every other mode (selected too) as it is.
class TSvgIconEngine : public QIconEngine {
 public:
  // Both pictures arrive already coloured. The engine keeps its own bytes, so a later SetSvg or
  // palette change shows after Icon is called again.
  TSvgIconEngine(QByteArray Normal, QByteArray Disabled)
      : FNormal(std::move(Normal)), FDisabled(std::move(Disabled)) {}

  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State /*State*/) override {
    QSvgRenderer renderer(Mode == QIcon::Disabled ? FDisabled : FNormal);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(Painter, QRectF(Rect));
  }
  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    return scaledPixmap(Size, Mode, State, 1.0);
  }
  // Size is in device pixels.
  QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State /*State*/, qreal Scale) override {
    QPixmap pixmap =
        Render(Mode == QIcon::Disabled ? FDisabled : FNormal, std::min(Size.width(), Size.height()));
    // The ratio makes the larger pixmap take up its logical size: 32 device pixels at a scale of 2
    // cover 16 units.
    if (!pixmap.isNull()) pixmap.setDevicePixelRatio(Scale);
    return pixmap;
  }
  QSize actualSize(const QSize& Size, QIcon::Mode /*Mode*/, QIcon::State /*State*/) override {
    const int side = std::min(Size.width(), Size.height());
    return {side, side};
  }
  QIconEngine* clone() const override { return new TSvgIconEngine(FNormal, FDisabled); }
  QString key() const override { return QStringLiteral("sv-svg"); }

 private:
  QByteArray FNormal;
  QByteArray FDisabled;
};

} // namespace

QByteArray BuiltinIconSvg(const QString& Name) {
  QFile file(QStringLiteral(":/sv/icons/") + Name + QStringLiteral(".svg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QColor IconTableColor(const QString& Name) {
  return TableColors().value(Name);
}

QByteArray RecolorSvg(const QByteArray& Svg, const QColor& Color) {
  QByteArray out = Svg;
  const QByteArray color = Color.name(QColor::HexRgb).toLatin1();
  // Works on the SVG's text, so only these exact spellings are replaced: for white, "#232629"
  // becomes "#ffffff".
  for (const char* grey : {"#232629", "#2e3436", "#2E3436"})
    out.replace(grey, color);
  return out;
}

TSvgIconList::TSvgIconList(int Size, const QStringList& Names, QObject* Parent)
    : QObject(Parent), FSize(Size) {
  // A name without a built-in picture still gets an entry, so that indexes follow the order of
  // Names.
  for (const QString& name : Names)
    FItems.push_back({name, BuiltinIconSvg(name)});
}

// With a name listed twice, the first one is found.
int TSvgIconList::IndexOf(const QString& Name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Name == Name) return static_cast<int>(i);
  return -1;
}

QString TSvgIconList::Name(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[Index].Name : QString();
}

QByteArray TSvgIconList::Svg(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[Index].Svg : QByteArray();
}

bool TSvgIconList::SetSvg(int Index, const QByteArray& Svg) {
  // Checked before anything is stored, so a damaged picture in an icon set leaves the old one in
  // place.
  if (Index < 0 || Index >= Count() || !Drawable(Svg)) return false;
  FItems[Index].Svg = Svg;
  emit Changed();
  return true;
}

bool TSvgIconList::HasPicture(int Index) const {
  return !Svg(Index).isEmpty();
}

QPixmap TSvgIconList::Pixmap(int Index, int Pixels, qreal DevicePixelRatio, const QColor& TextColor) const {
  const QByteArray svg = Svg(Index);
  if (svg.isEmpty() || Pixels <= 0) return {};
  // 16 pixels at a ratio of 1.25 are drawn as 20 device pixels, and setting the ratio brings them
  // back to 16 units.
  QPixmap pixmap = Render(Colored(Index, TextColor), qRound(Pixels * DevicePixelRatio));
  if (!pixmap.isNull()) pixmap.setDevicePixelRatio(DevicePixelRatio);
  return pixmap;
}

QIcon TSvgIconList::Icon(int Index) const {
  if (!Drawable(Svg(Index))) return {};
  const QPalette palette = QApplication::palette();
  // The colours are taken from the palette as it is now, one picture each for the enabled and the
  // disabled state.
  return QIcon(new TSvgIconEngine(Colored(Index, palette.color(QPalette::Active, QPalette::ButtonText)),
                                  Colored(Index, palette.color(QPalette::Disabled, QPalette::ButtonText))));
}

QByteArray TSvgIconList::Colored(int Index, const QColor& TextColor) const {
  const QColor own = IconTableColor(Name(Index));
  return RecolorSvg(Svg(Index), own.isValid() ? own : TextColor);
}

void LoadIconsFromZip(const QString& Group, std::initializer_list<TSvgIconList*> IconLists,
                      const TIconSets& Sets) {
  if (Sets.Style() == isNone) return;
  for (TSvgIconList* list : IconLists) {
    if (list == nullptr) continue;
    for (int i = 0; i < list->Count(); ++i) {
      // Pictures are looked up by name, so lists of different order or length can share a set.
      // Each one accepted emits Changed of its list.
      const std::optional<QByteArray> svg = Sets.IconData(Group, list->Name(i));
      if (svg) list->SetSvg(i, *svg);
    }
  }
}

void LoadDefaultIcons(std::initializer_list<TSvgIconList*> IconLists, const TIconSets& Sets) {
  LoadIconsFromZip(QStringLiteral("default"), IconLists, Sets);
}

} // namespace sv
