/*
 * The main window of the watchdog: it builds its controls in code, mirrors the core's tasks in a
 * list and a panel, and turns clicks, tray messages and a one-second timer into calls on the core.
 * Row k of the list stands for task k of the core, so both must be changed together. The core
 * reports back through AddLog, ShowMessage, ShowDestWarning and ShowState. FUpdating is set while
 * the code itself fills controls, so that their change signals are not taken for input. FEditing
 * is set while the main backup program edits a task file and blocks whatever could change, start
 * or remove a task.
 */
#include "watchdog/DirectMain.h"

#include "dialogs/AccessibleNames.h"
#include "dialogs/FileDialogs.h"
#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MenuUtils.h"
#include "dialogs/NumberEd.h"
#include "dialogs/Prgrss.h"
#include "dialogs/SelectListItemDlg.h"
#include "dialogs/ShowFilter.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/FileErrors.h"
#include "foundation/InitProg.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinExecute.h"
#include "platform/WinError.h"
#include "watchdog/InfoDlg.h"
#include "watchdog/ShowHint.h"
#include "watchdog/WdStart.h"
#include "watchdog/WinShell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QVBoxLayout>

namespace sv {

namespace {

// Images of the task list (imlTasks); the indexes are those the list and the menus draw.
enum TTaskImage { tiBackup = 0, tiWatch = 1, tiInvalid = 4, tiSuite = 7, tiCheck = 8 };

const QString kProgram = QStringLiteral("SvWatchdog");
const QString kTitleText = QStringLiteral("File change monitoring with direct backup");

// Pads with a zero to two digits: 7 gives "07". Longer numbers are not cut, so 123 stays "123".
QString TwoDigits(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

// Units are the row numbers of cbIntUnit. Anything but 0 and 2 counts as minutes, the same
// fallback that SetIntervalRange uses, so that the unit's name and its range agree.
QString UnitText(int Unit) {
  switch (Unit) {
  case 0:
    return QStringLiteral("seconds");
  case 2:
    return QStringLiteral("hour(s)");
  default:
    return QStringLiteral("minute(s)");
  }
}

// Draws an entry of the directory list: its check box, the icon of its state and its text; the selected
// entry in navy on light blue.
class TDirListDelegate : public QStyledItemDelegate {
 public:
  // The icon list is held by reference and must outlive the delegate. The task is asked for by row
  // at each painting instead of being kept as a pointer, since a task can be erased while its list
  // stays. TaskAt may give null; the row is then drawn without an icon.
  TDirListDelegate(const TSvgIconList& Images, std::function<const TMonTask*(int)> TaskAt, QObject* Parent)
      : QStyledItemDelegate(Parent), FImages(Images), FTaskAt(std::move(TaskAt)) {}

  // Splits the row by its height h: a square for the check box, a square for the icon, then the
  // text. With h = 22 the box is centred in pixels 0 to 21, the icon square begins at 22 and the
  // text at 44. editorEvent and sizeHint count on the same squares.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QRect r = Option.rect;
    const int h = r.height();
    const bool selected = (Option.state & QStyle::State_Selected) != 0;
    Painter->save();
    Painter->fillRect(r, selected ? StyleColor(QPalette::Highlight, QColor(166, 202, 240))
                                  : Option.palette.color(QPalette::Base));
    // The check box in the left square.
    QStyleOptionViewItem check(Option);
    check.rect = QRect(r.left(), r.top(), h, h);
    // Replaces the row's whole state: the box is drawn enabled, and the selected and hover flags
    // of the row do not reach it. Only the on or off flag is added after this.
    check.state = (Option.state & QStyle::State_Enabled) | QStyle::State_Enabled;
    check.state |=
        Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    check.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* widget = Option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Only the size of this rectangle is used, so that the box has the style's own measure; its
    // place is then overridden by the centre of the left square.
    QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, widget);
    box.moveCenter(check.rect.center());
    check.rect = box;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, Painter, widget);
    // The icon of the task's state in the next square, the text after it.
    const QRect entry(r.left() + h, r.top(), r.width() - h, h);
    // -1 means no icon, for a row without a task or a task that is neither watched nor backed up.
    // An invalid task shows the error image whatever its run status is, since that test comes
    // first.
    int image = -1;
    if (const TMonTask* t = FTaskAt(Index.row())) {
      if (t->MonStatus == mtInvalid)
        image = tiInvalid;
      else if (t->GetRunStatus() == rsBackup)
        image = tiBackup;
      else if (t->GetRunStatus() == rsWatch)
        image = tiWatch;
    }
    const QColor text = selected ? StyleColor(QPalette::HighlightedText, QColor(0, 0, 128))
                                 : Option.palette.color(QPalette::Text);
    if (image >= 0) {
      // Leaves two pixels around the icon: a row 22 high gets an icon of 18, drawn 2 pixels into
      // its square. In very low rows it stays at 8.
      const int size = std::max(8, h - 4);
      const QPixmap pm = FImages.Pixmap(image, size, Painter->device()->devicePixelRatioF(), text);
      Painter->drawPixmap(entry.left() + (h - size) / 2, entry.top() + (h - size) / 2, pm);
    }
    Painter->setPen(text);
    Painter->setFont(Option.font);
    Painter->drawText(entry.adjusted(h, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      Index.data(Qt::DisplayRole).toString());
    Painter->restore();
  }

  // Adds the two squares that paint puts before the text; without them long names would be cut.
  // The height is at least the font's plus 6: a font 16 high gives rows of 22 or more, and 44 or
  // more pixels of extra width.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QSize s = QStyledItemDelegate::sizeHint(Option, Index);
    const int h = std::max(s.height(), Option.fontMetrics.height() + 6);
    return {s.width() + 2 * h, h};
  }

