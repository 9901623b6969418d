/*
 * Shows the filters of a TFilterShow in a modal window that changes none of them: one box for the
 * sub-folders, one for the files. The constructor builds the widgets once and sets the texts that
 * stay the same. Prepare fills in what depends on the filter, and Execute runs it before it places
 * and shows the window. MaskLines and FileFilterLines turn the filter strings into list rows
 * without touching a widget. Nothing flows back to the caller, since Execute drops the result of
 * the dialog.
 */
#include "dialogs/ShowFilter.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "foundation/DelimitedText.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// Translates first and fills in Arg afterwards, so a translation may put its "%s" wherever its
// word order needs it.
QString Formatted(const char* Text, const QString& Arg) {
  return DialogText(Text).replace(QStringLiteral("%s"), Arg);
}
} // namespace

QStringList MaskLines(const QString& Filter) {
  return SplitListText(Filter, u'|', u'"', true);
}

// Modes other than 1 and 2 give the single line "All files", whatever Filter holds. Mode 1 with
// "*.txt|*.log" gives "only :", "*.txt" and "*.log"; the same text with Regular set gives "only :"
// and one line "*.txt|*.log".
QStringList FileFilterLines(int Mode, const QString& Filter, bool Regular) {
  if (Mode != 1 && Mode != 2) return {DialogText("All files")};
  QStringList lines{Formatted(Mode == 1 ? "only %s" : "all except %s", QStringLiteral(":"))};
  if (Regular)
    lines << Filter;
  else
    lines << MaskLines(Filter);
  return lines;
}

TShowFilterDialog::TShowFilterDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ShowFilterDialog"));
  setWindowTitle(DialogText("Selection for subdirectories and files"));
  // The icon list must exist before OKBtn, which takes it in SetImages and picks its sole entry by
  // index 0.
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  auto label = [](QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // File names and masks may hold characters that look like markup; plain text shows them as
    // they are.
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  auto list = [](QWidget* parent, const char* name, QLabel* buddy) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    // The rows are there to be read, so none can be selected.
    l->setSelectionMode(QAbstractItemView::NoSelection);
    buddy->setBuddy(l);
    return l;
  };
  paClient = new QWidget(this);
  paClient->setObjectName(QStringLiteral("paClient"));
  gbDirs = new QGroupBox(DialogText("Monitor all subdirectories"), paClient);
  gbDirs->setObjectName(QStringLiteral("gbDirs"));
  laSubDirs = label(gbDirs, "laSubDirs");
  lbSubDirs = list(gbDirs, "lbSubDirs", laSubDirs);
  laDirFilt = label(gbDirs, "laDirFilt");
  lbDirFilt = list(gbDirs, "lbDirFilt", laDirFilt);
  auto* dirs = new QGridLayout(gbDirs);
  dirs->addWidget(laSubDirs, 0, 0);
  dirs->addWidget(lbSubDirs, 1, 0);
  dirs->addWidget(laDirFilt, 0, 1);
  dirs->addWidget(lbDirFilt, 1, 1);
  gbFileFilter = new QGroupBox(DialogText("Monitor all files"), paClient);
  gbFileFilter->setObjectName(QStringLiteral("gbFileFilter"));
  laRegular = label(gbFileFilter, "laRegular");
  laRegular->setText(DialogText("Use filter as regular expression"));
  laFileFilt = label(gbFileFilter, "laFileFilt");
  laFileFilt->setText(DialogText("File filter:"));
  lbFileFilt = list(gbFileFilter, "lbFileFilt", laFileFilt);
  laFileExt = label(gbFileFilter, "laFileExt");
  lbFileExt = list(gbFileFilter, "lbFileExt", laFileExt);
  // The extensions in five columns.
  lbFileExt->setFlow(QListView::LeftToRight);
  lbFileExt->setWrapping(true);
  lbFileExt->setResizeMode(QListView::Adjust);
  // Each extension gets a cell of the same size, which is what lines the wrapped rows up as
  // columns; the width follows the screen scaling, the height follows the font.
  lbFileExt->setGridSize(QSize(ScaleToFormPpi(60, this), fontMetrics().height() + 4));
  auto* files = new QGridLayout(gbFileFilter);
  files->addWidget(laFileFilt, 0, 0);
  files->addWidget(lbFileFilt, 1, 0);
  files->addWidget(laRegular, 2, 0);
  files->addWidget(laFileExt, 0, 1);
  // Spans rows 1 and 2, so the extension list ends level with the laRegular line under the filter
  // list on its left.
  files->addWidget(lbFileExt, 1, 1, 2, 1);
  // The extension column takes two parts of the spare width against one for the filter masks.
  files->setColumnStretch(1, 2);
  files->setColumnStretch(0, 1);
  auto* client = new QVBoxLayout(paClient);
  client->setContentsMargins(0, 0, 0, 0);
  client->addWidget(gbDirs);
  client->addWidget(gbFileFilter);

  paBottom = new QWidget(this);
  paBottom->setObjectName(QStringLiteral("paBottom"));
  OKBtn = new TKtButton(DialogText("Close"), paBottom);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->SetImages(imlGlyphs);
  OKBtn->SetImageIndex(0);
  OKBtn->SetLayout(blGlyphLeft);
  OKBtn->SetModalResult(mrOk);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout(paBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  auto* form = new QVBoxLayout(this);
  form->addWidget(paClient, 1);
  form->addWidget(paBottom);
  InstallHintKey(this);
  resize(ScaleToFormPpi(560, this), ScaleToFormPpi(420, this));
}

// Can be called again on the same dialog: each list is cleared before it is filled, and each text
// that depends on the filter is set anew. It must run before the window is shown, or the labels
// over the lists stay empty.
void TShowFilterDialog::Prepare(const TFilterShow& mf) {
  ensurePolished();
  laSubDirs->setText(DialogText(mf.IncludeSubDirs ? "included in this list" : "not included in this list"));
  laDirFilt->setText(DialogText(mf.IncludeSubDirs ? "matching these filter conditions"
                                                  : "not matching these filter conditions"));
  lbSubDirs->clear();
  lbSubDirs->addItems(mf.SubDirList);
  lbDirFilt->clear();
  lbDirFilt->addItems(MaskLines(mf.SubDirFilter));
  laFileExt->setText(
      DialogText(mf.IncludeExts ? "matching these file types" : "not matching these file types"));
  lbFileExt->clear();
  lbFileExt->addItems(mf.ExtList);
  // The note about the regular expression belongs to an active filter. In the other modes the list
  // says "All files", so the flag alone must not bring the note up.
  const bool regular = mf.FileFilterRegular && (mf.FileFilterMode == 1 || mf.FileFilterMode == 2);
  laRegular->setVisible(regular);
  lbFileFilt->clear();
  lbFileFilt->addItems(FileFilterLines(mf.FileFilterMode, mf.FileFilter, mf.FileFilterRegular));
  // Each list is named as its box and the text above it read together.
  lbSubDirs->setAccessibleName(gbDirs->title() + u' ' + laSubDirs->text());
  lbDirFilt->setAccessibleName(gbDirs->title() + u' ' + laDirFilt->text());
  lbFileFilt->setAccessibleName(laFileFilt->text());
  lbFileExt->setAccessibleName(gbFileFilter->title() + u' ' + laFileExt->text());
}

// Returns when the user closes the window, so mf need only live for the call.
void TShowFilterDialog::Execute(const TFilterShow& mf) {
  Prepare(mf);
  PlaceForm(this, ScreenCenterPos, false);
  OKBtn->setFocus();
  exec();
}

} // namespace sv
