/*
 * Builds and drives the main window for backing up a portable device: pick a device, choose
 * folders in its tree, set the options, keep it all as a task file and run the backup on a worker.
 * CurrentTask gathers the controls, FFilter, TmPeriod, AktNoComp and FSelOrder into one task, and
 * TaskToForm puts the options of a task back. Tree rows, file rows and FSelOrder hold object
 * indices of the open device, so ClearDevice has to empty them before another device is opened or
 * the list is reloaded. FUpdating marks changes the code makes itself, so that signal handlers do
 * not take them for the user's edits. A run goes from StartBackup through a TBackupJob, whose
 * reports are queued to the window thread, to RunFinished; UpdateCommands locks the controls in
 * between.
 */
#include "device-backup/PkMainForm.h"

#include "device-backup/FilterDlg.h"
#include "device-backup/PkUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/ElidedLabel.h"
#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ProgramIdentity.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/DelimitedText.h"
#include "foundation/FileErrors.h"
#include "foundation/InitProg.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/Exceptions.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSplitter>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

constexpr int kIndexRole = Qt::UserRole;    // the object's list index
constexpr int kSortRole = Qt::UserRole + 1; // what the column sorts by

// The position of a text is the numeric value of its TTimeMode: TimeSlotSelected casts the combo
// box index to the mode, and UpdateTimeSlotControls casts the mode back to an index. Reorder or
// insert texts only together with the enum. They stay untranslated here and are translated when
// BuildForm fills the box.
const char* const kTimeSlotTexts[] = {"All",        "All since",      "All before", "Time period",
                                      "Today from", "Not older than", "Older than"};

// A file list row that sorts by the values behind its texts: names ignoring case, dates and sizes by what
// they stand for.
class TFileItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Compares by the column the tree is sorted by at the moment; a row outside a tree compares by
  // name. Date and size are read as numbers from kSortRole, because their formatted texts would
  // sort character by character: as text "1000" comes before "900", as numbers it comes after.
  bool operator<(const QTreeWidgetItem& Other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == 0) return text(0).compare(Other.text(0), Qt::CaseInsensitive) < 0;
    return data(column, kSortRole).toDouble() < Other.data(column, kSortRole).toDouble();
  }
};

// Splits a day count into its whole part, the date, and its fraction, the time of day. A fraction
// of 0.75 gives 0.75 * 86400000 = 64800000 milliseconds, which is 18:00. Rounding instead of
// truncating keeps a time from coming out one millisecond short when the fraction has no exact
// binary form.
QDateTime ToQDateTime(TDateTime Value) {
  const double day = std::floor(Value);
  return QDateTime(DateTimeToDate(Value),
                   QTime(0, 0).addMSecs(int(std::llround((Value - day) * 86400000.0))));
}

// The program's own Exception carries its text as a QString, which is taken unchanged; the what()
// of another exception is read as UTF-8. The parameter is the common base class, so the handlers
// here need only one catch for both kinds.
QString DeviceErrorText(const std::exception& e) {
  if (const auto* se = dynamic_cast<const Exception*>(&e)) return se->Message();
  return QString::fromUtf8(e.what());
}

} // namespace

// The order of the steps matters: BuildForm creates the controls that ConnectControls wires and
// ReadSettings fills. No device is read here; the timer started at the end leaves that to StartUp.
TMainForm::TMainForm(TMainFormSetup Setup, QWidget* Parent) : QMainWindow(Parent), FSetup(std::move(Setup)) {
  setObjectName(QStringLiteral("MainForm"));
  // A prompt handed in stays the caller's and has to outlive the window; otherwise the window
  // makes its own and owns it through FOwnPrompt. FPrompt points to whichever is in use.
  if (FSetup.Prompt) {
    FPrompt = FSetup.Prompt;
  } else {
    FOwnPrompt = std::make_unique<TDialogPrompt>();
    FPrompt = FOwnPrompt.get();
  }
  // Returns the chosen path, or an empty string when the dialog is cancelled, which callers take
  // as "do nothing". StartPath may be a task file or a folder: a file opens its own folder with
  // the file already selected, a folder is simply opened.
  ChooseTaskFile = [this](bool Save, const QString& Title, const QString& StartPath) {
    const QString filter = _("Backup tasks (*.dbj);;all (*)");
    const bool isFile = QFileInfo(StartPath).isFile();
    QFileDialog dialog(this, Title, isFile ? QFileInfo(StartPath).absolutePath() : StartPath, filter);
    dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Replacing a task file is asked by the window itself, naming the file and keeping it by default.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QStringLiteral("dbj"));
    if (isFile) dialog.selectFile(StartPath);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };
  ChooseDir = [this](const QString& Title, QString& Dir) {
    // The destination is written into: a folder typed there may be made on the spot.
    return ChooseDirectory(Title, true, true, FSetup.JobDir, Dir, true);
  };
  // The log only hands lines on; showing them is done here. The handler uses meProgress when it is
  // called, not now, so it may be set before BuildForm as long as nothing is logged until the box
  // exists.
  FLog.OnLine = [this](const QString& Line) { meProgress->appendPlainText(Line); };

  BuildForm();
  ConnectControls();
  // A backend in the setup takes the place of the system's own.
  DevManager =
      std::make_unique<TPortableDeviceManager>(FSetup.Backend ? FSetup.Backend : SystemDeviceBackend());
  ReadSettings();
  setWindowTitle(MakeTitle(_("Backup files from a portable device"), FTaskState.TaskName()));
  // Both signs speak about an open device, and there is none yet.
  imgWarning->hide();
  imgBattery->hide();
  UpdateTimeSlotControls();
  UpdateFilterLine();
  UpdateCompressionLayout();
  UpdateCommands();
  // The timer fires in the event loop, so the window can appear before the device list is read,
  // which may take a while.
  tmStart->start();
}

// Ending the job by hand makes the order independent of how the members are declared: the job
// works on a device that belongs to DevManager. Reports still waiting in the event queue do no
// harm later, because their QPointer to the window is null by then.
TMainForm::~TMainForm() {
  // A run still going is broken off before the device it reads goes away.
  FJob.reset();
}

