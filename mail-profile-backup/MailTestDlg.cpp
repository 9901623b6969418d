/*
 * Sends a test mail with the given mail settings and reports how it went. SendTestMail drives the
 * sequence: PrepareTestMail fills the mailer, SendInBackground runs the blocking send in a worker
 * while a local event loop keeps the windows alive, TestMailResultText words the outcome and
 * ShowMailTest shows it in TMailTestDialog. Both threads use the caller's mailer during the send,
 * and its handlers are put back only after the worker has ended. The dialog knows the log file
 * only by name and checks the disk before offering or using it.
 */
#include "mail-profile-backup/MailTestDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/SvgIconList.h"
#include "foundation/BuConsts.h"
#include "foundation/InitProg.h"
#include "foundation/SvUtils.h"
#include "mail-profile-backup/qMailer10.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace sv {

namespace {

constexpr int kIconSize = 48;
constexpr int kGlyphSize = 16;
constexpr int kStopPoll = 50; // ms between two looks at the status window's Cancel

} // namespace

// The mailer belongs to the caller and may still hold an earlier mail, so body, CC, BCC,
// attachments and extra headers are cleared here; leaving one out would carry old content into the
// test.
void PrepareTestMail(TqMailer& AMailer, const TMailData& AMailDat, const QString& LogFile,
                     const QDateTime& Now) {
  AMailer.ClearBody();
  AMailer.SetSubject(QStringLiteral("Sorvane Backup: ") + _("Mail delivery test on ") + DateTimeText(Now));
  AMailer.AddToBody(_("This is a test mail from ") + PrgInfo.InternalName + QStringLiteral(" (") +
                    GetVersionText(3, QStringLiteral("0.0.0")) + u')');
  // The test reaches every recipient of the list, also those that are held back from the notices.
  QStringList addresses;
  for (const TMailRecipient& r : ReadRecipients(AMailDat.Recipients))
    addresses << r.Address;
  AMailer.Recipients().SetEMailAddresses(addresses.join(u','));
  AMailer.CCList().Clear();
  AMailer.BCCList().Clear();
  AMailer.SetHost(AMailDat.SMTP.trimmed());
  AMailer.SetPort(AMailDat.Port);
  AMailer.SetUserId(AMailDat.Username);
  AMailer.SetPassword(AMailDat.Password);
  AMailer.SetSecureTransfer(AMailDat.SecureMode);
  AMailer.SetHeloName(QStringLiteral("SorvaneBackup"));
  AMailer.SetLogname(LogFile);
  AMailer.SetWriteLogFile(true);

  TEmailAddressItem from;
  // A sender such as "Office" is only a display name, so the reply-to address becomes the sending
  // address. Otherwise the sender itself is the address and the display name is fixed.
  if (SenderIsName(AMailDat.Sender)) {
    from.Name = AMailDat.Sender.trimmed();
    from.Address = AMailDat.ReplyTo.trimmed();
  } else {
    from.Name = QStringLiteral("Sorvane Backup");
    from.Address = AMailDat.Sender.trimmed();
  }
  AMailer.SetFrom(from);

  AMailer.Attachments().Clear();
  AMailer.ClearExtraHeaders();
  AMailer.AddExtraHeader(QStringLiteral("User-Agent"), ProgramVersionText(3));
  AMailer.AddExtraHeader(QStringLiteral("Sender"), from.Address);
  // An empty header line would make the mail malformed.
  if (!AMailDat.ReplyTo.trimmed().isEmpty())
    AMailer.AddExtraHeader(QStringLiteral("Reply-To"), AMailDat.ReplyTo.trimmed());
}

// Returns only when the worker has ended, but waits in a nested event loop, so repaints, timers
// and clicks are still handled. Callers must keep out a second send on the same mailer themselves,
// as SendTestMail does by disabling its window.
bool SendInBackground(TqMailer& AMailer, const std::function<bool()>& Stopped,
                      const std::function<void(const QString& Stage)>& Progress) {
  // The mailer's notices run in the worker; they reach the caller's thread as queued calls.
  QObject receiver;
  // Progress and the text are copied into the queued call, because it runs after the notice that
  // posted it has returned.
  const auto stage = [&receiver, &Progress](const QString& text) {
    if (!Progress) return;
    QMetaObject::invokeMethod(
        &receiver, [Progress, text] { Progress(text); }, Qt::QueuedConnection);
  };
  // The caller's handlers would run in the worker thread, so they are set aside for the send,
  // OnSending in favour of an empty one, and restored below.
  const auto oldConnected = AMailer.OnConnected;
  const auto oldBegin = AMailer.OnBeginSend;
  const auto oldSending = AMailer.OnSending;
  AMailer.OnConnected = [stage](TqMailer& m) { stage(_("Connected to %1:%2").arg(m.Host()).arg(m.Port())); };
  AMailer.OnBeginSend = [stage](TqMailer&, TWorkMode, std::int64_t) { stage(_("Transferring the mail")); };
  AMailer.OnSending = [](TqMailer&, TWorkMode, std::int64_t) {};

  std::atomic<bool> ok{false};
  std::unique_ptr<QThread> worker(QThread::create([&AMailer, &ok] { ok = AMailer.Send(); }));
  QEventLoop loop;
  // The queued quit is delivered only once the loop runs. A send that ends before exec() is
  // reached therefore still ends the loop instead of leaving it waiting forever.
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer tick;
  bool aborted = false;
  // Abort is called at most once, from this thread while Send may still be running in the worker.
  // The loop is not left here: it goes on until the worker has finished, because the worker still
  // uses AMailer and ok.
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (!aborted && Stopped && Stopped()) {
      aborted = true;
      AMailer.Abort();
    }
  });
  // Posted before the worker starts, so this notice comes ahead of those from the worker.
  stage(_("Connecting to %1:%2").arg(AMailer.Host()).arg(AMailer.Port()));
  worker->start();
  tick.start(kStopPoll);
  loop.exec();
  // The finished signal comes shortly before the thread has really ended. Waiting ensures that the
  // worker no longer runs when the handlers are swapped back and the QThread is destroyed.
  worker->wait();
  // Queued notices of the worker that have not run yet are dropped with the receiver.
  AMailer.OnConnected = oldConnected;
  AMailer.OnBeginSend = oldBegin;
  AMailer.OnSending = oldSending;
  return ok;
}

