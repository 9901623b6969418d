#include "dialogs/SvgIconList.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace sv {

namespace {

// The "colour" column of the icon table, read once from the embedded copy.
const QHash<QString, QColor>& TableColors() {
  static const QHash<QString, QColor> colors = [] {
    QHash<QString, QColor> map;
    QFile table(QStringLiteral(":/sv/icons/icons.tsv"));
    if (!table.open(QIODevice::ReadOnly)) return map;
    const QStringList lines = QString::fromUtf8(table.readAll()).split(u'\n');
    for (const QString& line : lines) {
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
      if (fields.size() < 2) continue;
      map.insert(fields[0], fields[1] == QLatin1String("text") ? QColor() : QColor(fields[1]));
    }
    return map;
  }();
  return colors;
}

bool Drawable(const QByteArray& svg) {
  return !svg.isEmpty() && QSvgRenderer(svg).isValid();
}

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
  for (const char* grey : {"#232629", "#2e3436", "#2E3436"})
    out.replace(grey, color);
  return out;
}

TSvgIconList::TSvgIconList(int Size, const QStringList& Names, QObject* Parent)
    : QObject(Parent), FSize(Size) {
  for (const QString& name : Names)
    FItems.push_back({name, BuiltinIconSvg(name)});
}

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
  const QColor own = IconTableColor(Name(Index));
  QSvgRenderer renderer(RecolorSvg(svg, own.isValid() ? own : TextColor));
  if (!renderer.isValid()) return {};
  const int device = qRound(Pixels * DevicePixelRatio);
  QPixmap pixmap(device, device);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(0, 0, device, device));
  }
  pixmap.setDevicePixelRatio(DevicePixelRatio);
  return pixmap;
}

QIcon TSvgIconList::Icon(int Index) const {
  QIcon icon;
  const QPalette palette = QApplication::palette();
  for (qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(Pixmap(Index, FSize, ratio, palette.color(QPalette::Active, QPalette::ButtonText)),
                   QIcon::Normal);
    icon.addPixmap(Pixmap(Index, FSize, ratio, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                   QIcon::Disabled);
  }
  return icon;
}

void LoadIconsFromZip(const QString& Group, std::initializer_list<TSvgIconList*> IconLists,
                      const TIconSets& Sets) {
  if (Sets.Style() == isNone) return;
  for (TSvgIconList* list : IconLists) {
    if (list == nullptr) continue;
    for (int i = 0; i < list->Count(); ++i) {
      const std::optional<QByteArray> svg = Sets.IconData(Group, list->Name(i));
      if (svg) list->SetSvg(i, *svg);
    }
  }
}

void LoadDefaultIcons(std::initializer_list<TSvgIconList*> IconLists, const TIconSets& Sets) {
  LoadIconsFromZip(QStringLiteral("default"), IconLists, Sets);
}

} // namespace sv