  // A click on the check box (or the space key) flips the mark; the list decides whether it stays.
  bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override {
    bool flip = false;
    if (Event->type() == QEvent::MouseButtonRelease) {
      const auto* me = static_cast<QMouseEvent*>(Event);
      // The sensitive area is the whole left square, as wide as the row is high, and not just the
      // drawn box. A click further right does not touch the mark.
      flip = me->button() == Qt::LeftButton && me->position().x() < Option.rect.left() + Option.rect.height();
    } else if (Event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      flip = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    // An event that flips nothing is reported as not handled.
    if (!flip) return false;
    const bool on = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Changing the mark makes the list send itemChanged, which leads to CheckClicked. That method
    // writes the new mark into the task, or sets it back while monitoring or editing.
    return Model->setData(Index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }

 private:
  const TSvgIconList& FImages;
  std::function<const TMonTask*(int)> FTaskAt;
};

} // namespace

QString BackupMethodText(int DestMode) {
  switch (DestMode) {
  case 0:
    return QStringLiteral("Separate directories for drives");
  case 1:
    return QStringLiteral("Full original directory structure");
  default:
    return QStringLiteral("Invalid task configuration");
  }
}

// The numbers are those of the backup copier: 0 plain, 1 gzip, 2 zip. Any other value is shown as
// no compression.
QString CompressText(int Compress) {
  switch (Compress) {
  case 1:
    return QStringLiteral("Compress files as gz");
  case 2:
    return QStringLiteral("Compress files as zip");
  default:
    return QStringLiteral("No compression");
  }
}

// The number before each file is the task's place in the whole list, also when EnabledOnly leaves
// tasks out: with task 1 disabled, the files of task 2 still read "02: ...", matching the numbers
// in the directory list.
QStringList PendingFileLines(const std::vector<std::unique_ptr<TMonTask>>& Tasks, bool EnabledOnly) {
  QStringList lines;
  for (int k = 0; k < int(Tasks.size()); ++k) {
    const TMonTask& t = *Tasks[k];
    if (EnabledOnly && t.MonStatus != mtEnabled) continue;
    for (const QString& f : t.FileList.Items())
      lines << TwoDigits(k + 1) + QStringLiteral(": ") + f;
  }
  // The result is never empty, so its size is not a count of files: one line may also mean that
  // nothing is pending.
  if (lines.isEmpty()) lines << QStringLiteral("No files");
  return lines;
}

// Each name is quoted and cut in the middle to Width pixels, so that the start and end of a path
// stay readable. One name gets a sentence of its own, several are joined with at most kNamed
// passed as the limit, and an empty list gives an empty text.
QString MissingFoldersText(const QStringList& Missing, const QFontMetrics& Metrics, int Width) {
  // Folder names come from the task file and may be as long as a path can be.
  constexpr qsizetype kNamed = 3;
  QStringList names;
  for (const QString& m : Missing)
    names << u'"' + Metrics.elidedText(m, Qt::ElideMiddle, Width) + u'"';
  if (names.size() == 1) return QStringLiteral("Directory %1 does not exist!").arg(names.front());
  if (names.size() > 1)
    return QStringLiteral("These directories do not exist: %1!")
        .arg(JoinFirstItems(names, kNamed, QStringLiteral(", ")));
  return {};
}

// The order matters. The core reads its settings and the command line first, then the controls are
// made, then the signals are connected, and only then are the settings put into the controls. The
// tasks are not checked here but at the first showing of the window, and the timer is only
// prepared.
TfrmSvWatchdog::TfrmSvWatchdog(const QString& ASettingsDir, const QStringList& AArgs, QWidget* Parent)
    : QMainWindow(Parent), FDialogPrompt(std::make_unique<TDialogPrompt>()), FPrompt(FDialogPrompt.get()) {
  setObjectName(QStringLiteral("frmSvWatchdog"));
  FCore = std::make_unique<TWatchdogCore>(ASettingsDir, this);
  FCore->LoadSettings();
  FCore->ParseCommandLine(AArgs);
  SvPath = FindSuiteProgram();
  // The dialogs and the tray are called through function members, so that another function can
  // take their place. An empty string from one of the two file choosers means that nothing was
  // chosen, and the command then ends without a message.
  ChooseTaskFile = [this](const QString& Dir) {
    return QFileDialog::getOpenFileName(this,
                                        QStringLiteral("Select a backup task with the settings to be used"),
                                        Dir, QStringLiteral("Backup tasks (*.buj);;all (*)"));
  };
  ChooseLogFile = [this](const QString& Dir) {
    // An empty list of names becomes an empty string through value(0), which ShowLogFile takes as
    // no choice.
    return OpenFileNames(this, QStringLiteral("Select log file"),
                         JoinPath(Dir, QStringLiteral("SvWatchdog*.log")),
                         QStringLiteral("Watchdog logs|*.log|all|*.*"), false)
        .value(0);
  };
  ShowInTray = [this](TTaskBarStatus Status, const QString& Title, bool Notes) {
    return TrayIconShow(
        this, [this](int Message) { TrayMessage(Message); }, Status, Title, Notes);
  };
  ViewLogFile = [this](const QString& File) {
    TPrinterSettings printer;
    // The printer settings are those of the main backup program, looked for beside the watchdog's
    // own settings file. Without that file the viewer gets a default-made TPrinterSettings.
    const QString sbIni = QFileInfo(FCore->IniName()).absolutePath() + QStringLiteral("/SorvBackup.ini");
    if (QFileInfo::exists(sbIni)) LoadPrinterSettings(sbIni, QStringLiteral("Printer"), printer);
    ShowTextFile(windowTitle(), File, QStringLiteral("Previous section"), QStringLiteral("Next section"),
                 QString::fromLatin1(kLogSectionMark), QStringLiteral("Previous error"),
                 QStringLiteral("Next error"), QString::fromLatin1(kLogErrorMark),
                 QStringLiteral("Log files|*.log|all|*.*"), QPoint(0, -1), -1, stModal,
                 sbOpen | sbPrint | sbSearch | sbSection | sbError | sbFont | sbCodepage, printer, 0);
  };

  QString name, version, date;
  InitProgramInfo(kProgram, {}, {}, 3, name, version, date);
  setWindowTitle(SafeFormat(QStringLiteral("%s (%s%s %s)"), {kTitleText, kProgram, PlatformText(),
                                                             GetVersionText(3, QStringLiteral("0.0.0.0"))}));
  BuildForm();
  BuildMenus();
  Connect();

  // The settings as read: the interval, the options and the tasks.
  FUpdating = true;
  cbSysTray->setChecked(FCore->SysTray());
  cbWriteLog->setChecked(FCore->WriteLog());
  const int interval = FCore->BuInterval();
  cbPeriodic->setChecked(interval > 0);
  ShowInterval(IntervalDisplay(interval));
  FUpdating = false;
  // Called with FUpdating off again, so the interval goes from the controls back into the core: an
  // unchecked box stores -1, otherwise the value and unit just shown are stored. It also brings
  // the interval fields into their enabled or disabled state.
  PeriodicClicked();
  // Rows are added in the order of the tasks, which is what makes a row number a task index. The
  // numbers before the names and the marks come from UpdateDirList afterwards.
  for (const auto& t : FCore->Tasks()) {
    AppendEntry(t->Dir);
  }
  UpdateDirList();
  UpdateQuitButton();
  ClearTaskInfo();

  const QRect r = FCore->WindowRect();
  // A saved size smaller than the design size at the present scale is raised to it. The saved
  // place is used only together with a saved size, so that an empty rectangle does not push the
  // window into the corner of the screen.
  resize(std::max(r.width(), ScaleToFormPpi(kDesignWidth, this)),
         std::max(r.height(), ScaleToFormPpi(kDesignHeight, this)));
  if (r.width() > 0 && r.height() > 0) move(r.left(), r.top());

  // The autostart entry follows the program file when it exists.
  pmiStartOnLogon->setChecked(
      RefreshLogonLink(LogonLinkFile(), QCoreApplication::applicationFilePath(), windowTitle()));

  // Only sets up the timer. StartMonitoring starts it once the core is watching; StopMonitoring
  // and the final closing stop it.
  tmBackup.setInterval(1000);
  connect(&tmBackup, &QTimer::timeout, this, [this] { Tick(); });
}

TfrmSvWatchdog::~TfrmSvWatchdog() {
  // The timer goes first: its handler uses the core, which is destroyed below.
  tmBackup.stop();
  TrayIconDelete(this, kTrayIconId);
  // The core (and with it every task, watch and backup thread) goes before the controls it reports to.
  FCore.reset();
}

void TfrmSvWatchdog::BuildForm() {
  // The order of these names gives the image numbers and must match TTaskImage: "error" stands at
  // 4, "wd-suite" at 7 and "ok" at 8. A name put in between would shift the images of the list and
  // the menus.
  imlTasks =
      new TSvgIconList(16,
                       {QStringLiteral("wd-backup"), QStringLiteral("wd-watch"), QStringLiteral("wd-start"),
                        QStringLiteral("wd-stop"), QStringLiteral("error"), QStringLiteral("wd-menu"),
                        QStringLiteral("wd-files"), QStringLiteral("wd-suite"), QStringLiteral("ok")},
                       this);
  // The buttons below refer to these images by plain number, counted from 0: 2 is "wd-start", 5 is
  // "list-add", 12 is "wd-files". UpdateQuitButton switches between 0 and 1. New images belong at
  // the end.
  imlGlyphs =
      new TSvgIconList(24,
                       {QStringLiteral("wd-quit"), QStringLiteral("wd-background"),
                        QStringLiteral("wd-start"), QStringLiteral("wd-stop"), QStringLiteral("wd-menu"),
                        QStringLiteral("list-add"), QStringLiteral("list-rem"), QStringLiteral("list-edit"),
                        QStringLiteral("wd-filter"), QStringLiteral("doc-view"), QStringLiteral("wd-copy"),
                        QStringLiteral("list-delete"), QStringLiteral("wd-files")},
                       this);
  LoadDefaultIcons({imlTasks, imlGlyphs});

  auto button = [this](const QString& Name, const QString& Caption, int Image, const QString& Hint) {
    auto* b = new TKtButton(Caption, this);
    b->setObjectName(Name);
    b->SetImages(imlGlyphs);
    b->SetImageIndex(Image);
    b->SetLayout(blGlyphLeft);
    if (!Hint.isEmpty()) b->setToolTip(Hint);
    return b;
  };
  auto speed = [this](const QString& Name, int Image, const QString& Hint) {
    auto* b = new TKtSpeedButton(this);
    b->setObjectName(Name);
    b->SetImages(imlGlyphs);
    b->SetImageIndex(Image);
    b->setToolTip(Hint);
    // The button can be reached with the Tab key, but a click on it does not take the focus from
    // the control in use.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };
  auto label = [this](const QString& Name, const QString& Text) {
    auto* l = new QLabel(Text, this);
    l->setObjectName(Name);
    return l;
  };
  auto readOnly = [this](const QString& Name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(Name);
    e->setReadOnly(true);
    return e;
  };

  // Top panel: the directories and the task of the selected one.
  laMonDirs = label(QStringLiteral("laMonDirs"), QStringLiteral("Directories to be monitored"));
  lbDirs = new QListWidget(this);
  lbDirs->setObjectName(QStringLiteral("lbDirs"));
  lbDirs->setItemDelegate(new TDirListDelegate(
      *imlTasks,
      [this](int Row) -> const TMonTask* {
        // The list is a child of the window and is destroyed after the core, so the core is tested
        // before its tasks are looked up. The bounds test covers the moments when the list and the
        // tasks differ in length.
        return FCore && Row >= 0 && Row < int(FCore->Tasks().size()) ? FCore->Tasks()[Row].get() : nullptr;
      },
      lbDirs));
  lbDirs->setAccessibleName(laMonDirs->text());
  laMonDirs->setBuddy(lbDirs);
  btnAdd = button(QStringLiteral("btnAdd"), QStringLiteral("&Add directory"), 5, {});
  btnRemove = button(QStringLiteral("btnRemove"), QStringLiteral("&Remove directory"), 6, {});
  edTask = readOnly(QStringLiteral("edTask"));
  bbEdit = speed(QStringLiteral("bbEdit"), 7, QStringLiteral("Edit backup task"));
  edBuDest = readOnly(QStringLiteral("edBuDest"));
  laBuMethod = label(QStringLiteral("laBuMethod"), {});
  laCompress = label(QStringLiteral("laCompress"), {});
  bbFilter = speed(QStringLiteral("bbFilter"), 8, QStringLiteral("Show filter settings"));
  laRetainBak = label(QStringLiteral("laRetainBak"), QStringLiteral("Retain previous file versions:"));
  edBakCount = new TRangeEdit(this);
  edBakCount->setObjectName(QStringLiteral("edBakCount"));
  // The limits of the number of older versions per file. What is typed here goes straight into
  // RetainBak of the selected task through the handler in Connect.
  edBakCount->SetMinValue(0);
  edBakCount->SetMaxValue(9);
  edBakCount->setMaximumWidth(ScaleToFormPpi(40, this));
  udBakCount = new TNumUpDown(this);
  udBakCount->setObjectName(QStringLiteral("udBakCount"));
  udBakCount->SetAssociate(edBakCount);
  laRetainBak->setBuddy(edBakCount);

  auto* top = new QGridLayout;
  top->addWidget(laMonDirs, 0, 0, 1, 4);
  top->addWidget(lbDirs, 1, 0, 1, 4);
  auto* addRemove = new QVBoxLayout;
  addRemove->addWidget(btnAdd);
  addRemove->addWidget(btnRemove);
  addRemove->addStretch();
  top->addLayout(addRemove, 1, 4);
  auto* laTask = label(QStringLiteral("laTask"), QStringLiteral("Associated backup task"));
  laTask->setBuddy(edTask);
  auto* laDest = label(QStringLiteral("laBuDest"), QStringLiteral("Destination:"));
  laDest->setBuddy(edBuDest);
  top->addWidget(laTask, 2, 0);
  top->addWidget(edTask, 2, 1, 1, 3);
  top->addWidget(bbEdit, 2, 4, Qt::AlignLeft);
  top->addWidget(laDest, 3, 0);
  top->addWidget(edBuDest, 3, 1, 1, 3);
  auto* info = new QHBoxLayout;
  info->addWidget(laBuMethod);
  info->addSpacing(ScaleToFormPpi(20, this));
  info->addWidget(laCompress);
  info->addStretch();
  info->addWidget(bbFilter);
  top->addLayout(info, 4, 1, 1, 3);
  auto* paBakCount = new QHBoxLayout;
  paBakCount->addWidget(laRetainBak);
  paBakCount->addWidget(edBakCount);
  paBakCount->addWidget(udBakCount);
  paBakCount->addStretch();
  top->addLayout(paBakCount, 5, 1, 1, 3);
  top->setColumnStretch(1, 1);
  top->setRowStretch(1, 1);

  // Watch panel: the interval, the countdown and the main buttons.
  gbSettings = new QGroupBox(QStringLiteral("Backup settings"), this);
  gbSettings->setObjectName(QStringLiteral("gbSettings"));
  cbPeriodic = new QCheckBox(QStringLiteral("Automatic &backup every"), gbSettings);
  cbPeriodic->setObjectName(QStringLiteral("cbPeriodic"));
  reInterval = new TRangeEdit(gbSettings);
  reInterval->setObjectName(QStringLiteral("reInterval"));
  reInterval->setMaximumWidth(ScaleToFormPpi(50, this));
  udInterval = new TNumUpDown(gbSettings);
  udInterval->setObjectName(QStringLiteral("udInterval"));
  udInterval->SetAssociate(reInterval);
  cbIntUnit = new QComboBox(gbSettings);
  cbIntUnit->setObjectName(QStringLiteral("cbIntUnit"));
  // The row numbers must stay 0 seconds, 1 minutes, 2 hours: UnitText, SetIntervalRange,
  // IntervalUnitChanged and GetIntervalSeconds use them as the unit.
  for (int u = 0; u < 3; ++u)
    cbIntUnit->addItem(u' ' + UnitText(u));
  cbIntUnit->setAccessibleName(UnitBoxName(cbPeriodic->text()));
  cbSysTray = new QCheckBox(QStringLiteral("&Keep running in background"), gbSettings);
  cbSysTray->setObjectName(QStringLiteral("cbSysTray"));
  auto* settings = new QGridLayout(gbSettings);
  settings->addWidget(cbPeriodic, 0, 0, 1, 3);
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addSpacing(ScaleToFormPpi(18, this));
  intervalRow->addWidget(reInterval);
  intervalRow->addWidget(udInterval);
  intervalRow->addWidget(cbIntUnit);
  intervalRow->addStretch();
  settings->addLayout(intervalRow, 1, 0, 1, 3);
  settings->addWidget(cbSysTray, 2, 0, 1, 3);

  gbNext = new QGroupBox(QStringLiteral("Next backup"), this);
  gbNext->setObjectName(QStringLiteral("gbNext"));
  // The place of the clock face of the countdown.
  cpWait = new TClkProgress(gbNext);
  cpWait->setObjectName(QStringLiteral("cpWait"));
  cpWait->setFixedSize(ScaleToFormPpi(26, this), ScaleToFormPpi(26, this));
  cpWait->SetBackColor(Qt::white);
  cpWait->SetForeColor(QColor(0, 128, 0));
  // Stays hidden until monitoring starts with a positive interval; a run without periodic backups
  // has no countdown to draw.
  cpWait->setVisible(false);
  laCount = new QLabel(gbNext);
  laCount->setObjectName(QStringLiteral("laCount"));
  laFiles = new QLabel(gbNext);
  laFiles->setObjectName(QStringLiteral("laFiles"));
  laNoSched = new QLabel(QStringLiteral("Not scheduled"), gbNext);
  laNoSched->setObjectName(QStringLiteral("laNoSched"));
  sbViewFiles = speed(QStringLiteral("sbViewFiles"), 12, QStringLiteral("Show files"));
  sbViewFiles->setParent(gbNext);
  sbViewFiles->setVisible(false);
  auto* next = new QGridLayout(gbNext);
  next->addWidget(cpWait, 0, 0, 2, 1, Qt::AlignTop);
  // This label and laCount share one cell of the grid. StartMonitoring hides this one and shows
  // the countdown; StopMonitoring empties the countdown and shows this one again, so the two texts
  // do not overlap.
  next->addWidget(laNoSched, 0, 1);
  next->addWidget(laCount, 0, 1);
  next->addWidget(laFiles, 1, 1);
  next->addWidget(sbViewFiles, 1, 2);
  next->setColumnStretch(1, 1);
  next->setRowStretch(2, 1);

  bbStart = button(QStringLiteral("bbStart"), QStringLiteral("&Start"), 2,
                   QStringLiteral("Start monitoring the selected directories"));
  bbStop = button(QStringLiteral("bbStop"), QStringLiteral("S&top"), 3, QStringLiteral("Stop monitoring"));
  bbStop->setEnabled(false);
  bbMenu = button(QStringLiteral("bbMenu"), QStringLiteral("&Menu"), 4, QStringLiteral("Open menu"));
  bbQuit = button(QStringLiteral("bbQuit"), QStringLiteral("&Quit"), 0,
                  QStringLiteral("Quit program and save settings"));
  auto* buttons = new QGridLayout;
  buttons->addWidget(bbStart, 0, 0);
  buttons->addWidget(bbStop, 0, 1);
  buttons->addWidget(bbMenu, 1, 0);
  buttons->addWidget(bbQuit, 1, 1);

  auto* watch = new QHBoxLayout;
  watch->addWidget(gbSettings, 3);
  watch->addWidget(gbNext, 2);
  watch->addLayout(buttons);

  // Log panel.
  auto* laLog = label(QStringLiteral("laLog"), QStringLiteral("Backup &log:"));
  meLog = new QPlainTextEdit(this);
  meLog->setObjectName(QStringLiteral("meLog"));
  meLog->setReadOnly(true);
  meLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  meLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  laLog->setBuddy(meLog);
  cbWriteLog = new QCheckBox(QStringLiteral("&Write log to file"), this);
  cbWriteLog->setObjectName(QStringLiteral("cbWriteLog"));
  bbShowLog = button(QStringLiteral("bbShowLog"), QStringLiteral("Show log f&ile"), 9, {});
  bbCopy =
      button(QStringLiteral("bbCopy"), QStringLiteral("&Copy"), 10, QStringLiteral("Copy log to clipboard"));
  bbClear = button(QStringLiteral("bbClear"), QStringLiteral("Cl&ear"), 11, QStringLiteral("Clear log"));
  auto* logBar = new QHBoxLayout;
  logBar->addWidget(laLog);
  logBar->addStretch();
  logBar->addWidget(cbWriteLog);
  auto* logButtons = new QHBoxLayout;
  logButtons->addWidget(bbShowLog);
  logButtons->addStretch();
  logButtons->addWidget(bbCopy);
  logButtons->addWidget(bbClear);

  // A main window, so that screen readers tell it as the program's window and not as a filler.
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("paMain"));
  setCentralWidget(central);
  auto* main = new QVBoxLayout(central);
  main->addLayout(top, 5);
  main->addLayout(watch);
  main->addLayout(logBar);
  main->addWidget(meLog, 4);
  main->addLayout(logButtons);
  // The log's check box stands above the log, but is made after it.
  setTabOrder(cbWriteLog, meLog);

  ChangedFiles = new TListSelectDialog(this);
  ChangedFiles->setObjectName(QStringLiteral("ChangedFiles"));
  ChangedFiles->SetBakColor(StyleColor(QPalette::ToolTipBase, QColor(255, 255, 225)));
  // Unsorted, so that the lines keep the order of PendingFileLines: by task, and within a task as
  // its file list gives them.
  ChangedFiles->SetSorted(false);
  ChangedFiles->setWindowTitle(QStringLiteral("Changed files"));
}

void TfrmSvWatchdog::BuildMenus() {
  pmSettings = new QMenu(this);
  pmSettings->setObjectName(QStringLiteral("pmSettings"));
  pmiStartOnLogon = pmSettings->addAction(QStringLiteral("Start on login"));
  pmiStartOnLogon->setObjectName(QStringLiteral("pmiStartOnLogon"));
  pmiStartOnLogon->setCheckable(true);
  pmiResetSize = pmSettings->addAction(QStringLiteral("Reset window to default size"));
  pmiResetSize->setObjectName(QStringLiteral("pmiResetSize"));
  pmSettings->addSeparator();
  pmiHelp = pmSettings->addAction(QStringLiteral("Help"));
  pmiHelp->setObjectName(QStringLiteral("pmiHelp"));
  pmiHelp->setShortcut(QKeySequence(Qt::Key_F1));
  pmiHelp->setShortcutContext(Qt::WindowShortcut);
  // The action is also added to the window itself, since its shortcut would otherwise depend on
  // the menu. F1 thus works while the menu is closed.
  addAction(pmiHelp);
  pmiVersion = pmSettings->addAction(QStringLiteral("Version info"));
  pmiVersion->setObjectName(QStringLiteral("pmiVersion"));
  pmSettings->addSeparator();
  // Has no handler: choosing it merely closes the menu.
  pmSettings->addAction(QStringLiteral("Cancel"));

  pmTaskbar = new QMenu(this);
  pmTaskbar->setObjectName(QStringLiteral("pmTaskbar"));
  pmiSorvaneBackup = pmTaskbar->addAction(QStringLiteral("Sorvane Backup"));
  pmiSorvaneBackup->setObjectName(QStringLiteral("pmiSorvaneBackup"));
  SetMenuTitleItem(*pmiSorvaneBackup, SuiteIcon());
  pmTaskbar->addSeparator();
  pmiInstant = pmTaskbar->addAction(QStringLiteral("Start immediate backup"));
  pmiInstant->setObjectName(QStringLiteral("pmiInstant"));
  // Remains disabled until ShowState reports waiting files during monitoring; StopMonitoring
  // disables it again.
  pmiInstant->setEnabled(false);
  pmiStartStop = pmTaskbar->addAction(QStringLiteral("Start monitoring"));
  pmiStartStop->setObjectName(QStringLiteral("pmiStartStop"));
  pmiEditMon = pmTaskbar->addAction(QStringLiteral("Edit monitoring"));
  pmiEditMon->setObjectName(QStringLiteral("pmiEditMon"));
  pmiQuitMon = pmTaskbar->addAction(QStringLiteral("Quit monitoring"));
  pmiQuitMon->setObjectName(QStringLiteral("pmiQuitMon"));
  pmTaskbar->addSeparator();
  pmTaskbar->addAction(QStringLiteral("Cancel"));
}

// Two kinds of signals are used. clicked, activated and triggered do not come from setChecked or
// setCurrentIndex, so their handlers need no guard. currentRowChanged, itemChanged and textChanged
// come from changes by code as well, so their handlers must test FUpdating, or filling the panel
// would write into tasks and settings.
void TfrmSvWatchdog::Connect() {
  connect(lbDirs, &QListWidget::currentRowChanged, this, [this](int Row) {
    // Row is -1 when the list loses its last entry; SelectEntry clears the panel in that case.
    if (!FUpdating && Row >= 0) ShowTaskInfo(SelectedTask());
  });
  connect(lbDirs, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    const TMonTask* t = SelectedTask();
    if (!t) return;
    ShowTaskInfo(t);
    // Only a task without watch or running backup opens in the editor; for the others a double
    // click just shows their settings.
    if (t->GetRunStatus() == rsNone) EditTask();
  });
  connect(lbDirs, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) { CheckClicked(Item); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddDirectory(); });
  connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveDirectory(); });
  connect(bbEdit, &TKtSpeedButton::Clicked, this, [this] { EditTask(); });
  connect(bbFilter, &TKtSpeedButton::Clicked, this, [this] { ShowFilters(); });
  connect(edBakCount, &QLineEdit::textChanged, this, [this] {
    if (FUpdating) return;
    if (TMonTask* t = SelectedTask()) t->RetainBak = int(edBakCount->Value());
  });
  connect(cbIntUnit, &QComboBox::activated, this, [this](int Unit) { IntervalUnitChanged(Unit); });
  connect(cbPeriodic, &QCheckBox::clicked, this, [this] { PeriodicClicked(); });
  connect(reInterval, &QLineEdit::textChanged, this, [this] {
    // During monitoring the core keeps the interval it was started with. StartMonitoring reads the
    // fields again at the next start.
    if (!FUpdating && !FCore->Monitoring()) FCore->SetBuInterval(GetIntervalSeconds());
  });
  connect(cbSysTray, &QCheckBox::clicked, this, [this] {
    FCore->SetSysTray(cbSysTray->isChecked());
    UpdateQuitButton();
  });
  connect(cbWriteLog, &QCheckBox::clicked, this, [this] { FCore->SetWriteLog(cbWriteLog->isChecked()); });
  connect(sbViewFiles, &TKtSpeedButton::Clicked, this, [this] { ShowPendingFiles(); });
  connect(bbStart, &QPushButton::clicked, this, [this] { StartClick(); });
  connect(bbStop, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(bbMenu, &QPushButton::clicked, this, [this] { pmSettings->popup(QCursor::pos()); });
  connect(bbQuit, &QPushButton::clicked, this, [this] { QuitClick(); });
  connect(bbShowLog, &QPushButton::clicked, this, [this] { ShowLogFile(); });
  connect(bbCopy, &QPushButton::clicked, this, [this] { CopyLog(); });
  connect(bbClear, &QPushButton::clicked, this, [this] { ClearLog(); });
  connect(pmiStartOnLogon, &QAction::triggered, this, [this](bool Checked) {
    if (!isVisible()) return;
    // The action has already flipped its own mark when this runs. The mark that remains is the one
    // SetStartOnLogon returns, not the one clicked.
    pmiStartOnLogon->setChecked(SetStartOnLogon(
        Checked, LogonLinkFile(), QCoreApplication::applicationFilePath(), windowTitle(), *FPrompt));
  });
  connect(pmiResetSize, &QAction::triggered, this, [this] { ResetWindowSize(); });
  connect(pmiHelp, &QAction::triggered, this,
          [this] { ShowHelp(QStringLiteral("sv-watchdog.html"), *FPrompt); });
  connect(pmiVersion, &QAction::triggered, this, [this] { ShowVersionInfo(); });
  connect(pmiSorvaneBackup, &QAction::triggered, this, [this] { OpenSuite(); });
  connect(pmiInstant, &QAction::triggered, this, [this] { FCore->Force(true); });
  connect(pmiStartStop, &QAction::triggered, this, [this] { TrayStartStop(); });
  connect(pmiEditMon, &QAction::triggered, this, [this] { EditMonitoring(); });
  connect(pmiQuitMon, &QAction::triggered, this, [this] { QuitMonitoring(); });
}