// Creates the controls and their layouts and gives them initial values. Nothing is connected yet,
// so setting a value here triggers no handler. Qt's parent relation owns the widgets, hence no
// delete. Where a group's controls depend on the settings, they are created in full here and shown
// or hidden later by the Update methods.
void TMainForm::BuildForm() {
  // Icons are looked up by these names, so a name used elsewhere in the class has to stand in this
  // list: UpdateCommands switches between "ok" and "cancel", and ShowDeviceInfo builds "battery-0"
  // to "battery-3" from a number.
  imlGlyphs = new TSvgIconList(
      20,
      {QStringLiteral("refresh"), QStringLiteral("doc-open"), QStringLiteral("doc-save-zip"),
       QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("close"), QStringLiteral("info-blue"),
       QStringLiteral("query-green"), QStringLiteral("list-edit"), QStringLiteral("arrow-rev-green"),
       QStringLiteral("clip-paste-l"), QStringLiteral("list-add"), QStringLiteral("warning"),
       QStringLiteral("doc-view"), QStringLiteral("battery-0"), QStringLiteral("battery-1"),
       QStringLiteral("battery-2"), QStringLiteral("battery-3")},
      this);
  // The images have to be loaded before the warning sign takes its pixmap further down: a pixmap
  // is a finished picture and would not follow icons loaded later.
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});
  imlContent = new TSvgIconList(16, ContentIconNames(), this);
  LoadIconsFromZip(QStringLiteral("content"), {imlContent});
  // Buttons without a caption show only their icon, so their purpose has to be told by a tool tip
  // set after the call.
  auto button = [this](const QString& name, const QString& caption, const QString& icon) {
    auto* b = new TKtButton(caption, this);
    b->setObjectName(name);
    b->SetImages(imlGlyphs);
    if (!icon.isEmpty()) b->SetImageIndex(imlGlyphs->IndexOf(icon));
    b->SetLayout(blGlyphLeft);
    return b;
  };
  auto label = [this](const QString& name, const QString& caption = {}) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    return l;
  };

  // Devices and the chosen device.
  gbDevices = new QGroupBox(_("Portable devices"), this);
  gbDevices->setObjectName(QStringLiteral("gbDevices"));
  lbDevices = new QListWidget(gbDevices);
  lbDevices->setObjectName(QStringLiteral("lbDevices"));
  lbDevices->setMinimumWidth(160);
  lbDevices->setAccessibleName(gbDevices->title());
  bbRefresh = button(QStringLiteral("bbRefresh"), _("&Reload device list"), QStringLiteral("refresh"));
  auto* devicesLayout = new QVBoxLayout(gbDevices);
  devicesLayout->addWidget(lbDevices);
  devicesLayout->addWidget(bbRefresh);

  gbDevice = new QGroupBox(_("Device"), this);
  gbDevice->setObjectName(QStringLiteral("gbDevice"));
  const auto value = [this](const QString& name) {
    auto* l = new TElidedLabel(this);
    l->setObjectName(name);
    return l;
  };
  laManufacturer = value(QStringLiteral("laManufacturer"));
  laType = value(QStringLiteral("laType"));
  laDescription = value(QStringLiteral("laDescription"));
  laPower = value(QStringLiteral("laPower"));
  laFirmware = value(QStringLiteral("laFirmware"));
  imgBattery = label(QStringLiteral("imgBattery"));
  imgWarning = label(QStringLiteral("imgWarning"));
  imgWarning->setPixmap(imlGlyphs->Icon(imlGlyphs->IndexOf(QStringLiteral("warning"))).pixmap(20, 20));
  imgWarning->setToolTip(_("Errors occurred when reading the directory structure"));
  // What a device shows changes no sizes: the signs keep their place when hidden, long texts end in "..."
  // (the tool tip holds them whole), so that choosing a device moves nothing in the window.
  for (QLabel* sign : {imgBattery, imgWarning}) {
    sign->setFixedSize(22, 22);
    QSizePolicy policy = sign->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    sign->setSizePolicy(policy);
  }
  auto* deviceLayout = new QGridLayout(gbDevice);
  const std::pair<QString, TElidedLabel*> infoRows[] = {{_("Manufacturer:"), laManufacturer},
                                                        {_("Type:"), laType},
                                                        {_("Description:"), laDescription},
                                                        {_("Power:"), laPower},
                                                        {_("Firmware:"), laFirmware}};
  int row = 0;
  // row grows with each line of the table, so after the five fields it is 5 and the signs take the
  // next free row, across both columns.
  for (const auto& [caption, field] : infoRows) {
    auto* name = new QLabel(caption, gbDevice);
    deviceLayout->addWidget(name, row, 0);
    deviceLayout->addWidget(field, row++, 1);
    // An Ignored width means the text's own length asks for no space; the field gets what column 1
    // has left.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    field->SetCaption(name);
  }
  auto* signs = new QHBoxLayout;
  signs->addWidget(imgBattery);
  signs->addWidget(imgWarning);
  signs->addStretch();
  deviceLayout->addLayout(signs, row, 0, 1, 2);
  deviceLayout->setColumnStretch(1, 1);

  // The device's name becomes the group's title: it must not widen the column either.
  gbDevice->setSizePolicy(QSizePolicy::Ignored, gbDevice->sizePolicy().verticalPolicy());
  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(gbDevices, 1);
  leftLayout->addWidget(gbDevice);

  // The folders and files of the device.
  tvObjects = new QTreeWidget(this);
  tvObjects->setObjectName(QStringLiteral("tvObjects"));
  tvObjects->setHeaderLabel(_("Directories"));
  // Several folders may be chosen. The tree itself does not keep the order of the clicks;
  // FSelOrder does.
  tvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvObjects->setMinimumWidth(160);
  tvObjects->setAccessibleName(_("Directories"));
  tvObjects->setToolTip(_("The folders to back up, in the order they were chosen"));
  laTreeHint = label(QStringLiteral("laTreeHint"), _("Ctrl+click or Ctrl+Space chooses more folders."));
  laTreeHint->setWordWrap(true);
  // The hint tells how to use the tree; the tree's name is its own heading.
  tvObjects->setAccessibleDescription(laTreeHint->text());
  auto* folders = new QWidget(this);
  auto* foldersLayout = new QVBoxLayout(folders);
  foldersLayout->setContentsMargins(0, 0, 0, 0);
  foldersLayout->addWidget(tvObjects, 1);
  foldersLayout->addWidget(laTreeHint);
  laFiles = label(QStringLiteral("laFiles"), _("&Files"));
  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setHeaderLabels({_("Name"), _("Date"), _("Size")});
  lvFiles->header()->setSectionsClickable(true);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lvFiles->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  // A tree's header stretches its last column by default. Spare width belongs to the name here,
  // while date and size stay as narrow as their contents.
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->setMinimumWidth(260);
  lvFiles->setAccessibleName(_("Files"));
  laFiles->setBuddy(lvFiles);
  auto* files = new QWidget(this);
  auto* filesLayout = new QVBoxLayout(files);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  filesLayout->addWidget(laFiles);
  filesLayout->addWidget(lvFiles);
  auto* objects = new QSplitter(Qt::Horizontal, this);
  objects->addWidget(folders);
  objects->addWidget(files);
  objects->setStretchFactor(1, 1);

  // The settings.
  auto* destBox = new QGroupBox(_("Destination directory"), this);
  destBox->setObjectName(QStringLiteral("gbDest"));
  edDestDir = new QComboBox(destBox);
  edDestDir->setObjectName(QStringLiteral("edDestDir"));
  edDestDir->setEditable(true);
  // Qt must not add typed text to the list on Enter. The entries are the history of destinations,
  // kept through AddTextToHistory and AddComboHistory.
  edDestDir->setInsertPolicy(QComboBox::NoInsert);
  edDestDir->setMaxVisibleItems(TPkSettings::MaxDestinations);
  edDestDir->setMinimumContentsLength(20);
  edDestDir->setAccessibleName(destBox->title());
  // The width comes from the 20 characters set above, not from the longest path in the history,
  // which could push the whole settings column wider.
  edDestDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bbDestDir = button(QStringLiteral("bbDestDir"), QString(), QStringLiteral("doc-open"));
  bbDestDir->setToolTip(_("Select destination directory"));
  bbPhDir = button(QStringLiteral("bbPhDir"), QString(), QStringLiteral("list-add"));
  bbPhDir->setToolTip(_("Insert placeholder"));
  auto* destLayout = new QHBoxLayout(destBox);
  destLayout->addWidget(edDestDir, 1);
  destLayout->addWidget(bbDestDir);
  destLayout->addWidget(bbPhDir);

  gbOverwrite = new QGroupBox(_("Overwrite"), this);
  gbOverwrite->setObjectName(QStringLiteral("gbOverwrite"));
  rbOlder = new QRadioButton(_("existing files when older"), gbOverwrite);
  rbOlder->setObjectName(QStringLiteral("rbOlder"));
  rbAlways = new QRadioButton(_("all existing files"), gbOverwrite);
  rbAlways->setObjectName(QStringLiteral("rbAlways"));
  rbNever = new QRadioButton(_("no existing files"), gbOverwrite);
  rbNever->setObjectName(QStringLiteral("rbNever"));
  // The same choice as Overwrite 0 in a task, so the group has a valid answer from the start.
  rbOlder->setChecked(true);
  auto* overwriteLayout = new QVBoxLayout(gbOverwrite);
  for (QRadioButton* rb : {rbOlder, rbAlways, rbNever})
    overwriteLayout->addWidget(rb);

  gbProcessing = new QGroupBox(_("File processing"), this);
  gbProcessing->setObjectName(QStringLiteral("gbProcessing"));
  cbArchive = new QCheckBox(_("Set archive b&it"), gbProcessing);
  cbArchive->setObjectName(QStringLiteral("cbArchive"));
  cbComp = new QCheckBox(_("&Compress files"), gbProcessing);
  cbComp->setObjectName(QStringLiteral("cbComp"));
  cbZipComp = new QCheckBox(_("as &zip"), gbProcessing);
  cbZipComp->setObjectName(QStringLiteral("cbZipComp"));
  laNoComp = label(QStringLiteral("laNoComp"), _("Not compressed:"));
  lbNoComp = new QLineEdit(gbProcessing);
  lbNoComp->setObjectName(QStringLiteral("lbNoComp"));
  lbNoComp->setReadOnly(true);
  bbNoComp = button(QStringLiteral("bbNoComp"), QString(), QStringLiteral("list-edit"));
  bbNoComp->setToolTip(_("File types not to compress"));
  // The controls that belong to compression are not hidden yet at this point. The minimum width
  // taken after the layout is therefore that of the full group; once UpdateCompressionLayout has
  // hidden them, the size hint could come out smaller.
  auto* processingLayout = new QGridLayout(gbProcessing);
  processingLayout->addWidget(cbArchive, 0, 0, 1, 3);
  processingLayout->addWidget(cbComp, 1, 0);
  processingLayout->addWidget(cbZipComp, 1, 1, 1, 2);
  processingLayout->addWidget(laNoComp, 2, 0, 1, 3);
  processingLayout->addWidget(lbNoComp, 3, 0, 1, 2);
  processingLayout->addWidget(bbNoComp, 3, 2);
  processingLayout->setColumnStretch(1, 1);
  // As wide as with compression on: ticking it moves nothing beside the group.
  gbProcessing->setMinimumWidth(gbProcessing->sizeHint().width());

  gbFilter = new QGroupBox(_("File filter"), this);
  gbFilter->setObjectName(QStringLiteral("gbFilter"));
  edFilter = new QLineEdit(gbFilter);
  edFilter->setObjectName(QStringLiteral("edFilter"));
  edFilter->setReadOnly(true);
  FilterBtn = button(QStringLiteral("FilterBtn"), _("Se&ttings"), QStringLiteral("doc-view"));
  auto* filterLayout = new QHBoxLayout(gbFilter);
  filterLayout->addWidget(edFilter, 1);
  filterLayout->addWidget(FilterBtn);

  gbTimeSlot = new QGroupBox(_("Time slot"), this);
  gbTimeSlot->setObjectName(QStringLiteral("gbTimeSlot"));
  cbTimeSlot = new QComboBox(gbTimeSlot);
  cbTimeSlot->setObjectName(QStringLiteral("cbTimeSlot"));
  // The leading blank is only for show: the choice is read by index, not by text.
  for (const char* text : kTimeSlotTexts)
    cbTimeSlot->addItem(QLatin1Char(' ') + _(text));
  laFrom = label(QStringLiteral("laFrom"), _("from:"));
  // This picker has two uses: a date in most modes, a time of day for "Today from". Its display
  // format therefore depends on the mode and is set in UpdateTimeSlotControls, while that of
  // ToDate is fixed.
  FromDate = new QDateTimeEdit(gbTimeSlot);
  FromDate->setObjectName(QStringLiteral("FromDate"));
  FromDate->setCalendarPopup(true);
  laTo = label(QStringLiteral("laTo"), _("to:"));
  ToDate = new QDateTimeEdit(gbTimeSlot);
  ToDate->setObjectName(QStringLiteral("ToDate"));
  ToDate->setCalendarPopup(true);
  ToDate->setDisplayFormat(PickerDateFormat);
  reDays = new TRangeEdit(gbTimeSlot);
  reDays->setObjectName(QStringLiteral("reDays"));
  // Days run from 1 to 9999.
  reDays->SetMinValue(1);
  reDays->SetMaxValue(9999);
  reDays->setMaximumWidth(70);
  laDays = label(QStringLiteral("laDays"), _("days"));
  // The choice above, its dates or days in one row below: the window stays low enough for a small screen.
  auto* slotLayout = new QGridLayout(gbTimeSlot);
  slotLayout->addWidget(cbTimeSlot, 0, 0, 1, 5);
  slotLayout->addWidget(laFrom, 1, 0);
  // Several controls share a cell on purpose: FromDate and reDays in column 1, laDays and laTo in
  // column 2. UpdateTimeSlotControls shows no more than one of each pair at a time, since the day
  // count and the date pickers belong to different modes.
  slotLayout->addWidget(FromDate, 1, 1);
  slotLayout->addWidget(reDays, 1, 1);
  slotLayout->addWidget(laDays, 1, 2);
  slotLayout->addWidget(laTo, 1, 2);
  slotLayout->addWidget(ToDate, 1, 3);
  slotLayout->setColumnStretch(4, 1);

  auto* settings = new QWidget(this);
  auto* settingsLayout = new QGridLayout(settings);
  settingsLayout->setContentsMargins(0, 0, 0, 0);
  settingsLayout->addWidget(destBox, 0, 0, 1, 2);
  settingsLayout->addWidget(gbOverwrite, 1, 0);
  settingsLayout->addWidget(gbProcessing, 1, 1);
  settingsLayout->addWidget(gbFilter, 2, 0, 1, 2);
  settingsLayout->addWidget(gbTimeSlot, 3, 0, 1, 2);
  // The empty row below takes the spare height, so the groups stay together at the top.
  settingsLayout->setRowStretch(4, 1);

  // The log and the progress of a run.
  meProgress = new QPlainTextEdit(this);
  meProgress->setObjectName(QStringLiteral("meProgress"));
  meProgress->setReadOnly(true);
  meProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Five lines of the log at the window's smallest.
  meProgress->setMinimumHeight(meProgress->fontMetrics().lineSpacing() * 5 + 2 * meProgress->frameWidth() +
                               2 * int(meProgress->document()->documentMargin()));
  meProgress->setAccessibleName(_("Log"));
  laLastDir = label(QStringLiteral("laLastDir"));
  laLastDir->setMinimumWidth(100);
  laFileCount = label(QStringLiteral("laFileCount"));
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  // A range of 0 to 1 is the resting state: an empty or a full bar. A range of 0 to 0 would show
  // Qt's moving busy bar, which StartBackup uses on purpose.
  pbProgress->setRange(0, 1);
  pbProgress->setValue(0);
  pbProgress->setMaximumWidth(220);
  pbProgress->setTextVisible(false);
  pbProgress->hide(); // until a run starts, keeping its place so that the window does not move then
  QSizePolicy progressPolicy = pbProgress->sizePolicy();
  progressPolicy.setRetainSizeWhenHidden(true);
  pbProgress->setSizePolicy(progressPolicy);

  bbOpen = button(QStringLiteral("bbOpen"), _("&Load task"), QStringLiteral("doc-open"));
  bbSave = button(QStringLiteral("bbSave"), _("&Save task"), QStringLiteral("doc-save-zip"));
  bbSaveAs = button(QStringLiteral("bbSaveAs"), _("Save task &as"), QStringLiteral("doc-save-zip"));
  bbShortcut =
      button(QStringLiteral("bbShortcut"), _("Create &Desktop shortcut"), QStringLiteral("list-add"));
  bbReset = button(QStringLiteral("bbReset"), _("R&eset to default configuration"),
                   QStringLiteral("arrow-rev-green"));
  // Created with the cancel text and icon so that this width can be measured first; the window
  // opens with "Start backup".
  bbStart = button(QStringLiteral("bbStart"), _("Cancel &backup"), QStringLiteral("cancel"));
  // Wide enough for both of its texts: the buttons beside it stay where they are when a run starts.
  const int cancelWidth = bbStart->sizeHint().width();
  bbStart->setText(_("Start &backup"));
  bbStart->setMinimumWidth(std::max(cancelWidth, bbStart->sizeHint().width()));
  bbCopy = button(QStringLiteral("bbCopy"), QString(), QStringLiteral("clip-paste-l"));
  bbCopy->setToolTip(_("Copy the log to the clipboard"));
  bbInfo = button(QStringLiteral("bbInfo"), QString(), QStringLiteral("info-blue"));
  bbInfo->setToolTip(_("About the program"));
  bbHelp = button(QStringLiteral("bbHelp"), QString(), QStringLiteral("query-green"));
  bbHelp->setToolTip(_("Help"));
  bbQuit = button(QStringLiteral("bbQuit"), _("&Quit"), QStringLiteral("close"));
  auto* taskButtons = new QHBoxLayout;
  for (TKtButton* b : {bbOpen, bbSave, bbSaveAs, bbShortcut, bbReset})
    taskButtons->addWidget(b);
  taskButtons->addStretch();
  // The progress of a run shows between the run buttons and Quit.
  auto* runButtons = new QHBoxLayout;
  for (TKtButton* b : {bbStart, bbCopy, bbInfo, bbHelp})
    runButtons->addWidget(b);
  runButtons->addSpacing(12);
  runButtons->addWidget(laLastDir, 1);
  runButtons->addWidget(laFileCount);
  runButtons->addWidget(pbProgress);
  runButtons->addWidget(bbQuit);

  auto* top = new QHBoxLayout;
  top->addWidget(left);
  top->addWidget(objects, 1);
  top->addWidget(settings);
  auto* central = new QWidget(this);
  auto* mainLayout = new QVBoxLayout(central);
  // The upper part and the log share the height in the proportion 5 to 2; the two button rows keep
  // their own height.
  mainLayout->addLayout(top, 5);
  mainLayout->addLayout(taskButtons);
  mainLayout->addWidget(meProgress, 2);
  mainLayout->addLayout(runButtons);
  setCentralWidget(central);
  // The log is made before the task buttons above it; the tab key reaches it after them.
  setTabOrder(bbReset, meProgress);

  tmStart = new QTimer(this);
  tmStart->setObjectName(QStringLiteral("tmStart"));
  tmStart->setSingleShot(true);
  tmStart->setInterval(1000);
}

