#pragma once
// Task files as python's configparser sees them (tests/peers/ini_peer.py): sections and keys in file order.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

namespace sv::test {

using TPeerKeys = QList<QPair<QString, QString>>;
using TPeerIni = QList<QPair<QString, TPeerKeys>>;

// The file read by configparser; fails the test when python cannot read it.
inline TPeerIni PeerDump(const QString& file) {
  const auto result = RunCommand("python3", {PeersDir() + "/ini_peer.py", "dump", file});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  TPeerIni ini;
  for (const auto& section : QJsonDocument::fromJson(result.out).array()) {
    TPeerKeys keys;
    for (const auto& key : section.toArray()[1].toArray())
      keys.append({key.toArray()[0].toString(), key.toArray()[1].toString()});
    ini.append({section.toArray()[0].toString(), keys});
  }
  return ini;
}

inline TPeerKeys PeerSection(const TPeerIni& ini, const QString& name) {
  for (const auto& section : ini)
    if (section.first == name) return section.second;
  ADD_FAILURE() << "no section " << name.toStdString();
  return {};
}

// Writes the file with configparser in UTF-16LE with byte order mark and CRLF line ends.
inline void PeerWrite(const QString& file, const TPeerIni& ini) {
  QJsonArray sections;
  for (const auto& section : ini) {
    QJsonArray keys;
    for (const auto& key : section.second)
      keys.append(QJsonArray{key.first, key.second});
    sections.append(QJsonArray{section.first, keys});
  }
  const auto result =
      RunCommand("python3", {PeersDir() + "/ini_peer.py", "write", file}, QJsonDocument(sections).toJson());
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
}

inline std::string Show(const TPeerKeys& keys) {
  std::string text;
  for (const auto& key : keys)
    text += key.first.toStdString() + "=" + key.second.toStdString() + "\n";
  return text;
}

} // namespace sv::test