// ---- The task panel and the list ----

TMonTask* TfrmSvWatchdog::SelectedTask() const {
  // Null without a selection, after the core is gone, or when the row has no task, so each caller
  // must test it. The pointer is good only until the task is removed from the core's list.
  const int row = lbDirs->currentRow();
  if (!FCore || row < 0 || row >= int(FCore->Tasks().size())) return nullptr;
  return FCore->Tasks()[row].get();
}

void TfrmSvWatchdog::ShowTaskInfo(const TMonTask* Task) {
  if (!Task) return;
  // SetValue below changes the text of edBakCount, whose handler writes into the selected task;
  // the guard prevents that. The flag ends as false and is not restored, so this method must not
  // be called from within a section that still needs the guard.
  FUpdating = true;
  edTask->setText(Task->BuTask);
  edBuDest->setText(Task->DestDir);
  laBuMethod->setText(QStringLiteral("Method: ") + BackupMethodText(Task->DestMode));
  laCompress->setText(CompressText(Task->Compress));
  edBakCount->SetValue(Task->RetainBak);
  FUpdating = false;
  UpdateCommands();
}

void TfrmSvWatchdog::ClearTaskInfo() {
  // Guarded for the same reason as in ShowTaskInfo: the 0 put into edBakCount would otherwise be
  // stored as the version count of the task still selected.
  FUpdating = true;
  edTask->clear();
  edBuDest->clear();
  laBuMethod->clear();
  laCompress->clear();
  edBakCount->SetValue(0);
  FUpdating = false;
  UpdateCommands();
}

