/*
 * Shows the mail settings as a form and gives the edited values back to the caller. Execute fills
 * the controls through LoadSettings, runs the dialog, and after OK writes the result of Settings
 * into the caller's variables. The mail password, the archive password and the connection mode
 * live in members beside the controls, so handlers that change one of them must also refresh what
 * the form shows. OK and the test button both pass through CheckSettings first. Init has to run
 * before Execute, because the address list hl it loads fills the sender and reply-to fields; the
 * destructor writes the histories back.
 */
#include "mail-profile-backup/BuMailDlgForm.h"

#include "dialogs/EditHistListDlg.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HListBox.h"
#include "dialogs/HintKey.h"
#include "dialogs/InpText.h"
#include "dialogs/KtButtons.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/BuConsts.h"
#include "foundation/ListUtils.h"
#include "mail-profile-backup/MailTestDlg.h"
#include "mail-profile-backup/qMailer10.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sv {

namespace {

constexpr int kGlyphSize = 16;
constexpr int kFieldHistoryMax = 15;
// ShowPassword repeats this dot once for each character of the mail password.
const QChar kPwdChar(0x25CF);

// The values are indexes into the icon names given to imlGlyphs in the constructor, so both lists
// must keep the same order: gSend is 7, and the eighth name there is "mail-send". A new icon has
// to be added at the same place in both.
enum TGlyph { gOk, gCancel, gAdd, gRemove, gEdit, gOpen, gKey, gSend, gPlaceholder };

// The three check states stand for the marks in the stored list: unchecked is "*", partially
// checked is "#", and checked has no mark.
QString RecipientHint(Qt::CheckState State) {
  switch (State) {
  case Qt::Unchecked:
    return _("No mails are sent to this recipient");
  case Qt::PartiallyChecked:
    return _("This recipient will receive a mail only if errors occured");
  default:
    return _("This recipient will receive a mail in any case");
  }
}

QGroupBox* NewGroup(QWidget* Parent, const char* Name, const QString& Title) {
  auto* group = new QGroupBox(Title, Parent);
  group->setObjectName(QLatin1String(Name));
  // Unnamed, a group inside another group is read by the title of the outer one.
  group->setAccessibleName(Title);
  return group;
}

// The buddy ties the label to its field, so that assistive tools can name a field that has no text
// of its own.
QLabel* NewLabel(QWidget* Parent, const QString& Text, QWidget* Buddy) {
  auto* label = new QLabel(Text, Parent);
  label->setBuddy(Buddy);
  return label;
}

// A column of command buttons beside a list.
QVBoxLayout* ButtonColumn(std::initializer_list<QWidget*> Buttons) {
  auto* column = new QVBoxLayout;
  for (QWidget* b : Buttons)
    column->addWidget(b);
  // The stretch takes up the spare height, which keeps the buttons together at the top beside a
  // tall list.
  column->addStretch();
  return column;
}

} // namespace

// The dialogs that ask the user for something are reached through replaceable functions, so the
// form can be driven without opening them. A handler tests its function before the call; an empty
// one has the same effect as a cancelled dialog.
TMailDialogInputs DefaultMailDialogInputs() {
  TMailDialogInputs inputs;
  inputs.NewPassword = [](const QPoint& Pos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                          int MinLen) { return NewPassword(Pos, Title, Pwd, Confirm, Show, MinLen); };
  inputs.InputText = [](const QPoint& Pos, const QString& Title, const QString& Desc, QString& Text,
                        QStringList* History) {
    return InputText(Pos, Title, Desc, Text, false, History, {}, false);
  };
  inputs.EditHistList = [](const QPoint& Pos, const QString& Desc, QStringList& List) {
    return EditHistList(Pos, {}, Desc, List);
  };
  // A cancelled file dialog gives an empty list, which AddAttachmentsClick then adds without
  // effect.
  inputs.SelectFiles = [](const QString& Title, const QString& Dir) {
    return QFileDialog::getOpenFileNames(QApplication::activeWindow(), Title, Dir,
                                         _("All files") + QStringLiteral(" (*)"));
  };
  inputs.SelectPlaceholder = [](const QPoint& Pos, const QString& Action) {
    return SelectPlaceholder(Pos, ptMail, Action);
  };
  return inputs;
}

