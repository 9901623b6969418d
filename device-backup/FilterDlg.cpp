/*
 * Drives one modal round of editing a caller's filter, with the leading "+" of the text and the
 * OR/AND buttons kept as two views of the same choice. ShowFilterDialog builds a dialog, reads the
 * history, lets Execute fill the controls through Prepare and run, then writes the history back.
 * Prepare keeps a pointer to the caller's filter, and accept hands the controls to TakeOver, which
 * decides whether the dialog may close. The slots in between only change controls, so the filter
 * itself stays untouched until OK.
 */
#include "device-backup/FilterDlg.h"

#include "dialogs/ComboHistory.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/KtButtons.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvgIconList.h"
#include "foundation/StringUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sv {

namespace {

// The settings file and section that the program names once for every showing.
struct TFilterIni {
  QString Name;
  QString Section;
};

// One instance for the whole program, created empty on first use. While either string is empty,
// dialogs run without a stored history.
TFilterIni& FilterIni() {
  static TFilterIni ini;
  return ini;
}

QString Tr(const char* text) {
  return _d(DialogsTextDomain, text);
}

} // namespace

// Has to run before ShowFilterDialog to have an effect on it, since the names are read anew at
// each showing.
void SetFilterDialogIni(const QString& iniName, const QString& section) {
  FilterIni() = {iniName, section};
}

TFilterDialog::TFilterDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("FilterDialog"));
  setWindowTitle(Tr("Text filter dialog"));
  gbFilter = new QGroupBox(this);
  gbFilter->setObjectName(QStringLiteral("gbFilter"));
  NoMaskBtn = new QRadioButton(Tr("All"), gbFilter);
  NoMaskBtn->setObjectName(QStringLiteral("NoMaskBtn"));
  NoMaskBtn->setChecked(true);
  IncMaskBtn = new QRadioButton(Tr("All matching"), gbFilter);
  IncMaskBtn->setObjectName(QStringLiteral("IncMaskBtn"));
  ExcMaskBtn = new QRadioButton(Tr("All not matching"), gbFilter);
  ExcMaskBtn->setObjectName(QStringLiteral("ExcMaskBtn"));
  lbMask = new QLabel(Tr("Filter expressions:"), gbFilter);
  lbMask->setObjectName(QStringLiteral("lbMask"));
  cbFilter = new QComboBox(gbFilter);
  cbFilter->setObjectName(QStringLiteral("cbFilter"));
  cbFilter->setEditable(true);
  // Enter in the field adds nothing to the list by itself: entries come from the stored history,
  // from Prepare and from a text that TakeOver accepted.
  cbFilter->setInsertPolicy(QComboBox::NoInsert);
  cbFilter->setMaxVisibleItems(15);
  cbFilter->setToolTip(Tr("Filter expressions:"));
  cbFilter->setMinimumContentsLength(30);
  lbMask->setBuddy(cbFilter);
  rgEval = new QGroupBox(Tr("Evaluate multiple expressions by"), gbFilter);
  rgEval->setObjectName(QStringLiteral("rgEval"));
  // Unnamed, a group inside another group is read by the title of the outer one.
  rgEval->setAccessibleName(rgEval->title());
  // Radio buttons exclude each other within one parent. With rgEval as parent, this pair switches
  // independently of the three mode buttons in gbFilter.
  rbOr = new QRadioButton(Tr("OR operation"), rgEval);
  rbOr->setObjectName(QStringLiteral("rbOr"));
  rbOr->setChecked(true);
  rbAnd = new QRadioButton(Tr("AND operation"), rgEval);
  rbAnd->setObjectName(QStringLiteral("rbAnd"));
  auto* evalLayout = new QHBoxLayout(rgEval);
  evalLayout->addWidget(rbOr);
  evalLayout->addWidget(rbAnd);
  btnEditMask = new QPushButton(Tr("Edit expressions"), gbFilter);
  btnEditMask->setObjectName(QStringLiteral("btnEditMask"));
  RegExpCB = new QCheckBox(Tr("Use regular expressions"), this);
  RegExpCB->setObjectName(QStringLiteral("RegExpCB"));

  auto* modes = new QHBoxLayout;
  modes->addWidget(NoMaskBtn);
  modes->addWidget(IncMaskBtn);
  modes->addWidget(ExcMaskBtn);
  modes->addStretch(1);
  auto* evalRow = new QHBoxLayout;
  evalRow->addWidget(rgEval, 1);
  evalRow->addWidget(btnEditMask, 0, Qt::AlignBottom);
  auto* groupLayout = new QVBoxLayout(gbFilter);
  groupLayout->addLayout(modes);
  groupLayout->addWidget(lbMask);
  groupLayout->addWidget(cbFilter);
  groupLayout->addLayout(evalRow);

  imlGlyphs = new TSvgIconList(16, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});
  // OK runs this dialog's accept, which keeps the dialog open on an invalid filter.
  QHBoxLayout* bottom = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  bottom->insertWidget(0, RegExpCB);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbFilter);
  layout->addLayout(bottom);

  // The slots hang on clicked, which setChecked does not emit. Prepare and the slots can therefore
  // set buttons without setting off further changes to the text.
  for (QRadioButton* mode : {NoMaskBtn, IncMaskBtn, ExcMaskBtn})
    connect(mode, &QRadioButton::clicked, this, &TFilterDialog::UpdateEnabling);
  connect(RegExpCB, &QCheckBox::clicked, this, &TFilterDialog::RegExpClicked);
  connect(rbOr, &QRadioButton::clicked, this, &TFilterDialog::EvalClicked);
  connect(rbAnd, &QRadioButton::clicked, this, &TFilterDialog::EvalClicked);
  connect(btnEditMask, &QPushButton::clicked, this, &TFilterDialog::EditMaskClicked);
  // A text picked from the history brings its own sign: "+a*|*b" selects AND, "a*|*b" selects OR.
  // The buttons follow the text here, while EvalClicked works the other way round.
  connect(cbFilter, &QComboBox::activated, this, [this](int index) {
    const bool all = cbFilter->itemText(index).startsWith(QLatin1Char('+'));
    rbAnd->setChecked(all);
    rbOr->setChecked(!all);
  });
  InstallHintKey(this);
}

