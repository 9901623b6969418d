#include "dialogs/ShowMemo.h"

#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvgIconList.h"
#include "foundation/InitProg.h"
#include "foundation/MemIniFile.h"
#include "foundation/WinUtils.h"
#include "foundation/ZipWrite.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace sv {

namespace {

QString Tr(const char* Text) {
  return _d(DialogsTextDomain, Text);
}

// The viewer kept between calls while it is not modal, and the ini file of later viewers.
struct TViewerState {
  QPointer<TShowTextDialog> Viewer;
  QString IniName;
};

TViewerState& ViewerState() {
  static TViewerState state;
  return state;
}

QFont::Style ItalicOf(int Style) {
  return (Style & 2) != 0 ? QFont::StyleItalic : QFont::StyleNormal;
}

void ApplyFontStyle(QFont& Font, int Style) {
  Font.setBold((Style & 1) != 0);
  Font.setStyle(ItalicOf(Style));
  Font.setUnderline((Style & 4) != 0);
  Font.setStrikeOut((Style & 8) != 0);
}

int FontStyleOf(const QFont& Font) {
  return (Font.bold() ? 1 : 0) | (Font.italic() ? 2 : 0) | (Font.underline() ? 4 : 0) |
         (Font.strikeOut() ? 8 : 0);
}

// Draws the printout on a printer; positions come in 0.1 mm from the page's top-left corner.
class TPrinterSink : public IPrintSink {
 public:
  TPrinterSink(QPrinter& Printer, QPainter& Painter, QFont Font, int Style)
      : FPrinter(Printer), FPainter(Painter), FFont(std::move(Font)), FStyle(Style),
        FScale(Printer.resolution() / 254.0) {
    SetBold(false);
  }

  int Width(const QString& Text) const {
    return qCeil(QFontMetricsF(FPainter.font(), &FPrinter).horizontalAdvance(Text) / FScale);
  }
  void NewPage() override { FPrinter.newPage(); }
  void SetBold(bool Bold) override {
    QFont font = FFont;
    ApplyFontStyle(font, FStyle);
    if (Bold) font.setBold(true);
    FPainter.setFont(font);
  }
  void Text(int X, int Y, const QString& Text, bool RightAligned) override {
    const QFontMetricsF metrics(FPainter.font(), &FPrinter);
    qreal x = X * FScale;
    if (RightAligned) x -= metrics.horizontalAdvance(Text);
    FPainter.drawText(QPointF(x, Y * FScale + metrics.ascent()), Text);
  }
  void Rule(int X1, int X2, int Y) override {
    FPainter.drawLine(QPointF(X1 * FScale, Y * FScale), QPointF(X2 * FScale, Y * FScale));
  }

 private:
  QPrinter& FPrinter;
  QPainter& FPainter;
  QFont FFont;
  int FStyle;
  qreal FScale; // device pixels per 0.1 mm
};

constexpr int kGlyphSize = 32;
// Texts above this many characters are handed to the memo in pieces of about this size.
constexpr qsizetype kShowChunk = 1024 * 1024;

} // namespace