// Builds the controls, lays them out and connects the signals last. Values set while building
// therefore trigger no handler, and the states that depend on them are set by direct calls at the
// end. FPrompt starts at the dialog's own prompt and can be exchanged by SetPrompt.
TMailDialog::TMailDialog(QWidget* Parent)
    : QDialog(Parent), FInputs(DefaultMailDialogInputs()), FDialogPrompt(std::make_unique<TDialogPrompt>()) {
  FPrompt = FDialogPrompt.get();
  setObjectName(QStringLiteral("MailDialog"));
  setWindowTitle(_("E-Mail configuration"));

  imlGlyphs = new TSvgIconList(kGlyphSize,
                               {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("list-add"),
                                QStringLiteral("list-rem"), QStringLiteral("list-edit"),
                                QStringLiteral("doc-open"), QStringLiteral("mail-pwd"),
                                QStringLiteral("mail-send"), QStringLiteral("mail-placeholder")},
                               this);
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  lbTask = new QLabel(this);
  lbTask->setObjectName(QStringLiteral("lbTask"));
  QFont bold = lbTask->font();
  bold.setBold(true);
  lbTask->setFont(bold);

  // Server and account
  paSmtp = NewGroup(this, "paSmtp", _("SMTP server"));
  edServer = new THistoryCombo(paSmtp);
  edServer->setObjectName(QStringLiteral("edServer"));
  edServer->lineEdit()->setPlaceholderText(_("Server name"));
  edServer->SetMaxItems(kFieldHistoryMax);
  edPort = new TRangeEdit(paSmtp);
  edPort->setObjectName(QStringLiteral("edPort"));
  edPort->SetMinValue(0);
  edPort->SetMaxValue(65535);
  edPort->SetValue(25);
  udPort = new TNumUpDown(paSmtp);
  udPort->setObjectName(QStringLiteral("udPort"));
  udPort->SetAssociate(edPort);
  edUsername = new THistoryCombo(paSmtp);
  edUsername->setObjectName(QStringLiteral("edUsername"));
  edUsername->lineEdit()->setPlaceholderText(_("User name"));
  edUsername->SetMaxItems(kFieldHistoryMax);
  edtSmtpPwd = new QLineEdit(paSmtp);
  edtSmtpPwd->setObjectName(QStringLiteral("edtSmtpPwd"));
  // The field shows dots instead of the password, so typing into it must change nothing; the
  // password is entered through bbPassword. Click focus keeps the field out of the tab order.
  edtSmtpPwd->setReadOnly(true);
  edtSmtpPwd->setFocusPolicy(Qt::ClickFocus);
  edtSmtpPwd->setToolTip(_("Click button to enter password"));
  bbPassword =
      MakeGlyphButton(paSmtp, QStringLiteral("bbPassword"), {}, _("Enter password"), imlGlyphs, gKey);
  gbSecure = NewGroup(paSmtp, "gbSecure", _("Use secure data connection"));
  cbSecure = new QComboBox(gbSecure);
  cbSecure->setObjectName(QStringLiteral("cbSecure"));
  // The order of the items is that of TSecTransfer, as indexes and enum values are cast into each
  // other: index 3, "Always (implicit)", is stImplicit. Since the ordinals are also stored in task
  // files, neither list may be reordered alone.
  cbSecure->addItems(
      {_("None"), _("If available (explicit)"), _("Require (explicit)"), _("Always (implicit)")});
  (new QHBoxLayout(gbSecure))->addWidget(cbSecure);
  cbSecure->setCurrentIndex(int(fSecureMode));
  lbPlainPassword = new QLabel(paSmtp);
  lbPlainPassword->setObjectName(QStringLiteral("lbPlainPassword"));
  // Stays hidden until UpdatePasswordWarning has a text for it.
  lbPlainPassword->hide();

  auto* smtpGrid = new QGridLayout(paSmtp);
  smtpGrid->addWidget(NewLabel(paSmtp, _("SMTP server:"), edServer), 0, 0);
  smtpGrid->addWidget(edServer, 0, 1, 1, 2);
  smtpGrid->addWidget(NewLabel(paSmtp, _("Port:"), edPort), 0, 3);
  auto* portRow = new QHBoxLayout;
  portRow->setSpacing(0);
  portRow->addWidget(edPort);
  portRow->addWidget(udPort);
  // Room for six digits and some padding; the highest port, 65535, has five.
  edPort->setMaximumWidth(edPort->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
  smtpGrid->addLayout(portRow, 0, 4);
  smtpGrid->addWidget(NewLabel(paSmtp, _("User name:"), edUsername), 1, 0);
  smtpGrid->addWidget(edUsername, 1, 1, 1, 2);
  smtpGrid->addWidget(NewLabel(paSmtp, _("Password:"), edtSmtpPwd), 2, 0);
  smtpGrid->addWidget(edtSmtpPwd, 2, 1);
  smtpGrid->addWidget(bbPassword, 2, 2);
  smtpGrid->addWidget(gbSecure, 1, 3, 2, 2);
  smtpGrid->addWidget(lbPlainPassword, 3, 0, 1, 5);
  smtpGrid->setColumnStretch(1, 1);
  // Room for a server name or an address such as "backup.mail@example.org".
  for (QComboBox* field : {static_cast<QComboBox*>(edServer), static_cast<QComboBox*>(edUsername)})
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 26);

  // Sender
  paSender = NewGroup(this, "paSender", _("Sender"));
  edSender = new QComboBox(paSender);
  edSender->setObjectName(QStringLiteral("edSender"));
  edSender->setEditable(true);
  // Without this, Return would add the typed text to the drop-down list. LoadSettings fills that
  // list from hl, and a new address gets into hl when Execute ends with OK.
  edSender->setInsertPolicy(QComboBox::NoInsert);
  edSender->addItem(QStringLiteral("Sorvane Backup"));
  edSender->setToolTip(_("Sender address or name"));
  edReply = new QComboBox(paSender);
  edReply->setObjectName(QStringLiteral("edReply"));
  edReply->setEditable(true);
  edReply->setInsertPolicy(QComboBox::NoInsert);
  edReply->setToolTip(_("Reply-to address:"));
  auto* senderGrid = new QGridLayout(paSender);
  senderGrid->addWidget(NewLabel(paSender, _("Sender:"), edSender), 0, 0);
  senderGrid->addWidget(edSender, 0, 1);
  senderGrid->addWidget(NewLabel(paSender, _("Reply-to address:"), edReply), 1, 0);
  senderGrid->addWidget(edReply, 1, 1);
  senderGrid->setColumnStretch(1, 1);

  // Recipients
  paRecipients = NewGroup(this, "paRecipients", _("Recipients:"));
  lbRecipients = new QListWidget(paRecipients);
  lbRecipients->setObjectName(QStringLiteral("lbRecipients"));
  lbRecipients->setMouseTracking(true);
  lbRecipients->setAccessibleName(paRecipients->title());
  bbAddRecipient = MakeGlyphButton(paRecipients, QStringLiteral("bbAddRecipient"), {}, _("Add recipient"),
                                   imlGlyphs, gAdd);
  bbRemoveRecipient = MakeGlyphButton(paRecipients, QStringLiteral("bbRemoveRecipient"), {},
                                      _("Remove recipient"), imlGlyphs, gRemove);
  bbEditRecipient = MakeGlyphButton(paRecipients, QStringLiteral("bbEditRecipient"), {}, _("Edit recipient"),
                                    imlGlyphs, gEdit);
  laRecipientsNote =
      new QLabel(_("Only recipients with checkmarks will receive a mail in any case"), paRecipients);
  laRecipientsNote->setObjectName(QStringLiteral("laRecipientsNote"));
  laRecipientsNote->setWordWrap(true);
  auto* recGrid = new QGridLayout(paRecipients);
  recGrid->addWidget(lbRecipients, 0, 0);
  recGrid->addLayout(ButtonColumn({bbAddRecipient, bbRemoveRecipient, bbEditRecipient}), 0, 1);
  recGrid->addWidget(laRecipientsNote, 1, 0, 1, 2);

  // Subject
  paSubject = NewGroup(this, "paSubject", _("Subject:"));
  edSubject = new THistoryCombo(paSubject);
  edSubject->setObjectName(QStringLiteral("edSubject"));
  edSubject->SetMaxItems(kFieldHistoryMax);
  bbPlaceholder = MakeGlyphButton(paSubject, QStringLiteral("bbPlaceholder"), {}, _("Insert placeholder"),
                                  imlGlyphs, gPlaceholder);
  auto* subjectRow = new QHBoxLayout(paSubject);
  subjectRow->addWidget(edSubject, 1);
  subjectRow->addWidget(bbPlaceholder);

  // Attachments
  paAttachments = NewGroup(this, "paAttachments", _("Attachments"));
  gbAttachLog = NewGroup(paAttachments, "gbAttachLog", _("Attach log file"));
  rbLogNever = new QRadioButton(_("Never"), gbAttachLog);
  rbLogNever->setObjectName(QStringLiteral("rbLogNever"));
  rbLogNever->setChecked(true);
  rbLogAlways = new QRadioButton(_("Always"), gbAttachLog);
  rbLogAlways->setObjectName(QStringLiteral("rbLogAlways"));
  rbLogErrors = new QRadioButton(_("Only on errors"), gbAttachLog);
  rbLogErrors->setObjectName(QStringLiteral("rbLogErrors"));
  auto* logCol = new QVBoxLayout(gbAttachLog);
  for (QRadioButton* rb : {rbLogNever, rbLogAlways, rbLogErrors})
    logCol->addWidget(rb);
  rgZip = NewGroup(paAttachments, "rgZip", _("Pack as zip file"));
  rgZip->setToolTip(_("Compress attached log file"));
  // Used for its ids: each button gets the ordinal of its TZipMode, so id 1, "Plain text", is
  // zmYes, packed but not encrypted. The other radio buttons need no such group, because buttons
  // with the same parent already exclude each other; that is why each set has a group box of its
  // own.
  rgZipButtons = new QButtonGroup(rgZip);
  auto* zipCol = new QVBoxLayout(rgZip);
  const QStringList zipItems{_("No"), _("Plain text"), _("Encrypted")};
  for (int i = 0; i < zipItems.size(); ++i) {
    auto* rb = new QRadioButton(zipItems[i], rgZip);
    rb->setObjectName(QStringLiteral("rbZip%1").arg(i));
    rgZipButtons->addButton(rb, i);
    zipCol->addWidget(rb);
  }
  rgZipButtons->button(0)->setChecked(true);
  lbAttach = new QListWidget(paAttachments);
  lbAttach->setObjectName(QStringLiteral("lbAttach"));
  // Several files can be removed in one go; editing still works on one item, the current one.
  lbAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
  bbAddAttach = MakeGlyphButton(paAttachments, QStringLiteral("bbAddAttach"), {},
                                _("Select files to be attached"), imlGlyphs, gOpen);
  bbRemoveAttach = MakeGlyphButton(paAttachments, QStringLiteral("bbRemoveAttach"), {},
                                   _("Remove attachments from list"), imlGlyphs, gRemove);
  bbEditAttach = MakeGlyphButton(paAttachments, QStringLiteral("bbEditAttach"), {},
                                 _("Edit selected attachment"), imlGlyphs, gEdit);
  auto* attGrid = new QGridLayout(paAttachments);
  auto* logRow = new QHBoxLayout;
  logRow->addWidget(gbAttachLog);
  logRow->addWidget(rgZip);
  attGrid->addLayout(logRow, 0, 0, 1, 2);
  auto* laAttach = NewLabel(paAttachments, _("Other attachments:"), lbAttach);
  lbAttach->setAccessibleName(laAttach->text());
  attGrid->addWidget(laAttach, 1, 0, 1, 2);
  attGrid->addWidget(lbAttach, 2, 0);
  attGrid->addLayout(ButtonColumn({bbAddAttach, bbRemoveAttach, bbEditAttach}), 2, 1);

  // When to send, and the buttons
  paAction = NewGroup(this, "paAction", _("Send mail after action"));
  mmNone = new QRadioButton(_("Never"), paAction);
  mmNone->setObjectName(QStringLiteral("mmNone"));
  mmNone->setChecked(true);
  mmError = new QRadioButton(_("Only on errors"), paAction);
  mmError->setObjectName(QStringLiteral("mmError"));
  // With this choice the marks in the recipient list decide: a partially checked recipient still
  // gets a mail only on errors, and an unchecked one gets none.
  mmAlways = new QRadioButton(_("As set in the list of recipients"), paAction);
  mmAlways->setObjectName(QStringLiteral("mmAlways"));
  auto* actionCol = new QVBoxLayout(paAction);
  for (QRadioButton* rb : {mmNone, mmError, mmAlways})
    actionCol->addWidget(rb);

  btnTest = new TKtButton(_("&Test"), this);
  btnTest->setObjectName(QStringLiteral("btnTest"));
  btnTest->setToolTip(_("Send mail to check settings"));
  btnTest->SetLayout(blGlyphLeft);
  btnTest->SetImages(imlGlyphs);
  btnTest->SetImageIndex(gSend);
  // Push buttons in a dialog are auto-default unless told otherwise, and Return could then send a
  // test mail instead of confirming the dialog.
  btnTest->setAutoDefault(false);
  auto* okRow = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  okRow->insertWidget(0, btnTest);

  // When to send stands beside the server: below them, the columns of the sender and the attachments are no
  // higher than the attachments, and the dialog fits a screen of 720 pixels at 125%.
  auto* server = new QHBoxLayout;
  server->addWidget(paSmtp, 1);
  server->addWidget(paAction);
  auto* left = new QVBoxLayout;
  left->addWidget(paSender);
  left->addWidget(paRecipients, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addWidget(paAttachments, 1);
  auto* main = new QVBoxLayout(this);
  main->addWidget(lbTask);
  main->addLayout(server);
  main->addLayout(columns, 1);
  main->addWidget(paSubject);
  main->addLayout(okRow);
  // At least 680 pixels wide, and wider when the fields need it: the layout keeps the least width, as a
  // minimum of the window's own would squeeze the fields below theirs.
  const QMargins margins = main->contentsMargins();
  // The strut lies inside the layout's margins, so both are subtracted to make the outer width
  // come to 680 scaled pixels. With margins of 10 on each side and no scaling the strut would be
  // 660.
  main->addStrut(ScaleToFormPpi(680, this) - margins.left() - margins.right());
  // The subject is made before the columns above it, and when to send after them: the tab key reaches
  // each in the order they are seen.
  setTabOrder(mmAlways, edSubject);
  setTabOrder(edSubject, bbPlaceholder);
  // These three calls must follow the two above. The subject was placed behind mmAlways while that
  // button still stood near the end of the chain, and it stays there when the send buttons now
  // move up behind cbSecure. In the opposite order the subject would follow them and come before
  // the sender.
  setTabOrder(cbSecure, mmNone);
  setTabOrder(mmNone, mmError);
  setTabOrder(mmError, mmAlways);

  // The history menu of the text fields
  pmHistList = new QMenu(this);
  pmHistList->setObjectName(QStringLiteral("pmHistList"));
  QAction* editList = pmHistList->addAction(_("Edit list ..."));
  editList->setObjectName(QStringLiteral("miEditList"));
  pmHistList->addSeparator();
  pmHistList->addAction(_("Cancel"))->setObjectName(QStringLiteral("miCancel"));
  for (QComboBox* field : {static_cast<QComboBox*>(edServer), static_cast<QComboBox*>(edUsername), edSender,
                           edReply, static_cast<QComboBox*>(edSubject)}) {
    QWidget* target = field->lineEdit();
    // The policy is set on the inner line edit, because that is the widget under the mouse; set on
    // the combo box, the line edit would still show its own menu. The history menu replaces that
    // standard menu.
    target->setContextMenuPolicy(Qt::CustomContextMenu);
    // exec returns the chosen action, or null when the menu is dismissed, so "Cancel" needs no
    // handler of its own.
    connect(target, &QWidget::customContextMenuRequested, this,
            [this, field, target, editList](const QPoint& p) {
              if (pmHistList->exec(target->mapToGlobal(p)) == editList) EditHistoryOf(field);
            });
  }

  connect(bbPassword, &QPushButton::clicked, this, &TMailDialog::PasswordClick);
  // The activated signal comes from a choice by the user and not from setCurrentIndex.
  // LoadSettings can thus select the stored mode without SecureModeChosen replacing the stored
  // port.
  connect(cbSecure, &QComboBox::activated, this, &TMailDialog::SecureModeChosen);
  // Unlike a click, toggled also reports changes made by code, so the zip group follows when
  // LoadSettings selects a button.
  for (QRadioButton* rb : {rbLogNever, rbLogAlways, rbLogErrors})
    connect(rb, &QRadioButton::toggled, this, &TMailDialog::UpdateZipEnabled);
  // idClicked is sent for clicks and not for setChecked, so SetZipIndex can load or restore a
  // choice without asking for a password. It also comes when the checked button is clicked again,
  // which lets the user change the archive password.
  connect(rgZipButtons, &QButtonGroup::idClicked, this, &TMailDialog::ZipModeChosen);
  connect(bbAddRecipient, &QPushButton::clicked, this, &TMailDialog::AddRecipientClick);
  connect(bbEditRecipient, &QPushButton::clicked, this, &TMailDialog::EditRecipientClick);
  connect(bbRemoveRecipient, &QPushButton::clicked, this, &TMailDialog::RemoveRecipientClick);
  connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipientClick(); });
  // Keeps the hint in step when the user clicks the check box. Setting the tool tip changes the
  // item and calls this once more, but the second call sets the same text, which is no change, and
  // the chain ends.
  connect(lbRecipients, &QListWidget::itemChanged, this,
          [](QListWidgetItem* item) { item->setToolTip(RecipientHint(item->checkState())); });
  connect(bbAddAttach, &QPushButton::clicked, this, &TMailDialog::AddAttachmentsClick);
  connect(bbRemoveAttach, &QPushButton::clicked, this, &TMailDialog::RemoveAttachmentsClick);
  connect(bbEditAttach, &QPushButton::clicked, this, &TMailDialog::EditAttachmentClick);
  connect(bbPlaceholder, &QPushButton::clicked, this, &TMailDialog::PlaceholderClick);
  connect(btnTest, &QPushButton::clicked, this, &TMailDialog::TestClick);

  // The radio buttons got their first states before the signals were connected, so the dependent
  // controls are brought into line here by hand.
  UpdateZipEnabled();
  ShowPassword();
  InstallHintKey(this);
  edServer->setFocus();
}