void TFilterDialog::LoadFromIni(const QString& iniName, const QString& section) {
  FIniName = iniName;
  FSection = section;
  if (!iniName.isEmpty() && !section.isEmpty()) LoadComboHistory(iniName, section, cbFilter, -1, false);
}

void TFilterDialog::SaveToIni() {
  if (!FIniName.isEmpty() && !FSection.isEmpty())
    SaveComboHistory(FIniName, FSection, true, cbFilter, -1, false);
}

// The filter is held by address, not copied, so it must outlive every later TakeOver or accept of
// this dialog.
void TFilterDialog::Prepare(const QString& titel, const QString& desc, bool showRegular, bool showListBtn,
                            TTextFilter& filter) {
  setWindowTitle(titel);
  gbFilter->setTitle(desc);
  RegExpCB->setVisible(showRegular);
  btnEditMask->setVisible(showListBtn);
  const bool all = filter.Filter().startsWith(QLatin1Char('+'));
  rbAnd->setChecked(all);
  rbOr->setChecked(!all);
  FFilter = &filter;
  AddComboHistory(cbFilter, filter.Filter());
  // Set after the history was extended, so that the field shows the filter's text whatever the
  // change to the list did to it.
  cbFilter->setEditText(filter.Filter());
  RegExpCB->setChecked(filter.Regular());
  (filter.Mode() == fmInclude   ? IncMaskBtn
   : filter.Mode() == fmExclude ? ExcMaskBtn
                                : NoMaskBtn)
      ->setChecked(true);
  SetComboSimple(cbFilter, cbFilter->count() == 0);
  // Must come before the next line, which reads the enabled state of btnEditMask that is settled
  // here. For a regular expression the OR/AND group is hidden, as the leading "+" belongs to mask
  // lists.
  UpdateEnabling();
  rgEval->setVisible(btnEditMask->isEnabled());
}

bool TFilterDialog::Execute(const QPoint& pos, const QString& titel, const QString& desc, bool showRegular,
                            bool showListBtn, TTextFilter& filter) {
  Prepare(titel, desc, showRegular, showListBtn, filter);
  adjustSize();
  PlaceForm(this, pos, false);
  return exec() == QDialog::Accepted;
}

// UpdateEnabling runs again because during Prepare the dialog was not visible yet and the field
// could not be given the focus.
void TFilterDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  UpdateEnabling();
  FitFormToMonitor(this);
}

void TFilterDialog::UpdateEnabling() {
  const bool all = NoMaskBtn->isChecked();
  RegExpCB->setEnabled(!all);
  // Unchecked before the next line reads it, so the mode "All" also leaves regular expressions.
  if (all) RegExpCB->setChecked(false);
  btnEditMask->setEnabled(!RegExpCB->isChecked());
  cbFilter->setEnabled(!all);
  // Replaces what was typed: going back to another mode starts from "*", not from the earlier
  // text.
  if (all) cbFilter->setEditText(QStringLiteral("*"));
  lbMask->setEnabled(!all);
  if (isVisible() && !all) cbFilter->setFocus();
}