TFindDialog::TFindDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FindDialog"));
  setWindowTitle(Tr("Find"));
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName(QStringLiteral("FindEdit"));
  MatchCaseCheck = new QCheckBox(Tr("Match &case"), this);
  MatchCaseCheck->setObjectName(QStringLiteral("MatchCaseCheck"));
  WholeWordCheck = new QCheckBox(Tr("Match &whole word only"), this);
  WholeWordCheck->setObjectName(QStringLiteral("WholeWordCheck"));
  auto* direction = new QGroupBox(Tr("Direction"), this);
  UpRadio = new QRadioButton(Tr("&Up"), direction);
  UpRadio->setObjectName(QStringLiteral("UpRadio"));
  DownRadio = new QRadioButton(Tr("&Down"), direction);
  DownRadio->setObjectName(QStringLiteral("DownRadio"));
  DownRadio->setChecked(true);
  auto* directionLayout = new QHBoxLayout(direction);
  directionLayout->addWidget(UpRadio);
  directionLayout->addWidget(DownRadio);
  auto* findBtn = new QPushButton(Tr("&Find next"), this);
  findBtn->setObjectName(QStringLiteral("FindNextBtn"));
  findBtn->setDefault(true);
  auto* cancelBtn = new QPushButton(Tr("Cancel"), this);
  cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto* label = new QLabel(Tr("Fi&nd what:"), this);
  label->setBuddy(FindEdit);

  auto* left = new QVBoxLayout;
  auto* textRow = new QHBoxLayout;
  textRow->addWidget(label);
  textRow->addWidget(FindEdit, 1);
  left->addLayout(textRow);
  auto* optionRow = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  checks->addWidget(MatchCaseCheck);
  checks->addWidget(WholeWordCheck);
  optionRow->addLayout(checks);
  optionRow->addWidget(direction);
  left->addLayout(optionRow);
  auto* right = new QVBoxLayout;
  right->addWidget(findBtn);
  right->addWidget(cancelBtn);
  right->addStretch();
  auto* form = new QHBoxLayout(this);
  form->addLayout(left, 1);
  form->addLayout(right);

  connect(findBtn, &QPushButton::clicked, this, &TFindDialog::FindNext);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFindDialog::FindText() const {
  return FindEdit->text();
}

void TFindDialog::SetFindText(const QString& Text) {
  FindEdit->setText(Text);
  FindEdit->selectAll();
}

TSearchOptions TFindDialog::Options() const {
  return {DownRadio->isChecked(), MatchCaseCheck->isChecked(), WholeWordCheck->isChecked()};
}

void TFindDialog::SetDown(bool Down) {
  (Down ? DownRadio : UpRadio)->setChecked(true);
}

