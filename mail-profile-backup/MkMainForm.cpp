/*
 * Shows the state of a TMailkeepCore in the main window and carries the user's commands to it. The
 * constructor starts the core, builds the controls and connects them; the first display then
 * queues the start sequence, which settles the profile and the backup folder, reads the task and
 * fills the form. From then on the handlers write each change straight into the core and mark the
 * task as changed, so a backup works from the core's state and not from the controls. Backup,
 * restore and move run through one wrapper that admits a single command at a time and puts off
 * closing the window until it has ended. Closing asks about unsaved task settings, except when the
 * session ends without a chance to ask.
 */
#include "mail-profile-backup/MkMainForm.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/KtButtons.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ProgramIdentity.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/SessionEnd.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/DelimitedText.h"
#include "foundation/FileErrors.h"
#include "foundation/PlaceHolders.h"
#include "foundation/SvUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinShell.h"
#include "mail-profile-backup/BackupShortcut.h"
#include "mail-profile-backup/BuMailDlgForm.h"
#include "mail-profile-backup/DesktopIconDlg.h"
#include "mail-profile-backup/ProfileList.h"
#include "mail-profile-backup/SelectProfileDlg.h"
#include "mail-profile-backup/ShowFilesDlg.h"
#include "mail-profile-backup/TaskScheduleDlg.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSessionManager>
#include <QSet>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace sv {

