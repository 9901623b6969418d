#pragma once
// The suite settings record shared by the programs of the suite and its main backup program, its
// enumerations, the date and time patterns used for display and date pickers, and the date-stamp formats of
// file names. The process-wide values are set on the window thread at start and read afterwards.

#include "foundation/FileTimes.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>

namespace sv {

// What to do with the computer after a backup.
enum class TDownMode { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };
enum class TSuspendMode { smNone, smStandby, smHibernate };
// Where the settings location came from.
enum class TIniLoc { ilNormal, ilRegistry, ilCommand };
enum class TWindowAction : std::uint8_t { waDefPos = 1, waChangeSize = 2, waToolTips = 4 };
using TWindowActions = std::uint8_t; // a set of TWindowAction bits
enum class TSVGFactory { svgImage32, svgDirect2D };

struct TProxyParams {
  bool UseProxy = false;
  QString Server;
  QString Username;
  QString Password;
  int Port = 0;
};

struct TDateSelection {
  int Mode = 0;
  int Count = 0;
  int Auto = 0;
  TDateTime Date = 0;
};

// A date pattern of file names and the wildcard mask that matches the names made with it.
struct TFileDateFormat {
  QString Fmt;
  QString Mask;
};

// Printer settings of the text viewer; margins in 0.1 mm.
struct TPrinterSettings {
  QString PrtName; // empty: the default printer
  int MarginLeft = 200;
  int MarginTop = 150;
  int MarginRight = 100;
  int MarginBottom = 150;
  int Feed = 0;
  QString FontName = QStringLiteral("Courier New");
  int FontSize = 10;
  int FontStyle = 0;   // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  int Orientation = 0; // 0 portrait, 1 landscape
};

struct TSvCopySettings {
  QString NoCompress; // file types not to compress
  int CompMode = 0;
  int BufferSize = 0;
  int FTPBufferSize = 0;
};

struct TSvSecCopySettings {
  QString BakPrefix;
  QString SyncPrefix;
  QString BakSuffix;
  QString SyncSuffix;
  int FileDateFormat = 0; // index into FileDateFormats
};

struct TSvViewSettings {
  TWindowActions WindowActions = 0;
  bool SizeProgress = false;
  bool InstantShowTask = false;
  bool StatusOnTop = false;
  bool PlaySound = false;
  bool ShowNotifications = false;
  bool ShowToolTips = false;
  bool DarkMode = false;
  int ViewStyle = 0;
  int AutoWaitTime = 0;
  int ComBgCol = 0;
  int ComFgCol = 0;
  QString CustomCols;
  TSVGFactory SvgFactory = TSVGFactory::svgImage32;
};

struct TSvStartSettings {
  bool NoSplashScreen = false;
  bool FailNotification = false;
  bool ScanOnStart = false;
  bool UpdateChg = false;
  bool CheckUpdates = false;
  bool ForceUpdate = false;
  TProxyParams ProxySettings;
  int StartupDelay = 0;
};

struct TSvShutdownSettings {
  TDownMode DownMode = TDownMode::dmNone;
  bool LockComputer = false;
  int ShutdownDelay = 0;
};

struct TSvLogSettings {
  int LogMode = 0;
  int LogSize = 0;
  bool DecimalSizes = false;
  QString MailLogPrefix;
  TDateSelection LogDelSettings;
};

struct TSvOtherSettings {
  QString DefaultTask;
  QString DefDriveId;
  int MinPwdLength = 0;
  int MaxWaitTime = 0;
  bool ContextMenu = false;
  bool UseWizard = false;
  bool VssLog = false;
  bool SMTPLog = false;
};

struct TSvDirectories {
  QString TaskDir;
  QString LogDir;
  QString TempDir;
  TIniLoc IniLoc = TIniLoc::ilNormal;
  bool UseTaskDir = false;
  bool UseLogDir = false;
  bool UseTempDir = false;
};

struct TSvSettings {
  TSvCopySettings CopySettings;
  TSvSecCopySettings SecCopySettings;
  TSvViewSettings ViewSettings;
  TSvStartSettings StartSettings;
  TSvShutdownSettings ShutdownSettings;
  TPrinterSettings PrinterSettings;
  TSvLogSettings LogSettings;
  TSvOtherSettings OtherSettings;
  TSvDirectories Directories;
};

// The suite settings of this process.
extern TSvSettings SuiteSettings;

// The number and date formats of the suite's texts: the process locale at start, another one after
// SetLocaleFormats.
extern QLocale SuiteFormatSettings;
// Whether a screen reader was running when the program started (IsScreenReaderActive, taken at start by the
// programs): forms then avoid effects that confuse it.
extern bool ScreenReaderActive;

// Display patterns in the class library's notation (yyyy, mm, dd, hh, nn, ss, am/pm) and the date pickers'
// (Qt's: yyyy, MM, dd, HH, mm); SetLocaleTimeFormats changes them.
extern QString DefDateFormat;      // "yyyy-mm-dd"
extern QString DefTimeFormat;      // "hh:nn:ss"
extern QString DefShortTimeFormat; // "hh:nn"
extern QString PickerDateFormat;   // "yyyy-MM-dd"
extern QString PickerTimeFormat;   // "HH:mm"

// Date stamps of file names, in the class library's notation, and masks matching the names made with them.
inline const std::array<TFileDateFormat, 3> FileDateFormats = {{
    {QStringLiteral("yyyy-mm-dd-hh-nn"), QStringLiteral("\?\?\?\?-\?\?-\?\?-\?\?-\?\?")},
    {QStringLiteral("yyyy-mm-dd_hh-nn"), QStringLiteral("\?\?\?\?-\?\?-\?\?_\?\?-\?\?")},
    {QStringLiteral("yyyymmdd_hhnn"), QStringLiteral("\?\?\?\?\?\?\?\?_\?\?\?\?")},
}};

// The date stamp in use; starts as FileDateFormats[0].
extern TFileDateFormat CurrentFileDateFormat;

} // namespace sv
