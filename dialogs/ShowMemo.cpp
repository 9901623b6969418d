/*
 * Shows a text file in a window with searching, jumping between marked lines, printing, zip export
 * and deleting of text or file. ShowTextFile makes or reuses the one viewer held in ViewerState
 * and passes the call to Execute, which sets up buttons and markers and has DisplayFile load the
 * text. LoadTextFile reads in a worker thread while a nested event loop runs, so FLoading keeps a
 * second load and status updates out. Searches start from the selection in Memo, which SearchNext,
 * GoMarker and SelectRange thus share as their position. View settings are read once by
 * LoadViewSettings and written back by the destructor.
 */
#include "dialogs/ShowMemo.h"

#include "dialogs/FileDialogs.h"
#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvgIconList.h"
#include "dialogs/TextView.h"
#include "foundation/InitProg.h"
#include "foundation/MemIniFile.h"
#include "foundation/WinUtils.h"
#include "foundation/ZipWrite.h"
#include "platform/FileSystem.h"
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
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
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
  // Turns null by itself when the viewer is deleted, also when its parent window takes it along,
  // so ShowTextFile then makes a new one.
  QPointer<TShowTextDialog> Viewer;
  QString IniName;
};

TViewerState& ViewerState() {
  static TViewerState state;
  return state;
}

// Draws the printout on a printer; positions come in 0.1 mm from the page's top-left corner.
class TPrinterSink : public IPrintSink {
 public:
  // FScale turns 0.1 mm into device pixels, an inch being 254 such units: at 600 dpi it is 2.36,
  // so X = 200 (2 cm) lands on pixel 472. The closing SetBold call gives the painter its font,
  // which Width and Text read back from it.
  TPrinterSink(QPrinter& Printer, QPainter& Painter, QFont Font, int Style)
      : FPrinter(Printer), FPainter(Painter), FFont(std::move(Font)), FStyle(Style),
        FScale(Printer.resolution() / 254.0) {
    SetBold(false);
  }

  // Measures in the painter's current font, so the result depends on the last SetBold. Rounding up
  // keeps the text from being reported narrower than it prints.
  int Width(const QString& Text) const {
    return qCeil(QFontMetricsF(FPainter.font(), &FPrinter).horizontalAdvance(Text) / FScale);
  }
  void NewPage() override { FPrinter.newPage(); }
  // Starts from FFont each time, so bold does not pile up. With Bold false the text can still be
  // bold, when the style of the settings says so.
  void SetBold(bool Bold) override {
    QFont font = FFont;
    ApplyFontStyles(font, TFontStyles(FStyle));
    if (Bold) font.setBold(true);
    FPainter.setFont(font);
  }
  // Y is the top of the line, while drawText wants the baseline, hence the added ascent. When
  // right-aligned, X is the right edge and the text's own width is taken off.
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

} // namespace

// The dialog does no searching itself: the button emits FindNext and leaves the window open, and
// the viewer reads text and options back from it.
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
  // Both radio buttons share the group box as parent, which makes Qt keep exactly one of them
  // checked.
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

// Selecting the text lets the user type over the old search term at once.
void TFindDialog::SetFindText(const QString& Text) {
  FindEdit->setText(Text);
  FindEdit->selectAll();
}

TSearchOptions TFindDialog::Options() const {
  return {DownRadio->isChecked(), MatchCaseCheck->isChecked(), WholeWordCheck->isChecked()};
}

// Checks the wanted button instead of clearing the other, because a radio button in an exclusive
// group cannot be unchecked directly.
void TFindDialog::SetDown(bool Down) {
  (Down ? DownRadio : UpRadio)->setChecked(true);
}

