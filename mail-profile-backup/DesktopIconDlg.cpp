/*
 * Builds and runs a modal dialog that edits a desktop shortcut: its name, its description and the
 * option text that steers the backup it starts. Execute hands the caller's values to Prepare,
 * which parses the option text and spreads it over the controls. After OK, BuildOptions gathers
 * them into a new text. Switches without a control pass through in FOpt, and the error mask waits
 * in ActErr. The click handlers keep the dependent controls and AutoTaskNr in step while the
 * dialog is open. The two EditShortcutSettings functions wrap this for callers, one of them with a
 * reduced set of choices.
 */
#include "mail-profile-backup/DesktopIconDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "foundation/BuConsts.h"
#include "foundation/FileErrors.h"
#include "mail-profile-backup/ErrorActionDlg.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>

namespace sv {

namespace {

// Positions in the icon name list that the constructor gives to TSvgIconList. Both must keep the
// same order: GlyphList is 3 and so picks "b-down".
enum { GlyphOk, GlyphCancel, GlyphError, GlyphList };

// The width of the automatic-task list at 96 dpi.
constexpr int MaxAutoTaskWidth = 201;

} // namespace

TDesktopIconDialog::TDesktopIconDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("DesktopIconDialog"));
  imlGlyphs = new TSvgIconList(
      24, {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("error"), QStringLiteral("b-down")},
      this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadDefaultIcons({imlGlyphs});

  // The buddy does more than serve the keyboard: the F11 handler below finds the label of a
  // focused field through it.
  const auto label = [this](const char* Name, const char* Caption, QWidget* Buddy) {
    auto* l = new QLabel(_(Caption), this);
    l->setObjectName(QLatin1String(Name));
    l->setBuddy(Buddy);
    return l;
  };
  const auto edit = [this](const char* Name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(Name));
    return e;
  };
  edShortcut = edit("edShortcut");
  laShortcut = label("laShortcut", "Name of desktop shortcut:", edShortcut);
  edDescription = edit("edDescription");
  laDescription = label("laDescription", "Description:", edDescription);
  edTasks = edit("edTasks");
  edTasks->setReadOnly(true);
  laTasks = label("laTasks", "Tasks to be executed:", edTasks);
  cbAutoTask = new QComboBox(this);
  cbAutoTask->setObjectName(QStringLiteral("cbAutoTask"));
  cbAutoTask->setMaximumWidth(ScaleToFormPpi(MaxAutoTaskWidth, this));
  cbAutoTask->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Shown while no automatic backup is chosen, so that the empty box tells what it is for.
  cbAutoTask->setPlaceholderText(_("Select automatic task"));
  // Its own name: the button beside it is the one that selects.
  cbAutoTask->setAccessibleName(_("Automatic task"));
  btAutoTask = MakeGlyphButton(this, QStringLiteral("btAutoTask"), {}, _("Select automatic task"), imlGlyphs,
                               GlyphList);

  gbAction = new QGroupBox(_("Action after backup"), this);
  gbAction->setObjectName(QStringLiteral("gbAction"));
  const auto radio = [](QWidget* Parent, const char* Name, const char* Caption) {
    auto* r = new QRadioButton(_(Caption), Parent);
    r->setObjectName(QLatin1String(Name));
    return r;
  };
  rbNone = radio(gbAction, "rbNone", "None");
  rbStandby = radio(gbAction, "rbStandby", "Standby");
  rbHibernate = radio(gbAction, "rbHibernate", "Hibernate");
  rbLogoff = radio(gbAction, "rbLogoff", "Logoff");
  rbRestart = radio(gbAction, "rbRestart", "Restart");
  rbShutdown = radio(gbAction, "rbShutdown", "Shutdown");
  rbLockDown = radio(gbAction, "rbLockDown", "Lock and shutdown");
  rbHybridDown = radio(gbAction, "rbHybridDown", "Hybrid shutdown");
  cbAction = new QCheckBox(_("Action changeable by user"), gbAction);
  cbAction->setObjectName(QStringLiteral("cbAction"));
  auto* actions = new QGridLayout(gbAction);
  const auto buttons = ActionButtons();
  // Fills the grid column by column with four buttons each. Index 5, rbShutdown, lands in row 1 of
  // column 1.
  for (size_t i = 0; i < buttons.size(); ++i)
    actions->addWidget(buttons[i], static_cast<int>(i % 4), static_cast<int>(i / 4));
  actions->addWidget(cbAction, 4, 0, 1, 2);
  actions->setRowStretch(5, 1);

  rgStatus = new QGroupBox(_("Status window"), this);
  rgStatus->setObjectName(QStringLiteral("rgStatus"));
  auto* status = new QVBoxLayout(rgStatus);
  const char* statusTexts[] = {"Not visible", "Close automatically", "Always wait for prompt",
                               "Wait for prompt only on errors", "Show only on errors"};
  // The position of a text is the status number stored in the options, so reordering the texts
  // would change the meaning of existing shortcuts. "Close automatically" is 1.
  for (size_t i = 0; i < StatusItems.size(); ++i) {
    StatusItems[i] = new QRadioButton(_(statusTexts[i]), rgStatus);
    StatusItems[i]->setObjectName(QStringLiteral("rgStatus%1").arg(i));
    status->addWidget(StatusItems[i]);
  }
  status->addStretch(1);

  const auto check = [this](const char* Name, const char* Caption) {
    auto* c = new QCheckBox(_(Caption), this);
    c->setObjectName(QLatin1String(Name));
    return c;
  };
  cbSplash = check("cbSplash", "No splash screen");
  cbRunAs = check("cbRunAs", "Run as root");
  cbParallel = check("cbParallel", "Parallel processing of tasks");
  bbErrorAction = MakeGlyphButton(this, QStringLiteral("bbErrorAction"), _("Action handling on errors"), {},
                                  imlGlyphs, GlyphError);

  auto* fields = new QGridLayout;
  fields->addWidget(laShortcut, 0, 0);
  fields->addWidget(edShortcut, 0, 1);
  fields->addWidget(laDescription, 1, 0);
  fields->addWidget(edDescription, 1, 1);
  fields->addWidget(laTasks, 2, 0);
  auto* taskRow = new QHBoxLayout;
  taskRow->addWidget(edTasks, 1);
  taskRow->addWidget(cbAutoTask);
  taskRow->addWidget(btAutoTask);
  fields->addLayout(taskRow, 2, 1);
  fields->setColumnStretch(1, 1);

  auto* groups = new QHBoxLayout;
  groups->addWidget(gbAction, 1);
  groups->addWidget(rgStatus, 1);

  auto* checks = new QHBoxLayout;
  checks->addWidget(cbSplash);
  checks->addWidget(cbParallel);
  checks->addWidget(cbRunAs);
  checks->addStretch(1);

  QHBoxLayout* bottom = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  bottom->insertWidget(0, bbErrorAction);

  auto* form = new QVBoxLayout(this);
  form->addLayout(fields);
  form->addLayout(groups);
  form->addLayout(checks);
  form->addLayout(bottom);

  // clicked reacts to the user but not to setChecked, so Prepare has to call rbActionClick itself
  // when it restores an action. "None" gets no handler, which is why bbErrorActionClick tests for
  // it.
  for (QRadioButton* b : buttons)
    if (b != rbNone) connect(b, &QRadioButton::clicked, this, [this, b] { rbActionClick(b); });
  connect(bbErrorAction, &TKtButton::clicked, this, &TDesktopIconDialog::bbErrorActionClick);
  connect(cbParallel, &QCheckBox::clicked, this, &TDesktopIconDialog::cbParallelClick);
  connect(btAutoTask, &TKtButton::clicked, this, &TDesktopIconDialog::btAutoTaskClick);
  // activated is emitted for a choice by the user, not for setCurrentIndex. Prepare and
  // btAutoTaskClick can therefore clear the box without running the handler.
  connect(cbAutoTask, &QComboBox::activated, this, &TDesktopIconDialog::cbAutoTaskCloseUp);

  SetReadOnlyTabStops(this, ScreenReaderActive);
  // F11: the hint of the focused control; an edit without one is explained by its label.
  auto* hintKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
  hintKey->setContext(Qt::WindowShortcut);
  connect(hintKey, &QShortcut::activated, this, [this] {
    QWidget* focused = focusWidget();
    QString hint = FocusHintText(focused);
    if (hint.isEmpty() && focused != nullptr)
      for (const QLabel* l : findChildren<QLabel*>())
        if (l->buddy() == focused) hint = l->text();
    if (!hint.isEmpty()) MessageDialog(hint, mdtCustom);
  });
  resize(ScaleToFormPpi(560, this), sizeHint().height());
}

