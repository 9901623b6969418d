#pragma once
// User-selectable icon sets. The forms carry built-in SVG icons; an icon set replaces those it holds. A set
// is one zip archive per icon group and style beside the program, <icon folder>/<group>-<style>.zip
// (images/dialogs-plain.zip), holding one <icon name>.svg per icon. Style 0 ("none") keeps the built-in
// icons.
//
// This unit finds the style (command line /design:, else [Config] IconStyle of the suite configuration
// file), keeps the opened archives and hands out an icon's SVG data; the icon lists of the forms
// (dialogs/SvgIconList) take them over. Missing, damaged or oversized archives and entries are silent: the
// built-in icons remain.

#include "foundation/ZipRead.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace sv {

// The icon styles; the index is what [Config] IconStyle stores.
inline constexpr std::array<QStringView, 2> IconStyleNames{u"none", u"plain"};
inline constexpr int isNone = 0;
inline constexpr int isPlain = 1;

// The largest icon taken from an archive: SVG icons are a few KiB, so a bigger entry is a damaged archive.
inline constexpr qint64 MaxIconSize = 1024 * 1024;
// The largest archive read into memory.
inline constexpr qint64 MaxIconArchiveSize = 64 * 1024 * 1024;

// One icon-set archive of a group, read whole into memory.
struct TZipImages {
  QString ImgGroup;
  QByteArray Data;
  // Opened on Data; nothing when the file was empty or unreadable.
  std::unique_ptr<TZipRead> ZipFile;
};

class TZipImageCollection {
 public:
  // Nothing when the file does not exist; otherwise a new item for the group holding the file's data (empty
  // when it cannot be read or is larger than MaxIconArchiveSize), with its archive opened when there are
  // data.
  TZipImages* AddZipImages(const QString& AImgGroup, const QString& AZipName);
  // The archive of the first item of that group (ignoring case); nullptr when there is none.
  const TZipRead* GetZipFile(const QString& AImgGroup) const;
  qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TZipImages>> FItems;
};

// The icon style: the last /design: (or -design:, abbreviated as any option, ReadStartOption) with a value
// among Args before a "--", matched against the beginnings of the style names ("p" is plain; a value that
// names no style is "none"); without one [Config] IconStyle of CfgFileName when that file exists, else of the
// file of the same name in the program folder PrgPath, else 0. A stored value that names no style (below 0,
// above 1) counts as 0.
int GetIconStyle(const QStringList& Args, const QString& CfgFileName, const QString& PrgPath);

// The icon sets of a program: filled once at start, before any form exists, then only read.
class TIconSets {
 public:
  // Icon folder := Folder (relative to PrgPath unless absolute); style := Style; opens the archive of
  // "default" and then one per listed group (missing files add nothing). Sets opened before are dropped.
  void Load(const QString& PrgPath, const QString& Folder, int Style, const QStringList& Groups);

  int Style() const { return FStyle; }
  // <icon folder>/<group>-<style name>.zip.
  QString IconArchiveName(const QString& Group) const;
  // The SVG data of an icon of the group (an empty group is "default"); nothing when the style is "none",
  // the group has no archive or the archive has no sound entry <IconName>.svg.
  std::optional<QByteArray> IconData(const QString& Group, const QString& IconName) const;

 private:
  QString FFolder;
  int FStyle = isNone;
  TZipImageCollection FCollection;
};

// The program's icon sets.
TIconSets& IconSets();

// LoadIconSets of a program: IconSets().Load with the style from GetIconStyle of the program's arguments,
// CfgFileName and PrgPath.
void LoadIconSets(const QString& Folder, const QStringList& Groups);

} // namespace sv