QString TestMailResultText(TqMailer& AMailer, bool Ok) {
  if (Ok)
    return _("Mail notifications were sent to: %1")
        .arg(AMailer.Recipients().EMailAddresses())
        .replace(QStringLiteral(": "), QStringLiteral(":\n"));
  QString text = _("Error during mail delivery (SMTP: %1:%2)").arg(AMailer.Host()).arg(AMailer.Port());
  // Each error gets its own line. For a failed recipient, ErrMsg is what gets inserted into the
  // sentence; for the other types it is already the whole message.
  for (const TSendError& e : AMailer.ErrorList()) {
    text += QStringLiteral("\n - ");
    text += e.ErrType == TSendErrorType::seFailedRecipient ? _("Could not deliver mail to %1!").arg(e.ErrMsg)
                                                           : e.ErrMsg;
  }
  return text;
}

bool SendTestMail(QWidget* Window, TqMailer& AMailer, const TMailData& AMailDat, IUserPrompt& Prompt) {
  // A window of its own: as a child of Window it would be disabled with it, Cancel included.
  TStatusWindow status;
  status.setObjectName(QStringLiteral("MailTestStatus"));
  status.ShowStatus(MainFormCenterPos, _("Checking mail settings"), _("Sending mail"), true, 5);
  // The window stays disabled for the whole send, so that neither a second test nor closing the dialog can
  // come in between.
  if (Window != nullptr) Window->setEnabled(false);
  const QString logFile = GetLogDir() + MailTestLogName;
  PrepareTestMail(AMailer, AMailDat, logFile);
  // Progress texts arrive as queued calls, so they reach the window through a pointer that turns
  // null once the window is destroyed.
  const QPointer<TStatusWindow> guard(&status);
  const bool ok = SendInBackground(
      AMailer, [&status] { return status.Stopped(); },
      [guard](const QString& text) {
        if (guard) guard->SetInfo(text);
      });
  // PrepareTestMail switched the log on; the mailer outlives this test, so the setting is taken
  // back here.
  AMailer.SetWriteLogFile(false);
  status.hide();
  if (Window != nullptr) Window->setEnabled(true);
  ShowMailTest(TestMailResultText(AMailer, ok), logFile, ok ? mdtInformation : mdtError, &Prompt);
  return ok;
}

// ---------------------------------------------------------------------------------------------------------

TMailTestDialog::TMailTestDialog(QWidget* Parent)
    : QDialog(Parent), FDialogPrompt(std::make_unique<TDialogPrompt>()) {
  FPrompt = FDialogPrompt.get();
  setObjectName(QStringLiteral("MailTestDialog"));
  setWindowTitle(_("Mail delivery status"));
  // No close button is requested; the dialog is left through OK or the keyboard.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  // A name's position in these lists is its image index: OKBtn uses 0, btnShow 1 and btnDelete 2,
  // and UpdateIcon counts on the order of imlIcons in the same way. Reordering the names changes
  // the pictures.
  imlGlyphs = new TSvgIconList(
      kGlyphSize, {QStringLiteral("ok"), QStringLiteral("doc-view"), QStringLiteral("doc-delete")}, this);
  imlIcons = new TSvgIconList(kIconSize,
                              {QStringLiteral("warning"), QStringLiteral("error"),
                               QStringLiteral("info-blue"), QStringLiteral("query-green")},
                              this);
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs, imlIcons});

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Error texts may contain characters such as "<"; as plain text they are shown literally and not
  // read as markup.
  stInfo->setTextFormat(Qt::PlainText);

  gbLog = new QGroupBox(_("SMTP communication log"), this);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  btnShow = MakeGlyphButton(gbLog, QStringLiteral("btnShow"), _("&Show"), {}, imlGlyphs, 1);
  btnDelete = MakeGlyphButton(gbLog, QStringLiteral("btnDelete"), _("&Delete"), {}, imlGlyphs, 2);
  auto* logRow = new QHBoxLayout(gbLog);
  logRow->addWidget(btnShow);
  logRow->addWidget(btnDelete);
  logRow->addStretch();

  OKBtn = new TKtButton(_("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->SetLayout(blGlyphLeft);
  OKBtn->SetImages(imlGlyphs);
  OKBtn->SetImageIndex(0);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnShow, &QPushButton::clicked, this, &TMailTestDialog::ShowLogClick);
  connect(btnDelete, &QPushButton::clicked, this, &TMailTestDialog::DeleteLogClick);

  auto* top = IconTextRow(this, imgIcon, stInfo, 10, 10, 10 + kIconSize + 10, 10, 20);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(gbLog, 1);
  bottom->addWidget(OKBtn, 0, Qt::AlignBottom);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top, 1);
  main->addLayout(bottom);
  main->setSizeConstraint(QLayout::SetFixedSize);
}

