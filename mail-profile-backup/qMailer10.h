#pragma once
// The mail component: composes one MIME mail (plain, HTML or UTF-8 text, file attachments, extra header
// lines) and delivers it to one SMTP server, in plain text, with STARTTLS or with TLS from the first byte,
// logging in with LOGIN, PLAIN, CRAM-MD5 or CRAM-SHA1. Every failure lands in ErrorList; Send and SaveToFile
// never throw. An optional protocol log records the dialogue with the server, with every credential masked.

#include "mail-profile-backup/BuMailDlg.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sv {

enum class TContentType {
  ctAscii, // plain text, ISO-8859-1
  ctHtml,  // HTML, with a plain alternative when a plain body exists
  ctUtf8   // plain text, UTF-8
};

enum class TSendErrorType { seUnknown, seSmtp, seFailedRecipient, seNoSecure };

struct TSendError {
  TSendErrorType ErrType = TSendErrorType::seUnknown;
  QString ErrMsg;
};
using TSendErrors = std::vector<TSendError>; // in the order the errors happened

enum class TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

enum class TWorkMode { wmRead, wmWrite };

// One mail address with an optional display name.
struct TEmailAddressItem {
  QString Name;
  QString Address;
  // "Name <address>", or the address alone when there is no name.
  QString Text() const;
  // Reads "Name <address>", "\"Name\" <address>", "<address>" or "address".
  void SetText(const QString& AText);
};

// A list of mail addresses.
class TEmailAddressList {
 public:
  // Replaces the list by the addresses of a comma-separated text; commas inside double quotes or angle
  // brackets do not separate; empty items are skipped.
  void SetEMailAddresses(const QString& AText);
  // The addresses alone, joined with ", ".
  QString EMailAddresses() const;
  void Add(const TEmailAddressItem& AItem) { fItems.push_back(AItem); }
  void Clear() { fItems.clear(); }
  int Count() const { return static_cast<int>(fItems.size()); }
  const TEmailAddressItem& operator[](int AIndex) const { return fItems.at(static_cast<size_t>(AIndex)); }
  const std::vector<TEmailAddressItem>& Items() const { return fItems; }

 private:
  std::vector<TEmailAddressItem> fItems;
};

// The files to attach. Each entry is a path, optionally followed by "|" and a MIME type ("text/plain") or a
// short type ("pdf", sent as "application/pdf"); without a type it is derived from the file name.
class TAttachement {
 public:
  const QStringList& AttachedFiles() const { return fAttachedFiles; }
  void SetAttachedFiles(const QStringList& AFiles) { fAttachedFiles = AFiles; }
  void Add(const QString& AEntry) { fAttachedFiles.append(AEntry); }
  void Clear() { fAttachedFiles.clear(); }

 private:
  QStringList fAttachedFiles;
};

// One part of a built message; parts with children are multipart containers.
struct TMimePart {
  QByteArray ContentType;       // "text/plain; charset=utf-8", "multipart/alternative", ...
  QByteArray Disposition;       // "attachment; filename=..." or empty
  QByteArray Data;              // the part's bytes before transfer encoding
  bool IsText = false;          // line-oriented text: may go as 8bit or quoted-printable
  QByteArray Boundary;          // for containers
  std::vector<TMimePart> Parts; // for containers
};