// Signals are picked by who causes them. clicked and textEdited come only from the user, so
// setChecked or a value set by the code marks nothing as changed. editTextChanged,
// currentIndexChanged and dateTimeChanged also come from changes in code, so their handlers have
// to test FUpdating.
void TMainForm::ConnectControls() {
  connect(tmStart, &QTimer::timeout, this, &TMainForm::StartUp);
  connect(bbRefresh, &QPushButton::clicked, this, &TMainForm::LoadDeviceList);
  // A device is opened by a click or by activating its row, for instance with Enter. Merely moving
  // through the list with the arrow keys opens nothing, which matters because SelectDevice reads
  // the whole directory structure.
  connect(lbDevices, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { SelectDevice(lbDevices->row(item)); });
  connect(lbDevices, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SelectDevice(lbDevices->row(item)); });
  connect(tvObjects, &QTreeWidget::itemSelectionChanged, this, &TMainForm::TreeSelectionChanged);
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TMainForm::SortFiles);
  for (QRadioButton* rb : {rbOlder, rbAlways, rbNever})
    connect(rb, &QRadioButton::clicked, this, [this] { Changed(); });
  // The layout goes first: switching compression off also clears the zip tick, and that belongs to
  // the same change.
  connect(cbComp, &QCheckBox::clicked, this, [this] {
    UpdateCompressionLayout();
    Changed();
  });
  connect(cbZipComp, &QCheckBox::clicked, this, [this] { Changed(); });
  connect(edDestDir, &QComboBox::editTextChanged, this, [this] {
    if (!FUpdating) Changed();
  });
  connect(cbTimeSlot, &QComboBox::currentIndexChanged, this, &TMainForm::TimeSlotSelected);
  // For "Today from" only the time counts, kept as a fraction of a day: 18:00 is 64800000 /
  // 86400000 = 0.75. In the other modes the dates are kept in order: with "to" on 3 May, choosing
  // "from" 10 May moves "to" to 11 May.
  connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& from) {
    if (FUpdating) return;
    if (TmPeriod.Mode == tmToday) {
      TmPeriod.DayTime = from.time().msecsSinceStartOfDay() / 86400000.0;
    } else if (ToDate->date() < from.date()) {
      ToDate->setDate(from.date().addDays(1));
    }
    Changed();
  });
  // The counterpart: a "to" before "from" pulls "from" back to the same day. Moving the other
  // picker calls its handler in turn, but equal or ordered dates pass both tests, so the two
  // cannot go on correcting each other.
  connect(ToDate, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& to) {
    if (FUpdating) return;
    if (FromDate->date() > to.date()) FromDate->setDate(to.date());
    Changed();
  });
  connect(reDays, &QLineEdit::textEdited, this, [this] { Changed(); });
  connect(FilterBtn, &QPushButton::clicked, this, &TMainForm::FilterClick);
  connect(bbNoComp, &QPushButton::clicked, this, &TMainForm::NoCompClick);
  connect(bbDestDir, &QPushButton::clicked, this, &TMainForm::DestDirClick);
  connect(bbPhDir, &QPushButton::clicked, this, &TMainForm::PlaceholderClick);
  connect(bbOpen, &QPushButton::clicked, this, &TMainForm::OpenClick);
  connect(bbSave, &QPushButton::clicked, this, &TMainForm::SaveClick);
  connect(bbSaveAs, &QPushButton::clicked, this, &TMainForm::SaveAsClick);
  connect(bbShortcut, &QPushButton::clicked, this, &TMainForm::ShortcutClick);
  connect(bbReset, &QPushButton::clicked, this, &TMainForm::ResetClick);
  connect(bbStart, &QPushButton::clicked, this, &TMainForm::StartClick);
  connect(bbCopy, &QPushButton::clicked, this, &TMainForm::CopyLogClick);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::InfoClick);
  connect(bbHelp, &QPushButton::clicked, this, &TMainForm::HelpClick);
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
}