// Prepare and BuildOptions convert between a position here and a TAfterRunAction by a plain cast,
// so this order and the enumeration must change together. The constructor also lays the buttons
// out in this order.
std::array<QRadioButton*, 8> TDesktopIconDialog::ActionButtons() const {
  return {rbNone, rbStandby, rbHibernate, rbLogoff, rbRestart, rbShutdown, rbLockDown, rbHybridDown};
}

// Hiding alone would not last, because cbParallelClick sets the visibility of cbAction again, also
// at the end of Prepare. The flag makes it keep the box hidden. Hidden controls still carry the
// values parsed from the options, and BuildOptions writes them back.
void TDesktopIconDialog::HideUnsupportedActions() {
  FActionsLimited = true;
  rbHybridDown->hide();
  cbAction->hide();
  bbErrorAction->hide();
}

void TDesktopIconDialog::Prepare(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                                 const QString& Shortcut, const QString& Description, const QString& Options,
                                 int RunAsStat) {
  setWindowTitle(ACaption);
  edShortcut->setText(Shortcut);
  edDescription->setText(Description);
  FTask = ATasks;
  FDesc = Description;

  // The number of tasks decides what is offered: with two or more, the parallel switch appears and
  // the automatic backups vanish; with one or none it is the other way round, provided there are
  // automatic backups to list.
  const QStringList items = TaskItems(ATasks);
  if (items.size() > 1) {
    edTasks->setText(SafeFormat(_("%u selected tasks"), {items.size()}));
    edTasks->setToolTip(items.join(u'\n'));
  } else {
    // The one task as it is named, without the quotes that keep a name with blanks together.
    edTasks->setText(items.isEmpty() ? ATasks : items.first());
    edTasks->setToolTip({});
  }
  cbParallel->setVisible(items.size() > 1);

  const QStringList autoTasks =
      AAutoTasks.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
  cbAutoTask->clear();
  const bool offerAuto = items.size() <= 1 && !autoTasks.isEmpty();
  // cbAutoTaskCloseUp relies on this layout: heading first, "None" last, choices between them. Two
  // automatic backups give five entries, with 1 to 3 as the choices. The number is read back from
  // the entry's text, so a translation of the "By request" entry must keep its leading "0:".
  if (!autoTasks.isEmpty()) {
    cbAutoTask->addItem(_("Automatic backups:"));
    cbAutoTask->addItem(_("0: All \"By request\""));
    cbAutoTask->addItems(autoTasks);
    cbAutoTask->addItem(_("None"));
  }
  cbAutoTask->setCurrentIndex(-1);
  cbAutoTask->setVisible(offerAuto);
  btAutoTask->setVisible(offerAuto);

  // Puts every choice back to a known state before the options are applied, so that a second
  // Prepare on the same dialog does not inherit an action, mask or automatic backup from the
  // first.
  AutoTaskNr = -1;
  ActErr = 0;
  FAct.clear();
  rbNone->setChecked(true);
  cbSplash->setChecked(true);
  cbAction->setChecked(true);
  cbParallel->setChecked(false);
  // A shortcut that already runs as administrator keeps doing so.
  cbRunAs->setChecked(RunAsStat > 0);
  // A negative RunAsStat hides the box, and Execute then leaves the caller's value as it was.
  cbRunAs->setVisible(RunAsStat >= 0);
  bbErrorAction->setEnabled(false);
  bbErrorAction->setToolTip({});

  const TShortcutOptions o = ParseShortcutOptions(Options);
  // Kept aside untouched for BuildOptions; dropping it would lose switches that this dialog does
  // not show.
  FOpt = o.FOpt;
  // Status is used directly as an index, so it has to lie between 0 and 4.
  StatusItems[static_cast<size_t>(o.Status)]->setChecked(true);
  cbSplash->setChecked(o.NoSplash);
  cbAction->setChecked(o.ActionChangeable);
  cbParallel->setChecked(o.Parallel);
  ActErr = o.ActErr;
  // With raNone nothing is left to do, since rbNone is already checked and the error button
  // disabled above.
  if (o.Action != TAfterRunAction::raNone) {
    QRadioButton* button = ActionButtons()[static_cast<size_t>(o.Action)];
    button->setChecked(true);
    rbActionClick(button);
  }
  // Called by hand because setChecked does not emit clicked; it settles the visibility of
  // cbAction.
  cbParallelClick();

  // Comes after all showing and hiding, so that the form is sized for the controls that remain
  // before it is placed.
  ensurePolished();
  adjustSize();
  PlaceForm(this, MainFormCenterPos, false);
  edShortcut->setFocus();
  edShortcut->selectAll();
}

