#pragma once
// Sets the suite's date and time formats for one test and puts the earlier ones back at its end, so that a
// test of another locale leaves the formats as the other tests expect them.

#include "foundation/BuConsts.h"
#include "foundation/SvUtils.h"

#include <QLocale>

namespace sv::test {

class TSuiteFormatsFor {
 public:
  explicit TSuiteFormatsFor(const QLocale& locale) { SetLocaleFormats(locale); }
  ~TSuiteFormatsFor() {
    SuiteFormatSettings = FLocale;
    DefDateFormat = FDate;
    DefTimeFormat = FTime;
    DefShortTimeFormat = FShortTime;
    PickerDateFormat = FPickerDate;
    PickerTimeFormat = FPickerTime;
  }
  TSuiteFormatsFor(const TSuiteFormatsFor&) = delete;
  TSuiteFormatsFor& operator=(const TSuiteFormatsFor&) = delete;

 private:
  const QLocale FLocale = SuiteFormatSettings;
  const QString FDate = DefDateFormat;
  const QString FTime = DefTimeFormat;
  const QString FShortTime = DefShortTimeFormat;
  const QString FPickerDate = PickerDateFormat;
  const QString FPickerTime = PickerTimeFormat;
};

} // namespace sv::test