// Runs after Cancel as well as after OK. The fields still exist at this point, as child widgets
// are deleted later by the base class, and SaveHistories catches its exceptions because none may
// leave a destructor.
TMailDialog::~TMailDialog() {
  SaveHistories();
}

void TMailDialog::SaveHistories() {
  // Without a successful Init there is no file to write to, and the histories live no longer than
  // the dialog.
  if (FIniName.isEmpty()) return;
  try {
    SaveHistory(FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), true, hl, DefaultHistoryMax,
                false);
    for (THistoryCombo* field : {edServer, edUsername, edSubject})
      field->Save();
  } catch (const std::exception&) {
    // A settings file that cannot be written costs only the histories; the settings themselves are the
    // caller's.
  }
}

// The first name that is not empty counts; a later call returns at once and cannot replace the
// histories in use. Call it before LoadSettings, which copies hl into the sender and reply-to
// lists.
void TMailDialog::Init(const QString& AIniName) {
  if (!FIniName.isEmpty() || AIniName.isEmpty()) return;
  FIniName = AIniName;
  const std::pair<THistoryCombo*, const char*> fields[] = {
      {edServer, "SmtpServer"}, {edUsername, "MailUser"}, {edSubject, "Subjects"}};
  for (const auto& [field, section] : fields) {
    field->SetEraseSection(true);
    field->LoadFromIni(AIniName, QLatin1String(section));
  }
  // The section and entry names here must stay the same as in SaveHistories, or the saved
  // addresses would not be found again.
  LoadHistory(AIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), hl, DefaultHistoryMax, false);
}