// Copies texts and marks from the tasks into the list. Every row is written anew, since a removal
// renumbers those after it: when 02 goes, the former 03 becomes 02. The earlier value of FUpdating
// is restored, so that it can be called inside a guarded section, as the constructor may need.
void TfrmSvWatchdog::UpdateDirList() {
  const bool was = FUpdating;
  FUpdating = true;
  const auto& tasks = FCore->Tasks();
  for (int k = 0; k < lbDirs->count() && k < int(tasks.size()); ++k) {
    QListWidgetItem* item = lbDirs->item(k);
    item->setText(TwoDigits(k + 1) + QStringLiteral(": ") + tasks[k]->Dir);
    // Only an enabled task is ticked. Disabled and invalid ones both appear without a mark; the
    // error icon tells them apart.
    item->setCheckState(tasks[k]->MonStatus == mtEnabled ? Qt::Checked : Qt::Unchecked);
  }
  FUpdating = was;
  // The icons are taken from the tasks at painting and are no data of the list items, so a change
  // of state alone would not cause a redraw.
  lbDirs->viewport()->update();
}

void TfrmSvWatchdog::UpdateQuitButton() {
  // Without a tray there is no background to move into: the button quits.
  if (cbSysTray->isChecked() && TrayAvailable()) {
    bbQuit->SetImageIndex(1);
    bbQuit->setToolTip(QStringLiteral("Move program to background"));
  } else {
    bbQuit->SetImageIndex(0);
    bbQuit->setToolTip(QStringLiteral("Quit program and save settings"));
  }
}