TShowTextDialog::TShowTextDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint) {
  setObjectName(QStringLiteral("ShowTextDialog"));
  // The button calls below name their picture by its place in this list, counted from 0 (12 is
  // "doc-save-zip"), so a new picture belongs at the end.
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
    // The size hint is the lower limit for captioned buttons, so a long translation is not cut
    // off.
    b->setFixedSize(std::max(ScaleToFormPpi(Width, this), Caption.isEmpty() ? 0 : b->sizeHint().width()),
                    ScaleToFormPpi(46, this));
    // Clicking a button leaves the keyboard focus in the text; the buttons are still reached with
    // Tab.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };
  OpenBtn = button("OpenBtn", Tr("&Open"), {}, 101, 1);
  ExportBtn = button("ExportBtn", {}, Tr("Save as zip"), 46, 12);
  UpdateBtn = button("UpdateBtn", {}, Tr("Update"), 46, 5);
  FontBtn = button("FontBtn", {}, Tr("Select font"), 46, 10);
  EncBtn = button("EncBtn", {}, Tr("Select the character set"), 46, 11);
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

  Memo = new TTextView(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  // The style hint makes Qt fall back to another fixed-width font where this family is not
  // installed.
  QFont memoFont(QStringLiteral("Courier New"), 8);
  memoFont.setStyleHint(QFont::Monospace);
  Memo->setFont(memoFont);
  // Lets eventFilter see the Delete key while the text has the focus.
  Memo->installEventFilter(this);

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
  ListSelectDialog = new TListSelectDialog(this);
  ListSelectDialog->setWindowTitle(Tr("Character set"));
  ListSelectDialog->OnSelect = [this](int CodePage) { CodePageSelected(CodePage); };
  connect(FindDialog, &TFindDialog::FindNext, this, [this] { SearchNext(false); });
  // Keeps the search term when the find dialog closes; ShowFindDialog puts it back and the
  // destructor saves it with the view settings.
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
  connect(Memo, &TTextView::cursorPositionChanged, this, &TShowTextDialog::UpdateLineStatus);

  const auto shortcut = [this](const QKeySequence& Key, auto Slot) {
    auto* s = new QShortcut(Key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, Slot);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowFindDialog(); });
  shortcut(QKeySequence(Qt::Key_F3), [this] { SearchNext(false); });
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { SearchNext(true); });
  // Gives keyboard users the hint of the focused control, which otherwise needs the mouse.
  shortcut(QKeySequence(Qt::Key_F11), [this] {
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && !focus->toolTip().isEmpty()) FPrompt->Message({focus->toolTip(), mdtCustom});
  });

  resize(ScaleToFormPpi(973, this), ScaleToFormPpi(512, this));
  FLWidth = width();
  ExportPath = GetDocumentsDir();
}

// FIniName is set by LoadViewSettings alone, so a viewer that loaded no settings writes none. The
// child widgets still exist here, as Qt deletes them after this body, so their font and size can
// be read. An exception must not leave a destructor, or the program ends.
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
  // Must be stored before the other overload runs, since that one replaces a printer name the
  // system does not know.
  PrinterSettings = PrtSettings;
  Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter, APos, Line,
          DlgType, Buttons, CodePage);
}

