#include "dialogs/FileDialogs.h"

#include <QFileDialog>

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
  const QString filter = QtFileFilter(Filter);
  if (Multiple)
    return QFileDialog::getOpenFileNames(Parent, Title, Dir, filter, nullptr, QFileDialog::ReadOnly);
  const QString file =
      QFileDialog::getOpenFileName(Parent, Title, Dir, filter, nullptr, QFileDialog::ReadOnly);
  return file.isEmpty() ? QStringList() : QStringList{file};
}

} // namespace sv