// Which commands can be used now: nothing that changes the tasks while one is being edited, no removal while
// monitoring, Edit only for a task without watch.
void TfrmSvWatchdog::UpdateCommands() {
  const bool monitoring = FCore->Monitoring();
  const bool editing = FEditing != nullptr;
  const TMonTask* t = SelectedTask();
  bbEdit->setEnabled(!editing && t && t->GetRunStatus() == rsNone);
  bbFilter->setEnabled(t != nullptr);
  btnRemove->setEnabled(!monitoring && !editing && lbDirs->count() > 0);
  btnAdd->setEnabled(!editing);
  bbStop->setEnabled(monitoring && !editing);
  // While monitoring the Start button means "backup now" and ShowState enables it by the number of
  // waiting files, so it is left alone here.
  if (!monitoring) bbStart->setEnabled(!editing);
  bbQuit->setEnabled(!editing);
  pmiStartStop->setEnabled(!editing);
  pmiQuitMon->setEnabled(!editing);
  cbPeriodic->setEnabled(!monitoring);
  // The interval can be edited only when periodic backup is ticked and nothing is running, because
  // a run uses the interval it began with.
  const bool periodic = cbPeriodic->isChecked() && !monitoring;
  reInterval->setEnabled(periodic);
  udInterval->setEnabled(periodic);
  cbIntUnit->setEnabled(periodic);
}

// Adds a row for a task that the core has already appended. The caller must let UpdateDirList
// follow, which puts the number before the name and sets the real mark.
void TfrmSvWatchdog::AppendEntry(const QString& Text) {
  // Making the new entry checkable reports a change of its (still empty) mark, which is no click.
  const bool was = FUpdating;
  FUpdating = true;
  auto* item = new QListWidgetItem(Text, lbDirs);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  FUpdating = was;
}

void TfrmSvWatchdog::SelectEntry(int Row) {
  if (lbDirs->count() == 0) {
    ClearTaskInfo();
    return;
  }
  // Brings any row into the list: -1 becomes 0, and after the last of three entries (row 2) is
  // removed, two remain and row 1 is selected.
  Row = std::clamp(Row, 0, lbDirs->count() - 1);
  FUpdating = true;
  lbDirs->setCurrentRow(Row);
  FUpdating = false;
  // Called directly because the guard silenced currentRowChanged, and because that signal does not
  // come at all when the row number stays the same, although another task may stand there now.
  ShowTaskInfo(SelectedTask());
}

void TfrmSvWatchdog::CheckClicked(QListWidgetItem* Item) {
  if (FUpdating) return;
  const int row = lbDirs->row(Item);
  if (row < 0 || row >= int(FCore->Tasks().size())) return;
  TMonTask& t = *FCore->Tasks()[row];
  // While monitoring, or while the task file is being edited, the mark flips back.
  if (FCore->Monitoring() || FEditing) {
    // Writes the mark of the task back over the clicked one. UpdateDirList sets the guard, so this
    // does not lead back into CheckClicked.
    UpdateDirList();
    return;
  }
  if (Item->checkState() == Qt::Checked) {
    t.MonStatus = mtEnabled;
    t.StoredEnabled = true;
  } else {
    t.MonStatus = mtDisabled;
    t.StoredEnabled = false;
    // Unticking forgets the error count and the files still waiting. Ticking the entry again
    // starts with an empty list; the earlier changes are not picked up from here.
    t.ErrCount = 0;
    t.FileList.Clear();
  }
  lbDirs->viewport()->update();
}

// ---- The interval ----

void TfrmSvWatchdog::SetIntervalRange(int Unit) {
  // Seconds run from 5 to 295 in steps of 5, hours from 1 to 12, and anything else counts as
  // minutes from 1 to 360. Callers set the range first and the value after it, so that the value
  // meets the limits of its own unit.
  switch (Unit) {
  case 0:
    reInterval->SetMinValue(5);
    reInterval->SetMaxValue(295);
    udInterval->SetIncrement(5);
    break;
  case 2:
    reInterval->SetMinValue(1);
    reInterval->SetMaxValue(12);
    udInterval->SetIncrement(1);
    break;
  default:
    reInterval->SetMinValue(1);
    reInterval->SetMaxValue(360);
    udInterval->SetIncrement(1);
    break;
  }
  reInterval->setToolTip(QStringLiteral("Number of ") + UnitText(Unit));
}