QPoint TMainForm::PosBeside(const QWidget* Control) const {
  return ControlTopRight(Control, QPoint(4, 0));
}

// ---- settings ----

void TMainForm::ReadSettings() {
  // Restores the position, the destinations and the options of the last session. It needs the
  // finished controls, and it gives no device and no folders: those come from SelectDevice or
  // OpenTaskFile.
  TPkSettings settings;
  settings.Load(FSetup.IniName);
  // Negative values leave the placing to the system. A position that no longer fits the screen is
  // dealt with in showEvent.
  if (settings.Top >= 0 && settings.Left >= 0) move(settings.Left, settings.Top);
  // Filling the box changes its edit text, which would otherwise count as the user changing the
  // task.
  FUpdating = true;
  edDestDir->clear();
  edDestDir->addItems(settings.Destinations);
  SetComboSimple(edDestDir, edDestDir->count() <= 1);
  // TaskToForm sets no destination, so the first entry of the history is what the window starts
  // with.
  if (edDestDir->count() > 0) edDestDir->setCurrentIndex(0);
  FUpdating = false;
  // Has to stand after FUpdating is reset: TaskToForm sets and clears the flag itself, so it would
  // end an outer protection early.
  TaskToForm(settings.Task);
  SetFilterDialogIni(FSetup.IniName, QStringLiteral("FileFilter"));
}

void TMainForm::WriteSettings() {
  // Stores position, history and the current options. closeEvent calls it after SaveQuestion has
  // been settled, so a change mark that moving the history might set no longer leads to a
  // question.
  TakePickers();
  AddTextToHistory(edDestDir);
  TPkSettings settings;
  settings.Top = y();
  settings.Left = x();
  settings.Task = CurrentTask();
  // The history is written in the order of the box, and ReadSettings shows the first entry again.
  for (int i = 0; i < edDestDir->count(); ++i)
    settings.Destinations.append(edDestDir->itemText(i));
  // A failure is reported but not passed on: closing goes on without the settings being stored.
  try {
    settings.Save(FSetup.IniName);
  } catch (const Exception& e) {
    Prompt().Error(e.Message());
  }
}

// ---- devices, tree, files ----

void TMainForm::StartUp() {
  // Runs once. The flag and the stopped timer keep a second call, or a timer still pending after a
  // direct call, from reading the devices again and loading the task twice.
  if (FStarted) return;
  FStarted = true;
  tmStart->stop();
  const TPkCommandLine& cl = FSetup.CommandLine;
  // What the start has to tell stands in the log below the device list, and in that of a run started at
  // once, which begins a new one: seen without a dialog to wait on.
  const auto tell = [this] {
    if (!FSetup.StartNotice.isEmpty()) FLog.Add(0, QStringLiteral("  *** ") + FSetup.StartNotice);
  };
  LoadDeviceList();
  tell();
  // Without a task name, or with one that is no existing file, the start ends with the device
  // list.
  if (cl.TaskName.isEmpty() || !QFileInfo(cl.TaskName).isFile()) return;
  // The chain stops at the first step that does not apply: the task is opened in any case, a run
  // begins only for a forced task, and the notice is repeated only if that run has begun and so
  // cleared the log.
  if (OpenTaskFile(cl.TaskName) && cl.ForceTask && StartBackup()) tell();
}

// Takes everything that refers to the open device off the screen and out of the state. FDevice is
// only a pointer to an object the device manager hands out, so it is dropped, not deleted. The
// caller has to call UpdateCommands, because the start button depends on FDevice.
void TMainForm::ClearDevice() {
  FDevice = nullptr;
  FSelOrder.clear();
  // Emptying the tree can change its selection; with the flag set, TreeSelectionChanged returns
  // before it marks the task as changed.
  FUpdating = true;
  tvObjects->clear();
  FUpdating = false;
  lvFiles->clear();
  laFiles->setText(_("&Files"));
  gbDevice->setTitle(_("Device"));
  for (TElidedLabel* l : {laManufacturer, laType, laDescription, laPower, laFirmware})
    l->SetValue({});
  imgBattery->hide();
  imgWarning->hide();
}

void TMainForm::LoadDeviceList() {
  // Not during a run: the job holds a reference to the device that reloading would close.
  if (Running()) return;
  // Reloading closes the open device: nothing on the screen may still refer to its objects.
  ClearDevice();
  FLog.Clear();
  meProgress->clear();
  lbDevices->clear();
  // The qualifier is needed: this method has the same name as the free function and hides it, so a
  // plain call would look for a member with these arguments.
  sv::LoadDeviceList(*DevManager, FLog);
  const TDeviceList& devices = DevManager->Devices();
  // The rows stand in the manager's order, because SelectDevice uses the row number as the
  // device's index.
  for (int i = 0; i < devices.Count(); ++i)
    lbDevices->addItem(devices.Objects(i).FriendlyName);
  UpdateCommands();
}

// Opens the device of a row and reads its folders. A row outside the list and a call during a run
// are ignored. Whatever was open before is cleared first, so a failure leaves a window without a
// device rather than one showing the old device's folders.
void TMainForm::SelectDevice(int Row) {
  if (Running() || Row < 0 || Row >= lbDevices->count()) return;
  lbDevices->setCurrentRow(Row);
  ClearDevice();
  // Opening may throw. The error goes to the log, and with FDevice null the start button is
  // disabled by UpdateCommands.
  try {
    FDevice = DevManager->GetDevice(Row);
  } catch (const std::exception& e) {
    FLog.Add(0, QStringLiteral("  *** ") + DeviceErrorText(e));
    FDevice = nullptr;
  }
  if (!FDevice) {
    UpdateCommands();
    return;
  }
  ShowDeviceInfo();
  FLog.Add(2, QStringLiteral("Selected: ") + FDevice->DeviceName());
  ReadTree(true);
  // All storages of the device are chosen at first.
  if (QTreeWidgetItem* root = tvObjects->topLevelItem(0)) {
    // FUpdating is off here, so each selection passes through TreeSelectionChanged: the storages
    // enter FSelOrder one after the other, from top to bottom, and choosing a device counts as a
    // change of the task.
    for (int i = 0; i < root->childCount(); ++i)
      root->child(i)->setSelected(true);
  }
  UpdateCommands();
}

void TMainForm::ShowDeviceInfo() {
  if (!FDevice) {
    imgBattery->hide();
    return;
  }
  // Each value is asked of the device and may throw. The fields filled so far stay, the others
  // keep the blank from ClearDevice, and the device remains open.
  try {
    gbDevice->setTitle(FDevice->DeviceName());
    laManufacturer->SetValue(FDevice->Manufacturer());
    laType->SetValue(FDevice->DeviceTypeAsString());
    laDescription->SetValue(FDevice->Description());
    // A device that tells nothing of its power shows nothing of it: no "0%", no empty battery.
    const bool hasSource = FDevice->ReportsPowerSource();
    const bool hasLevel = FDevice->ReportsPowerLevel();
    // Source and level are joined as far as they are known: with a level of 80 the text is the
    // source followed by "(80%)", or "(80%)" alone when the source is not reported.
    QString power = hasSource ? FDevice->PowerSourceAsString() : QString();
    if (hasLevel)
      power += (power.isEmpty() ? QString() : QStringLiteral(" ")) +
               QStringLiteral("(%1%)").arg(FDevice->PowerLevel());
    laPower->SetValue(power);
    laFirmware->SetValue(FDevice->Firmware());
    // The picture needs both values and the power source 0, the one treated here as running on
    // battery. On any other source the sign is hidden, while the text still shows the level.
    const bool battery = hasSource && hasLevel && FDevice->PowerSource() == 0;
    imgBattery->setVisible(battery);
    if (battery) {
      const int icon =
          imlGlyphs->IndexOf(QStringLiteral("battery-%1").arg(BatteryIconIndex(FDevice->PowerLevel())));
      // Drawn for the screen's pixel ratio, so that it stays sharp when scaled, and in the
      // palette's text colour, so that it shows on a dark background too.
      imgBattery->setPixmap(imlGlyphs->Pixmap(icon, 22, imgBattery->devicePixelRatioF(),
                                              imgBattery->palette().color(QPalette::WindowText)));
      imgBattery->setToolTip(laPower->text());
    }
  } catch (const std::exception& e) {
    FLog.Add(0, QStringLiteral("  *** ") + DeviceErrorText(e));
  }
}

