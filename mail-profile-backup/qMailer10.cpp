#include "mail-profile-backup/qMailer10.h"

#include "platform/PrivateAccess.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimeZone>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace sv {

namespace {

const QString kNoSecureText = QStringLiteral("Error creating SSL session.");
const QString kUnknownText = QStringLiteral(
    "Unknown or other error: Can not determine owner, other error, or the error can not be revealed.");
const QString kAuthFailedText = QStringLiteral("Authentication Failed");
constexpr qsizetype kMaxLine = 998;       // longest line 8-bit transport may carry, without its CRLF
constexpr qsizetype kChunk = 64 * 1024;   // bytes written to the server between progress notices
constexpr qsizetype kMaxReplyLine = 8192; // a longer answer line is no SMTP
constexpr int kAbortPoll = 50;            // ms between two looks for a request to break off
const QString kAbortedText = QStringLiteral("The mail delivery was cancelled.");

class MailError : public std::runtime_error {
 public:
  explicit MailError(const QString& text) : std::runtime_error(text.toStdString()), fText(text) {}
  const QString& Text() const { return fText; }

 private:
  QString fText;
};
// A failure of the connection or the dialogue with the server: reported as seSmtp with its text.
struct SmtpError : MailError {
  using MailError::MailError;
};
// A failure outside the dialogue (an attachment that cannot be read, ...): reported as seUnknown.
struct BuildError : MailError {
  using MailError::MailError;
};

QString StripControlChars(const QString& s) {
  QString result;
  result.reserve(s.size());
  for (const QChar c : s)
    if (c.unicode() >= 32) result.append(c);
  return result;
}

// Header text must stay on its line: control characters (a CR or LF would start a header or an SMTP
// command of its own) become blanks.
QString OneLine(const QString& s) {
  QString result = s;
  for (QChar& c : result)
    if (c.unicode() < 32 || c.unicode() == 127) c = u' ';
  return result;
}

bool IsPrintableAscii(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() < 32 || c.unicode() > 126) return false;
  return true;
}

// RFC 2047 encoded words ("=?UTF-8?B?...?="), each at most 75 characters and never splitting a character,
// separated by blanks so that the header can be folded between them.
QByteArray EncodedWords(const QString& text) {
  QByteArray result;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    if (!result.isEmpty()) result += ' ';
    result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    chunk.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QByteArray bytes = text.mid(i, n).toUtf8();
    if (chunk.size() + bytes.size() > 45) flush();
    chunk += bytes;
    i += n - 1;
  }
  flush();
  return result;
}

// Header text: words of printable ASCII stay as they are, each run of other words becomes encoded words.
// So an extra header such as Reply-To keeps its address readable when only the display name needs encoding.
QByteArray HeaderText(const QString& text) {
  const QStringList words = OneLine(text).split(u' ');
  QByteArray result;
  QStringList run;
  auto needsEncoding = [](const QString& w) { return !IsPrintableAscii(w) || w.contains(u"=?"); };
  auto flushRun = [&] {
    if (run.isEmpty()) return;
    if (!result.isEmpty()) result += ' ';
    result += EncodedWords(run.join(u' '));
    run.clear();
  };
  bool first = true;
  for (const QString& w : words) {
    if (needsEncoding(w)) {
      run.append(w);
      continue;
    }
    flushRun();
    if (!first || !result.isEmpty()) result += ' ';
    result += w.toLatin1();
    first = false;
  }
  flushRun();
  return result;
}

QByteArray DisplayName(const QString& name) {
  const QString line = OneLine(name).trimmed();
  if (line.isEmpty()) return {};
  if (!IsPrintableAscii(line) || line.contains(u"=?")) return EncodedWords(line);
  static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
  bool needQuotes = false;
  for (const QChar c : line)
    if (specials.contains(c)) needQuotes = true;
  if (!needQuotes) return line.toLatin1();
  QByteArray quoted = "\"";
  for (const QChar c : line) {
    if (c == u'"' || c == u'\\') quoted += '\\';
    quoted += static_cast<char>(c.unicode());
  }
  return quoted + '"';
}

QByteArray AddressBytes(const QString& address) {
  return StripControlChars(address).trimmed().toUtf8();
}

QByteArray MailboxText(const TEmailAddressItem& item) {
  const QByteArray name = DisplayName(item.Name);
  const QByteArray addr = AddressBytes(item.Address);
  return name.isEmpty() ? addr : name + " <" + addr + '>';
}

// Folds a header line at blanks so that lines stay within 78 characters where the text allows it.
QByteArray FoldHeader(const QByteArray& name, const QByteArray& value) {
  QByteArray result = name + ": ";
  qsizetype lineLen = result.size();
  const QList<QByteArray> words = value.split(' ');
  bool first = true;
  for (const QByteArray& word : words) {
    if (!first) {
      if (lineLen + 1 + word.size() > 78) {
        result += "\r\n ";
        lineLen = 1;
      } else {
        result += ' ';
        ++lineLen;
      }
    }
    result += word;
    lineLen += word.size();
    first = false;
  }
  return result + "\r\n";
}

QByteArray RfcDate(const QDateTime& now) {
  static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = now.date();
  const QTime t = now.time();
  const int offset = now.offsetFromUtc() / 60;
  const int absOffset = offset < 0 ? -offset : offset;
  return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
      .arg(QLatin1String(days[d.dayOfWeek() - 1]))
      .arg(d.day())
      .arg(QLatin1String(months[d.month() - 1]))
      .arg(d.year())
      .arg(t.hour(), 2, 10, QChar(u'0'))
      .arg(t.minute(), 2, 10, QChar(u'0'))
      .arg(t.second(), 2, 10, QChar(u'0'))
      .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
      .arg(absOffset / 60, 2, 10, QChar(u'0'))
      .arg(absOffset % 60, 2, 10, QChar(u'0'))
      .toLatin1();
}

QByteArray RandomHex(int bytes) {
  QByteArray raw(bytes, '\0');
  for (char& c : raw)
    c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return raw.toHex();
}

// Text lines joined with CRLF, each line ended; line breaks inside a line become CRLF too.
QByteArray TextBytes(const QStringList& lines, bool utf8) {
  QString text;
  for (const QString& line : lines) {
    QString l = line;
    l.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    text += l + u'\n';
  }
  text.replace(u'\n', QStringLiteral("\r\n"));
  return utf8 ? text.toUtf8() : text.toLatin1();
}