// Null returns to the dialog's own prompt. A prompt passed in is not owned, so it must outlive its
// use by the dialog.
void TMailDialog::SetPrompt(IUserPrompt* Prompt) {
  FPrompt = Prompt != nullptr ? Prompt : FDialogPrompt.get();
}

// Overwrites the whole form, including the members behind it. The order matters in places: lists
// are filled before their texts are set, and the password warning is renewed once the connection
// mode is known.
void TMailDialog::LoadSettings(TqMailer* AMailer, const QString& ATask, const TMailData& AMailDat,
                               TMailMode AMode) {
  lbTask->setText(ATask);
  // The action is the part of the task text before the first colon: "Daily: Documents" gives
  // "Daily", and a text without a colon is taken whole. PlaceholderClick passes it on.
  const qsizetype colon = ATask.indexOf(u':');
  Action = colon < 0 ? ATask : ATask.left(colon);
  fMailer = AMailer;
  (AMode == TMailMode::mmAlways  ? mmAlways
   : AMode == TMailMode::mmError ? mmError
                                 : mmNone)
      ->setChecked(true);
  edServer->setEditText(AMailDat.SMTP);
  edUsername->setEditText(AMailDat.Username);
  MailPwd = AMailDat.Password;
  ShowPassword();
  // Clearing an editable combo box also clears its text, and adding to an empty one selects the
  // first entry. The sender and reply-to texts must therefore be set after this loop.
  for (QComboBox* field : {edSender, edReply}) {
    field->clear();
    field->addItems(hl);
  }
  edSender->setEditText(AMailDat.Sender);
  edReply->setEditText(AMailDat.ReplyTo);
  lbRecipients->clear();
  for (const TMailRecipient& r : ReadRecipients(AMailDat.Recipients))
    AddRecipientItem(r);
  fSecureMode = AMailDat.SecureMode;
  cbSecure->setCurrentIndex(int(fSecureMode));
  // ShowPassword above judged the password by the previous connection mode, so the warning is
  // worked out again.
  UpdatePasswordWarning();
  edPort->SetValue(AMailDat.Port);
  (AMailDat.LogMode == TMailMode::mmAlways  ? rbLogAlways
   : AMailDat.LogMode == TMailMode::mmError ? rbLogErrors
                                            : rbLogNever)
      ->setChecked(true);
  SetZipIndex(int(AMailDat.ZipMode));
  CryptPwd = AMailDat.CryptKey;
  UpdateZipEnabled();
  edSubject->setEditText(AMailDat.Subject);
  lbAttach->clear();
  lbAttach->addItems(AttachmentsList(AMailDat.Attachments));
  // Long texts show their beginning.
  for (QComboBox* field : {static_cast<QComboBox*>(edServer), static_cast<QComboBox*>(edUsername), edSender,
                           edReply, static_cast<QComboBox*>(edSubject)})
    field->lineEdit()->setCursorPosition(0);
}