TShowTextDialog::TShowTextDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint) {
  setObjectName(QStringLiteral("ShowTextDialog"));
  imlGlyphs =
      new TSvgIconList(kGlyphSize,
                       {QStringLiteral("close"), QStringLiteral("doc-open"), QStringLiteral("printer"),
                        QStringLiteral("doc-delete"), QStringLiteral("doc-view"), QStringLiteral("refresh"),
                        QStringLiteral("goto-prev-sect"), QStringLiteral("goto-next-sect"),
                        QStringLiteral("goto-prev-error"), QStringLiteral("goto-next-error"),
                        QStringLiteral("font"), QStringLiteral("codepage"), QStringLiteral("doc-save-zip")},
                       this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  auto* bar = new QHBoxLayout(pnTop);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(0);
  const auto button = [&](const char* Name, const QString& Caption, const QString& Hint, int Width,
                          int Glyph) {
    auto* b = new TKtButton(pnTop);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(Caption);
    b->setToolTip(Hint);
    b->SetImages(imlGlyphs);
    b->SetImageIndex(Glyph);
    // Captioned buttons carry their picture beside the text, as the 46 px height has no room for both.
    if (!Caption.isEmpty()) b->SetLayout(blGlyphLeft);
    b->setFixedSize(std::max(ScaleToFormPpi(Width, this), Caption.isEmpty() ? 0 : b->sizeHint().width()),
                    ScaleToFormPpi(46, this));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };
  OpenBtn = button("OpenBtn", Tr("&Open"), {}, 101, 1);
  ExportBtn = button("ExportBtn", {}, Tr("Save as zip"), 46, 12);
  UpdateBtn = button("UpdateBtn", {}, Tr("Update"), 46, 5);
  FontBtn = button("FontBtn", {}, Tr("Select font"), 46, 10);
  EncBtn = button("EncBtn", {}, Tr("Select codepage"), 46, 11);
  PrintBtn = button("PrintBtn", Tr("&Print"), {}, 101, 2);
  DeleteBtn = button("DeleteBtn", Tr("&Delete"), {}, 101, 3);
  SearchBtn = button("SearchBtn", Tr("&Search"), {}, 101, 4);
  PrevSectBtn = button("PrevSectBtn", {}, Tr("Go to previous section"), 46, 6);
  NextSectBtn = button("NextSectBtn", {}, Tr("Go to next section"), 46, 7);
  NextSectBtn->SetLayout(blGlyphRight);
  PrevErrBtn = button("PrevErrBtn", {}, Tr("Go to previous error"), 46, 8);
  NextErrBtn = button("NextErrBtn", {}, Tr("Go to next error"), 46, 9);
  EndeBtn = button("EndeBtn", Tr("Close"), {}, 131, 0);
  EndeBtn->SetSpacing(8);
  EndeBtn->SetModalResult(mrCancel);
  for (QWidget* w :
       std::initializer_list<QWidget*>{OpenBtn, ExportBtn, UpdateBtn, FontBtn, EncBtn, PrintBtn, DeleteBtn,
                                       SearchBtn, PrevSectBtn, NextSectBtn, PrevErrBtn, NextErrBtn})
    bar->addWidget(w);
  bar->addStretch(1);
  bar->addWidget(EndeBtn);

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo->setUndoRedoEnabled(false);
  QFont memoFont(QStringLiteral("Courier New"), 8);
  memoFont.setStyleHint(QFont::Monospace);
  Memo->setFont(memoFont);
  Memo->installEventFilter(this);
  Memo->viewport()->installEventFilter(this);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(true);
  StatusLine = new QLabel(StatusBar);
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setMinimumWidth(ScaleToFormPpi(150, this));
  StatusCodePage = new QLabel(StatusBar);
  StatusCodePage->setObjectName(QStringLiteral("StatusCodePage"));
  StatusCodePage->setMinimumWidth(ScaleToFormPpi(250, this));
  StatusMessage = new QLabel(StatusBar);
  StatusMessage->setObjectName(QStringLiteral("StatusMessage"));
  StatusMessage->setMinimumWidth(ScaleToFormPpi(50, this));
  StatusBar->addWidget(StatusLine);
  StatusBar->addWidget(StatusCodePage);
  StatusBar->addWidget(StatusMessage, 1);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(pnTop);
  form->addWidget(Memo, 1);
  form->addWidget(StatusBar);

  FindDialog = new TFindDialog(this);
  connect(FindDialog, &TFindDialog::FindNext, this, [this] { SearchNext(false); });
  connect(FindDialog, &QDialog::finished, this, [this] { FSrchText = FindDialog->FindText(); });

  connect(OpenBtn, &QPushButton::clicked, this, &TShowTextDialog::OpenClick);
  connect(ExportBtn, &QPushButton::clicked, this, &TShowTextDialog::ExportClick);
  connect(UpdateBtn, &QPushButton::clicked, this, [this] { DisplayFile(); });
  connect(FontBtn, &QPushButton::clicked, this, &TShowTextDialog::FontClick);
  connect(EncBtn, &QPushButton::clicked, this, &TShowTextDialog::EncClick);
  connect(PrintBtn, &QPushButton::clicked, this, &TShowTextDialog::PrintClick);
  connect(DeleteBtn, &QPushButton::clicked, this, &TShowTextDialog::DeleteClick);
  connect(SearchBtn, &QPushButton::clicked, this, &TShowTextDialog::ShowFindDialog);
  connect(PrevSectBtn, &QPushButton::clicked, this, &TShowTextDialog::PrevSection);
  connect(NextSectBtn, &QPushButton::clicked, this, &TShowTextDialog::NextSection);
  connect(PrevErrBtn, &QPushButton::clicked, this, &TShowTextDialog::PrevError);
  connect(NextErrBtn, &QPushButton::clicked, this, &TShowTextDialog::NextError);
  connect(EndeBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(Memo, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::UpdateLineStatus);

  const auto shortcut = [this](const QKeySequence& Key, auto Slot) {
    auto* s = new QShortcut(Key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, Slot);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowFindDialog(); });
  shortcut(QKeySequence(Qt::Key_F3), [this] { SearchNext(false); });
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { SearchNext(true); });
  shortcut(QKeySequence(Qt::Key_F11), [this] {
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && !focus->toolTip().isEmpty()) FPrompt->Message({focus->toolTip(), mdtCustom});
  });

  resize(ScaleToFormPpi(973, this), ScaleToFormPpi(512, this));
  FLWidth = width();
  ExportPath = GetDocumentsDir();
}