bool FitsLatin1(const QStringList& lines) {
  for (const QString& line : lines)
    for (const QChar c : line)
      if (c.unicode() > 0xFF) return false;
  return true;
}

// What 8-bit transport can carry as it is: lines ended by CRLF, none longer than 998 bytes, no NUL, no bare
// CR or LF. Has8Bit tells whether bytes above 127 occur.
struct Scan {
  bool Safe = true;
  bool Has8Bit = false;
};
Scan ScanBytes(const QByteArray& data) {
  Scan s;
  qsizetype lineLen = 0;
  for (qsizetype i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\r') {
      if (i + 1 >= data.size() || data[i + 1] != '\n')
        s.Safe = false;
      else
        ++i;
      lineLen = 0;
      continue;
    }
    if (c == '\n' || c == 0) s.Safe = false;
    if (c > 127) s.Has8Bit = true;
    if (++lineLen > kMaxLine) s.Safe = false;
  }
  return s;
}

QByteArray QuotedPrintable(const QByteArray& data) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  qsizetype lineLen = 0;
  auto put = [&](const QByteArray& token) {
    if (lineLen + token.size() > 75) {
      out += "=\r\n";
      lineLen = 0;
    }
    out += token;
    lineLen += token.size();
  };
  for (qsizetype i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
      out += "\r\n";
      lineLen = 0;
      ++i;
      continue;
    }
    const bool atLineEnd = i + 1 >= data.size() || data[i + 1] == '\r';
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
    if (literal)
      put(QByteArray(1, static_cast<char>(c)));
    else
      put(QByteArray{"=", 1} + hex[c >> 4] + hex[c & 15]);
  }
  return out;
}

QByteArray Base64Lines(const QByteArray& data) {
  const QByteArray b64 = data.toBase64();
  QByteArray out;
  for (qsizetype i = 0; i < b64.size(); i += 76)
    out += b64.mid(i, 76) + "\r\n";
  return out;
}

QByteArray QuotedParam(const QString& value) {
  QByteArray quoted = "\"";
  for (const QChar c : OneLine(value)) {
    if (c == u'"' || c == u'\\') quoted += '\\';
    quoted += static_cast<char>(c.unicode());
  }
  return quoted + '"';
}

// The Content-Type and Content-Disposition file name parameters: plain for printable ASCII, else the
// RFC 2231 form in the disposition and encoded words in the type's name.
QByteArray NameParam(const QString& name) {
  return IsPrintableAscii(name) ? QuotedParam(name) : '"' + EncodedWords(name) + '"';
}
QByteArray FilenameParam(const QString& name) {
  if (IsPrintableAscii(name)) return "filename=" + QuotedParam(name);
  return "filename*=UTF-8''" + OneLine(name).toUtf8().toPercentEncoding();
}

// Serialises one part: its MIME headers, a blank line and its encoded content.
QByteArray SerializePart(const TMimePart& part, bool allow8Bit, QByteArray headers) {
  if (!part.Parts.empty()) {
    headers += "Content-Type: " + part.ContentType + ";\r\n boundary=\"" + part.Boundary + "\"\r\n";
    QByteArray out = headers + "\r\nThis is a multi-part message in MIME format.\r\n";
    for (const TMimePart& child : part.Parts)
      out += "\r\n--" + part.Boundary + "\r\n" + SerializePart(child, allow8Bit, {});
    return out + "\r\n--" + part.Boundary + "--\r\n";
  }
  const Scan scan = ScanBytes(part.Data);
  QByteArray encoding;
  QByteArray body;
  if (part.IsText && scan.Safe && (allow8Bit || !scan.Has8Bit)) {
    encoding = allow8Bit ? "8bit" : "7bit";
    body = part.Data;
  } else if (part.IsText && part.Disposition.isEmpty()) {
    encoding = "quoted-printable";
    body = QuotedPrintable(part.Data);
  } else {
    encoding = "base64";
    body = Base64Lines(part.Data);
  }
  headers += "Content-Type: " + part.ContentType + "\r\n";
  headers += "Content-Transfer-Encoding: " + encoding + "\r\n";
  if (!part.Disposition.isEmpty()) headers += "Content-Disposition: " + part.Disposition + "\r\n";
  return headers + "\r\n" + body;
}

bool AnyPart8Bit(const TMimePart& part) {
  if (!part.Parts.empty()) {
    for (const TMimePart& child : part.Parts)
      if (AnyPart8Bit(child)) return true;
    return false;
  }
  return part.IsText && ScanBytes(part.Data).Has8Bit;
}

QByteArray NewBoundary() {
  // "=_" cannot occur in base64 or quoted-printable text; 8-bit text is checked by the caller.
  return "=_sv_" + RandomHex(12);
}

void AssignBoundaries(TMimePart& part) {
  if (part.Parts.empty()) return;
  for (;;) {
    part.Boundary = NewBoundary();
    bool clash = false;
    std::function<void(const TMimePart&)> check = [&](const TMimePart& p) {
      if (p.Data.contains(part.Boundary)) clash = true;
      for (const TMimePart& c : p.Parts)
        check(c);
    };
    check(part);
    if (!clash) break;
  }
  for (TMimePart& child : part.Parts)
    AssignBoundaries(child);
}

QString LogText(const QByteArray& data) {
  QString text = QString::fromUtf8(data);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("<EOL>"));
  text.replace(u'\r', QStringLiteral("<CR>"));
  text.replace(u'\n', QStringLiteral("<LF>"));
  return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Addresses

QString TEmailAddressItem::Text() const {
  if (Name.isEmpty()) return Address;
  static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
  QString name = Name;
  for (const QChar c : specials)
    if (Name.contains(c)) {
      name.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
      name = u'"' + name + u'"';
      break;
    }
  return name + QStringLiteral(" <") + Address + u'>';
}

