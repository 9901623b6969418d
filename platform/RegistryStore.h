#pragma once
// Registry values kept in ini files: one file per root, a section per key path (as "Software\SorvaneBackup6")
// and one line "Name=Value" per string value. Key paths and value names ignore case, as in the registry.
// The suite only reads these values; the files are written by hand or by an installer.

#include "platform/XdgDirs.h"

#include <QString>

namespace sv {

enum class TRegistryRoot { rrCurrentUser, rrLocalMachine };

class TRegistryStore {
 public:
  // The stores of this user ($XDG_CONFIG_HOME/SorvaneBackup6/registry.ini) and of the machine
  // (/etc/SorvaneBackup6/registry.ini).
  TRegistryStore();
  // Stores below other folders (for tests): <folder>/SorvaneBackup6/registry.ini for each root.
  TRegistryStore(QString currentUserFolder, QString localMachineFolder);

  QString FileName(TRegistryRoot root) const;

  // The string value, or false when the file, the key or the value is missing.
  bool ReadString(TRegistryRoot root, const QString& key, const QString& name, QString& value) const;

 private:
  QString FCurrentUserFolder;
  QString FLocalMachineFolder;
};

} // namespace sv
