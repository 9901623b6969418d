/*
 * Edits a text in a modal dialog and hands it back only after OK. Execute calls Prepare, runs the
 * dialog and takes the new text from Result. With UseCommaText, Prepare splits the text into one
 * item per line and Result joins the lines again with the same separator and quote, so the two
 * must stay in step. Prepare also widens the dialog to suit the longest line, through
 * MemoDialogWidth.
 */
#include "dialogs/MemoDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "foundation/DelimitedText.h"
#include "foundation/WinUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
} // namespace

// With CurrentWidth 301 and a work area of 1920, a line of 400 gives 440, while one of 1000 needs
// 1100 and is held to 960. A work area of 0 leaves the current width.
int MemoDialogWidth(int CurrentWidth, int LineWidth, int WorkAreaWidth) {
  const int needed = MulDiv(LineWidth, 110, 100);
  if (CurrentWidth >= needed) return CurrentWidth;
  return std::max(CurrentWidth, std::min(needed, WorkAreaWidth / 2));
}

TMemoDialog::TMemoDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("MemoDialog"));
  setWindowTitle(DialogText("Dialog"));
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  paTop = new QWidget(this);
  paTop->setObjectName(QStringLiteral("paTop"));
  Descriptor = new QLabel(paTop);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setTextFormat(Qt::PlainText);
  auto* top = new QHBoxLayout(paTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(Descriptor);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  // With the scroll bar always there, the width it takes is already part of what Prepare measures
  // around the viewport.
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the buttons instead of putting a tab character in the text.
  Memo->setTabChangesFocus(true);
  Descriptor->setBuddy(Memo);
  paBottom = new QWidget(this);
  paBottom->setObjectName(QStringLiteral("paBottom"));
  QHBoxLayout* bottom = AddOkCancelButtons(*this, *paBottom, imlGlyphs, OKBtn, CancelBtn);
  bottom->setContentsMargins(0, 0, 0, 0);
  paBottom->setLayout(bottom);

  auto* form = new QVBoxLayout(this);
  form->addWidget(paTop);
  form->addWidget(Memo, 1);
  form->addWidget(paBottom);
  InstallHintKey(this);
  // This is only the starting size. Prepare widens the dialog but does not narrow it through
  // MemoDialogWidth, so a dialog used again can keep the width of an earlier text.
  resize(ScaleToFormPpi(301, this), ScaleToFormPpi(151, this));
}

void TMemoDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& AText,
                          bool UseCommaText) {
  ensurePolished();
  PlaceForm(this, APos, false);
  setWindowTitle(Titel);
  Descriptor->setText(Desc);
  // The text field is named by the text above it, which is no stop of the tab key.
  Memo->setAccessibleName(Desc.isEmpty() ? Titel : Desc);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QStringList lines = UseCommaText ? SplitListText(AText, u',', u'"', true) : AText.split(u'\n');
  Memo->setPlainText(lines.join(u'\n'));
  const int lineWidth = GetMaxItemWidth(lines, Memo->font());
  Memo->setToolTip(Desc);
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QTextCursor cursor = Memo->textCursor();
  cursor.movePosition(QTextCursor::End);
  Memo->setTextCursor(cursor);
  // pos() is meaningful here because PlaceForm has already run. A position off every screen falls
  // back to the primary one, and with no screen at all the width 0 keeps the dialog as wide as it
  // is.
  const QScreen* screen = QGuiApplication::screenAt(pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const int workWidth = screen != nullptr ? screen->availableGeometry().width() : 0;
  // The memo's frame and scroll bar come on top of the text.
  const int extra = width() - Memo->viewport()->width();
  // If 41 of the dialog's 301 pixels lie outside the viewport, a line of 300 asks for 341, and the
  // 110 % make it 375.
  const int w = MemoDialogWidth(width(), lineWidth + extra, workWidth);
  if (w != width()) resize(w, height());
  FitFormToMonitor(this);
  Memo->setFocus();
}

QString TMemoDialog::Result(bool UseCommaText) const {
  const QString text = Memo->toPlainText();
  if (!UseCommaText) return text;
  // Empty lines between items stay as empty items: the lines a, empty, b, empty give three items.
  // An empty text gives an empty list.
  QStringList lines = text.split(u'\n');
  // A line break after the last item adds no empty item.
  while (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return JoinListText(lines, u',', u'"');
}

bool TMemoDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText,
                          bool UseCommaText) {
  Prepare(APos, Titel, Desc, AText, UseCommaText);
  if (exec() != QDialog::Accepted) return false;
  // Written only after OK, so a cancelled dialog leaves the caller's text alone.
  AText = Result(UseCommaText);
  return true;
}

bool EditMemoText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText) {
  TMemoDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Titel, Desc, AText, false);
}

} // namespace sv
