#pragma once
// Document property sets of a file (title, author, keywords and any other set), carried from a file to its
// copy. Linux files keep no such property sets: reading gives none and succeeds, writing keeps nothing and
// succeeds, so a copy never fails for their sake.

#include "platform/WinError.h"

#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace sv {

struct TFileProperty {
  std::uint32_t PropId = 0;
  QVariant PropVariant;
};
using TFilePropertyArray = std::vector<TFileProperty>;

struct TFilePropertySet {
  QUuid FormatId;
  TFilePropertyArray PropArray;
};
using TFileSummary = std::vector<TFilePropertySet>;

// Empties summary and fills it with the file's property sets (none on Linux); S_OK.
HRESULT GetFileSummary(const QString& fileName, TFileSummary& summary);
// Writes the property sets to the file (nothing is kept on Linux, the file is not touched); S_OK.
HRESULT SetFileSummary(const QString& fileName, const TFileSummary& summary);

} // namespace sv