// Builds the folder tree of the open device. With Refresh the content is read from the device
// first and its errors are logged; without it the rows come from what the content already holds,
// as in OpenTaskFile after OpenTaskDevice. The selection and the missing folders are emptied, so
// callers set them afterwards.
void TMainForm::ReadTree(bool Refresh) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FUpdating = true;
  tvObjects->clear();
  FSelOrder.clear();
  FMissingDirs.clear();
  lvFiles->clear();
  FUpdating = false;
  TPortableDeviceContent* content = FDevice ? FDevice->Content() : nullptr;
  if (content && Refresh) {
    FLog.Add(2, QStringLiteral("Reading the directory structure"));
    // Shows every tenth count, 0, 10, 20 and so on, and lets the window repaint. User input is
    // left out, so no click can select another device or close the window in the middle of
    // reading.
    content->Refresh([this](int Index, const QString&) {
      if (Index % 10 == 0) {
        laLastDir->setText(QStringLiteral("%1 objects found").arg(Index));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      }
    });
    laLastDir->clear();
    FLog.Add(4, QStringLiteral("%1 objects found").arg(content->ObjectCount()));
    FLog.Add(4, QStringLiteral("%1 directories found").arg(content->FolderCount()));
    const TErrorList& errors = content->ErrorObjects();
    imgWarning->setVisible(errors.Count() > 0);
    if (errors.Count() > 0) {
      FLog.Add(0, QStringLiteral("* Errors occurred when reading the directory structure:"));
      for (int i = 0; i < errors.Count(); ++i) {
        // An error may concern an object that is not in the content; it is then logged with its ID
        // and an empty name.
        TPortableDeviceObject* object = content->GetObjectByID(errors.Strings(i));
        FLog.Add(4, QStringLiteral("Object \"%1\" (%2): %3")
                        .arg(errors.Strings(i), object ? object->DisplayName() : QString(),
                             WpdErrorText(HRESULT(errors.ErrorCode(i)))));
      }
    }
  }
  if (content) {
    if (TPortableDeviceObject* device = content->DeviceObject()) {
      // The device is the only top-level row. Its children are what can be backed up, so searches
      // in this class use parent() to tell a folder from the device.
      auto* root = new QTreeWidgetItem(tvObjects, {device->DisplayName()});
      root->setData(0, kIndexRole, device->Index());
      root->setFlags(Qt::ItemIsEnabled); // the device itself is no folder to back up
      AddTreeChildren(root, *device, 0);
      root->setExpanded(true);
    }
  }
  QApplication::restoreOverrideCursor();
}

// Adds the storages and folders below Object, depth first; files are left to ShowFiles. Siblings
// are sorted by name ignoring case, each row keeping its object index, so the order in the tree
// says nothing about the order of the indices.
void TMainForm::AddTreeChildren(QTreeWidgetItem* Parent, TPortableDeviceObject& Object, int Depth) {
  if (Depth > 256) return; // a device that reports a loop
  TPortableDeviceContent* content = FDevice->Content();
  QList<QTreeWidgetItem*> nodes;
  for (int i = 0; i < Object.ChildCount(); ++i) {
    TPortableDeviceObject* child = content->GetObject(Object.Children(i));
    if (!child) continue;
    const TObjectType type = child->ObjectType();
    if (type != otRoot && type != otFolder) continue;
    QString name = child->DisplayName();
    // Without a display name the last part of the object ID after a slash stands in, so that the
    // row has something to show.
    if (name.isEmpty()) name = QFileInfo(child->ObjectID()).fileName();
    // The row is made without a parent, and its whole branch is built before it is hung in below.
    // The visible tree thus takes complete, sorted branches instead of single rows.
    auto* node = new QTreeWidgetItem(QStringList{name});
    node->setData(0, kIndexRole, child->Index());
    AddTreeChildren(node, *child, Depth + 1);
    nodes.append(node);
  }
  std::sort(nodes.begin(), nodes.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
  });
  Parent->addChildren(nodes);
}

// Turns a path on the device into its row: first the path into an object index, then the index
// into the row carrying it. Gives null without a device, for an unknown path, for an object that
// has no row such as a file, and for the device's own row.
QTreeWidgetItem* TMainForm::FolderNode(const QString& Path) const {
  if (!FDevice) return nullptr;
  const int index = FDevice->Content()->GetObjectIndexByPath(Path);
  if (index < 0) return nullptr;
  for (QTreeWidgetItemIterator it(tvObjects); *it; ++it)
    if ((*it)->data(0, kIndexRole).toInt() == index && (*it)->parent()) return *it;
  return nullptr;
}

// selectedItems() promises no order, so the indices are merged into FSelOrder, which keeps the
// order of choosing. This happens even while FUpdating is set; code that selects rows under the
// flag therefore sets FSelOrder itself afterwards. Only the rest, showing files and marking the
// change, is reserved for the user's actions.
void TMainForm::TreeSelectionChanged() {
  QList<int> selected;
  for (const QTreeWidgetItem* item : tvObjects->selectedItems())
    selected.append(item->data(0, kIndexRole).toInt());
  UpdateSelectionOrder(FSelOrder, selected);
  if (FUpdating) return;
  FMissingDirs.clear(); // the user's own selection now
  // The current row need not be a selected one: Ctrl+click on a chosen folder takes it out of the
  // selection but leaves it current, and its files are still shown.
  ShowFiles(tvObjects->currentItem());
  Changed();
}