void TfrmSvWatchdog::ShowInterval(const TIntervalShow& Show) {
  const bool was = FUpdating;
  FUpdating = true;
  // setCurrentIndex does not send activated, so IntervalUnitChanged does not run and the range has
  // to be set here. The flag is saved and restored because the constructor calls this with the
  // guard already on.
  cbIntUnit->setCurrentIndex(Show.Unit);
  SetIntervalRange(Show.Unit);
  reInterval->SetValue(Show.Value);
  FUpdating = was;
}

void TfrmSvWatchdog::IntervalUnitChanged(int Unit) {
  // A new unit brings its own starting value, 30 seconds, 10 minutes or 1 hour; the old number is
  // not converted. Changing from 90 minutes to hours therefore gives 1, not 1.5.
  const int values[] = {30, 10, 1};
  const bool was = FUpdating;
  FUpdating = true;
  SetIntervalRange(Unit);
  reInterval->SetValue(values[std::clamp(Unit, 0, 2)]);
  FUpdating = was;
  // The guard kept the handler of reInterval quiet, so the core is told here, once, when both unit
  // and value are in place. Telling it in between would pair the old number with the new unit.
  if (!FCore->Monitoring()) FCore->SetBuInterval(GetIntervalSeconds());
}

void TfrmSvWatchdog::PeriodicClicked() {
  if (!FUpdating) FCore->SetBuInterval(GetIntervalSeconds());
  UpdateCommands();
}

int TfrmSvWatchdog::GetIntervalSeconds() const {
  // -1 stands for no periodic backup. Other code tests the interval with "> 0", so it must not be
  // used as a length of time.
  if (!cbPeriodic->isChecked()) return -1;
  TIntervalShow show;
  show.Value = int(const_cast<TRangeEdit*>(reInterval)->Value());
  show.Unit = cbIntUnit->currentIndex();
  return IntervalSeconds(show);
}

// ---- Monitoring ----

bool TfrmSvWatchdog::StartMonitoring() {
  if (FEditing) return false; // the task file being edited is read when the editor ends
  // Takes the interval from the controls once more, since changes made to them by code do not
  // reach the core by themselves.
  FCore->SetBuInterval(GetIntervalSeconds());
  const bool started = FCore->StartMonitoring();
  // Done before the result is looked at, so that the list shows the tasks' states after a failed
  // start too.
  UpdateDirList();
  if (!started) {
    UpdateCommands();
    return false;
  }
  laFiles->setText(CountText(0));
  laNoSched->setVisible(false);
  laCount->setVisible(true);
  laCount->setText(FCore->NextBackupText());
  sbViewFiles->setVisible(false);
  bbStart->setToolTip(QStringLiteral("Start immediate backup"));
  pmiStartStop->setText(QStringLiteral("Stop monitoring"));
  // Without periodic backup the interval is -1; the face then gets 1, so that it never works with
  // zero or a negative length, and is hidden below.
  cpWait->SetInterval(std::max(FCore->BuInterval(), 1));
  cpWait->SetProgressStatus(TProgressStatus::psNudge);
  cpWait->SetForeColor(QColor(0, 128, 0));
  cpWait->Reset();
  cpWait->setVisible(FCore->BuInterval() > 0);
  // Remembered here so that ShowState touches the tray icon only when the reported state differs
  // from it.
  FTrayState = tbsWait;
  TrayIconModify(this, kTrayIconId, TrayStateIcon(FTrayState), windowTitle(), false);
  UpdateCommands();
  // The timer starts last, when the core is watching and the controls are set; the first tick
  // comes a second later.
  tmBackup.start();
  return true;
}

void TfrmSvWatchdog::StopMonitoring() {
  // The timer stops before the core does, so that no tick arrives in a core that is closing its
  // watches. QuitClick also calls this method when nothing is monitored, so each step must work
  // without a running watch.
  tmBackup.stop();
  FCore->StopMonitoring();
  laCount->clear();
  laFiles->clear();
  laNoSched->setVisible(true);
  sbViewFiles->setVisible(false);
  // StartClick and ShowState may have left the button disabled because no files were waiting. It
  // now starts monitoring again, and UpdateCommands below has the last word if a task is being
  // edited.
  bbStart->setEnabled(true);
  bbStart->setToolTip(QStringLiteral("Start monitoring the selected directories"));
  pmiStartStop->setText(QStringLiteral("Start monitoring"));
  pmiInstant->setEnabled(false);
  cpWait->SetProgressStatus(TProgressStatus::psOff);
  cpWait->Reset();
  cpWait->setVisible(false);
  FTrayState = tbsOff;
  TrayIconModify(this, kTrayIconId, TrayStateIcon(FTrayState), windowTitle(), false);
  UpdateDirList();
  // Fills the panel again from the selected task, or from the first one when none is selected.
  if (lbDirs->count() > 0) SelectEntry(lbDirs->currentRow() < 0 ? 0 : lbDirs->currentRow());
  UpdateCommands();
}

void TfrmSvWatchdog::Tick() {
  FCore->Tick();
}

void TfrmSvWatchdog::StartClick() {
  if (FCore->Monitoring()) {
    // A backup now; the next tick starts it, and the button comes back while files are pending.
    FCore->Force(true);
    bbStart->setEnabled(false);
    return;
  }
  StartMonitoring();
  ShowTaskInfo(SelectedTask());
  FCore->SetGoStandby(cbSysTray->isChecked());
  // Monitoring is tested because the start may have failed; the window then stays, so that its log
  // and list can be read.
  if (FCore->GoStandby() && FCore->Monitoring()) GoIntoBackground(false);
}

void TfrmSvWatchdog::StopClick() {
  StopMonitoring();
}

void TfrmSvWatchdog::QuitClick() {
  // Without a tray, moving into the background would leave the window where it is: Quit quits.
  FCore->SetGoStandby(cbSysTray->isChecked() && TrayAvailable());
  if (!FCore->GoStandby()) StopMonitoring();
  // The flag set above decides in closeEvent what this does: in standby the window only goes into
  // the background and monitoring continues, otherwise the program ends.
  close();
}

// Gives true only when monitoring has started and the window is really hidden in the tray. It is
// false without a forced start, when the start fails, when background running is off, or when
// there is no tray: GoIntoBackground(false) then shows the window, which the isVisible test below
// detects.
bool TfrmSvWatchdog::CheckForce() {
  if (!FCore->ForceStart()) return false;
  cbSysTray->setChecked(FCore->SysTray());
  // setChecked sends no clicked signal, so the button that depends on the check box is updated by
  // hand.
  UpdateQuitButton();
  if (!StartMonitoring()) return false;
  if (!cbSysTray->isChecked()) return false;
  FCore->SetGoStandby(true);
  GoIntoBackground(false);
  if (isVisible()) return false;
  ShowStartScreen(ProgramVersionText(3), 3000);
  return true;
}

void TfrmSvWatchdog::HandleRequest(const QByteArray& Request) {
  if (Request.startsWith("force")) {
    // "force" and "force 1" give true, a request ending in " 0" gives false. Any request that does
    // not begin with "force", an empty one included, just brings up the window.
    FCore->Force(!Request.endsWith(" 0"));
    return;
  }
  EditMonitoring();
}

// ---- The tray ----

void TfrmSvWatchdog::GoIntoBackground(bool MinimiseWithoutTray) {
  // A program in the background may end with the session or be killed without its window ever closing:
  // what was changed in the window is saved now.
  if (isVisible()) SaveWindowLayout();
  FCore->SaveSettings();
  if (ShowInTray(FTrayState, windowTitle(), FCore->WNotes())) {
    hide();
    return;
  }
  // Without a notification area the window must stay reachable: it stays a window.
  if (!FNoTraySaid) {
    // The reason is logged only once per run, though the method comes here at every attempt to
    // close the window.
    FNoTraySaid = true;
    AddLog(QStringLiteral("The desktop has no notification area: SvWatchdog keeps running as a window."));
  }
  // Closing minimises the window, so that the click has an effect. A start into the background
  // leaves a visible window alone and shows a hidden one, or the program would run without any way
  // to reach it.
  if (MinimiseWithoutTray)
    showMinimized();
  else if (!isVisible())
    show();
}

void TfrmSvWatchdog::TrayMessage(int Message) {
  // The left button raises the window when it is open and otherwise shows the small info window;
  // the right button opens the menu. Other messages are ignored.
  if (Message == WM_LBUTTONDOWN) {
    if (isVisible())
      EditMonitoring();
    else
      ShowTrayInfoWindow();
  } else if (Message == WM_RBUTTONDOWN) {
    pmTaskbar->popup(QCursor::pos());
  }
}

