/*
 * Looks up one string value by reading the root's ini file anew on each call, so an edit to the
 * file shows at the next lookup. Headings and the wanted key go through the same normalisation
 * before they are compared. The first matching line wins.
 */
#include "platform/RegistryStore.h"

#include <QFile>

namespace sv {

namespace {

// "Software/X\\" and "software\x" name the same key.
QString NormalKey(QString key) {
  key.replace(u'/', u'\\');
  while (key.startsWith(u'\\'))
    key.remove(0, 1);
  while (key.endsWith(u'\\'))
    key.chop(1);
  return key.toCaseFolded();
}

} // namespace

TRegistryStore::TRegistryStore() : TRegistryStore(TXdgDirs().ConfigHome(), QStringLiteral("/etc")) {}

TRegistryStore::TRegistryStore(QString currentUserFolder, QString localMachineFolder)
    : FCurrentUserFolder(std::move(currentUserFolder)), FLocalMachineFolder(std::move(localMachineFolder)) {}

QString TRegistryStore::FileName(TRegistryRoot root) const {
  const QString& folder = root == TRegistryRoot::rrCurrentUser ? FCurrentUserFolder : FLocalMachineFolder;
  return folder + QStringLiteral("/SorvaneBackup6/registry.ini");
}

bool TRegistryStore::ReadString(TRegistryRoot root, const QString& key, const QString& name,
                                QString& value) const {
  value.clear();
  QFile file(FileName(root));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray text = file.readAll();
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  const QString wantedKey = NormalKey(key);
  const QString wantedName = name.toCaseFolded();
  bool inKey = false;
  for (const QByteArray& raw : text.split('\n')) {
    // Trimming also drops the carriage return of files with Windows line ends.
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      // Each heading decides anew, so a key whose section appears twice is searched in both
      // places.
      inKey = NormalKey(line.mid(1, line.size() - 2)) == wantedKey;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Only the first equals sign splits the line: "Path=a=b" gives "a=b". A line that starts with
    // the sign has no name and is passed over.
    if (inKey && eq > 0 && line.left(eq).trimmed().toCaseFolded() == wantedName) {
      // "Name=" gives an empty value and true; only the result tells it from a missing one.
      value = line.mid(eq + 1).trimmed();
      return true;
    }
  }
  return false;
}

} // namespace sv