void TEmailAddressItem::SetText(const QString& AText) {
  const QString text = AText.trimmed();
  Name.clear();
  qsizetype open = -1;
  bool inQuotes = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'"')
      inQuotes = !inQuotes;
    else if (text[i] == u'<' && !inQuotes)
      open = i;
  }
  const qsizetype close = open >= 0 ? text.indexOf(u'>', open) : -1;
  if (close < 0) {
    Address = text;
    return;
  }
  Address = text.mid(open + 1, close - open - 1).trimmed();
  QString name = text.left(open).trimmed();
  if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
    QString unquoted;
    for (qsizetype i = 1; i + 1 < name.size(); ++i) {
      if (name[i] == u'\\' && i + 2 < name.size()) ++i;
      unquoted += name[i];
    }
    name = unquoted;
  }
  Name = name;
}

void TEmailAddressList::SetEMailAddresses(const QString& AText) {
  fItems.clear();
  QString item;
  bool inQuotes = false;
  bool inAngle = false;
  auto take = [&] {
    if (!item.trimmed().isEmpty()) {
      TEmailAddressItem a;
      a.SetText(item);
      fItems.push_back(a);
    }
    item.clear();
  };
  for (const QChar c : AText) {
    if (c == u'"' && !inAngle)
      inQuotes = !inQuotes;
    else if (c == u'<' && !inQuotes)
      inAngle = true;
    else if (c == u'>' && !inQuotes)
      inAngle = false;
    if (c == u',' && !inQuotes && !inAngle)
      take();
    else
      item += c;
  }
  take();
}