namespace {

// The help page of the window.
const QString HelpTopic = QStringLiteral("sv-mkbu.html");

// What the program does, as its title and its about text say it.
QString DescriptionText() {
  return _("Backup and restore Thunderbird mail data");
}

// The status window choices, in the order of their numbers (StatusSwitches).
const char* const StatusTexts[] = {"Wait for prompt", "Close automatically", "Not visible",
                                   "Wait only on error", "Not visible except on errors"};

// The folder where the client keeps the mail of its accounts: a profile without it holds no mail yet.
bool HoldsMail(const QString& MailDir) {
  // Looks for a direct subfolder named "mail" in any letter case. A folder that cannot be listed
  // gives no names and so counts as holding no mail, which makes the start offer an import.
  const QDir dir(MailDir);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (name.compare(QStringLiteral("mail"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

} // namespace

// The initialiser of FCore dereferences FPrompt and that of FRestore dereferences FCore. C++
// initialises members in the order of their declaration, not in the order written here, so the
// class must declare them in this order. A prompt given in Setup is used and stays the caller's;
// without one the window owns a TDialogPrompt.
TMkMainForm::TMkMainForm(TMkFormSetup Setup, QWidget* Parent)
    : QMainWindow(Parent), FSetup(std::move(Setup)),
      FOwnPrompt(FSetup.Prompt ? std::unique_ptr<IUserPrompt>() : std::make_unique<TDialogPrompt>()),
      FPrompt(FSetup.Prompt ? FSetup.Prompt : FOwnPrompt.get()),
      FCore(std::make_unique<TMailkeepCore>(*FPrompt, SystemPowerControl(), FSetup.Startup)),
      FRestore(*FCore) {
  setObjectName(QStringLiteral("MainForm"));
  TMailkeepCore& core = *FCore;
  // The core calls this during a run, which keeps the window painted and able to take a close
  // request. It only disables the controls: RunCommand enables them again, so a run started
  // without that wrapper would leave the window locked.
  core.ProcessMessages = [this] {
    // The commands stay disabled while the main backup program runs: a second start would run it twice on
    // the same task.
    if (centralWidget()->isEnabled()) centralWidget()->setEnabled(false);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  };
  // Everything below reads what this call finds, such as the saved window place and the name of
  // the settings file. The window services come after it and make the mailer and the scheduler
  // that the dialogs use.
  core.Initialize();
  core.InitWindowServices(FSetup.TaskService);
  FRestore.ProcRoot = FSetup.ProcRoot;

  FScheduleDialog = std::make_unique<TTaskScheduleDialog>(this);
  FScheduleDialog->Prompter = FPrompt;
  // Without a given program file the wizard keeps the path it has by itself.
  if (!FSetup.ProgramFile.isEmpty()) FScheduleDialog->Wizard().ProgramPath = FSetup.ProgramFile;

  setWindowTitle(MailkeepName + QStringLiteral(" - ") + DescriptionText());
  // The controls get their first values while no signal is connected yet, so building the form
  // marks no task as changed. ConnectControls needs all controls to exist.
  BuildForm();
  ConnectControls();
  SetReadOnlyTabStops(this, IsScreenReaderActive());
  // Left and Top both 0 stand for "no place saved", and the window system then chooses. A saved
  // place is first applied and then corrected to the monitor, which may have changed since.
  if (core.Left != 0 || core.Top != 0) {
    move(core.Left, core.Top);
    FitFormToMonitor(this);
  }

#if QT_CONFIG(sessionmanager)
  // The end of the desktop session closes the window as the user would, with the question when the session
  // allows one; otherwise changed settings are saved.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& Manager) {
    // A window that has closed already has asked and saved what it had to.
    if (FClosed) return;
    if (Manager.allowsInteraction()) {
      // close() gives false when the question is cancelled, when saving the task fails or while a
      // command runs. The end of the session is then cancelled too; in the last case the window
      // closes by itself after the run.
      if (!close()) Manager.cancel();
      Manager.release();
    } else {
      EndSession();
    }
  });
#endif
}

TMkMainForm::~TMkMainForm() {
  // The wizard works on the core's scheduler: it goes first.
  FScheduleDialog.reset();
}

// ---- the form ----

void TMkMainForm::BuildForm() {
  // The picture lists come before the buttons, which look up their pictures in them by name. A
  // button with a new picture needs that name added here.
  imlGlyphs = new TSvgIconList(24,
                               {QStringLiteral("wd-files"), QStringLiteral("mk-profile"),
                                QStringLiteral("mk-volume"), QStringLiteral("mail-placeholder"),
                                QStringLiteral("doc-open"), QStringLiteral("mail-pwd"),
                                QStringLiteral("list-edit"), QStringLiteral("query-green"),
                                QStringLiteral("info-blue"), QStringLiteral("wd-quit")},
                               this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  imlIcons = new TSvgIconList(32,
                              {QStringLiteral("doc-view"), QStringLiteral("mk-schedule"),
                               QStringLiteral("mk-shortcut"), QStringLiteral("wd-backup"),
                               QStringLiteral("arrow-rev-green"), QStringLiteral("mk-move")},
                              this);
  imlIcons->setObjectName(QStringLiteral("imlIcons"));
  LoadDefaultIcons({imlGlyphs, imlIcons});

  // One widget holds all controls, so disabling it during a run locks every button and edit at
  // once, while the window frame still works.
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pnMain"));
  setCentralWidget(central);
  // An image button: with a caption its picture goes left of it; without one its hint names it.
  auto button = [](QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                   TSvgIconList* images, const QString& icon) {
    TKtButton* b = MakeGlyphButton(parent, name, caption, hint, images, images->IndexOf(icon));
    // A button without caption gets a fixed size a little wider than high: with a size hint 30
    // high and no scaling it becomes 36 by 30.
    if (caption.isEmpty())
      b->setFixedSize(b->sizeHint().height() + ScaleToFormPpi(6, b), b->sizeHint().height());
    return b;
  };
  auto label = [](QWidget* parent, const QString& name, const QString& caption, QWidget* buddy) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    // With a buddy, the letter after "&" in the caption moves the focus to the edit. A label
    // without an edit, such as the unit of the waiting time, passes nullptr.
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  auto edit = [](QWidget* parent, const QString& name, bool readOnly) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
  };
  auto check = [](QWidget* parent, const QString& name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
  };

  // The profile, its mail folder and the backup folder.
  pnTop = new QWidget(central);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  // In each row the edit is made before its label, because the label takes it as its buddy.
  leProfile = edit(pnTop, QStringLiteral("leProfile"), true);
  laProfile = label(pnTop, QStringLiteral("laProfile"), _("Mail &profile:"), leProfile);
  bbProfile = button(pnTop, QStringLiteral("bbProfile"), {}, _("Select Thunderbird profile"), imlGlyphs,
                     QStringLiteral("mk-profile"));
  leMailDir = edit(pnTop, QStringLiteral("leMailDir"), true);
  laMailDir = label(pnTop, QStringLiteral("laMailDir"), _("Mail &directory:"), leMailDir);
  bbShowFiles = button(pnTop, QStringLiteral("bbShowFiles"), {}, _("Show files"), imlGlyphs,
                       QStringLiteral("wd-files"));
  // The backup folder is the one path here that can be typed, since it may hold placeholders and
  // the volume form. Profile and mail folder change through commands alone.
  leBackupDir = edit(pnTop, QStringLiteral("leBackupDir"), false);
  laBackupDir = label(pnTop, QStringLiteral("laBackupDir"), _("Bac&kup directory:"), leBackupDir);
  btnVolume = button(pnTop, QStringLiteral("btnVolume"), {}, _("Use volume name instead of mount point"),
                     imlGlyphs, QStringLiteral("mk-volume"));
  btnPlaceholder = button(pnTop, QStringLiteral("btnPlaceholder"), {}, _("Insert placeholder"), imlGlyphs,
                          QStringLiteral("mail-placeholder"));
  btDest = button(pnTop, QStringLiteral("btDest"), {}, _("Select backup directory"), imlGlyphs,
                  QStringLiteral("doc-open"));
  auto* top = new QGridLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(laProfile, 0, 0);
  top->addWidget(leProfile, 0, 1);
  top->addWidget(bbProfile, 0, 2);
  top->addWidget(laMailDir, 1, 0);
  top->addWidget(leMailDir, 1, 1);
  top->addWidget(bbShowFiles, 1, 2);
  top->addWidget(laBackupDir, 2, 0);
  // The two buttons that alter the text of the backup folder share the middle cell with the edit,
  // so the button that selects a folder stays in line with those of the rows above.
  auto* destRow = new QHBoxLayout;
  destRow->addWidget(leBackupDir, 1);
  destRow->addWidget(btnVolume);
  destRow->addWidget(btnPlaceholder);
  top->addLayout(destRow, 2, 1);
  top->addWidget(btDest, 2, 2);
  top->setColumnStretch(1, 1);

  // Backup: the options on their pages, and the backup commands.
  gbBackup = new QGroupBox(_("Backup mail data"), central);
  gbBackup->setObjectName(QStringLiteral("gbBackup"));
  cbCalendar = check(gbBackup, QStringLiteral("cbCalendar"), _("Include &calendar data"));
  cbCalendar->setChecked(true);
  pcOptions = new QTabWidget(gbBackup);
  pcOptions->setObjectName(QStringLiteral("pcOptions"));
  pcOptions->setAccessibleName(_("Backup options"));
  // The tab bar takes the focus for the pages: a screen reader names it. Every page's name stays in view.
  pcOptions->tabBar()->setAccessibleName(pcOptions->accessibleName());
  pcOptions->setUsesScrollButtons(false);

  tsSettings = new QWidget;
  tsSettings->setObjectName(QStringLiteral("tsSettings"));
  gbEncrypt = new QGroupBox(_("Encrypt files"), tsSettings);
  gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
  // Qt disables the children of a checkable group box while it is unticked. The password button
  // needs a state of its own besides that, as it belongs to the fixed password.
  gbEncrypt->setCheckable(true);
  gbEncrypt->setChecked(false);
  cbFixPwd = check(gbEncrypt, QStringLiteral("cbFixPwd"), _("Use fixed password"));
  btnCryptPassword = button(gbEncrypt, QStringLiteral("btnCryptPassword"), {},
                            _("Enter fixed password for this task"), imlGlyphs, QStringLiteral("mail-pwd"));
  btnCryptPassword->setEnabled(false);
  auto* encrypt = new QHBoxLayout(gbEncrypt);
  encrypt->addWidget(cbFixPwd, 1);
  encrypt->addWidget(btnCryptPassword);
  rgLog = new QGroupBox(_("Log file"), tsSettings);
  rgLog->setObjectName(QStringLiteral("rgLog"));
  // Radio buttons with the same parent exclude each other, so the two need no button group.
  rbLogShort = new QRadioButton(_("Short"), rgLog);
  rbLogShort->setObjectName(QStringLiteral("rbLogShort"));
  rbLogLong = new QRadioButton(_("Long"), rgLog);
  rbLogLong->setObjectName(QStringLiteral("rbLogLong"));
  rbLogShort->setChecked(true);
  auto* log = new QHBoxLayout(rgLog);
  log->addWidget(rbLogShort);
  log->addWidget(rbLogLong);
  log->addStretch();
  auto* settings = new QVBoxLayout(tsSettings);
  settings->addWidget(gbEncrypt);
  settings->addWidget(rgLog);
  settings->addStretch();
  pcOptions->addTab(tsSettings, _("Settings"));

  tsOptions = new QWidget;
  tsOptions->setObjectName(QStringLiteral("tsOptions"));
  cbSync = check(tsOptions, QStringLiteral("cbSync"), _("Synchronize backup directory"));
  cbSyncRecycle = check(tsOptions, QStringLiteral("cbSyncRecycle"), _("Use trash"));
  // Follows cbSync, which starts unticked; cbSyncClick and TaskToForm keep the two in step.
  cbSyncRecycle->setEnabled(false);
  cbNoComp = check(tsOptions, QStringLiteral("cbNoComp"), _("No compression"));
  cbMail = check(tsOptions, QStringLiteral("cbMail"), _("Send mail after backup"));
  MailBtn = MakeGlyphButton(tsOptions, QStringLiteral("MailBtn"), _("Edit"), {}, imlGlyphs,
                            imlGlyphs->IndexOf(QStringLiteral("list-edit")));
  MailBtn->setToolTip(_("Settings for automatic E-Mail delivery after backup"));
  auto* options = new QGridLayout(tsOptions);
  options->addWidget(cbSync, 0, 0, 1, 2);
  options->addWidget(cbSyncRecycle, 1, 0, 1, 2);
  options->setRowMinimumHeight(1, cbSyncRecycle->sizeHint().height());
  options->addWidget(cbNoComp, 2, 0, 1, 2);
  options->addWidget(cbMail, 3, 0);
  options->addWidget(MailBtn, 3, 1);
  options->setColumnStretch(0, 1);
  options->setRowStretch(4, 1);
  // "Use trash" belongs to the synchronisation above it.
  cbSyncRecycle->setContentsMargins(ScaleToFormPpi(20, this), 0, 0, 0);
  pcOptions->addTab(tsOptions, _("Options"));

  tsStatus = new QWidget;
  tsStatus->setObjectName(QStringLiteral("tsStatus"));
  cbxStatus = new QComboBox(tsStatus);
  cbxStatus->setObjectName(QStringLiteral("cbxStatus"));
  cbxStatus->setAccessibleName(_("Status window"));
  for (const char* text : StatusTexts)
    cbxStatus->addItem(u' ' + _(text));
  // Label, edit, arrows and unit sit on one panel so that UpdateStatusControls can hide them
  // together.
  pnWait = new QWidget(tsStatus);
  pnWait->setObjectName(QStringLiteral("pnWait"));
  reWait = new TRangeEdit(pnWait);
  reWait->setObjectName(QStringLiteral("reWait"));
  // The limits are set before the value. The 5 is a placeholder until TaskToForm puts in the
  // stored time.
  reWait->SetMinValue(1);
  reWait->SetMaxValue(99);
  reWait->SetValue(5);
  reWait->setMaximumWidth(reWait->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                          ScaleToFormPpi(12, this));
  udWait = new TNumUpDown(pnWait);
  udWait->setObjectName(QStringLiteral("udWait"));
  udWait->SetAssociate(reWait);
  udWait->setAccessibleName(_("Status display time"));
  laWait = label(pnWait, QStringLiteral("laWait"), _("Status display time:"), reWait);
  laWaitUnit = label(pnWait, QStringLiteral("laWaitUnit"), _("s"), nullptr);
  auto* wait = new QHBoxLayout(pnWait);
  wait->setContentsMargins(0, 0, 0, 0);
  wait->addWidget(laWait);
  wait->addWidget(reWait);
  wait->addWidget(udWait);
  wait->addWidget(laWaitUnit);
  wait->addStretch();
  cbStatusOnTop = check(tsStatus, QStringLiteral("cbStatusOnTop"), _("Show always on top"));
  auto* status = new QVBoxLayout(tsStatus);
  status->addWidget(cbxStatus);
  status->addWidget(pnWait);
  status->addWidget(cbStatusOnTop);
  status->addStretch();
  pcOptions->addTab(tsStatus, _("Status window"));

  tsSelections = new QWidget;
  tsSelections->setObjectName(QStringLiteral("tsSelections"));
  // Makes a list with its caption and edit button, the latter two handed back through the
  // reference parameters. The label's name comes from the list's name: "lbExcludedFiles" without
  // its first two characters, after "la", gives "laExcludedFiles".
  auto list = [&](const QString& name, QLabel*& caption, const QString& text, TKtButton*& editButton,
                  const QString& buttonName, const QString& hint) {
    auto* l = new QListWidget(tsSelections);
    l->setObjectName(name);
    // The lists only show the entries; changes go through the dialog behind the edit button, so
    // nothing needs to be selectable.
    l->setSelectionMode(QAbstractItemView::NoSelection);
    caption = label(tsSelections, QStringLiteral("la") + name.mid(2), text, l);
    l->setAccessibleName(text);
    editButton = button(tsSelections, buttonName, {}, hint, imlGlyphs, QStringLiteral("list-edit"));
    return l;
  };
  lbExcludedFiles = list(QStringLiteral("lbExcludedFiles"), laExcludedFiles, _("Excluded files"), bbEditFiles,
                         QStringLiteral("bbEditFiles"), _("Edit list of files to be excluded"));
  lbExcludedTypes =
      list(QStringLiteral("lbExcludedTypes"), laExcludedTypes, _("Excluded file types"), bbEditTypes,
           QStringLiteral("bbEditTypes"), _("Edit list of file types to be excluded"));
  auto* selections = new QGridLayout(tsSelections);
  selections->addWidget(laExcludedFiles, 0, 0, 1, 2);
  selections->addWidget(lbExcludedFiles, 1, 0);
  selections->addWidget(bbEditFiles, 1, 1, Qt::AlignBottom);
  selections->addWidget(laExcludedTypes, 0, 2, 1, 2);
  selections->addWidget(lbExcludedTypes, 1, 2);
  selections->addWidget(bbEditTypes, 1, 3, Qt::AlignBottom);
  // Spare width is shared 3 to 2 between files and types: of 500 extra pixels the files get 300
  // and the types 200. The button columns get none.
  selections->setColumnStretch(0, 3);
  selections->setColumnStretch(2, 2);
  pcOptions->addTab(tsSelections, _("Selections"));

  bbShowLog = button(gbBackup, QStringLiteral("bbShowLog"), _("Show &log"), _("Show backup log file"),
                     imlIcons, QStringLiteral("doc-view"));
  bbWinTask = button(gbBackup, QStringLiteral("bbWinTask"), _("Sc&hedule"), _("Create scheduled task"),
                     imlIcons, QStringLiteral("mk-schedule"));
  bbBackupShortcut =
      button(gbBackup, QStringLiteral("bbBackupShortcut"), _("Shor&tcut"),
             _("Create Desktop shortcut to start backup"), imlIcons, QStringLiteral("mk-shortcut"));
  bbBackup = button(gbBackup, QStringLiteral("bbBackup"), _("Start &backup"), _("Start backup"), imlIcons,
                    QStringLiteral("wd-backup"));
  // The commands in one column, their pictures lined up at the left.
  auto* commands = new QVBoxLayout;
  // The widest size hint of the four sets the width of all. Hints of 90, 100, 110 and 120 give
  // each button at least 132 pixels when nothing is scaled.
  int commandWidth = 0;
  for (TKtButton* b : {bbShowLog, bbWinTask, bbBackupShortcut, bbBackup})
    commandWidth = std::max(commandWidth, b->sizeHint().width());
  for (TKtButton* b : {bbShowLog, bbWinTask, bbBackupShortcut, bbBackup}) {
    b->SetMargin(ScaleToFormPpi(6, b));
    b->setMinimumWidth(commandWidth + ScaleToFormPpi(12, b));
    // The stretch before the last button pushes the start of the backup to the bottom, away from
    // the other three.
    if (b == bbBackup) commands->addStretch();
    commands->addWidget(b);
  }
  bbBackup->setMinimumHeight(ScaleToFormPpi(48, bbBackup));
  auto* backup = new QGridLayout(gbBackup);
  backup->addWidget(cbCalendar, 0, 0);
  backup->addWidget(pcOptions, 1, 0);
  // The column of commands spans both rows, beside the calendar box and the option pages.
  backup->addLayout(commands, 0, 1, 2, 1);
  backup->setColumnStretch(0, 1);
  backup->setRowStretch(1, 1);

  // Restore and the tools.
  gbRestore = new QGroupBox(_("Restore mail data"), central);
  gbRestore->setObjectName(QStringLiteral("gbRestore"));
  bbRestore = button(gbRestore, QStringLiteral("bbRestore"), _("Start &restore"), _("Start restore"),
                     imlIcons, QStringLiteral("arrow-rev-green"));
  (new QHBoxLayout(gbRestore))->addWidget(bbRestore);
  gbTools = new QGroupBox(_("Tools"), central);
  gbTools->setObjectName(QStringLiteral("gbTools"));
  bbMove = button(gbTools, QStringLiteral("bbMove"), _("&Move mail data"),
                  _("Move mail data to a different location"), imlIcons, QStringLiteral("mk-move"));
  (new QHBoxLayout(gbTools))->addWidget(bbMove);
  auto* lower = new QHBoxLayout;
  lower->addWidget(gbRestore, 1);
  lower->addWidget(gbTools, 1);

  // The program, the user and the window's own commands.
  laProg = new QLabel(central);
  laProg->setObjectName(QStringLiteral("laProg"));
  laProg->setText(ProgramVersionText(3) + u'\n' + UserNameText());
  bbHelp = button(central, QStringLiteral("bbHelp"), {}, _("Program help"), imlGlyphs,
                  QStringLiteral("query-green"));
  bbInfo = button(central, QStringLiteral("bbInfo"), {}, _("Info about the program"), imlGlyphs,
                  QStringLiteral("info-blue"));
  bbQuit = button(central, QStringLiteral("bbQuit"), _("&Quit"), _("Quit program and save settings"),
                  imlGlyphs, QStringLiteral("wd-quit"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(laProg, 1);
  bottom->addWidget(bbHelp);
  bottom->addWidget(bbInfo);
  bottom->addWidget(bbQuit);

  auto* form = new QVBoxLayout(central);
  form->addWidget(pnTop);
  // The backup group alone has a stretch factor, so it takes the extra height when the window
  // grows.
  form->addWidget(gbBackup, 1);
  form->addLayout(lower);
  form->addLayout(bottom);

  // Tab order as the window reads: top to bottom, left to right.
  QWidget* order[] = {
      leProfile,        bbProfile,       leMailDir,   bbShowFiles, leBackupDir,   btnVolume,
      btnPlaceholder,   btDest,          cbCalendar,  pcOptions,   gbEncrypt,     cbFixPwd,
      btnCryptPassword, rbLogShort,      rbLogLong,   cbSync,      cbSyncRecycle, cbNoComp,
      cbMail,           MailBtn,         cbxStatus,   reWait,      cbStatusOnTop, lbExcludedFiles,
      bbEditFiles,      lbExcludedTypes, bbEditTypes, bbShowLog,   bbWinTask,     bbBackupShortcut,
      bbBackup,         bbRestore,       bbMove,      bbHelp,      bbInfo,        bbQuit};
  // Links neighbours in pairs, so 36 controls need 35 calls and the loop starts at 1. This runs
  // after all pages have joined the window, since Qt orders only controls of the same window. A
  // new control has to be entered in the array to get its place.
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
  // Room for the lists and paths beyond the smallest size.
  resize(ScaleToFormPpi(640, this), ScaleToFormPpi(520, this));
}

// The handlers write into the core at once, so no step has to collect the form's values before a
// backup. What belongs to the task also calls SetChanged.
void TMkMainForm::ConnectControls() {
  TMailkeepCore& core = *FCore;
  connect(bbQuit, &QPushButton::clicked, this, &TMkMainForm::bbQuitClick);
  connect(btDest, &QPushButton::clicked, this, &TMkMainForm::btDestClick);
  connect(btnVolume, &QPushButton::clicked, this, &TMkMainForm::btnVolumeClick);
  connect(btnPlaceholder, &QPushButton::clicked, this, &TMkMainForm::btnPlaceholderClick);
  connect(bbProfile, &QPushButton::clicked, this, &TMkMainForm::bbProfileClick);
  // textEdited reports typing alone, not setText. Code that sets this text itself must therefore
  // call SetBackupDir and SetChanged too, or the core would keep the old folder.
  connect(leBackupDir, &QLineEdit::textEdited, this, [this](const QString& Text) {
    SetBackupDir(Text);
    SetChanged();
  });
  // Only what the user does counts: "clicked" comes from the mouse and the keyboard alike, never from the
  // form filling its controls.
  connect(cbMail, &QCheckBox::clicked, this, &TMkMainForm::cbMailClick);
  connect(MailBtn, &QPushButton::clicked, this, &TMkMainForm::MailBtnClick);
  connect(gbEncrypt, &QGroupBox::clicked, this, &TMkMainForm::gbEncryptClick);
  connect(cbFixPwd, &QCheckBox::clicked, this, &TMkMainForm::cbFixPwdClick);
  connect(btnCryptPassword, &QPushButton::clicked, this, &TMkMainForm::btnCryptPasswordClick);
  connect(cbSync, &QCheckBox::clicked, this, &TMkMainForm::cbSyncClick);
  connect(cbSyncRecycle, &QCheckBox::clicked, this, [this, &core](bool Checked) {
    core.Task.UseRecycler = Checked;
    SetChanged();
  });
  connect(cbNoComp, &QCheckBox::clicked, this, [this, &core](bool Checked) {
    // The box says "No compression" and the task stores the opposite, so ticked means Compress is
    // false. TaskToForm reverses it in the same way.
    core.Task.Compress = !Checked;
    SetChanged();
  });
  connect(cbCalendar, &QCheckBox::clicked, this, [this, &core](bool Checked) {
    core.BackupCalendar = Checked;
    SetChanged();
  });
  for (QRadioButton* rb : {rbLogShort, rbLogLong})
    connect(rb, &QRadioButton::clicked, this, [this, &core] {
      // Both buttons share this handler, so it reads the state of one instead of asking which was
      // clicked: 1 is the long log, 0 the short one.
      core.Task.LogIndex = rbLogLong->isChecked() ? 1 : 0;
      SetChanged();
    });
  connect(cbxStatus, &QComboBox::currentIndexChanged, this, [this, &core](int Index) {
    // This signal comes from code as well as from the user, hence the test of FUpdating; an index
    // below 0 means that nothing is selected. The choice is kept in Mailkeep.ini and not in the
    // task, so the task is not marked as changed.
    if (FUpdating || Index < 0) return;
    core.StatusWindow = Index;
    UpdateStatusControls();
  });
  connect(reWait, &QLineEdit::textChanged, this, [this, &core] {
    // Without the test, filling the form would write a value back that had just come from the
    // core. FormClose reads the edit once more before saving.
    if (!FUpdating) core.WaitTime = int(reWait->Value());
  });
  // Needs no test of FUpdating: when the form is filled it writes back the same value.
  connect(cbStatusOnTop, &QCheckBox::toggled, this, [&core](bool Checked) { core.StatusOnTop = Checked; });
  connect(bbBackup, &QPushButton::clicked, this, &TMkMainForm::bbBackupClick);
  connect(bbBackupShortcut, &QPushButton::clicked, this, &TMkMainForm::bbBackupShortcutClick);
  connect(bbWinTask, &QPushButton::clicked, this, &TMkMainForm::bbWinTaskClick);
  connect(bbEditFiles, &QPushButton::clicked, this, &TMkMainForm::bbEditFilesClick);
  connect(bbEditTypes, &QPushButton::clicked, this, &TMkMainForm::bbEditTypesClick);
  connect(bbRestore, &QPushButton::clicked, this, &TMkMainForm::bbRestoreClick);
  connect(bbMove, &QPushButton::clicked, this, &TMkMainForm::bbMoveClick);
  connect(bbShowFiles, &QPushButton::clicked, this, &TMkMainForm::bbShowFilesClick);
  connect(bbShowLog, &QPushButton::clicked, this, &TMkMainForm::bbShowLogClick);
  connect(bbInfo, &QPushButton::clicked, this, &TMkMainForm::bbInfoClick);
  connect(bbHelp, &QPushButton::clicked, this, &TMkMainForm::bbHelpClick);

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  // The key works whichever control of this window has the focus, but not in another window of the
  // program.
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, &TMkMainForm::bbHelpClick);
  auto* hint = new QShortcut(QKeySequence(Qt::Key_F11), this);
  hint->setContext(Qt::WindowShortcut);
  connect(hint, &QShortcut::activated, this, [this] {
    // A radio button tells its group, an edit its hint or else its label.
    const QString text = ControlHelpText(focusWidget());
    if (!text.isEmpty()) Prompt().Message({.Text = text, .DlgType = mdtCustom});
  });
}

QPoint TMkMainForm::DialogPos() {
  // Below the top panel, a little to the right: the messages do not hide the profile and the folders.
  FCore->DialogPos = ControlBottomLeft(pnTop, ScaledPoint(20, -5, this));
  return FCore->DialogPos;
}

void TMkMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // The position was saved on another screen or at another scale, perhaps.
  KeepOnScreen(this);
  // From here on the core's error messages go to DialogPos instead of the default position, so the
  // point is computed right after.
  FCore->WindowVisible = true;
  DialogPos();
  // A window can be shown again, for instance after it was hidden; the start sequence must run
  // once only.
  if (!FStarted) {
    FStarted = true;
    // The questions of the start come once the window is up.
    QTimer::singleShot(0, this, [this] {
      // The window may have been closed before the queued call arrives. When FormShow gives false,
      // close() ends the window with FReady still unset, so no settings are written.
      if (!FClosed && !FormShow()) close();
    });
  }
}

void TMkMainForm::moveEvent(QMoveEvent* Event) {
  QMainWindow::moveEvent(Event);
  // Before the window is shown the top panel has no final place to measure from.
  if (isVisible()) DialogPos();
}

// ---- start and end ----

bool TMkMainForm::FormShow() {
  // The order is fixed: scheduler, checks, profile, a possible import, backup folder, and last the
  // task. False from any step makes the caller close the window. FEndSession is tested after the
  // questions because the session may end while one of them is open.
  TMailkeepCore& core = *FCore;
  // The end of the session cancels the question that is open; no further one is asked then.
  FStarting = true;
  // The guard clears the flag on each of the early returns as well; left set, it would make
  // EndSession wait for a start that is over.
  const auto started = qScopeGuard([this] { FStarting = false; });
  // A negative status means that no scheduler is available. The wizard then stays without one, and
  // bbWinTaskClick tells the reason when it is asked for.
  if (core.TaskSchedStatus >= 0) FScheduleDialog->InitTaskScheduler(core.TaskScheduler.get());
  SetShellDirIni(core.IniName, DirectoriesSection);
  // The window works without the main backup program; what needs it says so when it is asked for.
  if (!core.CheckPrerequisites(false) || FEndSession) return false;
  TProfileList& list = core.ProfileList();
  // Asks when no profile is remembered or the remembered one is gone from the list. The choice is
  // made on a copy, so a cancelled selection leaves the remembered name as it was.
  if (core.MailProfile.isEmpty() || list.NotInList(core.MailProfile)) {
    QString profile = core.MailProfile;
    if (!SelectProfile(list, profile, Prompt(), DialogPos(), this) || FEndSession) return false;
    core.MailProfile = profile;
  }
  // Sets the mail folder and the task file names, which the display, the test for mail and
  // LoadTask below depend on.
  core.UseProfile(core.MailProfile);
  ShowProfile();

  // Stays empty unless the user restores from a folder; it is then the first suggestion for the
  // backup folder.
  QString restoreDir;
  if (!HoldsMail(core.MailDir) &&
      Prompt().Confirm(
          SafeFormat(_("The mail profile \"%s\" does not yet contain any accounts.\r\nDo you want "
                       "to import the mail data from a backup?"),
                     {list.DisplayName(core.MailProfile)}))) {
    QString dir = GetProfileFolder(core.Startup().Env.Dirs());
    if (Prompt().ChooseDir({.Title = _("Select directory from which to restore files"),
                            .HomeDir = GetProfileFolder(core.Startup().Env.Dirs())},
                           dir)) {
      restoreDir = dir;
      // Goes through RunCommand like the button does, so the window is locked during the restore
      // and a close request waits for its end.
      RunCommand([&] { FRestore.StartRestore(restoreDir); });
      if (!FRestore.MailDirText.isEmpty()) leMailDir->setText(FRestore.MailDirText);
    }
  }
  if (FEndSession) return false;

  // An empty backup folder marks the first start. The restore folder is only the suggestion with
  // which the dialog opens; the user still has to confirm a folder.
  if (core.DestDir.isEmpty()) {
    // The first start: the backup goes where the restore came from, or where the user says.
    core.DestDir = restoreDir;
    Prompt().Message(
        {.Text = _("The program was started on this computer for the first time.\r\nPlease select "
                   "a directory where the mail data should be backed up."),
         .DlgType = mdtInformation,
         .Pos = DialogPos()});
    if (FEndSession) return false;
    QString dir = core.DestDir;
    const bool chosen = Prompt().ChooseDir({.Title = _("Select destination directory"),
                                            .HomeDir = GetProfileFolder(core.Startup().Env.Dirs()),
                                            .AllowNew = true},
                                           dir);
    // An ending session cancels the dialog, so this test stands before the one for a missing
    // choice, which would open another message.
    if (FEndSession) return false;
    if (!chosen) {
      // The window closes: the user learns why, and that nothing is lost.
      Prompt().Message({.Text = _("No backup directory was chosen, so the program ends now.\r\nIt asks for "
                                  "one again at its next start."),
                        .DlgType = mdtInformation,
                        .Pos = DialogPos()});
      return false;
    }
    // The entered and the resolved form start out equal; SetBackupDir keeps them in step from the
    // next change on.
    core.DestDir = dir;
    core.RealDir = dir;
  }
  // Setting the text by code does not emit textEdited, so the task is not marked as changed.
  leBackupDir->setText(core.DestDir);
  pcOptions->setCurrentIndex(0);
  // The result is not needed: without a readable task file the core keeps the settings it has, and
  // the form shows those.
  core.LoadTask();
  TaskToForm();
  // Set last, so that FormClose writes the settings only after a start that was completed.
  FReady = true;
  return true;
}

void TMkMainForm::FormClose() {
  TMailkeepCore& core = *FCore;
  // Place and waiting time are taken over before SaveSettings, which writes what the core holds.
  core.Left = x();
  core.Top = y();
  core.WaitTime = int(reWait->Value());
  // A window that closed at its start shows nothing the user chose: the settings stay as they were (a
  // missing profile folder must not make the remembered profile forgotten).
  if (FReady) core.SaveSettings();
  // Cleared after the settings are saved, so that a write error is still shown at the window's
  // place.
  core.WindowVisible = false;
}

// True means that the caller may go on: nothing was changed, the task was saved or the changes
// were given up. False means stay, after a cancelled question or a failed save.
bool TMkMainForm::SaveQuestion(const QString& Text) {
  TMailkeepCore& core = *FCore;
  if (!core.Changed) return true;
  TSelectRequest request;
  request.Title = MailkeepName;
  request.Caption = Text;
  request.DlgType = mdtConfirm;
  request.Buttons = {_("Save"), _("Discard")};
  request.PreSelection = 0; // Save
  request.Pos = DialogPos();
  const int answer = Prompt().Select(request);
  // Tested before the mask below, because a negative answer is a cancelled dialog and holds no
  // button number.
  if (answer < 0) return false;
  // The answer may carry SelectOptionTicked as an extra bit. With it masked out, 0 is Save and 1
  // is Discard.
  if ((answer & ~SelectOptionTicked) == 0) return core.SaveTask();
  // This drops the mark, not the edited values, which stay in the core. The callers then close the
  // window or read another task.
  core.Changed = false;
  return true;
}

void TMkMainForm::closeEvent(QCloseEvent* Event) {
  // A close request after the accepted one passes at once, so nothing is asked or saved a second
  // time.
  if (FClosed) {
    Event->accept();
    return;
  }
  // A command is still on the call stack here, and closing now would end the window beneath it.
  if (Running()) {
    // The run is awaited; the window closes when it has ended.
    FCloseAfterRun = true;
    Event->ignore();
    return;
  }
  if (!SaveQuestion(SafeFormat(_("The settings of the backup task for profile \"%s\" were changed.\r\n"
                                 "Save them before closing?"),
                               {FCore->ProfileList().DisplayName(FCore->MailProfile)}))) {
    Event->ignore();
    return;
  }
  FormClose();
  FClosed = true;
  Event->accept();
}

void TMkMainForm::EndSession() {
  // Ends the window without a question, in three cases: during the start the open dialog is
  // cancelled and FormShow closes the window; during a command the end waits for RunCommand;
  // otherwise the task is saved and the window closes here.
  if (FClosed) return;
  if (FStarting) {
    // The start closes the window once the open question has returned as cancelled.
    FEndSession = true;
    CancelOpenDialogs();
    return;
  }
  if (Running()) {
    FCloseAfterRun = true;
    // Tells RunCommand to come back to this method instead of calling close(), which would ask
    // about unsaved changes.
    FEndSession = true;
    return;
  }
  // Nobody can answer now: the changes are kept, as Save is the answer the question offers first.
  if (FCore->Changed) FCore->SaveTask();
  // Cleared even when saving failed, because closeEvent would otherwise open its question.
  FCore->Changed = false;
  close();
}

// Runs Command with the guarantee that no second one starts meanwhile. Events are processed during
// a run, so clicks and close requests can arrive before Command returns; a second command is
// dropped, a close request is remembered and carried out at the end.
template <typename F> void TMkMainForm::RunCommand(F Command) {
  if (Running()) return;
  FRunning = true;
  // Disabling the central widget takes the focus from its control. It is remembered here and given
  // back after the run, unless the command left that control disabled.
  QWidget* focus = focusWidget();
  Command();
  // Undoes what ProcessMessages did. It is harmless after a command that never started the main
  // backup program.
  centralWidget()->setEnabled(true);
  if (focus != nullptr && focus->isEnabled()) focus->setFocus();
  // Must come before the close below, since closeEvent puts off closing as long as Running()
  // holds.
  FRunning = false;
  if (FCloseAfterRun) {
    // Reset before closing: if the user cancels the question and the window stays, the next run
    // must not close it.
    FCloseAfterRun = false;
    if (FEndSession)
      EndSession();
    else
      close();
  }
}

// ---- showing the state ----

void TMkMainForm::ShowProfile() {
  const TMailkeepCore& core = *FCore;
  leProfile->setText(FCore->ProfileList().DisplayName(core.MailProfile));
  leMailDir->setText(FCore->ProfileList().GetPathName(core.MailProfile));
  // Shows the beginning of a long text; setText leaves the cursor at the end, so the start of a
  // path could be out of view.
  leProfile->setCursorPosition(0);
  leMailDir->setCursorPosition(0);
}

void TMkMainForm::TaskToForm() {
  const TMailkeepCore& core = *FCore;
  const TBackupTaskSettings& task = core.Task;
  // Holds back the handlers of signals that code triggers too, such as those of the status choice
  // and the waiting time. Without it, filling the form would write values back into the core.
  FUpdating = true;
  cbCalendar->setChecked(core.BackupCalendar);
  // Remembers the kind of encryption the task uses, so that unticking and ticking the box again
  // restores it.
  FCryptMode = task.Encrypt;
  gbEncrypt->setChecked(task.Encrypt > 0);
  cbFixPwd->setChecked(task.FixPassword);
  btnCryptPassword->setEnabled(task.FixPassword);
  // Qt ignores unticking the ticked button of an exclusive group; ticking the other one moves the
  // mark. A LogIndex other than 0 or 1 thus leaves the present choice as it is.
  rbLogShort->setChecked(task.LogIndex == 0);
  rbLogLong->setChecked(task.LogIndex == 1);
  cbSync->setChecked(task.SyncMode);
  // Use of the trash counts only together with synchronisation, so a task that sets it alone is
  // shown unticked.
  cbSyncRecycle->setChecked(task.SyncMode && task.UseRecycler);
  cbSyncRecycle->setEnabled(task.SyncMode);
  cbNoComp->setChecked(!task.Compress);
  cbMail->setChecked(task.SendMail != TMailMode::mmNone);
  // A stored number outside the list would select nothing: 9 is shown as entry 4 and -1 as entry
  // 0.
  cbxStatus->setCurrentIndex(std::clamp(core.StatusWindow, 0, int(std::size(StatusTexts)) - 1));
  reWait->SetValue(core.WaitTime);
  cbStatusOnTop->setChecked(core.StatusOnTop);
  FUpdating = false;
  // Called directly, because the handler of the status choice returned early while FUpdating was
  // set.
  UpdateStatusControls();
  ShowExcludedLists();
}

void TMkMainForm::ShowExcludedLists() {
  // Both lists are rebuilt from the core's text, so this has to follow each change of
  // ExcludedFiles or ExcludedTypes.
  lbExcludedFiles->clear();
  lbExcludedFiles->addItems(SplitListText(FCore->ExcludedFiles));
  lbExcludedTypes->clear();
  lbExcludedTypes->addItems(SplitListText(FCore->ExcludedTypes));
}

void TMkMainForm::UpdateStatusControls() {
  const int index = cbxStatus->currentIndex();
  // The display time has a use only for "Close automatically" (1) and "Wait only on error" (3).
  pnWait->setVisible(index == 1 || index == 3);
}

void TMkMainForm::SetChanged() {
  // Filling the form does not count as a change by the user.
  if (!FUpdating) FCore->Changed = true;
}

void TMkMainForm::SetBackupDir(const QString& Text) {
  TMailkeepCore& core = *FCore;
  // Keeps both forms of the folder: DestDir as entered, with its volume form, and RealDir with
  // that form resolved, for the commands that open the folder. They must be set together. Marking
  // the task as changed is left to the caller.
  core.DestDir = Text;
  core.RealDir = ExpandVolumePath(Text, {}, core.Startup().Env.Roots);
}

// ---- the commands ----

void TMkMainForm::bbQuitClick() {
  // The button's promise: the task settings are saved; when that fails the window stays.
  if (FCore->Changed && !FCore->SaveTask()) return;
  // SaveTask has cleared Changed, so closeEvent has nothing left to ask.
  close();
}

void TMkMainForm::btDestClick() {
  TMailkeepCore& core = *FCore;
  // The dialog starts from the part of the path before the first placeholder, since a folder named
  // with an unexpanded placeholder is not one to open.
  QString dir = CutAtPlaceholder(core.RealDir);
  if (!Prompt().ChooseDir({.Title = _("Select destination directory"),
                           .HomeDir = GetProfileFolder(core.Startup().Env.Dirs()),
                           .AllowNew = true},
                          dir))
    return;
  leBackupDir->setText(dir);
  SetBackupDir(dir);
  SetChanged();
}

void TMkMainForm::btnVolumeClick() {
  TMailkeepCore& core = *FCore;
  // The first callback asks whether to try again, the second shows an error. An empty result means
  // that there is no volume form to use, and the entered folder stays as it was.
  const QString path = MakeVolumePath(
      leBackupDir->text(), [this](const QString& Message) { return Prompt().ConfirmRetry(Message); },
      [&core](const QString& Message) { core.ShowError(Message); }, core.Startup().Env.Roots);
  if (path.isEmpty()) return;
  leBackupDir->setText(path);
  SetBackupDir(path);
  SetChanged();
}

void TMkMainForm::btnPlaceholderClick() {
  TMailkeepCore& core = *FCore;
  const QString placeholder = SelectPlaceholder(ControlBottomRight(btnPlaceholder), ptTime, {});
  if (placeholder.compare(QStringLiteral("%volume%"), Qt::CaseInsensitive) == 0) {
    // The volume name is that of the mail folder's drive: a drive without one gives an empty folder name.
    QString volume;
    if (!GetVolumeLabel(core.MailDir, volume, core.Startup().Env.Roots) || volume.isEmpty()) {
      core.ShowError(SafeFormat(_("The placeholder for the volume name cannot be used: the drive of the mail "
                                  "directory \"%s\" has no volume name!"),
                                {core.MailDir}));
      return;
    }
  }
  // The focus goes back to the edit even when no placeholder was chosen, so the user can type on.
  leBackupDir->setFocus();
  if (placeholder.isEmpty()) return;
  // The placeholder is added at the end of the text, wherever the cursor stands.
  leBackupDir->setText(leBackupDir->text() + placeholder);
  SetBackupDir(leBackupDir->text());
  SetChanged();
}

void TMkMainForm::bbProfileClick() {
  TMailkeepCore& core = *FCore;
  TProfileList& list = core.ProfileList();
  // The profiles are read again on each click, so one made in Thunderbird since the start can be
  // chosen.
  core.ProfFound = list.ReadUserProfiles(core.MkApp);
  if (!core.ProfFound) {
    // The window stays: its settings and an unsaved task are not lost over a profile folder gone missing.
    core.ShowError(_("No Thunderbird profiles found!"));
    return;
  }
  // A copy again: until the save question has been answered, the core keeps working on the old
  // profile.
  QString profile = core.MailProfile;
  if (!SelectProfile(list, profile, Prompt(), DialogPos(), this)) return;
  // Asked before UseProfile, because SaveTask writes to the current task file name. After the
  // switch the old profile's settings would land in the task file of the new one.
  if (!SaveQuestion(SafeFormat(_("The settings of the backup task for profile \"%s\" were changed.\r\n"
                                 "Save them before another task is read?"),
                               {list.DisplayName(core.MailProfile)})))
    return;
  core.UseProfile(profile);
  ShowProfile();
  // Reads the task file that UseProfile has just set; the form is filled after it, from what was
  // read.
  core.LoadTask();
  TaskToForm();
}

void TMkMainForm::cbMailClick() {
  TMailkeepCore& core = *FCore;
  if (!cbMail->isChecked()) {
    // Only the mode is cleared. The mail data stay in the task and appear again when the box is
    // ticked the next time.
    core.Task.SendMail = TMailMode::mmNone;
  } else {
    // A newly ticked box suggests "always". Cancelling the dialog turns the notice off and unticks
    // the box; setChecked emits no clicked signal, so this handler does not call itself.
    TMailMode mode = TMailMode::mmAlways;
    const bool ok =
        ShowMailDialog(core.qMailer.get(), gbBackup->title(), core.Task.MailData, mode, core.SuiteIni);
    core.Task.SendMail = ok ? mode : TMailMode::mmNone;
    cbMail->setChecked(core.Task.SendMail != TMailMode::mmNone);
  }
  SetChanged();
}

void TMkMainForm::MailBtnClick() {
  TMailkeepCore& core = *FCore;
  // With the notice off, the button acts like ticking the box. It returns afterwards, as
  // cbMailClick has already shown the dialog.
  if (!cbMail->isChecked()) {
    cbMail->setChecked(true);
    cbMailClick();
    return;
  }
  // The mode is edited in a copy, so a cancelled dialog leaves the notice as it was set.
  TMailMode mode = core.Task.SendMail;
  if (!ShowMailDialog(core.qMailer.get(), gbBackup->title(), core.Task.MailData, mode, core.SuiteIni)) return;
  core.Task.SendMail = mode;
  cbMail->setChecked(mode != TMailMode::mmNone);
  SetChanged();
}

void TMkMainForm::gbEncryptClick(bool Checked) {
  TMailkeepCore& core = *FCore;
  // A task read with kind 2 goes to 0 when the box is unticked and back to 2 when it is ticked
  // again. A task that never was encrypted starts with kind 1.
  if (Checked && FCryptMode == 0) FCryptMode = 1;
  core.Task.Encrypt = Checked ? FCryptMode : 0;
  // Qt has just switched the children of the group box; the button is set again by the box it
  // belongs to.
  btnCryptPassword->setEnabled(cbFixPwd->isChecked());
  SetChanged();
}

void TMkMainForm::cbFixPwdClick(bool Checked) {
  TMailkeepCore& core = *FCore;
  // Ticked by mouse or keyboard alike, the box asks for the password it promises; an encrypting task with
  // an empty fixed password could not be read back.
  QString password;
  if (Checked && !NewPassword(DialogPos(), _("File encryption"), password, true, false, 8)) {
    // Unticks without emitting clicked, so the handler is not entered again, and the task stays
    // untouched.
    cbFixPwd->setChecked(false);
    return;
  }
  core.Task.FixPassword = Checked;
  // When the box is unticked, password is still empty, so the stored one is removed from the task.
  core.Task.CryptPwd = password;
  btnCryptPassword->setEnabled(Checked);
  SetChanged();
}

void TMkMainForm::btnCryptPasswordClick() {
  QString password;
  // A cancelled dialog keeps the password the task has.
  if (!NewPassword(DialogPos(), _("File encryption"), password, true, false, 8)) return;
  FCore->Task.CryptPwd = password;
  SetChanged();
}

void TMkMainForm::cbSyncClick() {
  TMailkeepCore& core = *FCore;
  core.Task.SyncMode = cbSync->isChecked();
  cbSyncRecycle->setEnabled(core.Task.SyncMode);
  // Without synchronisation the trash option has no meaning. Box and task value are cleared
  // together, so the option does not come back unseen when synchronisation is ticked again.
  if (!core.Task.SyncMode) {
    cbSyncRecycle->setChecked(false);
    core.Task.UseRecycler = false;
  }
  SetChanged();
}

void TMkMainForm::bbBackupClick() {
  RunCommand([this] {
    TMailkeepCore& core = *FCore;
    // Here, unlike at the start of the window, the main backup program is required. StartBackup
    // saves the task itself, so unsaved changes of the form take part in the run.
    if (core.CheckPrerequisites()) core.StartBackup(core.BuTaskName, false);
  });
}

void TMkMainForm::bbBackupShortcutClick() {
  TMailkeepCore& core = *FCore;
  // A shortcut needs a task file to start and a mail folder to back up; CheckMailDir shows its own
  // message.
  if (core.BuTaskName.isEmpty() || !core.CheckMailDir()) return;
  TBackupShortcutRequest request;
  request.TaskFile = core.BuTaskName;
  request.Profile = core.MailProfile;
  request.ProfileText = leProfile->text();
  // A medium that is not there gives its message here, before any folder is made.
  if (!core.ResolveDestination(request.Destination, false)) return;
  // A task without a count yet is entered as 1.
  request.BackupCount = core.BackupCount > 0 ? core.BackupCount : 1;
  request.StatusSwitches = core.StatusSwitches(false);
  request.Caption = gbBackup->title();
  request.Program =
      FSetup.ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : FSetup.ProgramFile;
  // The program's installed icon; the program file itself is no picture a desktop can draw.
  request.Icon = DesktopId(QStringLiteral("Mailkeep"));
  request.DesktopDir =
      FSetup.DesktopDir.isEmpty() ? GetDesktopFolder(core.Startup().Env.Dirs()) : FSetup.DesktopDir;
  // Saving the task and editing the shortcut are passed in as functions, so the code that creates
  // the shortcut needs no knowledge of this window.
  CreateBackupShortcut(
      request, Prompt(), [&core] { return core.SaveTask(); },
      [this](const QString& Caption, const QString& Tasks, QString& Shortcut, QString& Options,
             QString& Description) {
        return EditShortcutSettings(Caption, Tasks, Shortcut, Options, Description, this);
      });
}

void TMkMainForm::bbWinTaskClick() {
  TMailkeepCore& core = *FCore;
  if (core.BuTaskName.isEmpty()) return;
  // The checks that change nothing come first. The folder is made and the task saved only when a
  // scheduler is there to use them.
  if (core.RealDir.isEmpty()) {
    core.ShowError(_("Destination") + _(": ") + _("No directory specified!"));
    return;
  }
  TTaskScheduleDialog& wizard = *FScheduleDialog;
  if (!wizard.IsAvailable()) {
    core.ShowError(TaskSchedulerErrorText(core.TaskSchedStatus));
    return;
  }
  QString dest;
  // Each step runs only after the one before it succeeded. The scheduled run works from the task
  // file, so the file must hold the present settings before an entry is made or started.
  if (!core.CheckMailDir() || !core.MakeDestination(dest, false) || !core.SaveTask()) return;
  // An index above 0 is an entry that exists already for this profile; otherwise the wizard opens
  // directly.
  const int index = wizard.GetUserTask(TSvAction::paMailkeep, core.MailProfile);
  if (index > 0) {
    TSelectRequest request;
    request.Title = _("Scheduled task for mail profile: ") + core.MailProfile;
    request.Caption = wizard.GetStatus(index);
    request.DlgType = mdtConfirm;
    request.Buttons = {_("Run"), _("Edit"), _("Remove")};
    // No button is preselected, as one of them removes the entry.
    request.PreSelection = -1;
    request.Pos = DialogPos();
    // Run and Remove finish the command here, as does a cancelled dialog. Edit alone leaves the
    // switch and goes on to the wizard below.
    switch (Prompt().Select(request)) {
    case 0:
      wizard.RunTask(index);
      return;
    case 1:
      break;
    case 2:
      wizard.DeleteTask(index);
      return;
    default:
      return;
    }
  }
  ScheduleProfileTask(wizard.Wizard(), core.MailProfile, core.StatusSwitches(false));
}

bool TMkMainForm::EditFilterList(const QString& Caption, QString& List) {
  // The dialog works on a split copy, and List is replaced only after it was confirmed, so
  // cancelling changes nothing.
  QStringList entries = SplitListText(List);
  QString selected;
  TSelectFromListDialog dialog(this, FPrompt);
  if (!dialog.Select(frameGeometry().topRight(), Caption, _("Filter expressions:"), {},
                     soEdit | soOrder | soDelAll, 1, TTextChange::tcNone, {}, entries, selected))
    return false;
  // Blank lines from the editor are dropped: "*.tmp", "" and "*.bak" leave two entries.
  entries.removeAll(QString());
  List = JoinListText(entries);
  return true;
}

void TMkMainForm::bbEditFilesClick() {
  if (!EditFilterList(laExcludedFiles->text(), FCore->ExcludedFiles)) return;
  // The lists are shown again from the core's text, without the entries that were dropped.
  ShowExcludedLists();
  SetChanged();
}

void TMkMainForm::bbEditTypesClick() {
  if (!EditFilterList(laExcludedTypes->text(), FCore->ExcludedTypes)) return;
  ShowExcludedLists();
  SetChanged();
}

void TMkMainForm::bbRestoreClick() {
  // Starts from RealDir, since the restore needs a folder with the volume form resolved.
  RunCommand([this] { FRestore.StartRestore(FCore->RealDir); });
  // An empty text means that there is nothing new to show, and the edit keeps its path.
  if (!FRestore.MailDirText.isEmpty()) leMailDir->setText(FRestore.MailDirText);
}

void TMkMainForm::bbMoveClick() {
  // Moving uses the same wrapper as backup and restore, so none of the three can overlap another.
  RunCommand([this] { FRestore.MoveMailData(); });
  if (!FRestore.MailDirText.isEmpty()) leMailDir->setText(FRestore.MailDirText);
}

void TMkMainForm::bbShowFilesClick() {
  ShowFiles(_("Mail profile") + _(": ") + leProfile->text(), FCore->MailDir, FPrompt, this);
}

void TMkMainForm::bbShowLogClick() {
  TMailkeepCore& core = *FCore;
  QString problem;
  const QString log =
      GetTaskLogFile(core.BuTaskName, QDateTime::currentDateTime(), core.Startup().Env.Roots, &problem);
  // An empty name means that the log file could not be determined, and problem then holds the
  // reason. A name whose file does not exist is reported with its path.
  if (log.isEmpty() || !QFileInfo(log).isFile()) {
    core.ShowError(_("Log file not found: ") + (log.isEmpty() ? problem : log));
    return;
  }
  // Without SorvBackup.ini the viewer gets the default printer settings.
  TPrinterSettings printer;
  if (!core.PrinterIniName.isEmpty())
    LoadPrinterSettings(core.PrinterIniName, QStringLiteral("Printer"), printer);
  // "Sorvane Backup -" and "  *** " are the texts by which the viewer's buttons find sections and
  // errors. They are compared with the log itself and so, unlike the captions beside them, are not
  // translated.
  ShowTextFile(MakeTitle(_("Show log file"), {}), log, _("Previous section"), _("Next section"),
               QStringLiteral("Sorvane Backup -"), _("Previous error"), _("Next error"),
               QStringLiteral("  *** "), SafeFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")}),
               DialogPos(), 0, stModal,
               sbOpen | sbPrint | sbSearch | sbSection | sbError | sbFont | sbCodepage, printer, 0);
}

void TMkMainForm::bbInfoClick() {
  // The name and version lead the text already: the description follows them, not the title again.
  Prompt().Message({.Text = AboutText(FCore->SvPath, DescriptionText(), 3),
                    .DlgType = mdtInformation,
                    .Pos = ControlTopLeft(bbInfo, ScaledPoint(30, 0, this))});
}

void TMkMainForm::bbHelpClick() {
  ShowHelp(HelpTopic, Prompt());
}

} // namespace sv