TShowTextDialog::~TShowTextDialog() {
  if (FIniName.isEmpty() || !QFileInfo::exists(FIniName)) return;
  try {
    TMemIniFile ini(FIniName);
    WriteViewSettings(ini, CurrentViewSettings());
    ini.UpdateFile();
  } catch (const std::exception&) {
    // The view settings are a convenience: a settings file that cannot be written keeps its old ones.
  }
}

void TShowTextDialog::Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                              const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                              const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                              const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                              const TPrinterSettings& PrtSettings, int CodePage) {
  PrinterSettings = PrtSettings;
  Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter, APos, Line,
          DlgType, Buttons, CodePage);
}

void TShowTextDialog::Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                              const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                              const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                              const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                              int CodePage) {
  if (isVisible()) {
    if (QFileInfo::exists(TextDatei)) DisplayFile(TextDatei);
    raise();
    activateWindow();
    return;
  }
  if (!FPosFromIni) PlaceForm(this, APos, false);
  FTitle = Title;
  SetCaptionFor(TextDatei);
  FFilter = Filter;
  LPos = Line;
  OpenBtn->setVisible((Buttons & sbOpen) != 0);
  ExportBtn->setVisible((Buttons & sbExport) != 0);
  UpdateBtn->setVisible((Buttons & sbOpen) != 0);
  FontBtn->setVisible((Buttons & sbFont) != 0);
  EncBtn->setVisible((Buttons & sbCodepage) != 0);
  PrintBtn->setVisible((Buttons & sbPrint) != 0);
  DeleteBtn->setVisible((Buttons & sbErase) != 0);
  SearchBtn->setVisible((Buttons & sbSearch) != 0);
  const bool sections = (Buttons & sbSection) != 0;
  if (sections) FSectText = SrchText1;
  PrevSectBtn->setToolTip(PrevCap1);
  NextSectBtn->setToolTip(NextCap1);
  PrevSectBtn->setVisible(sections);
  NextSectBtn->setVisible(sections);
  const bool errors = (Buttons & sbError) != 0;
  if (errors) FErrText = SrchText2;
  PrevErrBtn->setToolTip(PrevCap2);
  NextErrBtn->setToolTip(NextCap2);
  PrevErrBtn->setVisible(errors);
  NextErrBtn->setVisible(errors);
  if (FCodePage == 0) FCodePage = CodePage;
  FDlgType = DlgType;
  if (!QFileInfo::exists(TextDatei)) {
    FPrompt->Error(Tr("File: ") + Tr("\"%1\" not found!").arg(TextDatei));
    return;
  }
  FTextName = TextDatei;

  // The printer: the named one, else the system's default; printing needs one.
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  if (printers.isEmpty()) {
    PrinterSettings.PrtName.clear();
  } else if (!printers.contains(PrinterSettings.PrtName)) {
    PrinterSettings.PrtName = QPrinterInfo::defaultPrinterName();
    if (PrinterSettings.PrtName.isEmpty()) PrinterSettings.PrtName = printers.first();
  }
  PrintBtn->setEnabled(!PrinterSettings.PrtName.isEmpty());
  resize(FLWidth, height());
  if (DlgType == stModal) {
    QTimer::singleShot(0, this, [this] { DisplayFile(); });
    exec();
  } else {
    show();
    raise();
    DisplayFile();
  }
}

void TShowTextDialog::SetCaptionFor(const QString& Name) {
  setWindowTitle(FTitle + QStringLiteral(" [") + Name + u']');
}