// The buttons stand in another order than the enum values, hence the test by button instead of by
// index. With none checked the result is mmNone.
TMailMode TMailDialog::Mode() const {
  if (mmError->isChecked()) return TMailMode::mmError;
  if (mmAlways->isChecked()) return TMailMode::mmAlways;
  return TMailMode::mmNone;
}

// Gives plain addresses with their check states; RecipientsText turns the states back into marks,
// so a partially checked b@y becomes "#b@y".
std::vector<TMailRecipient> TMailDialog::Recipients() const {
  std::vector<TMailRecipient> result;
  for (int i = 0; i < lbRecipients->count(); ++i)
    result.push_back({lbRecipients->item(i)->text(), lbRecipients->item(i)->checkState()});
  return result;
}

// Builds a new record from the current state of the form and changes nothing, so the check, the
// test mail and Execute can each call it. Server, names and addresses are trimmed; the subject is
// taken as typed.
TMailData TMailDialog::Settings() const {
  TMailData d;
  d.SMTP = edServer->currentText().trimmed();
  d.Port = int(edPort->Value());
  d.Username = edUsername->currentText().trimmed();
  d.Password = MailPwd;
  d.Sender = edSender->currentText().trimmed();
  d.ReplyTo = edReply->currentText().trimmed();
  d.Recipients = RecipientsText(Recipients());
  d.SecureMode = fSecureMode;
  d.LogMode = rbLogErrors->isChecked()   ? TMailMode::mmError
              : rbLogAlways->isChecked() ? TMailMode::mmAlways
                                         : TMailMode::mmNone;
  d.ZipMode = TZipMode(ZipIndex());
  // The archive password is handed out only together with the encrypted mode. CryptPwd itself is
  // kept, so a user who switches away and back in the same dialog finds it again.
  d.CryptKey = d.ZipMode == TZipMode::zmEncrypt ? CryptPwd : QByteArray();
  d.Subject = edSubject->currentText();
  QStringList attachments;
  for (int i = 0; i < lbAttach->count(); ++i)
    attachments << lbAttach->item(i)->text();
  d.Attachments = AttachmentsText(attachments);
  return d;
}