// Translates just the text that matches everything, "*" for masks and "." for a regular
// expression. Any other text stays as typed and is checked at OK.
void TFilterDialog::RegExpClicked() {
  const bool regular = RegExpCB->isChecked();
  btnEditMask->setEnabled(!regular);
  rgEval->setVisible(btnEditMask->isEnabled());
  const QString text = cbFilter->currentText();
  if (regular && text == QLatin1String("*")) cbFilter->setEditText(QStringLiteral("."));
  if (!regular && text == QLatin1String(".")) cbFilter->setEditText(QStringLiteral("*"));
}

// Adds or removes one leading "+" to suit the buttons: "*.txt|a*" becomes "+*.txt|a*" for AND and
// goes back for OR. A sign that already fits is left, so repeated clicks do not pile up.
void TFilterDialog::EvalClicked() {
  QString text = cbFilter->currentText();
  const bool plus = text.startsWith(QLatin1Char('+'));
  if (rbAnd->isChecked() && !plus) text.prepend(QLatin1Char('+'));
  if (rbOr->isChecked() && plus) text.remove(0, 1);
  cbFilter->setEditText(text);
}

void TFilterDialog::EditMaskClicked() {
  QString text = cbFilter->currentText();
  // The sign is no part of the first mask. It is taken off for the list and put back below
  // according to rbAnd.
  if (text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
  QStringList masks;
  // Runs at least once, so an empty field still gives the list one entry to edit. "a*|*b" gives
  // the two entries "a*" and "*b".
  do
    masks << ReadNextItem(text, QLatin1Char('|'));
  while (!text.isEmpty());
  QString selected;
  if (!SelectFromList(frameGeometry().topLeft(), windowTitle() + QLatin1Char(':'), Tr("Filter expressions:"),
                      {}, soEdit, 1, TTextChange::tcNone, {}, masks, selected))
    return;
  // An empty entry would be an empty mask in the list: it is left out.
  masks.removeAll(QString());
  QString joined = masks.join(QLatin1Char('|'));
  if (rbAnd->isChecked()) joined.prepend(QLatin1Char('+'));
  cbFilter->setEditText(joined);
}

bool TFilterDialog::TakeOver() {
  // Without a Prepare there is no filter to fill, and OK simply closes the dialog.
  if (FFilter == nullptr) return true;
  TTextFilter trial(FFilter->IsFileFilter(), true);
  trial.Assign(*FFilter);
  QString text = cbFilter->currentText();
  if (!text.isEmpty()) {
    // isHidden tells whether the box itself was hidden by Prepare. isVisible would also be false
    // while the dialog is not shown, and TakeOver can be called then.
    trial.SetRegular(RegExpCB->isChecked() && !RegExpCB->isHidden());
  } else {
    // An empty field stands for everything and is taken as a mask list, even with the box checked.
    trial.SetRegular(false);
    text = trial.MatchAll();
  }
  trial.SetMode(IncMaskBtn->isChecked() ? fmInclude : ExcMaskBtn->isChecked() ? fmExclude : fmOff);
  // In the mode "All" the field's text is neither checked nor stored nor added to the history;
  // only the mode and the kind are set on the copy.
  if (!NoMaskBtn->isChecked()) {
    try {
      trial.SetFilter(text);
    } catch (const EFilterError&) {
      // The examples in the message follow the kind that was tried: a pattern such as "\D", or a
      // mask such as "*".
      const bool regular = trial.Regular();
      ErrorDialog(Tr("Invalid filter mask!\r\nShould resemble %1 or %2")
                      .arg(regular ? QStringLiteral("\\D") : QStringLiteral("*"),
                           regular ? QStringLiteral("A+[bc].") : QStringLiteral("[ab]*")));
      return false;
    }
    // Reached only by an accepted text, so rejected ones do not enter the history.
    AddComboHistory(cbFilter, trial.Filter());
  }
  FFilter->Assign(trial);
  return true;
}

void TFilterDialog::accept() {
  if (TakeOver()) QDialog::accept();
}

// The history is saved after Cancel too, including the incoming text that Prepare added. A failure
// to save is shown but does not change the result, as the filter may already have been taken over
// by then.
bool ShowFilterDialog(const QPoint& pos, const QString& titel, const QString& desc, TTextFilter& filter,
                      bool showListBtn, bool showRegular) {
  TFilterDialog dialog(QApplication::activeWindow());
  dialog.LoadFromIni(FilterIni().Name, FilterIni().Section);
  const bool ok = dialog.Execute(pos, titel, desc, showRegular, showListBtn, filter);
  try {
    dialog.SaveToIni();
  } catch (const Exception& e) {
    ErrorDialog(e.Message());
  }
  return ok;
}

bool ShowFilterDialog(const QString& titel, const QString& desc, TTextFilter& filter, bool showListBtn,
                      bool showRegular) {
  return ShowFilterDialog(MainFormCenterPos, titel, desc, filter, showListBtn, showRegular);
}

} // namespace sv