TViewSettings TShowTextDialog::CurrentViewSettings() const {
  TViewSettings v;
  v.Top = y();
  v.Left = x();
  v.Height = height();
  v.Width = width();
  v.ExportPath = ExportPath;
  v.FontName = Memo->font().family();
  v.FontSize = Memo->font().pointSize();
  v.FontStyle = FontStyleOf(Memo->font());
  v.SearchString = FSrchText;
  return v;
}

void TShowTextDialog::LoadViewSettings(const QString& AIniName) {
  if (!QFileInfo::exists(AIniName)) return;
  FIniName = AIniName;
  try {
    const TMemIniFile ini(AIniName);
    const TViewSettings v = ReadViewSettings(ini, CurrentViewSettings());
    move(v.Left, v.Top);
    resize(v.Width, v.Height);
    ExportPath = v.ExportPath;
    QFont font(v.FontName, v.FontSize > 0 ? v.FontSize : 8);
    font.setStyleHint(QFont::Monospace);
    ApplyFontStyle(font, v.FontStyle);
    Memo->setFont(font);
    FSrchText = v.SearchString;
    FLWidth = width();
    FPosFromIni = true;
  } catch (const std::exception&) {
    // An unreadable settings file leaves the viewer as it is.
  }
}

void TShowTextDialog::ReloadText() {
  if (isVisible()) DisplayFile();
}

bool TShowTextDialog::LoadTextFile(const QString& AFileName) {
  if (!AFileName.isEmpty()) FTextName = AFileName;
  if (FTextName.isEmpty() || !QFileInfo::exists(FTextName)) return false;
  if (FLoading) return false;
  FLoading = true;
  pnTop->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Reading and decoding run in a worker; the window keeps repainting meanwhile.
  TDecodedText decoded;
  QString error;
  bool ok = false;
  const QString name = FTextName;
  const int codePage = FCodePage;
  std::unique_ptr<QThread> worker(QThread::create(
      [&decoded, &error, &ok, name, codePage] { ok = ReadTextFile(name, codePage, decoded, error); }));
  QEventLoop loop;
  connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker->wait();
  if (ok) {
    FText = std::move(decoded.Text);
    FEncoding = decoded.Encoding;
    ShowText();
  }
  QApplication::restoreOverrideCursor();
  pnTop->setEnabled(true);
  FLoading = false;
  if (!ok) return false;
  if (decoded.EncodingError) {
    TMessageRequest request{Tr("Invalid code page - Windows default is used!"), mdtError};
    request.Pos = ControlBottomRight(EncBtn);
    FPrompt->Message(request);
    FCodePage = FEncoding.CodePage;
  }
  StatusCodePage->setText(CodePageName(FEncoding.CodePage));
  return true;
}

void TShowTextDialog::ShowText() {
  if (FText.size() <= kShowChunk) {
    Memo->setPlainText(FText);
    return;
  }
  // The memo lays out every line it is given at once, which takes seconds for a large log: it gets the text
  // in pieces of whole lines, and the window repaints (with the share loaded) in between.
  Memo->clear();
  QTextCursor cursor(Memo->document());
  qsizetype pos = 0;
  while (pos < FText.size()) {
    qsizetype end = std::min(FText.size(), pos + kShowChunk);
    const qsizetype lineEnd = FText.indexOf(u'\n', end);
    end = lineEnd < 0 ? FText.size() : lineEnd + 1;
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringView(FText).sliced(pos, end - pos).toString());
    pos = end;
    StatusMessage->setText(Tr("Loading: %1 %").arg(pos * 100 / FText.size()));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  StatusMessage->clear();
}