// On Cancel both variables of the caller stay as they were. After OK the sender and reply-to texts
// also go into hl, which the destructor saves.
bool TMailDialog::Execute(TqMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode) {
  LoadSettings(AMailer, ATask, AMailDat, AMode);
  if (exec() != QDialog::Accepted) return false;
  AMode = Mode();
  AMailDat = Settings();
  for (const QString& address : {AMailDat.Sender, AMailDat.ReplyTo})
    AddToMru(hl, address);
  return true;
}

// Checks what the form holds now, reports the first problem and takes the user to the control that
// mends it.
bool TMailDialog::CheckSettings() {
  const TMailCheckResult check = CheckMailSettings(Settings());
  if (check.Check == TMailCheck::mcOk) return true;
  FPrompt->Error(check.Text);
  switch (check.Check) {
  case TMailCheck::mcNoServer:
    edServer->setFocus();
    break;
  case TMailCheck::mcNoUser:
    edUsername->setFocus();
    break;
  case TMailCheck::mcNoRecipient:
    // Opens the address entry at once instead of setting the focus. The result is still false
    // after an address has been entered, so OK or the test has to be pressed again.
    AddRecipientClick();
    break;
  case TMailCheck::mcNoReplyAddress:
    edReply->setFocus();
    break;
  case TMailCheck::mcNotStorable:
    bbPassword->setFocus();
    break;
  case TMailCheck::mcOk:
    break;
  }
  return false;
}

// OK arrives here. When the check fails the base class is not called, and the dialog stays open
// with all entries kept.
void TMailDialog::accept() {
  if (CheckSettings()) QDialog::accept();
}

// A password of 8 characters shows as 8 dots; the password text itself is not put into the widget.
// Call this after each change of MailPwd, as it also renews the warning.
void TMailDialog::ShowPassword() {
  edtSmtpPwd->setText(QString(MailPwd.size(), kPwdChar));
  UpdatePasswordWarning();
}

// Depends on both the password and the connection mode, so a change of either must end here. There
// is no warning without a password, nor for the two modes that insist on TLS.
void TMailDialog::UpdatePasswordWarning() {
  QString text;
  if (!MailPwd.isEmpty() && fSecureMode == TSecTransfer::stNone)
    text = _("The password is sent unencrypted over the network.");
  else if (!MailPwd.isEmpty() && fSecureMode == TSecTransfer::stExplicit)
    text = _("The password is sent unencrypted where the server offers no TLS.");
  lbPlainPassword->setText(text);
  lbPlainPassword->setVisible(!text.isEmpty());
}

// The entry starts empty and does not offer the current password. Cancel leaves MailPwd unchanged.
void TMailDialog::PasswordClick() {
  if (!FInputs.NewPassword) return;
  QString pwd;
  if (!FInputs.NewPassword(ControlTopLeft(bbPassword), windowTitle(), pwd, false, false, 8)) return;
  MailPwd = pwd;
  ShowPassword();
}