// Lists the files directly in the folder of a row, not those of its subfolders. The rows come from
// the content already read. Without a device or a row the list stays empty.
void TMainForm::ShowFiles(QTreeWidgetItem* Node) {
  lvFiles->clear();
  if (!FDevice || !Node) return;
  TPortableDeviceObject* folder = FDevice->Content()->GetObject(Node->data(0, kIndexRole).toInt());
  if (!folder) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QList<QTreeWidgetItem*> items;
  for (int i = 0; i < folder->ChildCount(); ++i) {
    TPortableDeviceObject* child = FDevice->Content()->GetObject(folder->Children(i));
    if (!child || child->ObjectType() != otFile) continue;
    const TDateTime time = child->LastWriteTime();
    const std::uint64_t size = child->Size();
    // Each row holds its values twice: as formatted texts to show, and as plain numbers under
    // kSortRole for TFileItem to compare.
    auto* item = new TFileItem(
        QStringList{child->DisplayName(), DateTimeText(ToQDateTime(time)),
                    FormatSize(false, true, QLocale().decimalPoint().at(0), std::int64_t(size))});
    item->setIcon(0, imlContent->Icon(imlContent->IndexOf(ContentIconName(child->ContentType()))));
    item->setData(0, kIndexRole, child->Index());
    item->setData(1, kSortRole, time);
    item->setData(2, kSortRole, double(size));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    items.append(item);
  }
  lvFiles->addTopLevelItems(items);
  laFiles->setText(_("&Files") + QStringLiteral(" (%1)").arg(items.size()));
  // The order last chosen in the header carries over to the next folder. Sorting once after all
  // rows are in is cheaper than keeping them sorted while they are added.
  lvFiles->sortItems(FSort.Column, FSort.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  QApplication::restoreOverrideCursor();
}

// NextFileSort works out the new column and direction from the present ones and the clicked
// column; FSort remembers the result for later folders.
void TMainForm::SortFiles(int Column) {
  FSort = NextFileSort(FSort, Column);
  // Has to come before sorting: the tree's sortColumn(), by which TFileItem compares, follows the
  // header's indicator only while it is shown.
  lvFiles->header()->setSortIndicatorShown(true);
  lvFiles->sortItems(FSort.Column, FSort.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// ---- the task and its settings ----

void TMainForm::SetEditStatus(TEditStatus Status) {
  if (FUpdating) return;
  FTaskState.SetEditStatus(Status);
  UpdateCommands();
}

void TMainForm::UpdateTitle() {
  setWindowTitle(MakeTitle(_("Backup files from a portable device"), FTaskState.TaskName()));
}

// Collects the task from the controls and from the state that has no control of its own, such as
// the filter and the order of folders. It is not const, because TakePickers first brings TmPeriod
// up to date. Without a device the name and the list of folders are empty.
TDeviceTask TMainForm::CurrentTask() {
  TakePickers();
  TDeviceTask task;
  task.DeviceName = FDevice ? FDevice->DeviceName() : QString();
  task.Destination = edDestDir->currentText().trimmed();
  // 0 overwrites older files, 1 all, 2 none; TaskToForm reads the same numbers back.
  task.Overwrite = rbAlways->isChecked() ? 1 : (rbNever->isChecked() ? 2 : 0);
  task.ArchBit = cbArchive->isChecked();
  task.Compress = cbComp->isChecked();
  task.CompressAsZip = task.Compress && cbZipComp->isChecked();
  task.NoCompTypes = AktNoComp;
  task.Regular = FFilter.Regular();
  task.FilterMode = FFilter.Mode();
  task.Filter = FFilter.Filter();
  task.TimeSlot = TmPeriod;
  if (FDevice) {
    // The folders go in by the order of choosing. An index whose object cannot be found is left
    // out, and a path such as "A/B" is stored as "A\B".
    for (const int index : FSelOrder)
      if (TPortableDeviceObject* object = FDevice->Content()->GetObject(index))
        task.Dirs.append(object->Path().replace(u'/', u'\\'));
  }
  return task;
}

// Puts the options of a task into the controls. Destination, device and folders are not touched: a
// caller that wants them sets them itself, as OpenTaskFile does. FUpdating is a plain flag, not a
// counter, and is off on return, so a caller working under the flag has to set it again.
void TMainForm::TaskToForm(const TDeviceTask& Task) {
  FUpdating = true;
  rbOlder->setChecked(Task.Overwrite == 0);
  rbAlways->setChecked(Task.Overwrite == 1);
  rbNever->setChecked(Task.Overwrite == 2);
  cbArchive->setChecked(Task.ArchBit);
  cbComp->setChecked(Task.Compress);
  // Zip counts only together with compression, the same rule CurrentTask applies when reading.
  cbZipComp->setChecked(Task.Compress && Task.CompressAsZip);
  AktNoComp = Task.NoCompTypes;
  Task.ApplyFilter(FFilter);
  TmPeriod = Task.TimeSlot;
  FUpdating = false;
  // The updates read TmPeriod, FFilter, cbComp and AktNoComp, so they come after these are set.
  UpdateTimeSlotControls();
  UpdateFilterLine();
  UpdateCompressionLayout();
  UpdateNoCompText();
}

// Reads the date and day controls into TmPeriod, whatever the mode, so that values of hidden
// controls survive a change of mode. The time of day is the exception: it is taken only when
// FromDate shows a time. Its date part is then invisible but still holds Dat1.
void TMainForm::TakePickers() {
  TmPeriod.Dat1 = DateToDateTime(FromDate->date());
  TmPeriod.Dat2 = DateToDateTime(ToDate->date());
  if (TmPeriod.Mode == tmToday) TmPeriod.DayTime = FromDate->time().msecsSinceStartOfDay() / 86400000.0;
  TmPeriod.Days = int(reDays->Value());
}

// The counterpart of TakePickers: sets the controls from TmPeriod and shows those the mode needs.
// It runs under FUpdating, since setting the pickers would otherwise have their handlers correct
// the dates and mark the task as changed.
void TMainForm::UpdateTimeSlotControls() {
  FUpdating = true;
  // A mode beyond the last text of the box is shown as the first one, "All".
  cbTimeSlot->setCurrentIndex(TmPeriod.Mode <= tmPrevDays ? int(TmPeriod.Mode) : 0);
  // Joins the date of Dat1 with the time of DayTime in one value: 45000 and 0.75 give 45000.75,
  // that day at 18:00. The picker thus holds both parts, whichever of them it shows.
  const QDateTime from = ToQDateTime(TmPeriod.Dat1 + (TmPeriod.DayTime - std::floor(TmPeriod.DayTime)));
  // The suite's formats, as every date and time the programs show.
  FromDate->setDisplayFormat(TmPeriod.Mode == tmToday ? PickerTimeFormat : PickerDateFormat);
  FromDate->setCalendarPopup(TmPeriod.Mode != tmToday);
  FromDate->setDateTime(from);
  ToDate->setDate(DateTimeToDate(TmPeriod.Dat2));
  reDays->SetValue(TmPeriod.Days);
  const TTimeMode mode = TmPeriod.Mode;
  FromDate->setVisible(mode == tmNewer || mode == tmSpan || mode == tmToday);
  ToDate->setVisible(mode == tmOlder || mode == tmSpan);
  laFrom->setVisible(mode == tmSpan);
  laTo->setVisible(mode == tmSpan);
  reDays->setVisible(mode == tmLastDays || mode == tmPrevDays);
  // isVisibleTo asks whether the control would show if its group did. isVisible would be false as
  // long as the window itself is not open, as during construction, and the label would stay
  // hidden.
  laDays->setVisible(reDays->isVisibleTo(gbTimeSlot));
  // "All before" shows its date where the others show their first, "Time period" its end after "to:".
  auto* grid = static_cast<QGridLayout*>(gbTimeSlot->layout());
  grid->removeWidget(ToDate);
  grid->addWidget(ToDate, 1, mode == tmOlder ? 1 : 3);
  FUpdating = false;
}

// The pickers are read while the old mode still holds, because TakePickers uses the mode to decide
// whether FromDate holds a time of day. Changing the mode first would lose a time just entered, or
// take one that was not.
void TMainForm::TimeSlotSelected(int Index) {
  if (FUpdating || Index == int(TmPeriod.Mode)) return;
  TakePickers();
  TmPeriod.Mode = TTimeMode(Index);
  UpdateTimeSlotControls();
  Changed();
}

// Puts the filter in words: an including filter of "*.jpg" reads "Only *.jpg", an excluding one
// "All except *.jpg". The note on regular expressions is left out when the filter is off, as
// nothing is matched then.
void TMainForm::UpdateFilterLine() {
  QString text;
  switch (FFilter.Mode()) {
  case fmOff:
    text = _("All files");
    break;
  case fmInclude:
    text = _("Only") + QLatin1Char(' ') + FFilter.Filter();
    break;
  case fmExclude:
    text = _("All except") + QLatin1Char(' ') + FFilter.Filter();
    break;
  }
  if (FFilter.Mode() != fmOff && FFilter.Regular())
    text += QStringLiteral(" (") + _("regular expression") + u')';
  edFilter->setText(text);
}

// Shows what belongs to compression only while it is on. The zip tick is cleared when it goes off,
// so that no hidden tick comes back the next time.
void TMainForm::UpdateCompressionLayout() {
  const bool compress = cbComp->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{cbZipComp, laNoComp, lbNoComp, bbNoComp})
    w->setVisible(compress);
  if (!compress) cbZipComp->setChecked(false);
}

void TMainForm::UpdateNoCompText() {
  lbNoComp->setText(AktNoComp.join(QStringLiteral(", ")));
  // A long list would otherwise show its end; the tool tip holds the whole of it.
  lbNoComp->setCursorPosition(0);
  lbNoComp->setToolTip(lbNoComp->text());
}

// Brings every state-dependent button in line with three things: whether a run is going, whether a
// device is open, and the state of the task. It has to be called after each change of one of them.
void TMainForm::UpdateCommands() {
  const bool idle = !Running();
  // While a run reads from the device, nothing may close, reload or read it, nor change what the run uses.
  for (QWidget* w : std::initializer_list<QWidget*>{lbDevices, bbRefresh, tvObjects, bbOpen, bbReset,
                                                    bbSaveAs, gbOverwrite, gbProcessing, gbFilter, gbTimeSlot,
                                                    edDestDir, bbDestDir, bbPhDir})
    w->setEnabled(idle);
  // Saving needs a change to save, and a shortcut needs a task file to point to.
  bbSave->setEnabled(idle && FTaskState.EditStatus() == esChanged);
  bbShortcut->setEnabled(idle && !FTaskState.TaskName().isEmpty());
  bbStart->setText(idle ? _("Start &backup") : _("Cancel &backup"));
  bbStart->SetImageIndex(imlGlyphs->IndexOf(idle ? QStringLiteral("ok") : QStringLiteral("cancel")));
  // One button starts and cancels. Idle, it needs a device; during a run it stays enabled until
  // cancelling has been asked for. FJob is read without a check here, so Running() may be true
  // only while there is a job.
  bbStart->setEnabled(idle ? FDevice != nullptr : !FJob->CancelRequested());
}

// ---- task files ----

bool TMainForm::OpenTaskFile(const QString& FileName) {
  // Loads the file before anything on the screen changes, so that an unreadable task leaves the
  // window as it is. Then the task's device is opened, its tree shown, and the options and folders
  // put in place. Returns true once the device is there, which StartUp needs to know before it
  // begins a forced run.
  TDeviceTask task;
  QString error;
  if (!task.Load(FileName, error)) {
    FLog.Add(0, QStringLiteral("  *** ") + error);
    if (!FSetup.CommandLine.ForceTask) Prompt().Error(error);
    return false;
  }
  QList<int> folders;
  QStringList missing;
  TPortableDevice* device = nullptr;
  // Repeats until the device is ready or the user gives up. The old device is cleared in each
  // round, because opening may close it. An exception counts as a device that is not ready and
  // leads to the same question.
  for (;;) {
    ClearDevice();
    try {
      if (OpenTaskDevice(*DevManager, task, FLog, device, folders, missing)) break;
    } catch (const std::exception& e) {
      FLog.Add(0, QStringLiteral("  *** ") + DeviceErrorText(e));
    }
    // A forced run has nobody to answer: it logs and stops.
    if (FSetup.CommandLine.ForceTask) return false;
    const QString question =
        QStringLiteral("Portable device \"%1\" is not ready!\r\nPlease connect it to the computer and "
                       "activate the device!\r\nContinue?")
            .arg(task.DeviceName);
    // The device shown before has been cleared by now, so the buttons have to be brought in line
    // before leaving.
    if (!Prompt().Confirm(question, mbYes)) {
      UpdateCommands();
      return false;
    }
    // Reads the list afresh, so that a device connected meanwhile is found in the next round. This
    // also empties the log.
    LoadDeviceList();
  }
  FDevice = device;
  ShowDeviceInfo();
  const TDeviceList& devices = DevManager->Devices();
  // Marks the device's row by its ID. Setting the current row sends neither a click nor an
  // activation, so SelectDevice does not run and the folders are not read a second time.
  for (int i = 0; i < devices.Count(); ++i)
    if (devices.Strings(i) == FDevice->DeviceID()) lbDevices->setCurrentRow(i);
  // Without a refresh, as the content only has to be shown; it has to come before the selection,
  // which needs the rows.
  ReadTree(false);
  // The flag is set twice in this method, because TaskToForm between the two blocks clears it.
  FUpdating = true;
  edDestDir->setEditText(task.Destination);
  FUpdating = false;
  TaskToForm(task);
  // The chosen folders are selected and their branches opened; the first one is shown with its files.
  FUpdating = true;
  QTreeWidgetItem* first = nullptr;
  // The same index could also be asked of the device's own row, which is no folder; parent()
  // leaves it out.
  for (const int index : folders)
    for (QTreeWidgetItemIterator it(tvObjects); *it; ++it)
      if ((*it)->data(0, kIndexRole).toInt() == index && (*it)->parent()) {
        (*it)->setSelected(true);
        for (QTreeWidgetItem* above = (*it)->parent(); above; above = above->parent())
          above->setExpanded(true);
        if (!first) first = *it;
        break;
      }
  if (first) {
    // NoUpdate is essential: making a row current would normally select it alone and drop the
    // other folders just selected.
    tvObjects->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    tvObjects->scrollToItem(first);
  }
  FUpdating = false;
  // Replaces whatever the selection handler gathered above with the order of the task.
  // FMissingDirs holds the folders not found on the device; it is set only now, since ReadTree
  // clears it.
  FSelOrder = folders;
  FMissingDirs = missing;
  // Has to be called by hand, because TreeSelectionChanged stopped early under FUpdating.
  if (first) ShowFiles(first);
  // The task counts as open (and saved) only now that its device is there.
  if (!FTaskState.Open(FileName, task, error)) FLog.Add(0, QStringLiteral("  *** ") + error);
  UpdateTitle();
  UpdateCommands();
  return true;
}

// The result tells callers whether they may go on: after a false SaveQuestion holds back the
// closing or loading that asked for it.
bool TMainForm::SaveTaskFile(const QString& FileName) {
  QString error;
  if (!FTaskState.Save(FileName, CurrentTask(), error)) {
    // The task stays changed: the question on closing still comes.
    Prompt().Error(error);
    UpdateCommands();
    return false;
  }
  UpdateTitle();
  UpdateCommands();
  return true;
}

// Gives the dialog a place to begin: the open task file itself, or the task folder when there is
// none. ChooseTaskFile takes either.
QString TMainForm::TaskDialogStart() {
  if (!FTaskState.TaskName().isEmpty()) return FTaskState.TaskName();
  // The task folder is made on first use, so that task files land where a short task name finds them.
  QString error;
  if (!PrepareTaskDir(FSetup.JobDir, error)) Prompt().Error(error);
  return FSetup.JobDir;
}

void TMainForm::OpenClick() {
  // Changes to the present task are settled first, since loading replaces them. The log is cleared
  // only when a file has been chosen, so cancelling keeps it.
  if (!SaveQuestion()) return;
  const QString file =
      ChooseTaskFile(false, _("Load backup configuration for portable device"), TaskDialogStart());
  if (file.isEmpty()) return;
  FLog.Clear();
  meProgress->clear();
  OpenTaskFile(file);
}

void TMainForm::SaveClick() {
  if (FTaskState.TaskName().isEmpty())
    SaveAsClick();
  else
    SaveTaskFile(FTaskState.TaskName());
}

// Returns false when the user cancels the dialog or declines to replace a file, and also when
// saving fails.
bool TMainForm::SaveAsClick() {
  QString file = ChooseTaskFile(true, _("Save backup configuration for portable device"), TaskDialogStart());
  if (file.isEmpty()) return false;
  // The extension is added before the test for an existing file: for "phone" the question has to
  // be about "phone.dbj", the file really written.
  if (ExtractExt(file).isEmpty()) file = AddExt(file, QStringLiteral("dbj"), 0);
  if (QFileInfo::exists(file) &&
      !Prompt().Confirm(
          SafeFormat(_("The file \"%s\" exists already.\r\nReplace it?"), {QDir::toNativeSeparators(file)}),
          mbNo))
    return false;
  return SaveTaskFile(file);
}

// Settles unsaved changes before the task is replaced or the window closes. True means go on,
// false means stay: the user cancelled, or the task could not be saved.
bool TMainForm::SaveQuestion() {
  if (FTaskState.EditStatus() != esChanged) return true;
  if (FEndSession) {
    // Nobody can answer now: a task with a file keeps its changes, as Yes is the answer offered first. A new
    // task cannot be saved without asking where.
    if (!FTaskState.TaskName().isEmpty()) SaveTaskFile(FTaskState.TaskName());
    return true;
  }
  const int answer = YesNoCancelDialog(
      Prompt(), PosBeside(bbOpen),
      QStringLiteral("Save changed task to \"%1\"?").arg(QFileInfo(FTaskState.TaskName()).fileName()), mbYes,
      dmActiveForm);
  if (answer == mrCancel) return false;
  // For a new task Yes leads to the file dialog, and cancelling there counts as cancelling the
  // whole step, so the changes are not lost.
  if (answer == mrYes)
    return FTaskState.TaskName().isEmpty() ? SaveAsClick() : SaveTaskFile(FTaskState.TaskName());
  // After No the task is marked as saved without being written, so that the same changes are not
  // asked about again.
  FTaskState.SetEditStatus(esSaved);
  UpdateCommands();
  return true;
}

void TMainForm::ShortcutClick() {
  // The shortcut passes the task file to the program, so there has to be one. The question is put
  // before anything is made: folder and link follow only after a Yes.
  if (FTaskState.TaskName().isEmpty()) return;
  // A folder named in the setup goes before the system's desktop.
  const QString folder = FSetup.DesktopFolder.isEmpty() ? GetDesktopFolder() : FSetup.DesktopFolder;
  const TTaskShortcut link = TaskShortcut(FTaskState.TaskName(), folder);
  const QString title = _("Backup files from a portable device") + QStringLiteral("\r\n");
  const QString question = QFileInfo::exists(link.LinkFile)
                               ? title + QStringLiteral("Replace existing desktop shortcut \"%1\"?")
                                             .arg(QFileInfo(link.LinkFile).fileName())
                               : title + QStringLiteral("Create desktop shortcut for \"%1\"?")
                                             .arg(QFileInfo(FTaskState.TaskName()).fileName());
  // Replacing an existing shortcut is not the default.
  if (!Prompt().Confirm(question, QFileInfo::exists(link.LinkFile) ? mbNo : mbYes)) return;
  ForceDirectoriesXL(folder);
  // The shortcut starts the program in the task folder.
  QString error;
  if (!PrepareTaskDir(FSetup.JobDir, error)) Prompt().Error(error);
  // The program's installed icon; the program file itself is no picture a desktop can draw.
  const HRESULT hr = CreateShellLink(link.LinkFile, QCoreApplication::applicationFilePath(),
                                     DesktopId(QStringLiteral("Portakeep")), link.Arguments, FSetup.JobDir,
                                     link.Description, 0, false);
  if (hr != 0)
    Prompt().Error(QStringLiteral("Error creating desktop shortcut \"%1\"!\r\n").arg(link.LinkFile) +
                   SystemErrorMessage(hr));
}

void TMainForm::ResetClick() {
  // Resets the options and the choice of folders. The list of types not to compress is carried
  // over into the defaults, and device and destination stay as they are.
  if (!Prompt().Confirm(_("Reset to default configuration?"), mbNo)) return;
  TDeviceTask defaults;
  defaults.NoCompTypes = AktNoComp;
  TaskToForm(defaults);
  // Under the flag the emptied selection is no change of its own; the whole reset is reported once
  // at the end.
  FUpdating = true;
  tvObjects->clearSelection();
  FUpdating = false;
  FSelOrder.clear();
  FMissingDirs.clear();
  Changed();
}

// ---- settings commands ----

void TMainForm::FilterClick() {
  if (ShowFilterDialog(MainFormCenterPos, _("Filter for filenames"), _("Backup files"), FFilter, true,
                       true)) {
    UpdateFilterLine();
    Changed();
  }
}

void TMainForm::NoCompClick() {
  // The dialog works on a copy, so AktNoComp keeps its value unless the dialog returns true.
  QStringList list = AktNoComp;
  QString selected;
  if (SelectFromList(ControlBottomLeft(bbNoComp), _("File types not to compress"), _("Type"), QString(),
                     soEdit | soOrder | soDelAll, 1, TTextChange::tcLower, JoinListText(DefaultNoCompTypes()),
                     list, selected)) {
    // An entry left empty stands for files without an extension.
    for (QString& type : list)
      if (type.trimmed().isEmpty()) type = NoExtensionType;
    // The list goes through its text form and back, so that entries made here take the same shape
    // as a list read from text.
    AktNoComp = NoCompTypesFromText(NoCompTypesText(list), {});
    UpdateNoCompText();
  }
  Changed();
}

void TMainForm::DestDirClick() {
  // The destination may hold placeholders that name no real folder yet. The text is cut at the
  // first one, and the dialog begins at a folder that exists, with the task folder as the base.
  QString dir = FindExistingDir(CutAtPlaceholder(edDestDir->currentText().trimmed()), FSetup.JobDir);
  if (!ChooseDir(_("Select destination directory"), dir)) return;
  AddComboHistory(edDestDir, dir);
  edDestDir->setEditText(dir);
  Changed();
}

void TMainForm::PlaceholderClick() {
  // An empty result means nothing was chosen, and the destination stays untouched.
  const QString placeholder = SelectPlaceholder(ControlBottomLeft(bbPhDir), ptPortable, QString());
  if (placeholder.isEmpty()) return;
  // The line edit keeps its caret and selection while another control has the focus.
  edDestDir->lineEdit()->insert(placeholder);
  edDestDir->setFocus();
  Changed();
}

// ---- the run ----

void TMainForm::StartClick() {
  if (Running())
    CancelBackup();
  else
    StartBackup();
}

// Prepares a run and starts it on the worker. Returns true only when the run has begun; without a
// device, during another run or with an unusable destination nothing starts. The end arrives later
// in RunFinished.
bool TMainForm::StartBackup() {
  if (Running() || !FDevice) return false;
  FLog.Clear();
  meProgress->clear();
  // A destination that cannot take the backup is told before anything starts, where the user mends it. A
  // forced run has nobody to answer: the run logs the problem.
  if (!FSetup.CommandLine.ForceTask) {
    // The placeholders are filled in with the device's name first, because the folder that results
    // is what has to be usable, not the text as typed.
    const QString problem = DestinationProblem(
        ExpandDevicePlaceholders(edDestDir->currentText().trimmed(), FDevice->DeviceName()));
    if (!problem.isEmpty()) {
      FLog.Add(0, QStringLiteral("  *** ") + problem);
      Prompt().Error(problem);
      edDestDir->setFocus();
      edDestDir->lineEdit()->selectAll();
      return false;
    }
  }
  FUpdating = true; // the same text at the top of the history is no change of the task
  AddTextToHistory(edDestDir);
  FUpdating = false;
  // The hooks must not touch a control directly, as Qt allows that only in the window thread. Each
  // one packs its values into a call queued for qApp, which lives in that thread; the log level is
  // not passed on, and each line is added at level 0.
  TRunHooks hooks;
  // A queued call may arrive after the window is gone. The QPointer is null then, and the call
  // does nothing; a captured this would dangle.
  QPointer<TMainForm> self(this);
  // The hooks run on the worker: what they report is handed to the window thread.
  hooks.Log = [self](int, const QString& Line) {
    QMetaObject::invokeMethod(
        qApp,
        [self, Line] {
          if (self) self->FLog.Add(0, Line);
        },
        Qt::QueuedConnection);
  };
  hooks.Progress = [self](int Done, int Total) {
    QMetaObject::invokeMethod(
        qApp,
        [self, Done, Total] {
          if (self) self->RunProgress(Done, Total);
        },
        Qt::QueuedConnection);
  };
  hooks.Folder = [self](const QString& Path) {
    QMetaObject::invokeMethod(
        qApp,
        [self, Path] {
          if (self) self->laLastDir->setText(Path);
        },
        Qt::QueuedConnection);
  };
  // The job gets the device by reference, so the device has to stay open until the job is gone.
  // UpdateCommands locks the controls that would close it. Folders of the task not found on the
  // device are handed over separately from FSelOrder.
  FJob = std::make_unique<TBackupJob>(*FDevice, CurrentTask(), FSelOrder, FTaskState.TaskName(), hooks,
                                      FMissingDirs);
  // Set before Start, since a short run could end before a later assignment.
  FJob->OnFinished = [self] {
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self) self->RunFinished();
        },
        Qt::QueuedConnection);
  };
  // The empty range shows a moving bar until the first report brings a total.
  pbProgress->setRange(0, 0);
  pbProgress->show();
  laFileCount->clear();
  UpdateCommands();
  FJob->Start();
  return true;
}