void TShowTextDialog::DisplayFile(const QString& AFileName) {
  if (!LoadTextFile(AFileName)) {
    Memo->setPlainText(QStringLiteral("*** ") +
                       Tr("Error loading file: \"%1\"").arg(AFileName.isEmpty() ? FTextName : AFileName));
    FText = Memo->toPlainText();
    return;
  }
  const int blocks = Memo->document()->blockCount();
  const int lines = FText.endsWith(u'\n') ? blocks - 1 : blocks;
  QTextCursor cursor(Memo->document());
  int line = 0;
  if (LPos > 0 && LPos < lines) {
    cursor = QTextCursor(Memo->document()->findBlockByNumber(LPos - 1));
    line = LPos;
    Memo->setTextCursor(cursor);
    Memo->verticalScrollBar()->setValue(LPos - 1);
  } else {
    cursor.movePosition(QTextCursor::End);
    if (!FText.endsWith(u'\n')) cursor.movePosition(QTextCursor::StartOfBlock);
    line = lines + 1;
    Memo->setTextCursor(cursor);
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
  }
  StatusLine->setText(Tr(" Line: %1 of %2").arg(line).arg(lines + 1));
  FindDialog->SetDown(false);
}

void TShowTextDialog::UpdateLineStatus() {
  if (FLoading) return;
  const int blocks = Memo->document()->blockCount();
  const int lines = FText.endsWith(u'\n') ? blocks - 1 : blocks;
  StatusLine->setText(Tr(" Line: %1 of %2").arg(Memo->textCursor().blockNumber() + 1).arg(lines + 1));
}

void TShowTextDialog::SelectRange(qsizetype Start, qsizetype Length, bool Scroll) {
  QTextCursor cursor(Memo->document());
  cursor.setPosition(static_cast<int>(Start));
  cursor.setPosition(static_cast<int>(Start + Length), QTextCursor::KeepAnchor);
  Memo->setTextCursor(cursor);
  Memo->ensureCursorVisible();
  if (Scroll) {
    // Two more lines below the hit, so it is not stuck at the bottom edge.
    QScrollBar* bar = Memo->verticalScrollBar();
    if (cursor.blockNumber() > bar->value()) bar->setValue(std::min(bar->maximum(), bar->value() + 2));
    Memo->ensureCursorVisible();
  }
}

bool TShowTextDialog::SearchMemo(bool Scroll, const QString& Text, const TSearchOptions& Options) {
  const QTextCursor cursor = Memo->textCursor();
  const qsizetype pos = SearchText(FText, Text, cursor.selectionStart(), cursor.selectionEnd(), Options);
  if (pos < 0) return false;
  SelectRange(pos, Text.size(), Scroll);
  return true;
}

void TShowTextDialog::SearchNext(bool Reverse) {
  const QString text = FindDialog->FindText();
  TSearchOptions options = FindDialog->Options();
  options.Down = options.Down != Reverse;
  if (SearchMemo(true, text, options)) {
    UpdateLineStatus();
    return;
  }
  if (!text.isEmpty()) FPrompt->Error(Tr("\"%1\" not found!").arg(text));
}

void TShowTextDialog::ShowFindDialog() {
  FindDialog->SetFindText(FSrchText);
  FindDialog->SetDown(true);
  FindDialog->adjustSize();
  FindDialog->move(ControlTopRight(SearchBtn->isVisible() ? static_cast<QWidget*>(SearchBtn) : Memo));
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
}

void TShowTextDialog::GoMarker(const QString& Marker, bool Down, bool IsError) {
  TSearchOptions options;
  options.Down = Down;
  if (SearchMemo(Down, Marker, options)) {
    StatusMessage->clear();
  } else {
    QTextCursor cursor = Memo->textCursor();
    cursor.clearSelection();
    cursor.movePosition(Down ? QTextCursor::End : QTextCursor::Start);
    Memo->setTextCursor(cursor);
    if (!Down || !IsError) Memo->ensureCursorVisible();
    StatusMessage->setText(IsError ? Tr("No further errors!") : Tr("No further sections!"));
  }
  UpdateLineStatus();
}

void TShowTextDialog::CodePageSelected(int CodePage) {
  FCodePage = CodePage;
  DisplayFile();
}