// A real change of mode also sets the usual port: 465 for TLS from the start, 25 for the others. A
// port typed by hand is replaced then, so 587 becomes 25 on going from index 1 to 2. Choosing the
// current mode again returns early and keeps the port.
void TMailDialog::SecureModeChosen(int Index) {
  if (Index < 0 || Index == int(fSecureMode)) return;
  edPort->SetValue(Index == int(TSecTransfer::stImplicit) ? 465 : 25);
  fSecureMode = TSecTransfer(Index);
  UpdatePasswordWarning();
}

int TMailDialog::ZipIndex() const {
  // checkedId is -1 when no button is checked; that counts as 0, not packed.
  return std::max(0, rgZipButtons->checkedId());
}

// Sets the choice without a password question. FZipIndex remembers the last accepted choice, the
// one ZipModeChosen returns to.
void TMailDialog::SetZipIndex(int Index) {
  if (QAbstractButton* b = rgZipButtons->button(Index)) b->setChecked(true);
  FZipIndex = Index;
}

// Disabling the group does not change the choice in it: Settings still reports the zip mode when
// the log is never attached.
void TMailDialog::UpdateZipEnabled() {
  rgZip->setEnabled(!rbLogNever->isChecked());
}

// Asks for the archive password when the user picks encryption. Other choices, and those made
// while the dialog is not visible, are accepted without a question.
void TMailDialog::ZipModeChosen(int Index) {
  if (Index != int(TZipMode::zmEncrypt) || !isVisible()) {
    FZipIndex = Index;
    return;
  }
  // Starts from the password already set, so picking "Encrypted" again lets the user keep or
  // change it.
  QString pwd = QString::fromUtf8(CryptPwd);
  const bool ok =
      FInputs.NewPassword && FInputs.NewPassword(ControlTopRight(rgZip), _("File encryption"), pwd, true,
                                                 false, SuiteSettings.OtherSettings.MinPwdLength);
  // After Cancel an earlier password stays and encryption remains chosen. With none set, the
  // choice falls back: coming from "No" (0) it returns to 0, and if FZipIndex was already 2 it
  // becomes 1, since going back to 2 would again mean encryption without a password.
  if (ok) CryptPwd = pwd.toUtf8();
  // Without a password the log would go out unencrypted while the form says "Encrypted": the choice goes
  // back to what it was.
  if (CryptPwd.isEmpty())
    SetZipIndex(FZipIndex == int(TZipMode::zmEncrypt) ? int(TZipMode::zmYes) : FZipIndex);
  else
    FZipIndex = Index;
}

void TMailDialog::SetRecipientState(QListWidgetItem* Item, Qt::CheckState State) {
  Item->setCheckState(State);
  Item->setToolTip(RecipientHint(State));
}

void TMailDialog::AddRecipientItem(const TMailRecipient& R) {
  auto* item = new QListWidgetItem(R.Address, lbRecipients);
  // The user can step through all three check states. The items are not editable in place, which
  // leaves the double click free for EditRecipientClick.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  SetRecipientState(item, R.State);
}

void TMailDialog::AddRecipientClick() {
  if (!FInputs.InputText) return;
  QString text;
  if (!FInputs.InputText(GetCursorPosition(), _("New mail recipient"), _("Address:"), text, &hl)) return;
  text = text.trimmed();
  if (text.isEmpty()) return;
  // MatchFixedString compares whole texts without regard to case, so entering "A@x" when "a@x" is
  // listed selects the existing item instead of adding a second one.
  const auto found = lbRecipients->findItems(text, Qt::MatchFixedString);
  if (!found.isEmpty()) {
    lbRecipients->setCurrentItem(found.first());
    return;
  }
  AddRecipientItem({text, Qt::Checked});
  lbRecipients->setCurrentRow(lbRecipients->count() - 1);
}

void TMailDialog::EditRecipientClick() {
  QListWidgetItem* item = lbRecipients->currentItem();
  if (item == nullptr || !FInputs.InputText) return;
  QString text = item->text();
  if (!FInputs.InputText(GetCursorPosition(), _("Edit mail recipient"), _("Address:"), text, &hl)) return;
  // Only the text changes, so the recipient keeps its check state. An emptied text leaves the item
  // as it was; removing is done with its own button.
  if (!text.trimmed().isEmpty()) item->setText(text.trimmed());
}

void TMailDialog::RemoveRecipientClick() {
  const int row = lbRecipients->currentRow();
  if (row < 0) return;
  if (!FPrompt->Confirm(_("Remove recipient:\n%1\nfrom list?").arg(lbRecipients->item(row)->text()))) return;
  // takeItem hands the item over to the caller, who has to delete it.
  delete lbRecipients->takeItem(row);
  // Selects the item that moved up, or the new last one: after row 2 of three is removed, two are
  // left and min(2, 1) gives row 1.
  if (lbRecipients->count() > 0) lbRecipients->setCurrentRow(std::min(row, lbRecipients->count() - 1));
}

// Asked before a dialog opens, so that the user does not choose files that cannot be added. When
// the list is full it shows the message itself, and callers just return.
bool TMailDialog::AttachmentRoomLeft(const QPoint& Pos) {
  if (lbAttach->count() < MaxMailAttachments) return true;
  TMessageRequest error;
  error.Text = _("The maximum number of attachments is %1!").arg(MaxMailAttachments);
  error.DlgType = mdtError;
  error.Pos = Pos;
  FPrompt->Message(error);
  return false;
}