class TqMailer : public QObject {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TqMailer& Sender)>;
  using TWorkEvent = std::function<void(TqMailer& Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
  using TWorkBeginEvent =
      std::function<void(TqMailer& Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
  using TWorkEndEvent = std::function<void(TqMailer& Sender, TWorkMode AWorkMode)>;
  using TPasswordEvent = std::function<void(QString& APassword)>;

  // Path is the folder (with a trailing delimiter) of three optional certificate files: Root (a certificate
  // authority trusted besides the system's ones, which alone verify the server where Root is missing), Cert
  // and Key (a client certificate and its private key, Pwd its password, presented only when both exist).
  // TLS can be used when the TLS library is there, unless only one of Cert and Key exists.
  TqMailer(QObject* AOwner, const QString& Path, const QString& Root, const QString& Cert, const QString& Key,
           const QString& Pwd);
  // No certificate files named: TLS is never available.
  explicit TqMailer(QObject* AOwner = nullptr);
  ~TqMailer() override;

  QString About() const;

  QStringList& Body() { return fBody; }
  void SetBody(const QStringList& ALines) { fBody = ALines; }
  QStringList& HTMLBody() { return fHTMLBody; }
  void SetHTMLBody(const QStringList& ALines) { fHTMLBody = ALines; }
  TAttachement& Attachments() { return fAttachments; }
  void SetAttachments(const TAttachement& AValue) { fAttachments = AValue; }

  const QString& Host() const { return fHost; }
  void SetHost(const QString& AValue) { fHost = AValue; }
  int Port() const { return fPort; }
  void SetPort(int AValue) { fPort = AValue; }
  const QString& UserId() const { return fUserId; }
  void SetUserId(const QString& AValue) { fUserId = AValue; }
  const QString& Password() const { return fPassword; }
  void SetPassword(const QString& AValue) { fPassword = AValue; }
  const QString& HeloName() const { return fHeloName; }
  void SetHeloName(const QString& AValue) { fHeloName = AValue; }
  TIdMessagePriority Priority() const { return fPriority; }
  void SetPriority(TIdMessagePriority AValue) { fPriority = AValue; }
  TEmailAddressItem& From() { return fFrom; }
  void SetFrom(const TEmailAddressItem& AValue) { fFrom = AValue; }
  TEmailAddressList& Recipients() { return fRecipients; }
  TEmailAddressList& CCList() { return fCC; }
  TEmailAddressList& BCCList() { return fBCC; }
  const QString& Subject() const { return fSubject; }
  void SetSubject(const QString& AValue) { fSubject = AValue; }
  TContentType ContentType() const { return fContentType; }
  void SetContentType(TContentType AValue) { fContentType = AValue; }
  void SetSecureTransfer(TSecTransfer AValue) { fUseTLS = AValue; }
  bool ContinueOnFailedRecipient() const { return fContinueOnFailedRecipient; }
  void SetContinueOnFailedRecipient(bool AValue) { fContinueOnFailedRecipient = AValue; }
  const TSendErrors& ErrorList() const { return fErrorList; }

  // The protocol log: the file is appended to while WriteLogFile is on. Its default is SmtpLog.txt in the
  // suite's folder of the user's cache (SuiteCacheFolder); a missing folder is made, with mode 0700.
  const QString& Logname() const { return fLogName; }
  void SetLogname(const QString& AValue);
  void SetWriteLogFile(bool AValue);
  bool TLSAvail() const { return fTLSAvail; }

  // Time-outs of the connection (connect and TLS handshake) and of every wait for the server's answer.
  int ConnectTimeout() const { return fConnectTimeout; }
  void SetConnectTimeout(int AMilliseconds) { fConnectTimeout = AMilliseconds; }
  int ReadTimeout() const { return fReadTimeout; }
  void SetReadTimeout(int AMilliseconds) { fReadTimeout = AMilliseconds; }

  TNotifyEvent OnConnected;
  TNotifyEvent OnDisconnected;
  TWorkEvent OnSending;
  TWorkBeginEvent OnBeginSend;
  TWorkEndEvent OnEndSend;
  TPasswordEvent OnSSLPassword;

  void ClearBody() { fBody.clear(); }
  void AddToBody(const QString& AText) { fBody.append(AText); }
  void ClearExtraHeaders() { fExtraHeaders.clear(); }
  // Sets header fId to fContents, replacing one of the same name (compared without regard to case).
  void AddExtraHeader(const QString& fId, const QString& fContents);

  // Builds the message and delivers it; true when ErrorList is empty afterwards. A call made while a send
  // is under way (from a progress notice) returns false at once and changes nothing.
  bool Send();
  // Breaks off the send under way (or, when none has begun, the next one) within a moment: it ends with the
  // error "The mail delivery was cancelled.". The one member that may be called from another thread than the
  // one sending.
  void Abort() { fAbort.store(true); }
  // Builds the message and saves it as a mail file (the bytes a server would receive); false on any error.
  bool SaveToFile(const QString& AFilename);

  // The message as it would be sent: CRLF line ends, no dot-stuffing. Allow8Bit false gives a message that
  // holds only 7-bit bytes (for a server without 8BITMIME). Throws when an attachment cannot be read.
  QByteArray BuildMessage(bool Allow8Bit = true);

  // Writes the status line "Error <now>: Error creating SSL session." and one error line per name.
  void LogSslLoadErrors(const QStringList& AList);

 private:
  friend class SmtpSession;
  void AddError(TSendErrorType AType, const QString& AText);
  void DoSend();
  void NewMessageIds();
  TMimePart BuildStructure() const;
  QByteArray SerializeMessage(const TMimePart& ARoot, bool Allow8Bit) const;
  TMimePart BuildTextPart(const QStringList& ALines, const QByteArray& ASubType, bool AUtf8) const;
  TMimePart BuildAttachmentPart(const QString& AEntry) const;
  QByteArray BuildHeaders() const;
  void FailedRecipient(const QString& AAddress, const QString& AServerText, bool& AContinue);
  void LogLine(const char* AKind, const QString& AText);
  void LogSent(const QByteArray& AData, bool AMask);
  void LogReceived(const QByteArray& AData);
  void BeginWork(std::int64_t ASize);
  void Work(std::int64_t ACount);
  void EndWork();

  QString fHost;
  int fPort = 25;
  QString fUserId;
  TEmailAddressItem fFrom;
  TEmailAddressList fRecipients, fCC, fBCC;
  QStringList fBody, fHTMLBody;
  QString fSubject;
  std::vector<std::pair<QString, QString>> fExtraHeaders;
  QString fCertPwd;
  QString fPassword;
  QString fHeloName = QStringLiteral("Test");
  bool fTLSAvail = false;
  QString fRootFile, fCertFile, fKeyFile; // full paths of the files named, empty where none was
  bool fClientCert = false;               // Cert and Key both exist
  TContentType fContentType = TContentType::ctAscii;
  TIdMessagePriority fPriority = TIdMessagePriority::mpNormal;
  TAttachement fAttachments;
  TSecTransfer fUseTLS = TSecTransfer::stNone;
  bool fContinueOnFailedRecipient = false;
  TSendErrors fErrorList;
  int fConnectTimeout = 30000;
  int fReadTimeout = 30000;
  QString fLogName;
  std::unique_ptr<QFile> fLogFile;
  // Date and Message-ID of the message being built, fixed for the whole send.
  QByteArray fMsgDate, fMsgId;
  bool fSending = false;
  std::atomic<bool> fAbort{false};
};

} // namespace sv