void TShowTextDialog::EncClick() {
  if (CodePageMenu == nullptr) {
    CodePageMenu = new QMenu(this);
    CodePageMenu->setObjectName(QStringLiteral("CodePageMenu"));
    QList<TCodePageEntry> list;
    GetCodePageList(list, Tr("Automatic"));
    for (const TCodePageEntry& entry : list) {
      QAction* action = CodePageMenu->addAction(entry.Text);
      action->setData(entry.CodePage);
      action->setCheckable(true);
      connect(action, &QAction::triggered, this,
              [this, cp = entry.CodePage] { CodePageSelected(static_cast<int>(cp)); });
    }
  }
  for (QAction* action : CodePageMenu->actions())
    action->setChecked(action->data().toInt() == FCodePage);
  CodePageMenu->setMaximumHeight(Memo->height());
  CodePageMenu->popup(ControlBottomLeft(EncBtn, QPoint(0, 2)));
}

void TShowTextDialog::FontClick() {
  bool ok = false;
  const QFont font =
      QFontDialog::getFont(&ok, Memo->font(), this, Tr("Select font"), QFontDialog::MonospacedFonts);
  if (ok) Memo->setFont(font);
}

void TShowTextDialog::OpenClick() {
  const QString dir = FTextName.isEmpty() ? QString() : QFileInfo(FTextName).absolutePath();
  const QString name = QFileDialog::getOpenFileName(this, FTitle, dir, FFilter);
  if (name.isEmpty()) return;
  if (!LoadTextFile(name)) {
    Memo->setPlainText(QStringLiteral("*** ") + Tr("Error loading file: \"%1\"").arg(name));
    FText = Memo->toPlainText();
  }
  SetCaptionFor(FTextName);
  UpdateLineStatus();
}

void TShowTextDialog::DeleteClick() {
  TMessageRequest request;
  request.DlgType = mdtConfirm;
  request.Pos = pos() + QPoint(200, 100);
  if (!Memo->textCursor().hasSelection()) {
    request.Text = Tr("Delete file \"%1\"?").arg(FTextName);
    if (FPrompt->Message(request) == mrYes) {
      QFile file(FTextName);
      if (!file.remove()) {
        // The file is still there: say so, and keep showing it.
        FPrompt->Error(Tr("Error deleting file \"%1\"").arg(FTextName) + QStringLiteral(":\n") +
                       file.errorString());
        return;
      }
      Memo->clear();
      FText.clear();
    }
    if (FDlgType == stModal) done(mrCancel);
    return;
  }
  request.Text = Tr("Delete selected text?");
  if (FPrompt->Message(request) == mrYes) DeleteSelection();
}

void TShowTextDialog::DeleteSelection() {
  QTextCursor cursor = Memo->textCursor();
  cursor.removeSelectedText();
  Memo->setTextCursor(cursor);
  FText = Memo->toPlainText();
  SaveAfterEdit();
  UpdateLineStatus();
}

void TShowTextDialog::SaveAfterEdit() {
  QString error;
  if (!WriteTextFile(FTextName, FText, FEncoding, error)) FPrompt->Error(error);
  StatusCodePage->setText(CodePageName(FEncoding.CodePage));
}

void TShowTextDialog::ExportClick() {
  const QString proposed =
      QDir(ExportPath).filePath(QFileInfo(FTextName).completeBaseName() + QStringLiteral(".zip"));
  QFileDialog dialog(this, Tr("Save text file as zip archive"), proposed,
                     Tr("Zip archives") + QStringLiteral(" (*.zip)"));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("zip"));
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ExportTo(dialog.selectedFiles().first());
}

void TShowTextDialog::ExportTo(const QString& ZipName) {
  ExportPath = QFileInfo(ZipName).absolutePath();
  try {
    TZipWrite zip(ZipName, QFileInfo(FTextName).absolutePath(), QString(), 0, kZipDefaultBufferSize);
    zip.AddFile(FTextName, true);
    zip.WriteDirectory();
  } catch (const std::exception& e) {
    FPrompt->Error(QString::fromUtf8(e.what()));
  }
}