// FPrompt is never null: a null argument brings back the dialog's own prompt. A prompt passed in
// is not owned and must outlive its use here.
void TMailTestDialog::SetPrompt(IUserPrompt* Prompt) {
  FPrompt = Prompt != nullptr ? Prompt : FDialogPrompt.get();
}

// FDlgType and lfn have to be set before the two update calls, which read them.
void TMailTestDialog::Prepare(const QString& ACaption, const QString& ALogFile, TMsgDialogType DlgType) {
  FDlgType = NormalizeDlgType(DlgType);
  stInfo->setText(ACaption);
  lfn = ALogFile;
  UpdateIcon();
  UpdateLogButtons();
  OKBtn->setFocus();
}

bool TMailTestDialog::Execute(const QString& ACaption, const QString& ALogFile, TMsgDialogType DlgType) {
  Prepare(ACaption, ALogFile, DlgType);
  adjustSize();
  PlaceForm(this, MainFormCenterPos, false);
  exec();
  return true;
}

// The index follows the order of names in imlIcons: mdtError gives 1, "error". Types without a
// case of their own, such as mdtConfirm, get 3, "query-green".
void TMailTestDialog::UpdateIcon() {
  int index = -1;
  switch (FDlgType) {
  case mdtWarning:
    index = 0;
    break;
  case mdtError:
  case mdtConfirmError:
    index = 1;
    break;
  case mdtInformation:
    index = 2;
    break;
  case mdtCustom:
    index = -1;
    break;
  default:
    index = 3;
    break;
  }
  imgIcon->parentWidget()->setVisible(index >= 0);
  // For mdtCustom the index is -1, which must not reach Pixmap.
  if (index < 0) return;
  const int size = ScaleToFormPpi(kIconSize, this);
  imgIcon->setPixmap(
      imlIcons->Pixmap(index, size, devicePixelRatioF(), palette().color(QPalette::WindowText)));
  imgIcon->setFixedSize(size, size);
}

void TMailTestDialog::UpdateLogButtons() {
  const bool exists = !lfn.isEmpty() && QFileInfo::exists(lfn);
  btnShow->setEnabled(exists);
  btnDelete->setEnabled(exists);
}

void TMailTestDialog::ShowLogClick() {
  // The file may have gone since the buttons were last updated, so its existence is checked again.
  if (lfn.isEmpty() || !QFileInfo::exists(lfn)) return;
  ShowTextFile(windowTitle(), lfn, MainFormCenterPos, stModal, sbOpen | sbErase | sbPrint | sbSearch,
               SuiteSettings.PrinterSettings, true, 0);
  // The log may no longer exist after the viewer call, so the buttons are set from the disk again.
  UpdateLogButtons();
}

void TMailTestDialog::DeleteLogClick() {
  if (lfn.isEmpty() || !QFileInfo::exists(lfn)) return;
  TMessageRequest ask;
  ask.Text = _("Delete log file \"%1\"?").arg(lfn);
  ask.DlgType = mdtConfirm;
  ask.Pos = ControlBottomRight(btnDelete);
  // Any answer but mrYes leaves the file alone. If removal fails, the error is reported and the
  // buttons stay enabled, because they follow the file's existence.
  if (FPrompt->Message(ask) != mrYes) return;
  if (!QFile::remove(lfn)) FPrompt->Error(_("The log file \"%1\" could not be deleted.").arg(lfn));
  UpdateLogButtons();
}

void TMailTestDialog::changeEvent(QEvent* Event) {
  // The pixmap is drawn in the palette's text colour, so a change of palette, such as to a dark
  // theme, requires a new one.
  if (Event->type() == QEvent::PaletteChange) UpdateIcon();
  QDialog::changeEvent(Event);
}

bool ShowMailTest(const QString& ACaption, const QString& ALogFile, TMsgDialogType DlgType,
                  IUserPrompt* Prompt) {
  // The active window becomes the parent, which is why SendTestMail hides the status window and
  // enables its own window before calling this.
  TMailTestDialog dialog(QApplication::activeWindow());
  dialog.SetPrompt(Prompt);
  return dialog.Execute(ACaption, ALogFile, DlgType);
}

} // namespace sv
