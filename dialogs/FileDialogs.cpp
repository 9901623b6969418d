#include "dialogs/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace sv {

QString QtFileFilter(const QString& Filter) {
  if (!Filter.contains(u'|')) return Filter;
  const QStringList parts = Filter.split(u'|');
  QStringList filters;
  // A trailing description without its patterns is dropped, as the suite's form pairs them.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    QString description = parts[i].trimmed();
    // ";;" would split the description into two filters.
    description.replace(QStringLiteral(";;"), QStringLiteral(";"));
    const QString list = patterns.join(u' ');
    filters << (description.isEmpty() ? list : description + QStringLiteral(" (") + list + u')');
  }
  return filters.join(QStringLiteral(";;"));
}

QStringList OpenFileNames(QWidget* Parent, const QString& Title, const QString& Dir, const QString& Filter,
                          bool Multiple) {
  QString start = Dir;
  QString filter = QtFileFilter(Filter);
  // Qt's dialog would put a pattern into its name box, where it names no file: it becomes the filter shown
  // first, and the dialog starts in its folder.
  const QFileInfo proposed(Dir);
  if (const QString name = proposed.fileName(); name.contains(u'*') || name.contains(u'?')) {
    start = proposed.path();
    filter = filter.isEmpty() ? name : name + QStringLiteral(";;") + filter;
  }
  if (Multiple)
    return QFileDialog::getOpenFileNames(Parent, Title, start, filter, nullptr, QFileDialog::ReadOnly);
  const QString file =
      QFileDialog::getOpenFileName(Parent, Title, start, filter, nullptr, QFileDialog::ReadOnly);
  return file.isEmpty() ? QStringList() : QStringList{file};
}

} // namespace sv