void TfrmSvWatchdog::ShowTrayInfoWindow() {
  const int result = ShowTrayInfo(windowTitle(), MonitoredDirsText(FCore->Tasks(), laMonDirs->text()),
                                  [this](QStringList& List) { GetChangedFiles(List); });
  // Closing or cancelling the info window changes nothing. Every other result opens the main
  // window, and mrStartBackup also asks for a backup first.
  if (result == mrNone || result == mrCancel) return;
  if (result == mrStartBackup) FCore->Force(true);
  EditMonitoring();
}

void TfrmSvWatchdog::TrayStartStop() {
  // The Stop button is enabled only while monitoring and not editing, so its state serves as the
  // switch here.
  if (bbStop->isEnabled())
    StopMonitoring();
  else
    StartMonitoring();
  // Sets the icon again also after a failed start, where StartMonitoring returns before its own
  // update.
  TrayIconModify(this, kTrayIconId, TrayStateIcon(FTrayState), windowTitle(), false);
}

void TfrmSvWatchdog::EditMonitoring() {
  // show() alone leaves a minimised window minimised, so it is restored first.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmSvWatchdog::QuitMonitoring() {
  if (FEditing) return;
  StopMonitoring();
  // Must be cleared before close(): with the flag still set, closeEvent would hide the window and
  // keep the program running.
  FCore->SetGoStandby(false);
  close();
}

// Also renews SvPath, which the callers use for their command lines. An empty result means that
// the user has already been told, so callers simply return.
QString TfrmSvWatchdog::SuiteProgram() {
  // Installed or removed since the start: looked for again when the one found is not there.
  QString notFound;
  SvPath = RefreshSuiteProgram(SvPath, notFound);
  if (SvPath.isEmpty()) {
    TMessageRequest r;
    r.Text = notFound;
    r.DlgType = mdtError;
    r.Pos = MainFormCenterPos;
    FPrompt->Message(r);
  }
  return SvPath;
}

void TfrmSvWatchdog::OpenSuite() {
  if (SuiteProgram().isEmpty()) return;
  // Started, not waited for: the main program runs on its own.
  try {
    // The command is one line of text, so a path with a space in it must be quoted, or it would be
    // split at the space.
    StartProcess(QuoteIfContains(SvPath, u" "));
  } catch (const Exception& e) {
    FPrompt->Error(QStringLiteral("Error on executing Sorvane Backup: %1").arg(e.Message()));
  }
}

// ---- Closing and showing ----

void TfrmSvWatchdog::SaveWindowLayout() {
  const QRect g = geometry();
  FCore->SetWindowRect(QRect(g.left(), g.top(), width(), height()));
}

void TfrmSvWatchdog::closeEvent(QCloseEvent* Event) {
  // The main backup program still edits a task: the window waits for it.
  if (FEditing) {
    Event->ignore();
    return;
  }
  if (FCore->GoStandby()) {
    Event->ignore();
    // Into the background: the tray, or where the desktop has none, the task bar.
    GoIntoBackground(true);
    return;
  }
  // From here on the program really ends. The layout is handed to the core before the settings are
  // saved, and monitoring is stopped before that as well, so that the file holds the final state.
  SaveWindowLayout();
  TrayIconDelete(this, kTrayIconId);
  tmBackup.stop();
  // Quitting by button or tray menu has already stopped monitoring; this covers a window closed by
  // its frame during a run.
  if (FCore->Monitoring()) FCore->StopMonitoring();
  FCore->SaveSettings();
  Event->accept();
  // Sent only for a real end, not when the close was refused because of an open editor or turned
  // into a move to the background.
  emit Closed();
}

void TfrmSvWatchdog::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // The window's place and size were saved on another screen or at another scale, perhaps.
  KeepOnScreen(this);
  // The tasks are checked once, at the first showing without monitoring. If the window first
  // appears during a run, FValidated stays false and the check is made at a later showing after
  // the run has stopped.
  if (!FValidated && !FCore->Monitoring()) {
    FValidated = true;
    FCore->CheckTasks();
    UpdateDirList();
    SelectEntry(0);
  } else if (lbDirs->currentRow() < 0 && lbDirs->count() > 0) {
    SelectEntry(0); // shown while monitoring: the tasks stay as they are
  }
  // Goes to the newest lines, since the log may have grown while the window was hidden.
  meLog->verticalScrollBar()->setValue(meLog->verticalScrollBar()->maximum());
}

void TfrmSvWatchdog::ResetWindowSize() {
  // A maximised window is brought back first, so that the new size applies to the normal window.
  if (isMaximized()) showNormal();
  resize(ScaleToFormPpi(kDesignWidth, this), ScaleToFormPpi(kDesignHeight, this));
}

void TfrmSvWatchdog::ShowVersionInfo() {
  TMessageRequest r;
  r.Text = AboutText(SvPath, kTitleText, 3);
  r.DlgType = mdtInformation;
  r.Pos = ControlTopLeft(bbMenu, ScaledPoint(30, 0, this));
  FPrompt->Message(r);
}

// ---- The commands ----

void TfrmSvWatchdog::AddCheckError(int Code, const QString& TaskFile) {
  // The codes are those of CheckTaskFile. 0 and unknown codes show nothing.
  switch (Code) {
  case 1: {
    // A temporary task without a directory, made only because InvalidTaskText takes a task; it
    // never enters the core's list.
    const TMonTask probe(TaskFile, {});
    FPrompt->Error(InvalidTaskText(probe));
    break;
  }
  case 2:
    FPrompt->Error(QStringLiteral("Task file not found: ") + TaskFile);
    break;
  case 3:
    FPrompt->Error(QStringLiteral("Error reading from backup task: ") + TaskFile);
    break;
  default:
    break;
  }
}

void TfrmSvWatchdog::AddDirectory() {
  if (FEditing) return;
  // The file dialog opens in the folder of the task file now shown, or in the core's job folder
  // when the panel is empty.
  const QString startDir =
      edTask->text().isEmpty() ? FCore->JobDir() : QFileInfo(edTask->text()).absolutePath();
  const QString file = ChooseTaskFile ? ChooseTaskFile(startDir) : QString();
  if (file.isEmpty()) return;
  QStringList sources;
  QStringList missing;
  const int check = CheckTaskFile(file, &sources, &missing);
  if (check != 0) {
    AddCheckError(check, file);
    UpdateDirList();
    return;
  }
  QString dir;
  // A single existing source folder is taken without asking. With several, or with none, the
  // dialog opens; in the latter case it can only show the missing ones and why nothing can be
  // chosen.
  if (sources.size() == 1) {
    dir = sources.front();
  } else {
    // Source folders that do not exist are listed too, greyed and not to be chosen, with the reason. Names in
    // the texts above and below the list are cut to a line of the dialog, so that it stays of usable size.
    TSelectListItemDialog select(this);
    select.setObjectName(QStringLiteral("SelectListItemDialog"));
    select.ensurePolished();
    const QFontMetrics metrics(select.lbReason->font());
    const int line = ScaleToFormPpi(360, &select);
    const int n =
        select.Execute(ControlTopRight(btnAdd), QStringLiteral("Select directory to be monitored"),
                       QStringLiteral("Source directories found in the backup task \"%1\"")
                           .arg(metrics.elidedText(QFileInfo(file).fileName(), Qt::ElideMiddle, line)),
                       sources, 1, missing, MissingFoldersText(missing, metrics, line));
    // Any number outside the existing sources counts as no choice, which also guards the access
    // below.
    if (n < 0 || n >= sources.size()) {
      UpdateDirList();
      return;
    }
    dir = sources[n];
  }
  TMonTask* t = FCore->AddTask(file, dir);
  // The task is already in the core's list when its settings are read. If that fails it is taken
  // off the end again, before any row was made, so that rows and tasks keep the same numbers.
  if (t && FCore->LoadTaskSettings(*t) != 0) {
    // The reason is in the log.
    FCore->Tasks().pop_back();
    t = nullptr;
  }
  if (t) {
    // Set after the settings are loaded, so that a new entry starts without older versions
    // whatever was there before.
    t->RetainBak = 0;
    AppendEntry(dir);
    UpdateDirList();
    SelectEntry(lbDirs->count() - 1);
  }
  UpdateDirList();
}

