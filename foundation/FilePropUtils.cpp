/*
 * Clears the caller's summary on reading and ignores writes; both report success.
 */
#include "foundation/FilePropUtils.h"

namespace sv {

HRESULT GetFileSummary(const QString&, TFileSummary& summary) {
  summary.clear();
  return S_OK;
}

HRESULT SetFileSummary(const QString&, const TFileSummary&) {
  return S_OK;
}

} // namespace sv