// Only asks the job to stop and returns at once. The job stays until RunFinished clears it;
// meanwhile UpdateCommands disables the button, so cancelling is not asked twice.
void TMainForm::CancelBackup() {
  if (!FJob) return;
  FJob->Cancel();
  UpdateCommands();
}

void TMainForm::RunProgress(int Done, int Total) {
  // A total of 0 is raised to 1, because a range of 0 to 0 would turn the bar back into the moving
  // one.
  pbProgress->setRange(0, std::max(Total, 1));
  pbProgress->setValue(Done);
  laFileCount->setText(QStringLiteral("%1 / %2").arg(Done).arg(Total));
}

// Runs in the window thread when the worker has reported its end. A call that finds no job any
// more is ignored.
void TMainForm::RunFinished() {
  if (!FJob) return;
  // The report comes from the worker, which may still be on its way out. Waiting for it makes the
  // result complete and the job fit to be deleted.
  FJob->Wait();
  const TRunResult result = FJob->Result();
  // Has to come before UpdateCommands, which otherwise would still see a run, and before close()
  // at the end, which would be refused.
  FJob.reset();
  pbProgress->setRange(0, 1);
  // The bar fills for a run that went to its end, even with errors; a cancelled run or one that
  // never started leaves it empty.
  pbProgress->setValue(result.Started && !result.Cancelled ? 1 : 0);
  laLastDir->clear();
  laFileCount->setText(result.Started ? RunSummaryText(result) : QString());
  UpdateCommands();
  // A run with errors ends with a message: the files that were not backed up by name, and a count of the
  // errors that concern no single file (a folder that could not be made, an unusable destination); the log
  // holds the reasons. A forced run, and a window that closes, have nobody to read it.
  if (result.Errors > 0 && !FCloseAfterRun && !FSetup.CommandLine.ForceTask) {
    // Splits the count: with 13 errors and 12 files in Failed, 1 error concerns no single file.
    // The lower bound of 0 covers more names than errors.
    const int unnamed = std::max(0, result.Errors - int(result.Failed.size()));
    QStringList lines;
    if (!result.Failed.isEmpty()) {
      // At most ten names are listed. With 12 files the message says 12, names the first ten and
      // adds "..."; with exactly ten the dots are left out.
      constexpr int shown = 10;
      lines << FormatCount({}, _("1 file could not be backed up:"), _("%u files could not be backed up:"),
                           true, result.Failed.size())
            << result.Failed.mid(0, shown);
      if (result.Failed.size() > shown) lines << QStringLiteral("...");
      if (unnamed > 0)
        lines << FormatCount({}, _("1 further error concerns no single file."),
                             _("%u further errors concern no single file."), true, unnamed);
    } else {
      lines << FormatCount({}, _("The backup ended with 1 error."), _("The backup ended with %u errors."),
                           true, unnamed);
    }
    lines << _("The log shows the reasons.");
    Prompt().Message({.Text = lines.join(QStringLiteral("\r\n")), .DlgType = mdtWarning});
  }
  emit BackupFinished();
  // Takes up the closing that closeEvent put off. It passes through closeEvent once more, now
  // without a run, so unsaved changes are still settled.
  if (FCloseAfterRun) close();
}