void TfrmSvWatchdog::RemoveDirectory() {
  if (FCore->Monitoring() || FEditing || lbDirs->count() == 0) return;
  // Without a selection the first entry is meant.
  const int row = std::max(0, lbDirs->currentRow());
  TMessageRequest r;
  r.Text = QStringLiteral("Remove selected directory from list?");
  r.DlgType = mdtConfirm;
  // Removing drops the files still waiting for a backup: keeping the entry is the default.
  r.DefaultButton = mbNo;
  r.Pos = ControlBottomLeft(btnRemove);
  if (FPrompt->Message(r) != mrYes) return;
  auto& tasks = FCore->Tasks();
  // Tested again because the list may have changed while the question was open.
  if (row >= int(tasks.size())) return;
  tasks.erase(tasks.begin() + row);
  FUpdating = true;
  // takeItem hands the item over to the caller, so it must be deleted here. The task and its row
  // go in direct succession under the same number, and the guard covers the change of selection
  // that this causes.
  delete lbDirs->takeItem(row);
  FUpdating = false;
  UpdateDirList();
  SelectEntry(row);
}

void TfrmSvWatchdog::EditTask() {
  TMonTask* t = SelectedTask();
  // A task with a watch or a running backup is not edited, since its settings are in use.
  if (!t || FEditing || t->GetRunStatus() != rsNone) return;
  if (!QFileInfo(t->BuTask).isFile()) {
    FPrompt->Error(QStringLiteral("Task not found: ") + t->BuTask);
    return;
  }
  if (SuiteProgram().isEmpty()) return;
  // While the main backup program edits the task, the window keeps handling events: nothing may start,
  // remove or re-read this task meanwhile.
  FEditing = t;
  UpdateCommands();
  int result = 0;
  bool started = true;
  try {
    TChildProcess process = StartProcess(EditCommandLine(SvPath, t->BuTask));
    // Returns when the other program ends. The list cannot lose the task meanwhile, because
    // RemoveDirectory refuses while FEditing is set; t therefore stays usable below.
    result = WaitForProcess(process);
  } catch (const Exception& e) {
    started = false;
    TMessageRequest r;
    r.Text = QStringLiteral("Error on executing Sorvane Backup: %1").arg(e.Message());
    r.DlgType = mdtError;
    r.Pos = MainFormCenterPos;
    FPrompt->Message(r);
  }
  FEditing = nullptr;
  if (started && result != 0) {
    // The program's own result numbers have their texts; anything else is a system error.
    const QString why = (result & ExitCodeFlag) != 0 ? BackupStatusText(result) : WinErrorText(result);
    TMessageRequest r;
    r.Text = QStringLiteral("Error on executing Sorvane Backup: %1").arg(why);
    r.DlgType = mdtError;
    r.Pos = MainFormCenterPos;
    FPrompt->Message(r);
  } else if (started) {
    QStringList sources;
    // The file is read again even after a good result: the edit may have made it invalid or taken
    // this directory out of its sources. In both cases the entry stays in the list as invalid.
    const int check = CheckTaskFile(t->BuTask, &sources);
    if (check != 0) {
      AddCheckError(check, t->BuTask);
      t->MonStatus = mtInvalid;
    } else if (std::none_of(sources.begin(), sources.end(),
                            [t](const QString& s) { return SameDirectory(s, t->Dir); })) {
      FPrompt->Error(QStringLiteral("Directory \"%1\" not specified in %2!").arg(t->Dir, t->BuTask));
      t->MonStatus = mtInvalid;
    } else {
      // A successful edit enables the task even if it was disabled before. When loading fails,
      // StoredEnabled keeps its value and only MonStatus tells of the trouble.
      t->MonStatus = FCore->LoadTaskSettings(*t) == 0 ? mtEnabled : mtInvalid;
      if (t->MonStatus == mtEnabled) t->StoredEnabled = true;
    }
  }
  UpdateDirList();
  ShowTaskInfo(SelectedTask());
  UpdateCommands();
}

void TfrmSvWatchdog::ShowFilters() {
  const TMonTask* t = SelectedTask();
  if (!t) return;
  const TMonFilter& mf = t->MonFilter;
  // The dialog works on a copy of the filter, so nothing done in it reaches the task.
  TFilterShow show;
  show.IncludeSubDirs = mf.IncludeSubDirs;
  show.SubDirList = mf.SubDirList.Items();
  // A filter that is switched off may still hold a pattern; an empty text is passed instead, so
  // that it does not look active.
  show.SubDirFilter = mf.SubDirFilter.Mode() == fmOff ? QString() : mf.SubDirFilter.Filter();
  show.IncludeExts = mf.IncludeExts;
  show.ExtList = mf.ExtList.Items();
  show.FileFilterMode = int(mf.FileFilter.Mode());
  show.FileFilterRegular = mf.FileFilter.Regular();
  show.FileFilter = mf.FileFilter.Filter();
  TShowFilterDialog dialog(this);
  dialog.Execute(show);
}

void TfrmSvWatchdog::ShowLogFile() {
  // The log is looked for where it is written.
  const QString file = ChooseLogFile ? ChooseLogFile(FCore->LogDir()) : QString();
  if (file.isEmpty() || !ViewLogFile) return;
  ViewLogFile(file);
}

void TfrmSvWatchdog::CopyLog() {
  QTextCursor cursor = meLog->textCursor();
  if (!cursor.hasSelection()) {
    // Without a selection the whole log is copied. The cursor has to be set on the control before
    // copy(), which works on the control's own selection, and the selection is removed again
    // afterwards.
    cursor.select(QTextCursor::Document);
    meLog->setTextCursor(cursor);
  }
  meLog->copy();
  cursor.clearSelection();
  meLog->setTextCursor(cursor);
}

void TfrmSvWatchdog::ClearLog() {
  meLog->clear();
}

void TfrmSvWatchdog::ShowPendingFiles() {
  ChangedFiles->Clear();
  // Lists enabled tasks only, while GetChangedFiles gives the tray window the files of all tasks.
  for (const QString& line : PendingFileLines(FCore->Tasks(), true))
    ChangedFiles->Add(line);
  ChangedFiles->ShowList(ControlBottomLeft(sbViewFiles, ScaledPoint(0, 2, this)), 0);
}

void TfrmSvWatchdog::GetChangedFiles(QStringList& List) const {
  List = PendingFileLines(FCore->Tasks(), false);
}

// ---- What the core reports ----

void TfrmSvWatchdog::AddLog(const QString& AText) {
  // The core is created before the log control, so a line can arrive before there is anywhere to
  // show it; it is then dropped here.
  if (!meLog) return;
  meLog->appendPlainText(QString(AText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TfrmSvWatchdog::ShowMessage(const QString& AText) {
  FPrompt->Error(AText);
}

void TfrmSvWatchdog::ShowDestWarning(const QString& AText) {
  ShowHintWindow(QPoint(-1, -1), mdtError, windowTitle(), AText, 0);
}

void TfrmSvWatchdog::ShowState(const TState& AState) {
  const bool monitoring = FCore->Monitoring();
  const bool pending = AState.FileCount > 0;
  // Touched only during monitoring: a report that arrives after the stop must not undo the idle
  // state that StopMonitoring has set.
  if (monitoring) {
    bbStart->setEnabled(pending && !FEditing);
    pmiInstant->setEnabled(pending);
    laFiles->setText(AState.CountText);
    laCount->setText(AState.NextText);
    sbViewFiles->setVisible(pending);
  }
  if (AState.Tray != FTrayState) {
    FTrayState = AState.Tray;
    TrayIconSetIcon(this, kTrayIconId, TrayStateIcon(FTrayState), false);
  }
  // An empty tip means that the one shown stays.
  if (!AState.Tip.isEmpty()) TrayIconTip(this, kTrayIconId, AState.Tip, false);
  if (monitoring) {
    ShowInfoStatus(QStringLiteral("Next backup: ") + AState.NextText, AState.CountText);
    // The clock face: elapsed seconds of the interval, crimson while files wait.
    cpWait->SetForeColor(pending ? QColor(220, 20, 60) : QColor(0, 128, 0));
    // 0 marks the start of an interval and puts the face back. Other positions are set only while
    // the face is visible, which it is not when there is no periodic backup.
    if (AState.Progress == 0)
      cpWait->Reset();
    else if (cpWait->isVisible())
      cpWait->SetPosition(AState.Progress);
  }
  lbDirs->viewport()->update();
}

} // namespace sv