// Reads the checked states and not the visibility, so a hidden switch keeps its part in the
// result. ActErr is passed on even when "None" is the chosen action.
QString TDesktopIconDialog::BuildOptions() const {
  TShortcutOptions o;
  // Stands if no status button is checked.
  o.Status = 1;
  for (size_t i = 0; i < StatusItems.size(); ++i)
    if (StatusItems[i]->isChecked()) o.Status = static_cast<int>(i);
  o.Parallel = cbParallel->isChecked();
  o.NoSplash = cbSplash->isChecked();
  o.ActionChangeable = cbAction->isChecked();
  const auto buttons = ActionButtons();
  // Starts behind "None"; if no other button is checked, Action keeps the default of
  // TShortcutOptions. A checked rbStandby gives 1.
  for (size_t i = 1; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) {
      o.Action = static_cast<TAfterRunAction>(i);
      break;
    }
  o.ActErr = ActErr;
  o.FOpt = FOpt;
  return BuildShortcutOptions(o);
}

bool TDesktopIconDialog::Execute(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                                 QString& Shortcut, QString& Description, QString& Options, int& RunAsStat,
                                 int& AutoTask) {
  Prepare(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat);
  // On cancel none of the reference parameters has been written, so the caller keeps its values.
  if (exec() != QDialog::Accepted) return false;
  Shortcut = edShortcut->text();
  Description = edDescription->text();
  AutoTask = AutoTaskNr;
  Options = BuildOptions();
  if (RunAsStat >= 0) RunAsStat = cbRunAs->isChecked() ? 1 : 0;
  return true;
}