// ---- other commands ----

void TMainForm::CopyLogClick() {
  // Qt separates the lines of a selection with its own paragraph character instead of a line feed;
  // without the replacement other programs would not see the line breaks. Without a selection the
  // whole log is copied.
  QString selected = meProgress->textCursor().selectedText();
  selected.replace(QChar::ParagraphSeparator, u'\n');
  QApplication::clipboard()->setText(selected.isEmpty() ? meProgress->toPlainText() : selected);
}

void TMainForm::InfoClick() {
  Prompt().Info(AboutText(FindSuiteProgram(), _("Backup files from a portable device"), 3));
}

void TMainForm::HelpClick() {
  ShowHelp(QStringLiteral("sv-device.html"), Prompt());
}

void TMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // The position was saved on another screen or at another scale, perhaps: the window (and its Quit) stays
  // whole on the screen it opens on.
  KeepOnScreen(this);
}

// Keys arrive here only when the control with the focus leaves them unhandled.
void TMainForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F1) {
    HelpClick();
    return;
  }
  // Shows the files of the current folder without changing the choice. With Ctrl and the arrow
  // keys the current row moves while the selection stays, so TreeSelectionChanged does not run and
  // the file list would not follow.
  if (Event->key() == Qt::Key_Space && tvObjects->hasFocus()) {
    ShowFiles(tvObjects->currentItem());
    return;
  }
  QMainWindow::keyPressEvent(Event);
}

// Closes without asking: the flag makes SaveQuestion decide by itself. A run still going delays
// the closing until RunFinished.
void TMainForm::EndSession() {
  FEndSession = true;
  close();
}

// Closing during a run takes two passes: the first cancels the run and refuses, the second comes
// from RunFinished. FCloseAfterRun also keeps the error message from holding up the window.
void TMainForm::closeEvent(QCloseEvent* Event) {
  if (Running()) {
    // The run is broken off first; the window closes when it has ended.
    FCloseAfterRun = true;
    CancelBackup();
    Event->ignore();
    return;
  }
  // Asked before anything is written, so that Cancel leaves the window and the stored settings as
  // they were.
  if (!SaveQuestion()) {
    Event->ignore();
    return;
  }
  // The settings take the options as the controls show them, even when the user has just declined
  // to save them to the task file.
  WriteSettings();
  Event->accept();
}

} // namespace sv