QString TEmailAddressList::EMailAddresses() const {
  QStringList list;
  for (const TEmailAddressItem& a : fItems)
    list.append(a.Address);
  return list.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------------------------
// The dialogue with the server

class SmtpSession {
 public:
  explicit SmtpSession(TqMailer& mailer) : m(mailer) {
    // The server's reason for ending a handshake (a version it does not share, ...) comes as an alert.
    QObject::connect(&fSocket, &QSslSocket::alertReceived,
                     [this](QSsl::AlertLevel level, QSsl::AlertType type, const QString& description) {
                       if (level != QSsl::AlertLevel::Fatal) return;
                       fAlert = type;
                       fAlertText = description;
                     });
  }

  void Run(const TMimePart& root);

 private:
  struct Reply {
    int Code = 0;
    QList<QByteArray> Lines; // the texts after the code
    QString Text() const {
      QStringList parts;
      for (const QByteArray& l : Lines)
        parts.append(QString::fromUtf8(l));
      return QString::number(Code) + u' ' + parts.join(u' ');
    }
  };

  void Connect();
  void WaitConnected(const QDeadlineTimer& deadline);
  // Runs wait (a wait of the socket for at most the given ms) in short steps until it succeeds, fails for
  // another reason than time or the deadline passes; throws when the send is to be broken off.
  bool Await(const QDeadlineTimer& deadline, const std::function<bool(int)>& wait);
  void CheckAbort() const {
    if (m.fAbort.load()) throw SmtpError(kAbortedText);
  }
  void Disconnect(bool graceful);
  void StartTls();
  void ConfigureTls();
  [[noreturn]] void ThrowSocketError(const QString& context, bool handshake = false);
  Reply ReadReply();
  // Throws "Protocol error: <what>: <first line>" when the server has sent anything that no command of this
  // client has asked for yet.
  void CheckNothingUnasked(const QString& what);
  void WriteRaw(const QByteArray& data);
  void SendLine(const QByteArray& line, bool mask = false);
  Reply Command(const QByteArray& line, std::initializer_list<int> expected, bool mask = false);
  void Ehlo();
  bool Authenticate();
  bool CramAuth(const QByteArray& mechanism, QCryptographicHash::Algorithm algorithm);
  void SendMail(const QByteArray& message);

  TqMailer& m;
  QSslSocket fSocket;
  bool fEsmtp = false;
  QList<QByteArray> fCaps; // the EHLO answer's lines, upper case
  bool fConnected = false;
  std::optional<QSsl::AlertType> fAlert;
  QString fAlertText;

  bool HasCap(const QByteArray& name) const {
    for (const QByteArray& c : fCaps)
      if (c == name || c.startsWith(name + ' ') || c.startsWith(name + '=')) return true;
    return false;
  }
  QList<QByteArray> AuthMechs() const {
    QList<QByteArray> result;
    for (const QByteArray& c : fCaps)
      if (c.startsWith("AUTH ") || c.startsWith("AUTH="))
        for (const QByteArray& mech : c.mid(5).split(' '))
          if (!mech.isEmpty()) result.append(mech);
    return result;
  }
};

void SmtpSession::ThrowSocketError(const QString& context, bool handshake) {
  const auto error = fSocket.error();
  if (error == QAbstractSocket::SocketTimeoutError) throw SmtpError(context);
  const bool tlsError = error == QAbstractSocket::SslHandshakeFailedError ||
                        error == QAbstractSocket::SslInternalError ||
                        error == QAbstractSocket::SslInvalidUserDataError;
  if (!handshake && !tlsError) {
    if (error == QAbstractSocket::RemoteHostClosedError ||
        fSocket.state() == QAbstractSocket::UnconnectedState)
      throw SmtpError(QStringLiteral("Connection closed by the server."));
    throw SmtpError(fSocket.errorString());
  }
  QStringList reasons;
  for (const QSslError& e : fSocket.sslHandshakeErrors())
    reasons.append(e.errorString());
  if (fAlert) reasons.append(QStringLiteral("the server's alert: %1").arg(fAlertText));
  const QString detail = reasons.isEmpty() ? fSocket.errorString() : reasons.join(QStringLiteral("; "));
  // A server that speaks only versions outside the allowed range answers with a version alert.
  if (fAlert == QSsl::AlertType::ProtocolVersion ||
      detail.contains(QStringLiteral("version"), Qt::CaseInsensitive) ||
      detail.contains(QStringLiteral("no protocols"), Qt::CaseInsensitive))
    throw SmtpError(
        QStringLiteral("TLS negotiation failed: the server shares no TLS version with this program "
                       "(TLS 1.0 to 1.2 allowed) (%1)")
            .arg(detail));
  if (reasons.isEmpty() && error == QAbstractSocket::RemoteHostClosedError)
    throw SmtpError(
        QStringLiteral("TLS negotiation failed: the server closed the connection during the "
                       "handshake without a reason (it may share no TLS version with this program, "
                       "which allows TLS 1.0 to 1.2, or refuse its certificate)"));
  throw SmtpError(QStringLiteral("TLS negotiation failed: %1").arg(detail));
}

namespace {

// The authorities the system trusts. OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR (folders separated by ":"),
// where set, name the store in place of the default file or folders, as for every program on OpenSSL; Qt
// itself looks only at the default folders.
QList<QSslCertificate> SystemAuthorities() {
  const QString file = qEnvironmentVariable("SSL_CERT_FILE");
  const QString dirs = qEnvironmentVariable("SSL_CERT_DIR");
  QList<QSslCertificate> certs;
  if (!file.isEmpty()) certs += QSslCertificate::fromPath(file, QSsl::Pem);
  if (dirs.isEmpty()) return certs + QSslConfiguration::systemCaCertificates();
  for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
    certs += QSslCertificate::fromPath(dir + QStringLiteral("/*"), QSsl::Pem,
                                       QSslCertificate::PatternSyntax::Wildcard);
  return certs;
}

} // namespace

void SmtpSession::ConfigureTls() {
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  // The system's certificate authorities verify the server, and the suite's own one where its file is there.
  // Qt's default finds the system's in the default folders while it verifies; any other list replaces that.
  // That file counts only where no other user can have put or changed it: a copy of the programs in a folder
  // others may write to would else let any of them vouch for his own server, which then gets the login.
  bool ownRoot = !m.fRootFile.isEmpty() && QFileInfo::exists(m.fRootFile);
  if (QString culprit; ownRoot && CheckTrustedFile(m.fRootFile, culprit) != ERROR_SUCCESS) {
    ownRoot = false;
    m.LogLine("Stat", QStringLiteral("*** Certificate file not trusted, another user can change it: %1")
                          .arg(culprit.isEmpty() ? m.fRootFile : culprit));
  }
  if (ownRoot || qEnvironmentVariableIsSet("SSL_CERT_FILE") || qEnvironmentVariableIsSet("SSL_CERT_DIR")) {
    QList<QSslCertificate> authorities = SystemAuthorities();
    if (ownRoot) authorities += QSslCertificate::fromPath(m.fRootFile, QSsl::Pem);
    conf.setCaCertificates(authorities);
  }
  // A client certificate only where one is set up; most servers ask for none.
  if (m.fClientCert) {
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(m.fCertFile, QSsl::Pem);
    QFile keyFile(m.fKeyFile);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
      throw SmtpError(QStringLiteral("TLS negotiation failed: the client certificate cannot be read"));
    const QByteArray keyData = keyFile.readAll();
    QString password = m.fCertPwd;
    if (m.OnSSLPassword) m.OnSSLPassword(password);
    QSslKey key;
    for (const QSsl::KeyAlgorithm alg : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
      key = QSslKey(keyData, alg, QSsl::Pem, QSsl::PrivateKey, password.toUtf8());
      if (!key.isNull()) break;
    }
    if (key.isNull())
      throw SmtpError(
          QStringLiteral("TLS negotiation failed: the client key cannot be read (wrong key password?)"));
    conf.setLocalCertificate(certs.first());
    conf.setPrivateKey(key);
  }
  // TLS 1.0 to 1.2; the system's TLS library may refuse the older of them by its security level.
  conf.setProtocol(QSsl::AnyProtocol);
  conf.setBackendConfigurationOption("MinProtocol", QByteArray("TLSv1"));
  conf.setBackendConfigurationOption("MaxProtocol", QByteArray("TLSv1.2"));
  conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
  fSocket.setSslConfiguration(conf);
  fSocket.setPeerVerifyName(m.fHost);
}

void SmtpSession::Connect() {
  if (m.fPort < 1 || m.fPort > 65535) throw SmtpError(QStringLiteral("Invalid port number: %1").arg(m.fPort));
  const auto port = static_cast<quint16>(m.fPort);
  m.LogLine("Stat", QStringLiteral("Connecting to %1:%2.").arg(m.fHost).arg(port));
  if (m.fUseTLS == TSecTransfer::stImplicit) {
    ConfigureTls();
    fSocket.connectToHostEncrypted(m.fHost, port, m.fHost);
  } else {
    fSocket.connectToHost(m.fHost, port);
  }
  WaitConnected(QDeadlineTimer(m.fConnectTimeout));
  fConnected = true;
  m.LogLine("Stat", QStringLiteral("Connected."));
  if (m.OnConnected) m.OnConnected(m);
  if (m.fUseTLS == TSecTransfer::stImplicit) {
    if (!Await(QDeadlineTimer(m.fConnectTimeout), [this](int ms) { return fSocket.waitForEncrypted(ms); }))
      ThrowSocketError(QStringLiteral("TLS negotiation timed out."), true);
    m.LogLine("Stat", QStringLiteral("TLS started (%1).").arg(fSocket.sessionCipher().protocolString()));
  }
}

void SmtpSession::WaitConnected(const QDeadlineTimer& deadline) {
  // The socket's own wait gives up the connection when it times out, so it cannot be taken in steps; a
  // local event loop of this thread sees the connection, its failure, the deadline and a request to break
  // off. User input is left for later, so that nothing of the window runs in between.
  if (fSocket.state() != QAbstractSocket::ConnectedState &&
      fSocket.state() != QAbstractSocket::UnconnectedState) {
    QEventLoop loop;
    QObject::connect(&fSocket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&fSocket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (m.fAbort.load() || deadline.hasExpired()) loop.quit();
    });
    tick.start(kAbortPoll);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (fSocket.state() == QAbstractSocket::ConnectedState) return;
  const bool timedOut = fSocket.state() != QAbstractSocket::UnconnectedState;
  if (timedOut) fSocket.abort();
  CheckAbort();
  if (timedOut) throw SmtpError(QStringLiteral("Connect timed out."));
  // "Connection refused", "Host not found", ...: the reason the system gives.
  throw SmtpError(fSocket.errorString());
}

bool SmtpSession::Await(const QDeadlineTimer& deadline, const std::function<bool(int)>& wait) {
  for (;;) {
    CheckAbort();
    const qint64 left = deadline.remainingTime();
    if (left == 0) return false;
    if (wait(left < 0 ? kAbortPoll : static_cast<int>(std::min<qint64>(left, kAbortPoll)))) return true;
    CheckAbort();
    // A step that ran out of time leaves the connection as it was; the TLS layer then reports a time-out or
    // no error at all. Any other error, or a connection that is gone, ends the wait.
    const auto error = fSocket.error();
    if ((error != QAbstractSocket::SocketTimeoutError && error != QAbstractSocket::UnknownSocketError) ||
        fSocket.state() != QAbstractSocket::ConnectedState)
      return false;
  }
}

void SmtpSession::Disconnect(bool graceful) {
  if (!fConnected) return;
  if (graceful && fSocket.state() == QAbstractSocket::ConnectedState) {
    try {
      Command("QUIT", {221});
    } catch (const SmtpError&) {
      // the mail is delivered; a server that hangs up without its farewell changes nothing
    }
    fSocket.disconnectFromHost();
    if (fSocket.state() != QAbstractSocket::UnconnectedState) fSocket.waitForDisconnected(1000);
  }
  fSocket.abort();
  fConnected = false;
  m.LogLine("Stat", QStringLiteral("Disconnected."));
  if (m.OnDisconnected) m.OnDisconnected(m);
}

SmtpSession::Reply SmtpSession::ReadReply() {
  Reply reply;
  const QDeadlineTimer deadline(m.fReadTimeout);
  for (;;) {
    while (!fSocket.canReadLine()) {
      if (fSocket.bytesAvailable() > kMaxReplyLine)
        throw SmtpError(QStringLiteral("The server's answer is no SMTP reply."));
      if (fSocket.state() != QAbstractSocket::ConnectedState)
        throw SmtpError(QStringLiteral("Connection closed by the server."));
      if (!Await(deadline, [this](int ms) { return fSocket.waitForReadyRead(ms); })) {
        if (fSocket.canReadLine()) break;
        if (fSocket.error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
          throw SmtpError(QStringLiteral("Read timed out."));
        ThrowSocketError(QStringLiteral("Read timed out."));
      }
    }
    QByteArray line = fSocket.readLine(kMaxReplyLine);
    m.LogReceived(line);
    while (line.endsWith('\n') || line.endsWith('\r'))
      line.chop(1);
    bool ok = line.size() >= 3;
    const int code = ok ? line.left(3).toInt(&ok) : 0;
    if (!ok || code < 100 || code > 599 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      throw SmtpError(QStringLiteral("The server's answer is no SMTP reply: %1")
                          .arg(StripControlChars(QString::fromUtf8(line))));
    if (reply.Code != 0 && code != reply.Code)
      throw SmtpError(QStringLiteral("The server's answer is no SMTP reply."));
    reply.Code = code;
    reply.Lines.append(line.mid(4));
    if (line.size() == 3 || line[3] == ' ') return reply;
  }
}

// This client sends one command at a time and waits for its answer, so every byte the server sends answers
// the command written last. Bytes that are there before the next command is written (an early "250" in the
// same write as the "354" to DATA, text behind the "220" to STARTTLS) would be taken for the answer of a
// command they do not answer: a refused mail would pass for accepted, and plain text would pass for what the
// server said inside TLS. They end the dialogue instead.
void SmtpSession::CheckNothingUnasked(const QString& what) {
  // Takes in what has already arrived, without waiting.
  if (fSocket.bytesAvailable() == 0 && fSocket.state() == QAbstractSocket::ConnectedState)
    fSocket.waitForReadyRead(0);
  if (fSocket.bytesAvailable() == 0) return;
  const QByteArray early = fSocket.peek(kMaxReplyLine);
  m.LogReceived(early);
  const qsizetype end = early.indexOf('\n');
  const QString firstLine = StripControlChars(QString::fromUtf8(end < 0 ? early : early.left(end)));
  throw SmtpError(QStringLiteral("Protocol error: %1: %2").arg(what, firstLine.left(200)));
}

void SmtpSession::WriteRaw(const QByteArray& data) {
  CheckNothingUnasked(QStringLiteral("the server answered before it was asked"));
  if (fSocket.write(data) != data.size()) ThrowSocketError(QStringLiteral("Write timed out."));
  const QDeadlineTimer deadline(m.fReadTimeout);
  while (fSocket.bytesToWrite() > 0) {
    if (deadline.hasExpired()) throw SmtpError(QStringLiteral("Write timed out."));
    if (!Await(deadline, [this](int ms) { return fSocket.waitForBytesWritten(ms); })) {
      if (fSocket.error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
        throw SmtpError(QStringLiteral("Write timed out."));
      ThrowSocketError(QStringLiteral("Write timed out."));
    }
  }
}

void SmtpSession::SendLine(const QByteArray& line, bool mask) {
  const QByteArray data = line + "\r\n";
  m.LogSent(data, mask);
  WriteRaw(data);
}

SmtpSession::Reply SmtpSession::Command(const QByteArray& line, std::initializer_list<int> expected,
                                        bool mask) {
  SendLine(line, mask);
  Reply reply = ReadReply();
  for (const int code : expected)
    if (reply.Code == code) return reply;
  throw SmtpError(StripControlChars(reply.Text()));
}

void SmtpSession::Ehlo() {
  const QByteArray name = AddressBytes(m.fHeloName.isEmpty() ? QStringLiteral("Test") : m.fHeloName);
  fCaps.clear();
  SendLine("EHLO " + name);
  const Reply reply = ReadReply();
  if (reply.Code == 250) {
    fEsmtp = true;
    for (qsizetype i = 1; i < reply.Lines.size(); ++i)
      fCaps.append(reply.Lines[i].trimmed().toUpper());
    return;
  }
  if (reply.Code < 500) throw SmtpError(StripControlChars(reply.Text()));
  // An old server without the extensions: a plain greeting.
  fEsmtp = false;
  Command("HELO " + name, {250});
}

void SmtpSession::StartTls() {
  Command("STARTTLS", {220});
  // Whatever came with the 220 was sent in plain text; inside TLS it would read as the server's words.
  CheckNothingUnasked(QStringLiteral("the server sent more after its reply to STARTTLS"));
  ConfigureTls();
  fSocket.startClientEncryption();
  if (!Await(QDeadlineTimer(m.fConnectTimeout), [this](int ms) { return fSocket.waitForEncrypted(ms); }))
    ThrowSocketError(QStringLiteral("TLS negotiation timed out."), true);
  m.LogLine("Stat", QStringLiteral("TLS started (%1).").arg(fSocket.sessionCipher().protocolString()));
  // What the server said before the handshake counts no more.
  Ehlo();
}

bool SmtpSession::CramAuth(const QByteArray& mechanism, QCryptographicHash::Algorithm algorithm) {
  const Reply challenge = Command("AUTH " + mechanism, {334, 235, 535, 501, 504, 454, 534, 538}, false);
  if (challenge.Code != 334) return false;
  const QByteArray data = QByteArray::fromBase64(challenge.Lines.value(0).trimmed());
  const QByteArray digest = QMessageAuthenticationCode::hash(data, m.fPassword.toUtf8(), algorithm).toHex();
  return Command((m.fUserId.toUtf8() + ' ' + digest).toBase64(), {235, 535, 501, 454, 534, 538}, true).Code ==
         235;
}

bool SmtpSession::Authenticate() {
  const QList<QByteArray> offered = AuthMechs();
  const QByteArray user = m.fUserId.toUtf8();
  const QByteArray pass = m.fPassword.toUtf8();
  static const std::initializer_list<int> answers = {334, 235, 535, 501, 504, 454, 534, 538, 500, 530};
  for (const QByteArray& mech :
       {QByteArray("LOGIN"), QByteArray("PLAIN"), QByteArray("CRAM-MD5"), QByteArray("CRAM-SHA1")}) {
    if (!offered.contains(mech)) continue;
    if (mech == "LOGIN") {
      if (Command("AUTH LOGIN", answers).Code != 334) return false;
      if (Command(user.toBase64(), answers, true).Code != 334) return false;
      return Command(pass.toBase64(), answers, true).Code == 235;
    }
    if (mech == "PLAIN")
      return Command("AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + pass).toBase64(), answers, true)
                 .Code == 235;
    if (mech == "CRAM-MD5") return CramAuth(mech, QCryptographicHash::Md5);
    return CramAuth(mech, QCryptographicHash::Sha1);
  }
  return false; // none of the mechanisms this program knows
}

void SmtpSession::SendMail(const QByteArray& message) {
  const bool eightBit = fEsmtp && HasCap("8BITMIME");
  QByteArray mailFrom = "MAIL FROM:<" + AddressBytes(m.fFrom.Address) + '>';
  if (fEsmtp && HasCap("SIZE")) mailFrom += " SIZE=" + QByteArray::number(message.size());
  bool any8Bit = false;
  for (const char c : message)
    if (static_cast<unsigned char>(c) > 127) {
      any8Bit = true;
      break;
    }
  if (eightBit && any8Bit) mailFrom += " BODY=8BITMIME";
  Command(mailFrom, {250});

  int accepted = 0;
  for (const TEmailAddressList* list : {&m.fRecipients, &m.fCC, &m.fBCC})
    for (const TEmailAddressItem& item : list->Items()) {
      const Reply reply = Command("RCPT TO:<" + AddressBytes(item.Address) + '>',
                                  {250, 251, 550, 551, 552, 553, 450, 451, 452, 554, 501, 503});
      if (reply.Code == 250 || reply.Code == 251) {
        ++accepted;
        continue;
      }
      bool cont = true;
      m.FailedRecipient(item.Address, reply.Text(), cont);
      if (!cont) {
        Command("RSET", {250});
        return;
      }
    }
  if (accepted == 0) {
    Command("RSET", {250});
    return;
  }

  Command("DATA", {354});
  // Dot-stuffing: a line that starts with "." gets one more.
  QByteArray data;
  data.reserve(message.size() + message.size() / 64 + 8);
  bool lineStart = true;
  for (const char c : message) {
    if (lineStart && c == '.') data += '.';
    data += c;
    lineStart = c == '\n';
  }
  if (!data.endsWith("\r\n")) data += "\r\n";
  data += ".\r\n";
  m.BeginWork(message.size());
  std::int64_t sent = 0;
  for (qsizetype pos = 0; pos < data.size(); pos += kChunk) {
    const QByteArray chunk = data.mid(pos, kChunk);
    m.LogSent(chunk, false);
    WriteRaw(chunk);
    sent = std::min<std::int64_t>(sent + chunk.size(), message.size());
    m.Work(sent);
  }
  m.EndWork();
  const Reply reply = ReadReply();
  if (reply.Code != 250) throw SmtpError(StripControlChars(reply.Text()));
}

void SmtpSession::Run(const TMimePart& root) {
  bool done = false;
  try {
    Connect();
    const Reply greeting = ReadReply();
    if (greeting.Code != 220) throw SmtpError(StripControlChars(greeting.Text()));
    Ehlo();
    if (m.fUseTLS == TSecTransfer::stExplicit || m.fUseTLS == TSecTransfer::stRequired) {
      if (fEsmtp && HasCap("STARTTLS"))
        StartTls();
      else if (m.fUseTLS == TSecTransfer::stRequired)
        throw SmtpError(
            QStringLiteral("The server does not offer STARTTLS, which this connection requires."));
    }
    if (!m.fUserId.isEmpty() && !m.fPassword.isEmpty()) {
      if (!Authenticate()) throw SmtpError(kAuthFailedText);
    }
    // A server without 8BITMIME gets a message of 7-bit bytes only.
    SendMail(m.SerializeMessage(root, fEsmtp && HasCap("8BITMIME")));
    done = true;
  } catch (...) {
    Disconnect(false);
    throw;
  }
  Disconnect(done);
}

// ---------------------------------------------------------------------------------------------------------
// The component

TqMailer::TqMailer(QObject* AOwner, const QString& Path, const QString& Root, const QString& Cert,
                   const QString& Key, const QString& Pwd)
    : QObject(AOwner) {
  // The files are optional: without the suite's root the system's authorities alone verify the server, and
  // without a client certificate none is presented. Half a client certificate (the certificate or the key
  // missing) is a setup gone wrong, which no TLS connection is tried with.
  fRootFile = Root.isEmpty() ? QString() : Path + Root;
  fCertFile = Cert.isEmpty() ? QString() : Path + Cert;
  fKeyFile = Key.isEmpty() ? QString() : Path + Key;
  const bool certThere = !fCertFile.isEmpty() && QFileInfo::exists(fCertFile);
  const bool keyThere = !fKeyFile.isEmpty() && QFileInfo::exists(fKeyFile);
  const bool named = !Root.isEmpty() || !Cert.isEmpty() || !Key.isEmpty();
  fTLSAvail = named && QSslSocket::supportsSsl() && certThere == keyThere;
  fClientCert = certThere && keyThere;
  if (fTLSAvail) fCertPwd = Pwd;
  // In the user's own folder: a fixed name in a folder every user can write to would let another user
  // place a link there, or read the log.
  fLogName = SuiteCacheFolder() + QStringLiteral("/SmtpLog.txt");
}

TqMailer::TqMailer(QObject* AOwner) : TqMailer(AOwner, {}, {}, {}, {}, {}) {}

TqMailer::~TqMailer() = default;

QString TqMailer::About() const {
  return QStringLiteral("qMailer 4.7");
}

void TqMailer::SetLogname(const QString& AValue) {
  const bool active = fLogFile != nullptr;
  if (active) SetWriteLogFile(false);
  fLogName = AValue;
  if (active) SetWriteLogFile(true);
}

void TqMailer::SetWriteLogFile(bool AValue) {
  if (!AValue) {
    fLogFile.reset();
    return;
  }
  if (fLogFile) return;
  auto file = std::make_unique<QFile>(fLogName);
  // The log is a help for the user; a log that cannot be opened never stops a mail. A missing folder is
  // made for its owner only, and so is a new file: the log tells servers, accounts and addresses.
  const QString folder = QFileInfo(fLogName).absolutePath();
  if (!QFileInfo(folder).isDir()) CreatePrivateFolder(folder);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return;
  file->write("\n" + QByteArray(46, '=') + "\n");
  file->flush();
  fLogFile = std::move(file);
}

void TqMailer::LogLine(const char* AKind, const QString& AText) {
  if (!fLogFile) return;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
  fLogFile->write(QLatin1String(AKind).toString().toUtf8() + ' ' + stamp.toUtf8() + ": " + AText.toUtf8() +
                  '\n');
  fLogFile->flush();
}

void TqMailer::LogSent(const QByteArray& AData, bool AMask) {
  if (!fLogFile) return;
  if (AMask) {
    // Every client line of a login exchange: only its command word, if any, stays readable.
    QByteArray shown;
    if (AData.startsWith("AUTH ")) shown = AData.left(AData.indexOf(' ', 5) > 0 ? AData.indexOf(' ', 5) : 4);
    LogLine("Sent", QString::fromUtf8(shown.isEmpty() ? QByteArray("xxxxxx") : shown + " xxxxxx") +
                        QStringLiteral("<EOL>"));
    return;
  }
  if (AData.contains("USER")) return LogLine("Sent", QStringLiteral("USER xxxxxx"));
  if (AData.contains("PASS")) return LogLine("Sent", QStringLiteral("PASS xxxxxx"));
  LogLine("Sent", LogText(AData));
}

void TqMailer::LogReceived(const QByteArray& AData) {
  LogLine("Recv", LogText(AData));
}

void TqMailer::LogSslLoadErrors(const QStringList& AList) {
  LogLine("Stat", QStringLiteral("Error ") +
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                      QStringLiteral(": ") + kNoSecureText);
  for (const QString& name : AList)
    LogLine("Stat", QStringLiteral("*** Loading function %1 failed").arg(name));
}

void TqMailer::AddError(TSendErrorType AType, const QString& AText) {
  fErrorList.push_back({AType, AText});
}

void TqMailer::AddExtraHeader(const QString& fId, const QString& fContents) {
  for (auto& [name, value] : fExtraHeaders)
    if (name.compare(fId, Qt::CaseInsensitive) == 0) {
      value = fContents;
      return;
    }
  fExtraHeaders.emplace_back(fId, fContents);
}

void TqMailer::FailedRecipient(const QString& AAddress, const QString& AServerText, bool& AContinue) {
  AContinue = fContinueOnFailedRecipient;
  AddError(TSendErrorType::seFailedRecipient, AAddress.isEmpty() ? StripControlChars(AServerText) : AAddress);
}

void TqMailer::BeginWork(std::int64_t ASize) {
  if (OnBeginSend) OnBeginSend(*this, TWorkMode::wmWrite, ASize);
}

void TqMailer::Work(std::int64_t ACount) {
  if (OnSending)
    OnSending(*this, TWorkMode::wmWrite, ACount);
  else
    QCoreApplication::processEvents();
}

void TqMailer::EndWork() {
  if (OnEndSend) OnEndSend(*this, TWorkMode::wmWrite);
}

TMimePart TqMailer::BuildTextPart(const QStringList& ALines, const QByteArray& ASubType, bool AUtf8) const {
  // Text that ISO-8859-1 cannot hold goes as UTF-8 rather than with question marks in place of characters.
  const bool utf8 = AUtf8 || !FitsLatin1(ALines);
  TMimePart part;
  part.ContentType = "text/" + ASubType + "; charset=" + (utf8 ? "utf-8" : "iso-8859-1");
  part.Data = TextBytes(ALines, utf8);
  part.IsText = true;
  return part;
}

TMimePart TqMailer::BuildAttachmentPart(const QString& AEntry) const {
  const qsizetype bar = AEntry.indexOf(u'|');
  const QString path = bar < 0 ? AEntry : AEntry.left(bar);
  const QString type = bar < 0 ? QString() : AEntry.mid(bar + 1).trimmed();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw BuildError(QStringLiteral("Cannot read the attachment %1: %2").arg(path, file.errorString()));
  TMimePart part;
  part.Data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw BuildError(QStringLiteral("Cannot read the attachment %1: %2").arg(path, file.errorString()));
  QString mime;
  if (type.isEmpty()) {
    mime = QMimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension).name();
    if (mime.isEmpty()) mime = QStringLiteral("application/octet-stream");
  } else if (type.contains(u'/')) {
    mime = type;
  } else {
    mime = QStringLiteral("application/") + type;
  }
  const QString name = QFileInfo(path).fileName();
  // Text goes as 8-bit when transport can carry it unchanged, else in base64, so the file arrives whole.
  part.IsText = mime.startsWith(QStringLiteral("text/plain"), Qt::CaseInsensitive);
  part.ContentType = OneLine(mime).toLatin1() + "; name=" + NameParam(name);
  part.Disposition = "attachment; " + FilenameParam(name);
  return part;
}

QByteArray TqMailer::BuildHeaders() const {
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  auto list = [](const TEmailAddressList& l) {
    QByteArray out;
    for (const TEmailAddressItem& a : l.Items())
      out += (out.isEmpty() ? "" : ", ") + MailboxText(a);
    return out;
  };
  headers.emplace_back("From", MailboxText(fFrom));
  if (fRecipients.Count() > 0) headers.emplace_back("To", list(fRecipients));
  if (fCC.Count() > 0) headers.emplace_back("Cc", list(fCC));
  headers.emplace_back("Subject", HeaderText(fSubject));
  headers.emplace_back("Date", fMsgDate);
  headers.emplace_back("Message-ID", fMsgId);
  static const char* const priorities[] = {"1 (Highest)", "2 (High)", "", "4 (Low)", "5 (Lowest)"};
  if (fPriority != TIdMessagePriority::mpNormal)
    headers.emplace_back("X-Priority", priorities[static_cast<int>(fPriority)]);
  // Extra headers replace a generated one of the same name.
  for (const auto& [name, value] : fExtraHeaders) {
    QString id = StripControlChars(name).trimmed();
    id.remove(u':');
    id.remove(u' ');
    if (id.isEmpty() || !IsPrintableAscii(id)) continue;
    const QByteArray key = id.toLatin1();
    QByteArray encoded = HeaderText(value);
    bool replaced = false;
    for (auto& [n, v] : headers)
      if (n.compare(key, Qt::CaseInsensitive) == 0) {
        v = encoded;
        replaced = true;
      }
    if (!replaced) headers.emplace_back(key, encoded);
  }
  headers.emplace_back("MIME-Version", "1.0");
  QByteArray out;
  for (const auto& [name, value] : headers)
    out += FoldHeader(name, value);
  return out;
}

void TqMailer::NewMessageIds() {
  fMsgDate = RfcDate(QDateTime::currentDateTime());
  QString domain = fFrom.Address.mid(fFrom.Address.lastIndexOf(u'@') + 1);
  if (!fFrom.Address.contains(u'@') || domain.isEmpty()) domain = QHostInfo::localHostName();
  QByteArray host = StripControlChars(domain).toUtf8();
  host.replace('>', "").replace('<', "").replace(' ', "");
  if (host.isEmpty()) host = "localhost";
  fMsgId =
      '<' + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '.' + RandomHex(8) + '@' + host + '>';
}

TMimePart TqMailer::BuildStructure() const {
  TMimePart body;
  switch (fContentType) {
  case TContentType::ctUtf8:
    body = BuildTextPart(fBody, "plain", true);
    break;
  case TContentType::ctHtml:
    if (!fBody.isEmpty()) {
      body.ContentType = "multipart/alternative";
      body.Parts.push_back(BuildTextPart(fBody, "plain", false));
      body.Parts.push_back(BuildTextPart(fHTMLBody, "html", false));
    } else {
      body = BuildTextPart(fHTMLBody, "html", false);
    }
    break;
  case TContentType::ctAscii:
    body = BuildTextPart(fBody, "plain", false);
    break;
  }
  const QStringList& files = fAttachments.AttachedFiles();
  if (files.isEmpty()) return body;
  TMimePart root;
  root.ContentType = "multipart/mixed";
  root.Parts.push_back(std::move(body));
  for (const QString& entry : files)
    if (!entry.trimmed().isEmpty()) root.Parts.push_back(BuildAttachmentPart(entry));
  return root;
}

QByteArray TqMailer::SerializeMessage(const TMimePart& ARoot, bool Allow8Bit) const {
  return SerializePart(ARoot, Allow8Bit, BuildHeaders());
}

QByteArray TqMailer::BuildMessage(bool Allow8Bit) {
  NewMessageIds();
  TMimePart root = BuildStructure();
  AssignBoundaries(root);
  return SerializeMessage(root, Allow8Bit);
}

void TqMailer::DoSend() {
  if (fRecipients.Count() + fCC.Count() + fBCC.Count() == 0)
    throw SmtpError(QStringLiteral("The mail has no recipient."));
  NewMessageIds();
  TMimePart root = BuildStructure();
  AssignBoundaries(root);
  SmtpSession session(*this);
  session.Run(root);
}

bool TqMailer::Send() {
  // Progress notices process window messages; a second Send from one of them must not disturb this one.
  if (fSending) return false;
  fSending = true;
  const auto done = qScopeGuard([this] {
    fSending = false;
    fAbort.store(false);
  });
  fErrorList.clear();
  if (fUseTLS != TSecTransfer::stNone && !fTLSAvail) {
    AddError(TSendErrorType::seNoSecure, kNoSecureText);
    if (fLogFile) {
      QStringList missing;
      if (!QSslSocket::supportsSsl()) missing.append(QStringLiteral("TLS library"));
      LogSslLoadErrors(missing);
      // No file named at all, or the half of a client certificate that is missing.
      const bool named = !fRootFile.isEmpty() || !fCertFile.isEmpty() || !fKeyFile.isEmpty();
      if (!named) LogLine("Stat", QStringLiteral("*** Certificate file missing: (none given)"));
      if (named && QFileInfo::exists(fCertFile) != QFileInfo::exists(fKeyFile))
        for (const QString& f : {fCertFile, fKeyFile})
          if (!QFileInfo::exists(f))
            LogLine("Stat", QStringLiteral("*** Certificate file missing: %1")
                                .arg(f.isEmpty() ? QStringLiteral("(none given)") : f));
    }
    return false;
  }
  try {
    DoSend();
  } catch (const SmtpError& e) {
    LogLine("Stat", QStringLiteral("*** ") + e.Text());
    AddError(TSendErrorType::seSmtp, e.Text());
  } catch (const BuildError& e) {
    LogLine("Stat", QStringLiteral("*** ") + e.Text());
    AddError(TSendErrorType::seUnknown, kUnknownText);
  } catch (...) {
    AddError(TSendErrorType::seUnknown, kUnknownText);
  }
  return fErrorList.empty();
}

bool TqMailer::SaveToFile(const QString& AFilename) {
  try {
    const QByteArray message = BuildMessage(true);
    QSaveFile file(AFilename);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(message) != message.size()) return false;
    return file.commit();
  } catch (...) {
    return false;
  }
}

} // namespace sv
