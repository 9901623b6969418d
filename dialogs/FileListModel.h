#pragma once
// The model of the forms' file lists: a QFileSystemModel whose "Date Modified" column gives the time a file
// was changed in the suite's date and time format (TimeStampText, to the minute), as every other date the
// programs show, instead of the locale's own format. Everything else is QFileSystemModel's.

#include <QFileSystemModel>

namespace sv {

class TFileListModel : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;
  QVariant data(const QModelIndex& Index, int Role) const override;

  static constexpr int DateColumn = 3;
};

} // namespace sv