void TShowTextDialog::PrintClick() {
  bool selection = false;
  if (Memo->textCursor().hasSelection()) selection = FPrompt->Confirm(Tr("Print selected lines?"));
  QPrinter printer(QPrinterInfo::printerInfo(PrinterSettings.PrtName), QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  if (dialog.exec() != QDialog::Accepted) return;
  PrintTo(printer, selection);
}

void TShowTextDialog::PrintTo(QPrinter& Printer, bool Selection) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Printer.setPageOrientation(PrinterSettings.Orientation == 1 ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
  Printer.setFullPage(true);
  Printer.setDocName(windowTitle());
  const QRectF full = Printer.pageLayout().fullRect(QPageLayout::Millimeter);
  TPrintPage page;
  if (full.width() > 0) page.Width = qRound(full.width() * 10);
  if (full.height() > 0) page.Height = qRound(full.height() * 10);

  QStringList lines = FText.split(u'\n');
  if (FText.endsWith(u'\n')) lines.removeLast();
  if (Selection) {
    const QTextCursor cursor = Memo->textCursor();
    const int first = Memo->document()->findBlock(cursor.selectionStart()).blockNumber();
    const int last = Memo->document()->findBlock(cursor.selectionEnd()).blockNumber();
    lines = lines.mid(first, last - first + 1);
  }
  QPainter painter(&Printer);
  const int lineHeight = qRound(PrinterSettings.FontSize * 3.53);
  QFont font(PrinterSettings.FontName);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(std::max(1, qRound(lineHeight * Printer.resolution() / 254.0)));
  TPrinterSink sink(Printer, painter, font, PrinterSettings.FontStyle);
  painter.setBrush(Qt::white);
  LayoutPrint(
      lines, PrinterSettings, page, FTitle, FTextName,
      [&sink](const QString& Text) { return sink.Width(Text); }, sink);
  painter.end();
  QApplication::restoreOverrideCursor();
}

void TShowTextDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDlgType == stShow) {
    close();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TShowTextDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Memo && Event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Delete && Memo->textCursor().hasSelection() && !key->isAutoRepeat()) {
      TMessageRequest request{Tr("Delete selected text?"), mdtConfirm};
      request.Pos = pos() + QPoint(200, 100);
      if (FPrompt->Message(request) == mrYes) DeleteSelection();
      UpdateLineStatus();
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TShowTextDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  Memo->setFocus();
}

void TShowTextDialog::closeEvent(QCloseEvent* Event) {
  FLWidth = width();
  FindDialog->close();
  QDialog::closeEvent(Event);
}

void LoadPrinterSettings(const QString& AIniName, const QString& ASection, TPrinterSettings& ASettings) {
  ViewerState().IniName = AIniName;
  if (AIniName.isEmpty() || ASection.isEmpty()) {
    ASettings = TPrinterSettings();
    return;
  }
  try {
    const TMemIniFile ini(AIniName);
    ASettings = ReadPrinterSettings(&ini, ASection);
  } catch (const std::exception&) {
    ASettings = TPrinterSettings();
  }
}

TShowTextDialog* TextViewer() {
  return ViewerState().Viewer.data();
}

void ShowTextFile(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                  const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                  const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                  const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings& PrtSettings, int CodePage) {
  TViewerState& state = ViewerState();
  if (state.Viewer.isNull()) {
    state.Viewer = new TShowTextDialog(QApplication::activeWindow());
    if (APos != QPoint(0, -1)) state.Viewer->LoadViewSettings(state.IniName);
  }
  state.Viewer->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2,
                        Filter, APos, Line, DlgType, Buttons, PrtSettings, CodePage);
  if (DlgType == stModal) delete state.Viewer.data();
}

void ShowTextFile(const QString& Title, const QString& TextDatei, const QPoint& APos, TShowDlgType DlgType,
                  TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings, bool AtEnd, int CodePage) {
  ShowTextFile(Title, TextDatei, {}, {}, {}, {}, {}, {}, {}, APos, AtEnd ? -1 : 1, DlgType, Buttons,
               PrtSettings, CodePage);
}

} // namespace sv
