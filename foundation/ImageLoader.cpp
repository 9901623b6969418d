/*
 * Chooses an icon style and serves SVG data from the zip archives of that style. LoadIconSets gets
 * the style from GetIconStyle and passes it to Load, which opens the archives; IconData later
 * looks up the group and reads one entry. One shared TIconSets object holds this state, so a
 * lookup before Load finds nothing. CfgFileName must be set before LoadIconSets, because with an
 * empty name only /design: can choose a style.
 */
#include "foundation/ImageLoader.h"

#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "foundation/MemIniFile.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"

#include <QFile>
#include <QFileInfo>

namespace sv {

namespace {

// [Config] IconStyle of a configuration file; nothing when the file does not exist or cannot be read.
std::optional<int> ConfiguredIconStyle(const QString& fileName) {
  // A missing file must give nothing rather than isNone, or GetIconStyle would take that answer
  // and skip the program folder.
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return std::nullopt;
  try {
    return TMemIniFile(fileName).ReadInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), isNone);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

} // namespace

TZipImages* TZipImageCollection::AddZipImages(const QString& AImgGroup, const QString& AZipName) {
  QFile file(AZipName);
  if (!file.exists()) return nullptr;
  auto item = std::make_unique<TZipImages>();
  item->ImgGroup = AImgGroup;
  // Exactly what the file holds: a read of the cap would set aside the whole cap for every archive. A file
  // that grew while it was read is left unread, as one above the cap is.
  if (file.open(QIODevice::ReadOnly) && file.size() <= MaxIconArchiveSize) {
    QByteArray data = file.read(file.size());
    if (file.atEnd()) item->Data = std::move(data);
  }
  if (!item->Data.isEmpty()) item->ZipFile = std::make_unique<TZipRead>(item->Data);
  // An item without data is kept too, so GetZipFile stops at it and returns nullptr even if a
  // later item has the same group. FItems holds pointers, so the returned address stays valid
  // while the vector grows, until Clear.
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

const TZipRead* TZipImageCollection::GetZipFile(const QString& AImgGroup) const {
  for (const auto& item : FItems)
    if (item->ImgGroup.compare(AImgGroup, Qt::CaseInsensitive) == 0) return item->ZipFile.get();
  return nullptr;
}

int GetIconStyle(const QStringList& Args, const QString& CfgFileName, const QString& PrgPath) {
  QString design;
  for (const QString& arg : Args.first(EndOfSwitches(Args))) {
    QString value;
    if (ReadStartOption(arg, value) == TStartOption::soDesign) design = value;
  }
  if (!design.isEmpty()) {
    int style = isNone;
    for (int i = 0; i < static_cast<int>(IconStyleNames.size()); ++i)
      if (MatchesAbbreviation(design, IconStyleNames[i].toString())) style = i;
    // A value given here is final: "x" matches no style and gives isNone without a look at the
    // configuration files.
    return style;
  }
  std::optional<int> stored = ConfiguredIconStyle(CfgFileName);
  if (!stored && !CfgFileName.isEmpty())
    stored = ConfiguredIconStyle(AddPathDelimiter(PrgPath) + QFileInfo(CfgFileName).fileName());
  if (!stored || *stored < 0 || *stored >= static_cast<int>(IconStyleNames.size())) return isNone;
  return *stored;
}

void TIconSets::Load(const QString& PrgPath, const QString& Folder, int Style, const QStringList& Groups) {
  FFolder = MakeAbsolutePath(PrgPath, Folder);
  // IconArchiveName indexes IconStyleNames with FStyle unchecked, so the range is enforced here,
  // before the first archive name is built: a Style of 2 becomes 0.
  FStyle = Style >= 0 && Style < static_cast<int>(IconStyleNames.size()) ? Style : isNone;
  FCollection.Clear();
  FCollection.AddZipImages(QStringLiteral("default"), IconArchiveName(QStringLiteral("default")));
  for (const QString& group : Groups)
    FCollection.AddZipImages(group, IconArchiveName(group));
}

QString TIconSets::IconArchiveName(const QString& Group) const {
  return AddPathDelimiter(FFolder) + Group + u'-' + IconStyleNames[FStyle].toString() +
         QStringLiteral(".zip");
}

std::optional<QByteArray> TIconSets::IconData(const QString& Group, const QString& IconName) const {
  // Load may have opened an archive such as default-none.zip, but style 0 must still leave the
  // built-in icons in place.
  if (FStyle == isNone) return std::nullopt;
  const TZipRead* zip = FCollection.GetZipFile(Group.isEmpty() ? QStringLiteral("default") : Group);
  if (zip == nullptr) return std::nullopt;
  return zip->Read(IconName + QStringLiteral(".svg"), MaxIconSize);
}

TIconSets& IconSets() {
  static TIconSets sets;
  return sets;
}

void LoadIconSets(const QString& Folder, const QStringList& Groups) {
  const QStringList args = TStartEnvironment::Current().Args;
  IconSets().Load(PrgPath, Folder, GetIconStyle(args, CfgFileName, PrgPath), Groups);
}

} // namespace sv