// Also called from Prepare. FAct is the translated caption, used for the tooltip here and later
// for the error action dialog.
void TDesktopIconDialog::rbActionClick(QRadioButton* Button) {
  bbErrorAction->setEnabled(!rbNone->isChecked());
  FAct = Button->text();
  bbErrorAction->setToolTip(bbErrorAction->isEnabled() ? SafeFormat(_("Disable %s on errors"), {FAct})
                                                       : QString());
}

void TDesktopIconDialog::bbErrorActionClick() {
  if (rbNone->isChecked() || FActionsLimited) return;
  // Edits a copy, so that ActErr changes only when EditErrorActions reports true.
  int mask = ActErr;
  if (EditErrorActions(ControlBottomRight(bbErrorAction), FAct, mask, this)) ActErr = mask;
}

// Hiding cbAction leaves its check mark alone; unchecking the parallel switch brings the box back
// as it was.
void TDesktopIconDialog::cbParallelClick() {
  cbAction->setVisible(!FActionsLimited && !cbParallel->isChecked());
}

// Clears only the display. AutoTaskNr and the task text stay as they are until an entry is picked.
void TDesktopIconDialog::btAutoTaskClick() {
  cbAutoTask->setCurrentIndex(-1);
  cbAutoTask->showPopup();
}

// Both branches replace the description, including text the user has typed: a choice puts the
// backup's title there, while the heading or "None" restores the description given to Prepare.
void TDesktopIconDialog::cbAutoTaskCloseUp(int Index) {
  if (Index > 0 && Index < cbAutoTask->count() - 1) {
    const QString entry = cbAutoTask->itemText(Index);
    // Only the first colon separates, so a name may contain more. "3: Documents" gives number 3
    // and the rest "Documents", shown as "Automatic backup 3: Documents". An entry without a
    // readable number, such as "Documents" or "x: Documents", counts as 1.
    const qsizetype colon = entry.indexOf(u':');
    bool ok = false;
    AutoTaskNr = colon > 0 ? entry.left(colon).trimmed().toInt(&ok) : 1;
    if (!ok) AutoTaskNr = 1;
    const QString rest = colon >= 0 ? entry.mid(colon + 1).trimmed() : entry.trimmed();
    const QString text = AutoTaskNr == 0 ? _("Automatic backups") + u':' + u' ' + rest
                                         : SafeFormat(_("Automatic backup %u: "), {AutoTaskNr}) + rest;
    edTasks->setText(text);
    edDescription->setText(text);
    // Stays hidden until the heading or "None" is picked, where cbParallelClick decides about it
    // again.
    cbAction->hide();
  } else {
    AutoTaskNr = -1;
    const QStringList items = TaskItems(FTask);
    edTasks->setText(items.size() > 1 ? SafeFormat(_("%u selected tasks"), {items.size()})
                                      : (items.isEmpty() ? FTask : items.first()));
    edDescription->setText(FDesc);
    cbParallelClick();
  }
}

// F1 with a modifier and all other keys go on to QDialog, which closes the dialog on Esc and
// presses the default button on Enter.
void TDesktopIconDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F1 && Event->modifiers() == Qt::NoModifier) {
    ShowHelp(QStringLiteral("sv-dlink.html"), this);
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TDesktopIconDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FitFormToMonitor(this);
}

bool EditShortcutSettings(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                          QString& Shortcut, QString& Description, QString& Options, int& RunAsStat,
                          int& AutoTask, QWidget* Parent) {
  TDesktopIconDialog dialog(Parent);
  return dialog.Execute(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat, AutoTask);
}

// Takes Options before Description, the reverse of the other overload. All are QString references,
// so swapped arguments compile without complaint.
bool EditShortcutSettings(const QString& ACaption, const QString& ATasks, QString& Shortcut, QString& Options,
                          QString& Description, QWidget* Parent) {
  TDesktopIconDialog dialog(Parent);
  // Has to precede Execute, which does not return until the dialog is closed.
  dialog.HideUnsupportedActions();
  // The -1 hides the administrator box. With no automatic backups passed, the number stays -1 too,
  // so neither result is handed on.
  int runAs = -1;
  int autoTask = -1;
  return dialog.Execute(ACaption, ATasks, {}, Shortcut, Description, Options, runAs, autoTask);
}

} // namespace sv