void TMailDialog::AddAttachmentsClick() {
  if (!AttachmentRoomLeft(GetCursorPosition()) || !FInputs.SelectFiles) return;
  // The file dialog starts in the folder of the current attachment; without one the folder is left
  // empty.
  const QListWidgetItem* current = lbAttach->currentItem();
  const QString dir = current != nullptr ? QFileInfo(current->text()).absolutePath() : QString();
  const QStringList files = FInputs.SelectFiles(_("Select files to be attached"), dir);
  // At least 1 here, as the check at the top has passed. This matters for mid, where a length of
  // -1 would mean the whole list. If the limit were 10, with 8 files listed and 5 chosen, room is
  // 2: two are added and three are reported.
  const int room = MaxMailAttachments - lbAttach->count();
  lbAttach->addItems(files.mid(0, room));
  // Stored settings hold no more than the limit; the rest would be lost without a word.
  if (files.size() > room)
    FPrompt->Error(_("The maximum number of attachments is %1!").arg(MaxMailAttachments) + u'\n' +
                   _("%1 of the chosen files were not added.").arg(files.size() - room));
}

void TMailDialog::RemoveAttachmentsClick() {
  const QList<QListWidgetItem*> selected = lbAttach->selectedItems();
  if (selected.isEmpty()) return;
  TMessageRequest ask;
  ask.Text = _("Remove selected attachments?");
  ask.DlgType = mdtConfirm;
  ask.Pos = GetCursorPosition();
  if (FPrompt->Message(ask) != mrYes) return;
  // The selection was copied before the loop, so deleting items does not disturb it. Each row is
  // looked up anew because the rows behind a removed item move up.
  for (QListWidgetItem* item : selected)
    delete lbAttach->takeItem(lbAttach->row(item));
}

void TMailDialog::EditAttachmentClick() {
  if (!FInputs.InputText) return;
  // A list can have a current item with nothing selected, so the selection is tested first. With
  // nothing selected the button adds a path typed by hand, under the same limit as the file
  // dialog.
  QListWidgetItem* item = lbAttach->selectedItems().isEmpty() ? nullptr : lbAttach->currentItem();
  if (item == nullptr) {
    if (!AttachmentRoomLeft(GetCursorPosition())) return;
    QString path;
    if (!FInputs.InputText(GetCursorPosition(), _("Add attachment"), _("File path:"), path, nullptr)) return;
    if (!path.trimmed().isEmpty()) lbAttach->addItem(path.trimmed());
    return;
  }
  QString path = item->text();
  if (!FInputs.InputText(GetCursorPosition(), _("Edit attachment"), _("File path:"), path, nullptr)) return;
  if (!path.trimmed().isEmpty()) item->setText(path.trimmed());
}

void TMailDialog::PlaceholderClick() {
  if (!FInputs.SelectPlaceholder) return;
  const QString placeholder = FInputs.SelectPlaceholder(ControlBottomRight(bbPlaceholder), Action);
  if (placeholder.isEmpty()) return;
  // Goes in at the cursor and replaces selected text; the focus then returns to the subject so
  // that typing can go on.
  edSubject->lineEdit()->insert(placeholder);
  edSubject->setFocus();
}

// Sender and reply-to share the address list hl, which the recipient entry also uses, so an edit
// made from one field shows in all of them. The other fields each have a history of their own.
void TMailDialog::EditHistoryOf(QComboBox* Field) {
  if (!FInputs.EditHistList) return;
  const QPoint pos = ControlBottomLeft(Field);
  const QString desc = Field == edReply    ? _("Reply-to address:")
                       : Field == edSender ? _("Sender:")
                                           : QString();
  if (Field == edSender || Field == edReply) {
    QStringList list = hl;
    if (!FInputs.EditHistList(pos, desc, list)) return;
    hl = list;
    for (QComboBox* f : {edSender, edReply}) {
      // The typed text is kept aside because clear would remove it along with the list.
      const QString text = f->currentText();
      f->clear();
      f->addItems(hl);
      f->setEditText(text);
    }
    return;
  }
  // The cast holds because the menu is connected to five fields: the two plain combo boxes have
  // returned above, and the other three are THistoryCombo. A further plain field would need its
  // own branch before this line.
  auto* history = static_cast<THistoryCombo*>(Field);
  QStringList list;
  for (int i = 0; i < history->HistoryList().Count(); ++i)
    list << history->HistoryList()[i];
  if (!FInputs.EditHistList(pos, desc, list)) return;
  history->AssignList(list);
}

void TMailDialog::TestClick() {
  // The settings are checked first, so the user hears of mistakes even when there is no mailer to
  // send with.
  if (!CheckSettings() || fMailer == nullptr) return;
  // Sends with the entries as they stand in the form; the caller's settings are not touched.
  SendTestMail(this, *fMailer, Settings(), *FPrompt);
}

void TMailDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F1) {
    ShowHelp(QStringLiteral("sv-options.html#mail"), this);
    return;
  }
  // Other keys must reach the base class, which handles Escape and Return.
  QDialog::keyPressEvent(Event);
}

void TMailDialog::showEvent(QShowEvent* Event) {
  // Read again each time the dialog is shown, so a changed setting takes effect the next time.
  SetShowHints(this, SuiteSettings.ViewSettings.ShowToolTips);
  QDialog::showEvent(Event);
}

// Init comes before Execute so that the histories are there when the fields are filled. When the
// dialog goes out of scope its destructor saves them, with the addresses added after OK.
bool ShowMailDialog(TqMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode,
                    const QString& AIniName) {
  TMailDialog dialog(QApplication::activeWindow());
  dialog.Init(AIniName);
  return dialog.Execute(AMailer, ATask, AMailDat, AMode);
}

} // namespace sv