// Sets the window up and shows it; a modal call returns when it is closed, the others return after
// loading. Line counts from 1, and zero, a negative or a too large number means the end of the
// text. When the file is missing, an error is shown and the window does not open.
void TShowTextDialog::Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                              const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                              const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                              const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                              int CodePage) {
  // A window that is already open takes the new file, if there is one, and comes to the front; the
  // set-up below is for a window not yet shown.
  if (isVisible()) {
    if (QFileInfo::exists(TextDatei)) DisplayFile(TextDatei);
    raise();
    activateWindow();
    return;
  }
  // A position read from the ini file wins over the one the caller asks for.
  if (!FPosFromIni) PlaceForm(this, APos, false);
  FTitle = Title;
  // A screen reader names the text by what the window says it is ("Backup log").
  Memo->setAccessibleName(Title.isEmpty() ? Tr("Text") : Title);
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
  // An empty marker stands for a kind that this call does not use, so texts left from an earlier
  // call are not passed on.
  Memo->SetMarkers(sections ? FSectText : QString(), errors ? FErrText : QString());
  // The caller's code page counts as long as none is set. In a reused viewer the one picked by the
  // user stays.
  if (FCodePage == 0) FCodePage = CodePage;
  FDlgType = DlgType;
  if (!QFileInfo::exists(TextDatei)) {
    FPrompt->Error(Tr("File: ") + Tr("\"%1\" not found!").arg(TextDatei));
    return;
  }
  FTextName = TextDatei;

  // The printer: the named one, else the system's default; printing needs one.
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  // Without any printer the name ends up empty, which disables the print button below.
  if (printers.isEmpty()) {
    PrinterSettings.PrtName.clear();
  } else if (!printers.contains(PrinterSettings.PrtName)) {
    PrinterSettings.PrtName = QPrinterInfo::defaultPrinterName();
    if (PrinterSettings.PrtName.isEmpty()) PrinterSettings.PrtName = printers.first();
  }
  PrintBtn->setEnabled(!PrinterSettings.PrtName.isEmpty());
  resize(FLWidth, height());
  if (DlgType == stModal) {
    // exec() blocks until the window closes, so the loading is queued first and runs as soon as
    // the dialog's event loop turns.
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
  v.FontStyle = int(FontStylesOf(Memo->font()));
  v.SearchString = FSrchText;
  return v;
}

// FIniName is set before reading, so the destructor writes to the file even if reading failed.
// FPosFromIni comes last: if anything throws earlier, Execute still places the window itself.
void TShowTextDialog::LoadViewSettings(const QString& AIniName) {
  if (!QFileInfo::exists(AIniName)) return;
  FIniName = AIniName;
  try {
    const TMemIniFile ini(AIniName);
    const TViewSettings v = ReadViewSettings(ini, CurrentViewSettings());
    move(v.Left, v.Top);
    resize(v.Width, v.Height);
    ExportPath = v.ExportPath;
    // QFont::pointSize gives -1 for a font sized in pixels, and such a value may have been saved;
    // 8 points then take its place.
    QFont font(v.FontName, v.FontSize > 0 ? v.FontSize : 8);
    font.setStyleHint(QFont::Monospace);
    ApplyFontStyles(font, TFontStyles(v.FontStyle));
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

// An empty name reloads the current file. False means that the text in Memo was left alone: the
// file is missing or unreadable, or a load is already running. FTextName takes the new name even
// when the load then fails.
bool TShowTextDialog::LoadTextFile(const QString& AFileName) {
  if (!AFileName.isEmpty()) FTextName = AFileName;
  if (FTextName.isEmpty() || !QFileInfo::exists(FTextName)) return false;
  // The nested event loop below still runs timers and queued calls, which could come back here;
  // this check turns them away.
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
  // The worker gets copies of name and code page, so it reads no member. It writes into the locals
  // by reference, hence this function must not return before the thread has ended.
  std::unique_ptr<QThread> worker(QThread::create(
      [&decoded, &error, &ok, name, codePage] { ok = ReadTextFile(name, codePage, decoded, error); }));
  QEventLoop loop;
  // Connected before the start, so the signal cannot be missed. It comes from the other thread and
  // is queued, so even a worker that ends at once stops the loop after it has begun.
  connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  // Keys and mouse clicks wait until the load is over, so the user cannot close the window or edit
  // the old text meanwhile; painting goes on.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // After this the thread has ended, so the locals it wrote can be read and the QThread object may
  // be destroyed.
  worker->wait();
  if (ok) {
    FEncoding = decoded.Encoding;
    Memo->SetText(std::move(decoded.Text));
  }
  QApplication::restoreOverrideCursor();
  pnTop->setEnabled(true);
  FLoading = false;
  if (!ok) return false;
  // Comes after cursor, toolbar and FLoading are restored, so the message appears over a usable
  // window. FCodePage then takes the encoding really used, so the next reload does not start from
  // the rejected one.
  if (decoded.EncodingError) {
    TMessageRequest request{Tr("The file is not valid %1 text: it is shown as %2!")
                                .arg(CodePageName(FCodePage), CodePageName(FEncoding.CodePage)),
                            mdtError};
    request.Pos = ControlBottomRight(EncBtn);
    FPrompt->Message(request);
    FCodePage = FEncoding.CodePage;
  }
  StatusCodePage->setText(CodePageName(FEncoding.CodePage));
  return true;
}

void TShowTextDialog::DisplayFile(const QString& AFileName) {
  if (!LoadTextFile(AFileName)) {
    Memo->SetText(QStringLiteral("*** ") +
                  Tr("Error loading file: \"%1\"").arg(AFileName.isEmpty() ? FTextName : AFileName));
    return;
  }
  const int lines = CountedLines();
  int line = 0;
  if (LPos > 0 && LPos < lines) {
    Memo->GoToLine(LPos - 1);
    line = LPos;
  } else {
    // The start of the empty line after a final line break, else the start of the last line.
    const QString& text = Memo->Text();
    Memo->SetCursorPosition(text.endsWith(u'\n') ? text.size() : Memo->LineStart(Memo->LineCount() - 1));
    Memo->SetFirstVisibleLine(Memo->LineCount());
    line = lines + 1;
  }
  StatusLine->setText(Tr(" Line: %1 of %2").arg(line).arg(lines + 1));
  // Until the find dialog is opened, which sets the direction to down again, F3 searches upwards
  // from here.
  FindDialog->SetDown(false);
}

// Both "a\nb" and "a\nb\n" count as 2 lines.
int TShowTextDialog::CountedLines() const {
  // A final line break ends the last line rather than starting one.
  return Memo->Text().endsWith(u'\n') ? Memo->LineCount() - 1 : Memo->LineCount();
}

// The view counts from 0, hence the added 1. The total has one more than the counted lines, for
// the place after the last line, as in DisplayFile.
void TShowTextDialog::UpdateLineStatus() {
  if (FLoading) return;
  StatusLine->setText(Tr(" Line: %1 of %2").arg(Memo->CursorLine() + 1).arg(CountedLines() + 1));
}

void TShowTextDialog::SelectRange(qsizetype Start, qsizetype Length, bool Scroll) {
  Memo->Select(Start, Start + Length);
  Memo->EnsureCursorVisible();
  if (Scroll && Memo->CursorLine() > Memo->FirstVisibleLine()) {
    // Two more lines below the hit, so it is not stuck at the bottom edge.
    Memo->SetFirstVisibleLine(Memo->FirstVisibleLine() + 2);
    Memo->EnsureCursorVisible();
  }
}

// The current selection is the starting point, so repeated calls move from hit to hit. With no hit
// the selection stays as it was. A hit is as long as the search text, so Text.size() is enough to
// select it.
bool TShowTextDialog::SearchMemo(bool Scroll, const QString& Text, const TSearchOptions& Options) {
  const qsizetype pos = SearchText(Memo->Text(), Text, Memo->SelectionStart(), Memo->SelectionEnd(), Options);
  if (pos < 0) return false;
  SelectRange(pos, Text.size(), Scroll);
  return true;
}

void TShowTextDialog::SearchNext(bool Reverse) {
  const QString text = FindDialog->FindText();
  TSearchOptions options = FindDialog->Options();
  // Reverse flips the direction chosen in the dialog: with "Up" checked, Shift+F3 searches
  // downwards.
  options.Down = options.Down != Reverse;
  Memo->SetHighlight(text, options.MatchCase);
  if (SearchMemo(true, text, options)) {
    UpdateLineStatus();
    return;
  }
  // An empty search term is passed over without a message.
  if (!text.isEmpty()) FPrompt->Error(Tr("\"%1\" not found!").arg(text));
}

// Shown without a modal loop, so the text stays usable and each "Find next" acts on it while the
// dialog is open.
void TShowTextDialog::ShowFindDialog() {
  FindDialog->SetFindText(FSrchText);
  FindDialog->SetDown(true);
  FindDialog->adjustSize();
  // The cast gives both branches one type, since a button and a text view have no common type that
  // the operator would find by itself.
  FindDialog->move(ControlTopRight(SearchBtn->isVisible() ? static_cast<QWidget*>(SearchBtn) : Memo));
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
}

// Jumps to the next marker in the given direction. When there is none, the cursor goes to that end
// of the text, so a step the other way finds the outermost marker again: after "No further
// errors!" going down, the previous-error button stops at the last error.
void TShowTextDialog::GoMarker(const QString& Marker, bool Down, bool IsError) {
  TSearchOptions options;
  options.Down = Down;
  if (SearchMemo(Down, Marker, options)) {
    StatusMessage->clear();
  } else {
    Memo->SetCursorPosition(Down ? Memo->Text().size() : 0);
    // When errors run out going down, this step is left out, so the view is not told to follow the
    // cursor to the end of the text.
    if (!Down || !IsError) Memo->EnsureCursorVisible();
    StatusMessage->setText(IsError ? Tr("No further errors!") : Tr("No further sections!"));
  }
  UpdateLineStatus();
}

// Runs when an entry of the character-set list is chosen. The file is read again from disk,
// because the text in Memo is already decoded, and the cursor is placed anew by DisplayFile.
void TShowTextDialog::CodePageSelected(int CodePage) {
  FCodePage = CodePage;
  DisplayFile();
}

// The list is built at the first click and kept. FCodePageItems and FCodePages are parallel: one
// index means the same entry in both, so they must be filled together.
void TShowTextDialog::EncClick() {
  if (FCodePageItems.isEmpty()) {
    QList<TCodePageEntry> list;
    GetCodePageList(list, Tr("Automatic"));
    for (const TCodePageEntry& entry : list) {
      FCodePageItems << entry.Text;
      FCodePages << static_cast<int>(entry.CodePage);
    }
  }
  ListSelectDialog->SetSorted(false);
  // indexOf gives -1 when the current code page is not in the list.
  ListSelectDialog->Assign(FCodePageItems, FCodePages, static_cast<int>(FCodePages.indexOf(FCodePage)));
  ListSelectDialog->SetMinWidth(ListSelectDialog->width() / 4);
  ListSelectDialog->ShowList(ControlBottomLeft(EncBtn, QPoint(0, 2)), Memo->height());
}

void TShowTextDialog::FontClick() {
  bool ok = false;
  const QFont font =
      QFontDialog::getFont(&ok, Memo->font(), this, Tr("Select font"), QFontDialog::MonospacedFonts);
  if (ok) Memo->setFont(font);
}

// Uses LoadTextFile and not DisplayFile, so the cursor is not sent to LPos, which came with the
// caller's file. FTextName already holds the chosen name even after a failed load, so the caption
// and the error line agree.
void TShowTextDialog::OpenClick() {
  const QString dir = FTextName.isEmpty() ? QString() : QFileInfo(FTextName).absolutePath();
  const QStringList chosen = OpenFileNames(this, FTitle, dir, FFilter, false);
  if (chosen.isEmpty()) return;
  const QString& name = chosen.first();
  if (!LoadTextFile(name)) {
    Memo->SetText(QStringLiteral("*** ") + Tr("Error loading file: \"%1\"").arg(name));
  }
  SetCaptionFor(FTextName);
  UpdateLineStatus();
}

// With a selection this removes the selected text from the file; without one it deletes the file
// itself. Both ask first.
void TShowTextDialog::DeleteClick() {
  TMessageRequest request;
  request.DlgType = mdtConfirm;
  request.Pos = pos() + QPoint(200, 100);
  if (!Memo->HasSelection()) {
    request.Text = Tr("Delete file \"%1\"?").arg(FTextName);
    if (FPrompt->Message(request) == mrYes) {
      QFile file(FTextName);
      if (!file.remove()) {
        // The file is still there: say so, and keep showing it.
        FPrompt->Error(Tr("Error deleting file \"%1\"").arg(FTextName) + QStringLiteral(":\n") +
                       file.errorString());
        return;
      }
      Memo->Clear();
    }
    if (FDlgType == stModal) done(mrCancel);
    return;
  }
  request.Text = Tr("Delete selected text?");
  if (FPrompt->Message(request) == mrYes) DeleteSelection();
}

// Shared by the toolbar button and the Delete key; both ask before they call it, as the file is
// rewritten at once.
void TShowTextDialog::DeleteSelection() {
  Memo->RemoveSelectedText();
  SaveAfterEdit();
  UpdateLineStatus();
}

void TShowTextDialog::SaveAfterEdit() {
  QString error;
  // Writes the whole text back in the encoding found at the last load, so that an edit does not
  // convert the file. If writing fails, the error is shown and the shortened text stays in the
  // view.
  if (!WriteTextFile(FTextName, Memo->Text(), FEncoding, error)) FPrompt->Error(error);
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
  // Kept even if the export fails: the next proposal starts in this folder, and it is saved with
  // the view settings.
  ExportPath = QFileInfo(ZipName).absolutePath();
  try {
    // The archive is no more open to others than the text it holds (a log that names the user's files): no
    // group may read it until it has the text's group, or its own group is kept out.
    const unsigned mode = os::NewCopyModeOf(FTextName) & ~os::CurrentUmask();
    {
      // Created without the group bits: a mode of 0640 starts as 0600. The inner block destroys
      // the writer, and so ends its work on the archive, before GiveCopyTheGroupOf deals with
      // group and mode.
      TZipWrite zip(ZipName, QFileInfo(FTextName).absolutePath(), QString(), 0, kZipDefaultBufferSize,
                    mode & ~070u);
      zip.AddFile(FTextName, true);
      zip.WriteDirectory();
    }
    os::GiveCopyTheGroupOf(ZipName, FTextName, mode);
  } catch (const std::exception& e) {
    FPrompt->Error(QString::fromUtf8(e.what()));
  }
}

// Asks about the selection only if there is one; a "no" prints the whole text. The print dialog
// starts with the printer from the settings, and cancelling it prints nothing.
void TShowTextDialog::PrintClick() {
  bool selection = false;
  if (Memo->HasSelection()) selection = FPrompt->Confirm(Tr("Print selected lines?"));
  QPrinter printer(QPrinterInfo::printerInfo(PrinterSettings.PrtName), QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  if (dialog.exec() != QDialog::Accepted) return;
  PrintTo(printer, selection);
}

void TShowTextDialog::PrintTo(QPrinter& Printer, bool Selection) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The orientation must be set before the page size is read below, since turning the page swaps
  // width and height.
  Printer.setPageOrientation(PrinterSettings.Orientation == 1 ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
  // Puts the origin at the corner of the paper instead of the printable area, which is where
  // TPrinterSink measures from.
  Printer.setFullPage(true);
  Printer.setDocName(windowTitle());
  const QRectF full = Printer.pageLayout().fullRect(QPageLayout::Millimeter);
  TPrintPage page;
  // Converts millimetres to the 0.1 mm units of the layout: A4 is 210 mm wide and gives 2100. A
  // printer that reports no size leaves the default of TPrintPage.
  if (full.width() > 0) page.Width = qRound(full.width() * 10);
  if (full.height() > 0) page.Height = qRound(full.height() * 10);

  int first = 0;
  int last = CountedLines() - 1;
  if (Selection) {
    // Whole lines are printed, even if the selection starts or ends inside one. The upper limit
    // leaves out the empty line after a final line break.
    first = Memo->LineOf(Memo->SelectionStart());
    last = std::min(last, Memo->LineOf(Memo->SelectionEnd()));
  }
  QStringList lines;
  for (int line = first; line <= last; ++line)
    lines << Memo->Text().sliced(Memo->LineStart(line), Memo->LineEnd(line) - Memo->LineStart(line));
  QPainter painter(&Printer);
  // A point is 1/72 inch, or 3.53 units of 0.1 mm, so 10 points give a line height of 35. At 600
  // dpi the font below then becomes 35 * 600 / 254 = 83 pixels high; the lower limit of 1 is there
  // because Qt refuses a pixel size of 0.
  const int lineHeight = qRound(PrinterSettings.FontSize * 3.53);
  QFont font(PrinterSettings.FontName);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(std::max(1, qRound(lineHeight * Printer.resolution() / 254.0)));
  TPrinterSink sink(Printer, painter, font, PrinterSettings.FontStyle);
  painter.setBrush(Qt::white);
  // The layout measures and draws through the same sink, so widths are taken in the font, bold or
  // not, that is set at that moment.
  LayoutPrint(
      lines, PrinterSettings, page, FTitle, FTextName,
      [&sink](const QString& Text) { return sink.Width(Text); }, sink);
  painter.end();
  QApplication::restoreOverrideCursor();
}

void TShowTextDialog::keyPressEvent(QKeyEvent* Event) {
  // A window of type stShow is closed through close(), so that closeEvent keeps its width and
  // shuts the find dialog. The other types leave Escape to QDialog.
  if (Event->key() == Qt::Key_Escape && FDlgType == stShow) {
    close();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TShowTextDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Memo && Event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    // Holding the key down sends repeated releases; skipping those asks the question once, when
    // the key is really let go.
    if (key->key() == Qt::Key_Delete && Memo->HasSelection() && !key->isAutoRepeat()) {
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

// FLWidth lets the next Execute open a kept viewer at the same width. The find dialog is a window
// of its own and would otherwise stay open without its text.
void TShowTextDialog::closeEvent(QCloseEvent* Event) {
  FLWidth = width();
  FindDialog->close();
  QDialog::closeEvent(Event);
}

// The ini name is kept first, so later viewers use it for their view settings even when no printer
// settings can be read. An empty name or section, or a file that fails to read, gives the default
// settings.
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

// Null when no viewer exists, so callers must check before using it.
TShowTextDialog* TextViewer() {
  return ViewerState().Viewer.data();
}

// Reuses the viewer left by an earlier call that was not modal, so a second call changes that
// window instead of opening another.
void ShowTextFile(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                  const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                  const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                  const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings& PrtSettings, int CodePage) {
  TViewerState& state = ViewerState();
  if (state.Viewer.isNull()) {
    state.Viewer = new TShowTextDialog(QApplication::activeWindow());
    // The point (0, -1) asks for a viewer without saved settings. Its FIniName then stays empty,
    // so it does not write any at the end either.
    if (APos != QPoint(0, -1)) state.Viewer->LoadViewSettings(state.IniName);
  }
  state.Viewer->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2,
                        Filter, APos, Line, DlgType, Buttons, PrtSettings, CodePage);
  // A modal viewer is finished when Execute returns. Deleting it saves its view settings and
  // resets the pointer in ViewerState.
  if (DlgType == stModal) delete state.Viewer.data();
}

void ShowTextFile(const QString& Title, const QString& TextDatei, const QPoint& APos, TShowDlgType DlgType,
                  TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings, bool AtEnd, int CodePage) {
  ShowTextFile(Title, TextDatei, {}, {}, {}, {}, {}, {}, {}, APos, AtEnd ? -1 : 1, DlgType, Buttons,
               PrtSettings, CodePage);
}

} // namespace sv
