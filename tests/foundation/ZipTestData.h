#pragma once
// Entry contents for the zip tests: text that deflates well and random bytes that do not.

#include <QByteArray>

#include <random>

namespace sv::test {

inline QByteArray TextBytes(qint64 size) {
  QByteArray data;
  for (int i = 0; data.size() < size; ++i)
    data += "Line " + QByteArray::number(i) + " of a text that deflates well\n";
  return data.left(size);
}

inline QByteArray RandomBytes(qint64 size, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray data(size, Qt::Uninitialized);
  for (auto& c : data)
    c = static_cast<char>(random());
  return data;
}

} // namespace sv::test
