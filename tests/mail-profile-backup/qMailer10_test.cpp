// The mail component against an independent SMTP server (python3 aiosmtpd on 127.0.0.1, tests/peers/
// smtp_server.py) in every security mode and with every login mechanism; what arrives is read by python3's
// email package (tests/peers/mail_parse.py). swaks checks the same server, so that the server is not just a
// mirror of this client. Certificates are made for each run with openssl.
#include "mail-profile-backup/qMailer10.h"

#include "tests/mail-profile-backup/SmtpPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

using namespace test::smtp;

// Points the store of authorities the system trusts (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR) at one file
// and an empty folder while it lives.
class ScopedSystemStore {
 public:
  ScopedSystemStore() : FOldFile(qgetenv("SSL_CERT_FILE")), FOldDir(qgetenv("SSL_CERT_DIR")) {
    qputenv("SSL_CERT_DIR", QFile::encodeName(FEmpty.path()));
  }
  ~ScopedSystemStore() {
    for (const auto& [name, old] : {std::pair{"SSL_CERT_FILE", FOldFile}, std::pair{"SSL_CERT_DIR", FOldDir}})
      old.isNull() ? qunsetenv(name) : qputenv(name, old);
  }
  ScopedSystemStore(const ScopedSystemStore&) = delete;
  ScopedSystemStore& operator=(const ScopedSystemStore&) = delete;
  void Trust(const QString& file) { qputenv("SSL_CERT_FILE", QFile::encodeName(file)); }

 private:
  QByteArray FOldFile, FOldDir;
  QTemporaryDir FEmpty;
};

class MailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Python().isEmpty()) GTEST_SKIP() << "python3 with aiosmtpd is missing";
    if (!test::HaveProgram(QStringLiteral("openssl"))) GTEST_SKIP() << "openssl is missing";
    ASSERT_TRUE(Certs().ok) << "openssl could not make the test certificates";
  }

  // A mailer with the test certificates, filled for the given server and a plain mail. With a program
  // folder, the mailer as the program makes it there: the names of the suite's files in that folder.
  std::unique_ptr<TqMailer> NewMailer(const Server& server, TSecTransfer mode = TSecTransfer::stNone,
                                      const QString& programFolder = {}) {
    auto m = std::make_unique<TqMailer>(
        nullptr, programFolder.isEmpty() ? Certs().Path() : programFolder,
        programFolder.isEmpty() ? QStringLiteral("root.pem") : QStringLiteral("sorvbackroot.pem"),
        QStringLiteral("sorvback.crt"), QStringLiteral("sorvback.key"), kKeyPassword);
    m->SetHost(QStringLiteral("127.0.0.1"));
    m->SetPort(server.port);
    m->SetUserId(kUser);
    m->SetPassword(kPassword);
    m->SetSecureTransfer(mode);
    m->SetConnectTimeout(10000);
    m->SetReadTimeout(10000);
    m->From().Name = QStringLiteral("Backup");
    m->From().Address = QStringLiteral("backup@example.org");
    m->Recipients().SetEMailAddresses(QStringLiteral("admin@example.org"));
    m->SetSubject(QStringLiteral("Backup report"));
    m->AddToBody(QStringLiteral("All went well."));
    return m;
  }

  static QString Errors(const TqMailer& m) {
    QStringList list;
    for (const TSendError& e : m.ErrorList())
      list.append(QString::number(static_cast<int>(e.ErrType)) + u' ' + e.ErrMsg);
    return list.join(QStringLiteral(" | "));
  }
};

// Each security mode delivers the mail, over TLS exactly when it should, and the client certificate is
// presented whenever TLS is used.
TEST_F(MailerTest, EverySecurityModeDelivers) {
  struct Case {
    const char* name;
    QString serverMode;
    TSecTransfer mode;
    bool tls;
  } cases[] = {
      {"none", "plain", TSecTransfer::stNone, false},
      {"explicit, server without STARTTLS", "plain", TSecTransfer::stExplicit, false},
      {"explicit", "starttls", TSecTransfer::stExplicit, true},
      {"required", "starttls", TSecTransfer::stRequired, true},
      {"implicit", "implicit", TSecTransfer::stImplicit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server({QStringLiteral("--mode"), c.serverMode, QStringLiteral("--require-auth")});
    ASSERT_NE(server.port, 0);
    auto m = NewMailer(server, c.mode);
    QTemporaryDir dir;
    m->SetLogname(dir.filePath(QStringLiteral("log.txt")));
    m->SetWriteLogFile(true);
    EXPECT_TRUE(m->Send()) << Errors(*m).toStdString();
    m->SetWriteLogFile(false);
    EXPECT_TRUE(m->ErrorList().empty());
    // Never above TLS 1.2, the newest version allowed.
    EXPECT_EQ(test::ReadFileBytes(dir.filePath(QStringLiteral("log.txt"))).contains("TLS started (TLSv1.2)"),
              c.tls);
    ASSERT_EQ(server.Count(), 1);
    const QJsonObject env = server.Envelope();
    EXPECT_EQ(env[QStringLiteral("tls")].toBool(), c.tls);
    EXPECT_EQ(env[QStringLiteral("login")].toString(), kUser);
    EXPECT_EQ(env[QStringLiteral("helo")].toString(), QStringLiteral("Test"));
    if (c.tls) {
      EXPECT_EQ(env[QStringLiteral("client_cert")].toObject()[QStringLiteral("commonName")].toString(),
                QStringLiteral("mail client"));
    }
  }
}

// A required STARTTLS that the server does not offer stops before anything is sent; TLS without the
// certificate files is refused before any connection, with exactly one error.
TEST_F(MailerTest, TlsThatCannotBeHadIsAnError) {
  Server server({QStringLiteral("--mode"), QStringLiteral("plain")});
  auto m = NewMailer(server, TSecTransfer::stRequired);
  EXPECT_FALSE(m->Send());
  ASSERT_EQ(m->ErrorList().size(), 1u);
  EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
  EXPECT_TRUE(m->ErrorList()[0].ErrMsg.contains(QStringLiteral("STARTTLS"))) << Errors(*m).toStdString();
  EXPECT_EQ(server.Count(), 0);

  for (const TSecTransfer mode :
       {TSecTransfer::stExplicit, TSecTransfer::stRequired, TSecTransfer::stImplicit}) {
    TqMailer bare;
    EXPECT_FALSE(bare.TLSAvail());
    TqMailer missingKey(nullptr, Certs().Path(), QStringLiteral("root.pem"), QStringLiteral("sorvback.crt"),
                        QStringLiteral("absent.key"), kKeyPassword);
    EXPECT_FALSE(missingKey.TLSAvail());
    for (TqMailer* noTls : {&bare, &missingKey}) {
      noTls->SetHost(QStringLiteral("127.0.0.1"));
      noTls->SetPort(server.port);
      noTls->SetSecureTransfer(mode);
      noTls->Recipients().SetEMailAddresses(QStringLiteral("a@example.org"));
      EXPECT_FALSE(noTls->Send());
      ASSERT_EQ(noTls->ErrorList().size(), 1u);
      EXPECT_EQ(noTls->ErrorList()[0].ErrType, TSendErrorType::seNoSecure);
      EXPECT_EQ(noTls->ErrorList()[0].ErrMsg, QStringLiteral("Error creating SSL session."));
    }
    // With the log on, the reason goes there.
    QTemporaryDir dir;
    missingKey.SetLogname(dir.filePath(QStringLiteral("log.txt")));
    missingKey.SetWriteLogFile(true);
    EXPECT_FALSE(missingKey.Send());
    missingKey.SetWriteLogFile(false);
    const QByteArray log = test::ReadFileBytes(dir.filePath(QStringLiteral("log.txt")));
    EXPECT_TRUE(log.contains(": Error creating SSL session.")) << log.toStdString();
    EXPECT_TRUE(log.contains("*** Certificate file missing: " + Certs().File("absent.key").toUtf8()))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Connect"));
  }
  EXPECT_EQ(server.Count(), 0);
  // The next send starts with an empty list.
  m->SetSecureTransfer(TSecTransfer::stNone);
  EXPECT_TRUE(m->Send()) << Errors(*m).toStdString();
  EXPECT_TRUE(m->ErrorList().empty());
}

// Where the suite's certificate files are not beside the program (as in every installation), TLS still
// works: the system's trusted authorities verify the server, and no client certificate is presented. A
// server whose authority the system does not trust is refused before anything, the password least of all,
// is sent. The test points the system's store (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR) at its own
// authority, or at one that did not sign the server.
TEST_F(MailerTest, WithoutTheSuiteFilesTheSystemStoreVerifiesTheServer) {
  QTemporaryDir program;
  ASSERT_TRUE(program.isValid());
  ScopedSystemStore system;
  const struct {
    const char* name;
    QString store; // the authorities the system trusts
    bool delivered;
  } stores[] = {
      {"the server's authority", Certs().File("root.pem"), true},
      {"another authority", Certs().File("stranger.crt"), false},
  };
  for (const auto& store : stores) {
    system.Trust(store.store);
    for (const auto& [serverMode, mode] :
         {std::pair{"implicit", TSecTransfer::stImplicit}, std::pair{"starttls", TSecTransfer::stRequired},
          std::pair{"starttls", TSecTransfer::stExplicit}}) {
      SCOPED_TRACE(std::string(store.name) + ", " + serverMode + " " + std::to_string(int(mode)));
      Server server(
          {QStringLiteral("--mode"), QString::fromLatin1(serverMode), QStringLiteral("--require-auth")});
      ASSERT_NE(server.port, 0);
      // As the program makes it: the names of its files, none of which is there.
      const auto m = NewMailer(server, mode, program.path() + u'/');
      TqMailer& beside = *m;
      EXPECT_TRUE(beside.TLSAvail());
      EXPECT_EQ(beside.Send(), store.delivered) << Errors(beside).toStdString();
      if (store.delivered) {
        ASSERT_EQ(server.Count(), 1);
        const QJsonObject env = server.Envelope();
        EXPECT_TRUE(env[QStringLiteral("tls")].toBool());
        EXPECT_EQ(env[QStringLiteral("login")].toString(), kUser);
        EXPECT_TRUE(env[QStringLiteral("client_cert")].toObject().isEmpty());
      } else {
        ASSERT_EQ(beside.ErrorList().size(), 1u) << Errors(beside).toStdString();
        EXPECT_EQ(beside.ErrorList()[0].ErrType, TSendErrorType::seSmtp);
        EXPECT_TRUE(beside.ErrorList()[0].ErrMsg.contains(QStringLiteral("TLS negotiation failed")))
            << Errors(beside).toStdString();
        EXPECT_EQ(server.Count(), 0);
      }
    }
  }
}

// The suite's root certificate beside the program vouches for a server only where no other user can have
// put it there or changed it: a copy of the programs in a folder others may write to, or a root file others
// may write, or one in another user's folder, is not trusted, and the mail is refused before the login is
// sent. The system's store trusts another authority here, so that only the file beside the program could
// make the server trusted; in a folder of the user's own it does.
TEST_F(MailerTest, ARootCertificateOthersCouldHavePlantedIsNotTrusted) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  ScopedSystemStore system;
  system.Trust(Certs().File("stranger.crt"));
  const int other = test::OtherUserId();
  const struct {
    const char* name;
    unsigned folderMode, fileMode;
    bool hisFolder;
    bool delivered;
  } cases[] = {
      {"the user's own folder", 0755, 0644, false, true},
      {"a folder open to all", 0777, 0644, false, false},
      {"a shared folder as /tmp", 01777, 0644, false, false},
      {"a root file open to all", 0755, 0666, false, false},
      {"another user's folder", 0755, 0644, true, false},
  };
  for (const auto& c : cases) {
    if (c.hisFolder && other < 0) continue;
    SCOPED_TRACE(c.name);
    // A copy of the programs: the root file and the client's certificate and key beside it.
    const QString program = top.path() + u'/' + QString::fromLatin1(c.name).replace(u' ', u'-');
    ASSERT_TRUE(QDir().mkpath(program));
    for (const auto& [from, to] : {std::pair{"root.pem", "sorvbackroot.pem"},
                                   {"sorvback.crt", "sorvback.crt"},
                                   {"sorvback.key", "sorvback.key"}}) {
      ASSERT_TRUE(QFile::copy(Certs().File(from), program + u'/' + to));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(program + "/sorvbackroot.pem").constData(), c.fileMode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), c.folderMode), 0);
    if (c.hisFolder) {
      ASSERT_EQ(::chown(QFile::encodeName(program).constData(), uid_t(other), gid_t(-1)), 0);
    }

    Server server({QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--require-auth")});
    ASSERT_NE(server.port, 0);
    const auto m = NewMailer(server, TSecTransfer::stRequired, program + u'/');
    TqMailer& beside = *m;
    const QString log = top.path() + "/log.txt";
    QFile::remove(log);
    beside.SetLogname(log);
    beside.SetWriteLogFile(true);
    EXPECT_EQ(beside.Send(), c.delivered) << Errors(beside).toStdString();
    beside.SetWriteLogFile(false);
    EXPECT_EQ(server.Count(), c.delivered ? 1 : 0);
    EXPECT_EQ(test::ReadFileBytes(log).contains("Certificate file not trusted"), !c.delivered)
        << test::ReadFileBytes(log).toStdString();
    if (!c.delivered) {
      ASSERT_EQ(beside.ErrorList().size(), 1u) << Errors(beside).toStdString();
      EXPECT_TRUE(beside.ErrorList()[0].ErrMsg.contains(QStringLiteral("TLS negotiation failed")))
          << Errors(beside).toStdString();
    }
  }
}

// The server's certificate is checked against the trusted authorities and the host name, and a server that
// speaks only a TLS version outside the allowed range gives an error that says so.
TEST_F(MailerTest, ServerCertificateAndVersionAreChecked) {
  struct Case {
    const char* name;
    QStringList options;
    QString expected;
  } cases[] = {
      {"unknown authority",
       {"--cert", Certs().File("stranger.crt"), "--key", Certs().File("stranger.key")},
       "TLS negotiation failed"},
      {"other host",
       {"--cert", Certs().File("otherhost.crt"), "--key", Certs().File("otherhost.key")},
       "TLS negotiation failed"},
      {"TLS 1.3 only", {"--tls13"}, "TLS negotiation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& mode : {QStringLiteral("implicit"), QStringLiteral("starttls")}) {
      Server server(QStringList{QStringLiteral("--mode"), mode} + c.options);
      ASSERT_NE(server.port, 0);
      auto m = NewMailer(server, mode == QStringLiteral("implicit") ? TSecTransfer::stImplicit
                                                                    : TSecTransfer::stRequired);
      EXPECT_FALSE(m->Send());
      ASSERT_EQ(m->ErrorList().size(), 1u) << Errors(*m).toStdString();
      EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
      EXPECT_TRUE(m->ErrorList()[0].ErrMsg.contains(c.expected)) << Errors(*m).toStdString();
      EXPECT_EQ(server.Count(), 0);
    }
  }
}

// A server that names the reason (openssl s_server sends a version alert, python's server just hangs up)
// gets it reported.
TEST_F(MailerTest, TlsVersionOutsideTheRangeIsNamed) {
  if (!test::HaveProgram(QStringLiteral("openssl"))) GTEST_SKIP() << "openssl is missing";
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const int port = probe.serverPort();
  probe.close();
  QProcess server;
  server.start(QStringLiteral("openssl"),
               {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-tls1_3", "-naccept", "1",
                "-quiet", "-cert", Certs().File("server.crt"), "-key", Certs().File("server.key")});
  ASSERT_TRUE(server.waitForStarted());
  Server unused({});
  auto m = NewMailer(unused, TSecTransfer::stImplicit);
  m->SetPort(port);
  bool sent = true;
  for (int attempt = 0; attempt < 200; ++attempt) { // until s_server listens
    sent = m->Send();
    if (m->ErrorList().empty() || !m->ErrorList()[0].ErrMsg.contains(QStringLiteral("refused"))) break;
    QThread::msleep(100);
  }
  EXPECT_FALSE(sent);
  ASSERT_EQ(m->ErrorList().size(), 1u);
  EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
  EXPECT_TRUE(m->ErrorList()[0].ErrMsg.contains(QStringLiteral("shares no TLS version")))
      << Errors(*m).toStdString();
  server.kill();
  server.waitForFinished();
}

// Each login mechanism, offered alone, logs in with the right password and fails with the wrong one; with
// all offered the first of LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1 is taken.
TEST_F(MailerTest, EveryLoginMechanism) {
  for (const QString& mech : {QStringLiteral("LOGIN"), QStringLiteral("PLAIN"), QStringLiteral("CRAM-MD5"),
                              QStringLiteral("CRAM-SHA1")}) {
    SCOPED_TRACE(mech.toStdString());
    for (const bool right : {true, false}) {
      Server server({QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--mechs"), mech,
                     QStringLiteral("--require-auth")});
      auto m = NewMailer(server, TSecTransfer::stRequired);
      if (!right) m->SetPassword(kPassword + u'x');
      EXPECT_EQ(m->Send(), right) << Errors(*m).toStdString();
      if (right) {
        ASSERT_EQ(server.Count(), 1);
        EXPECT_EQ(server.Envelope()[QStringLiteral("login")].toString(), kUser);
      } else {
        ASSERT_EQ(m->ErrorList().size(), 1u);
        EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
        EXPECT_EQ(m->ErrorList()[0].ErrMsg, QStringLiteral("Authentication Failed"));
        EXPECT_EQ(server.Count(), 0);
      }
    }
  }
  // Order, seen in the protocol log.
  QTemporaryDir logDir;
  for (const auto& [offered, chosen] : {std::pair{"CRAM-SHA1,CRAM-MD5,PLAIN,LOGIN", "AUTH LOGIN"},
                                        std::pair{"CRAM-SHA1,CRAM-MD5,PLAIN", "AUTH PLAIN"},
                                        std::pair{"CRAM-SHA1,CRAM-MD5", "AUTH CRAM-MD5"}}) {
    Server server({QStringLiteral("--mechs"), QString::fromLatin1(offered)});
    auto m = NewMailer(server);
    const QString log = logDir.filePath(QString::fromLatin1(chosen));
    m->SetLogname(log);
    m->SetWriteLogFile(true);
    EXPECT_TRUE(m->Send()) << Errors(*m).toStdString();
    m->SetWriteLogFile(false);
    const QByteArray text = test::ReadFileBytes(log);
    EXPECT_TRUE(text.contains(QByteArray(": ") + chosen)) << text.toStdString();
    static const QRegularExpression authSent(QStringLiteral("^Sent \\S+ \\S+: AUTH "),
                                             QRegularExpression::MultilineOption);
    EXPECT_EQ(QString::fromUtf8(text).count(authSent), 1);
  }
}

// Without both a user name and a password the client does not log in at all.
TEST_F(MailerTest, NoLoginWithoutFullCredentials) {
  for (const bool emptyUser : {true, false}) {
    Server server({QStringLiteral("--mode"), QStringLiteral("plain")});
    auto m = NewMailer(server);
    (emptyUser ? m->SetUserId({}) : m->SetPassword({}));
    QTemporaryDir dir;
    m->SetLogname(dir.filePath(QStringLiteral("log.txt")));
    m->SetWriteLogFile(true);
    EXPECT_TRUE(m->Send()) << Errors(*m).toStdString();
    m->SetWriteLogFile(false);
    EXPECT_TRUE(server.Envelope()[QStringLiteral("login")].isNull());
    const QString log = QString::fromUtf8(test::ReadFileBytes(dir.filePath(QStringLiteral("log.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("MAIL FROM")));
    EXPECT_FALSE(log.contains(
        QRegularExpression(QStringLiteral("^Sent \\S+ \\S+: AUTH"), QRegularExpression::MultilineOption)));
  }
}

// The protocol log of a LOGIN and a PLAIN exchange holds neither the password nor any base64 form of the
// credentials, and has the documented layout.
TEST_F(MailerTest, ProtocolLogHidesCredentials) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("SvSmtp.log"));
  for (const QString& mech : {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}) {
    Server server({QStringLiteral("--mode"), QStringLiteral("plain"), QStringLiteral("--mechs"), mech});
    auto m = NewMailer(server);
    m->SetLogname(log);
    m->SetWriteLogFile(true);
    EXPECT_TRUE(m->Send()) << Errors(*m).toStdString();
    m->SetWriteLogFile(false);
  }
  const QByteArray text = test::ReadFileBytes(log);
  const QByteArray user = kUser.toUtf8(), pass = kPassword.toUtf8();
  for (const QByteArray& secret :
       {pass, pass.toBase64(), user.toBase64(), (QByteArray(1, '\0') + user + '\0' + pass).toBase64(),
        (user + '\0' + pass).toBase64(), QByteArray("S3cret")})
    EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
  EXPECT_TRUE(text.contains("AUTH LOGIN"));
  EXPECT_TRUE(text.contains("AUTH PLAIN xxxxxx"));
  EXPECT_EQ(text.count("\n" + QByteArray(46, '=') + "\n"), 2); // appended, one header per opening
  const QRegularExpression layout(
      QStringLiteral("^(Stat|Sent|Recv) \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: .*$"));
  int lines = 0;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty() || line == QByteArray(46, '=')) continue;
    ++lines;
    EXPECT_TRUE(layout.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
  }
  EXPECT_GT(lines, 20);
  EXPECT_TRUE(text.contains("Recv ")) << "the server's lines are logged";
  EXPECT_TRUE(text.contains("<EOL>")) << "line breaks are shown as markers";
}

// A full message: non-ASCII subject and names, Cc and Bcc, extra headers, dot lines, and attachments of
// every kind; python's email package finds no defect, decodes the headers and gets every file byte for byte.
TEST_F(MailerTest, MessageArrivesWhole) {
  QTemporaryDir files;
  QByteArray binary(70000, '\0');
  for (char& c : binary)
    c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  const QByteArray unixText = "first line\nsecond line\n." + QByteArray(1500, 'x') + "\n\rend\n";
  const QByteArray dosText = "line one\r\nline two \u00e4\r\n.\r\n";
  test::WriteFileBytes(files.filePath(QStringLiteral("data.bin")), binary);
  test::WriteFileBytes(files.filePath(QStringLiteral("notes.txt")), unixText);
  test::WriteFileBytes(files.filePath(QStringLiteral("dos.log")), dosText);
  test::WriteFileBytes(files.filePath(QStringLiteral("Bericht \u00fcber, \"alles\".pdf")), "%PDF-1.4 fake");

  for (const bool eightBitServer : {true, false}) {
    SCOPED_TRACE(eightBitServer ? "8BITMIME" : "no 8BITMIME");
    Server server(eightBitServer ? QStringList{} : QStringList{QStringLiteral("--no-8bitmime")});
    auto m = NewMailer(server);
    m->SetContentType(TContentType::ctUtf8);
    m->From().Name = QStringLiteral("Sorvane B\u00e4ckup, Server");
    m->Recipients().SetEMailAddresses(
        QStringLiteral("\"M\u00fcller, Hans\" <hans@example.org>, plain@example.org"));
    m->CCList().SetEMailAddresses(QStringLiteral("Carbon <cc@example.org>"));
    m->BCCList().SetEMailAddresses(QStringLiteral("hidden@example.org"));
    const QString subject =
        QStringLiteral("Sicherung \u00fcber alles \u2013 %1 \U0001F600 done").arg(QString(40, u'\u00e9'));
    m->SetSubject(subject);
    m->ClearBody();
    const QStringList body{QStringLiteral("Gr\u00fc\u00dfe"), QStringLiteral("."), QStringLiteral(".hidden"),
                           QString(1200, u'\u00f6'), QString()};
    m->SetBody(body);
    m->AddExtraHeader(QStringLiteral("User-Agent"), QStringLiteral("Mailkeep"));
    m->AddExtraHeader(QStringLiteral("user-agent"), QStringLiteral("Mailkeep Linux 6.0"));
    m->AddExtraHeader(QStringLiteral("Reply-To"),
                      QStringLiteral("J\u00f6rg M\u00fcller <reply@example.org>"));
    m->AddExtraHeader(QStringLiteral("X-Note"), QStringLiteral("F\u00fcr dich\r\nInjected: no"));
    m->Attachments().SetAttachedFiles({files.filePath(QStringLiteral("data.bin")),
                                       files.filePath(QStringLiteral("notes.txt")) + "|text/plain",
                                       files.filePath(QStringLiteral("dos.log")) + "|text/plain",
                                       files.filePath(QStringLiteral("Bericht \u00fcber, \"alles\".pdf")),
                                       files.filePath(QStringLiteral("data.bin")) + "|zip"});
    ASSERT_TRUE(m->Send()) << Errors(*m).toStdString();
    ASSERT_EQ(server.Count(), 1);
    const QJsonObject env = server.Envelope();
    EXPECT_EQ(env[QStringLiteral("rcpt_tos")].toArray().size(), 4);
    EXPECT_EQ(env[QStringLiteral("mail_from")].toString(), QStringLiteral("backup@example.org"));

    const QJsonObject mail = ParseMail(server.MessagePath());
    EXPECT_TRUE(mail[QStringLiteral("defects")].toArray().isEmpty())
        << QJsonDocument(mail[QStringLiteral("defects")].toArray()).toJson().toStdString();
    EXPECT_EQ(mail[QStringLiteral("all7bit")].toBool(), !eightBitServer);
    EXPECT_LE(mail[QStringLiteral("max_line")].toInt(), 998);
    EXPECT_FALSE(mail[QStringLiteral("bare_lf")].toBool());
    const QJsonObject h = mail[QStringLiteral("headers")].toObject();
    EXPECT_EQ(h[QStringLiteral("Subject")].toString(), subject);
    EXPECT_EQ(h[QStringLiteral("From")].toString(),
              QStringLiteral("Sorvane B\u00e4ckup, Server <backup@example.org>")
                  .replace(QStringLiteral("Sorvane B\u00e4ckup, Server"),
                           QStringLiteral("\"Sorvane B\u00e4ckup, Server\"")));
    EXPECT_EQ(h[QStringLiteral("To")].toString(),
              QStringLiteral("\"M\u00fcller, Hans\" <hans@example.org>, plain@example.org"));
    EXPECT_EQ(h[QStringLiteral("Cc")].toString(), QStringLiteral("Carbon <cc@example.org>"));
    EXPECT_FALSE(h.contains(QStringLiteral("Bcc")));
    EXPECT_FALSE(h.contains(QStringLiteral("Injected")));
    EXPECT_EQ(h[QStringLiteral("User-Agent")].toString(), QStringLiteral("Mailkeep Linux 6.0"));
    EXPECT_EQ(h[QStringLiteral("X-Note")].toString(), QStringLiteral("F\u00fcr dich  Injected: no"));
    EXPECT_EQ(h[QStringLiteral("Reply-To")].toString(),
              QStringLiteral("J\u00f6rg M\u00fcller <reply@example.org>"));
    EXPECT_EQ(h[QStringLiteral("MIME-Version")].toString(), QStringLiteral("1.0"));
    EXPECT_TRUE(h[QStringLiteral("Message-ID")].toString().endsWith(QStringLiteral("@example.org>")));
    EXPECT_FALSE(h[QStringLiteral("Date")].toString().isEmpty());

    const QJsonArray parts = mail[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 7);
    EXPECT_EQ(parts[0].toObject()[QStringLiteral("type")].toString(), QStringLiteral("multipart/mixed"));
    const QJsonObject text = parts[1].toObject();
    EXPECT_EQ(text[QStringLiteral("type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(text[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(text[QStringLiteral("text")].toString(), body.join(u'\n') + u'\n');
    struct Want {
      const char* type;
      QString name;
      QByteArray data;
    } want[] = {{"application/octet-stream", "data.bin", binary},
                {"text/plain", "notes.txt", unixText},
                {"text/plain", "dos.log", dosText},
                {"application/pdf", QStringLiteral("Bericht \u00fcber, \"alles\".pdf"), "%PDF-1.4 fake"},
                {"application/zip", "data.bin", binary}};
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const QJsonObject p = parts[i + 2].toObject();
      EXPECT_EQ(p[QStringLiteral("type")].toString(), QLatin1String(want[i].type));
      EXPECT_TRUE(p[QStringLiteral("attachment")].toBool());
      EXPECT_EQ(p[QStringLiteral("filename")].toString(), want[i].name);
      EXPECT_EQ(QByteArray::fromBase64(p[QStringLiteral("payload_b64")].toString().toLatin1()), want[i].data);
    }
    // A text file that 8-bit transport carries unchanged goes as 8bit; one with bare line feeds, a bare CR
    // and a line over 998 bytes in base64.
    EXPECT_EQ(parts[4].toObject()[QStringLiteral("cte")].toString(),
              eightBitServer ? QStringLiteral("8bit") : QStringLiteral("base64"));
    EXPECT_EQ(parts[3].toObject()[QStringLiteral("cte")].toString(), QStringLiteral("base64"));
  }
}

// Body layouts by content type, read back from saved mail files.
TEST_F(MailerTest, BodyLayoutByContentType) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    TContentType type;
    QStringList body, html;
    QStringList types;   // content types of the walk
    QStringList charset; // charsets of the leaves
  } cases[] = {
      {"ascii", TContentType::ctAscii, {"K\u00e4se"}, {}, {"text/plain"}, {"iso-8859-1"}},
      {"ascii beyond Latin-1", TContentType::ctAscii, {"\u20ac 5"}, {}, {"text/plain"}, {"utf-8"}},
      {"utf-8", TContentType::ctUtf8, {"K\u00e4se"}, {}, {"text/plain"}, {"utf-8"}},
      {"html only", TContentType::ctHtml, {}, {"<p>K\u00e4se</p>"}, {"text/html"}, {"iso-8859-1"}},
      {"html with plain",
       TContentType::ctHtml,
       {"K\u00e4se"},
       {"<p>K\u00e4se</p>"},
       {"multipart/alternative", "text/plain", "text/html"},
       {"iso-8859-1", "iso-8859-1"}},
  };
  // One mailer for all: a UTF-8 mail leaves nothing behind that would change the next one's bytes.
  TqMailer one;
  one.From().SetText(QStringLiteral("a@example.org"));
  one.Recipients().SetEMailAddresses(QStringLiteral("b@example.org"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TqMailer& m = one;
    m.SetContentType(c.type);
    m.SetBody(c.body);
    m.SetHTMLBody(c.html);
    const QString path = dir.filePath(QString::fromLatin1(c.name) + ".eml");
    ASSERT_TRUE(m.SaveToFile(path));
    const QJsonObject mail = ParseMail(path);
    EXPECT_TRUE(mail[QStringLiteral("defects")].toArray().isEmpty());
    QStringList types, charsets;
    QString text;
    for (const QJsonValue& v : mail[QStringLiteral("parts")].toArray()) {
      types.append(v.toObject()[QStringLiteral("type")].toString());
      if (!v.toObject()[QStringLiteral("type")].toString().startsWith(QStringLiteral("multipart"))) {
        charsets.append(v.toObject()[QStringLiteral("charset")].toString());
        text += v.toObject()[QStringLiteral("text")].toString();
      }
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(charsets, c.charset);
    EXPECT_EQ(text, (c.body.isEmpty() ? QString() : c.body.join(u'\n') + u'\n') +
                        (c.html.isEmpty() || (c.type != TContentType::ctHtml) ? QString()
                                                                              : c.html.join(u'\n') + u'\n'));
  }
  // A missing attachment makes saving fail and sending report an unknown error without connecting.
  TqMailer m;
  m.Recipients().SetEMailAddresses(QStringLiteral("b@example.org"));
  m.Attachments().Add(dir.filePath(QStringLiteral("absent.txt")));
  EXPECT_FALSE(m.SaveToFile(dir.filePath(QStringLiteral("x.eml"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.eml"))));
  m.SetHost(QStringLiteral("127.0.0.1"));
  m.SetPort(1);
  EXPECT_FALSE(m.Send());
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_EQ(m.ErrorList()[0].ErrType, TSendErrorType::seUnknown);
  EXPECT_EQ(m.ErrorList()[0].ErrMsg, QStringLiteral("Unknown or other error: Can not determine owner, other "
                                                    "error, or the error can not be revealed."));
}

// A rejected recipient is reported by its address; the mail goes to the others only when asked to.
TEST_F(MailerTest, RejectedRecipient) {
  for (const bool cont : {false, true}) {
    SCOPED_TRACE(cont);
    Server server({QStringLiteral("--reject"), QStringLiteral("nobody")});
    auto m = NewMailer(server);
    m->SetContinueOnFailedRecipient(cont);
    m->Recipients().SetEMailAddresses(QStringLiteral("nobody@example.org, admin@example.org"));
    EXPECT_FALSE(m->Send());
    ASSERT_EQ(m->ErrorList().size(), 1u) << Errors(*m).toStdString();
    EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seFailedRecipient);
    EXPECT_EQ(m->ErrorList()[0].ErrMsg, QStringLiteral("nobody@example.org"));
    ASSERT_EQ(server.Count(), cont ? 1 : 0);
    if (cont) {
      EXPECT_EQ(server.Envelope()[QStringLiteral("rcpt_tos")].toArray(),
                QJsonArray{QStringLiteral("admin@example.org")});
    }
  }
}

// Servers that hang up, never answer, are not there, or only speak the old greeting.
TEST_F(MailerTest, BrokenAndOldServers) {
  {
    Server server({QStringLiteral("--mode"), QStringLiteral("close")});
    auto m = NewMailer(server);
    EXPECT_FALSE(m->Send());
    ASSERT_EQ(m->ErrorList().size(), 1u);
    EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
    EXPECT_EQ(m->ErrorList()[0].ErrMsg, QStringLiteral("Connection closed by the server."));
  }
  for (const TSecTransfer mode : {TSecTransfer::stNone, TSecTransfer::stImplicit}) {
    Server server({QStringLiteral("--mode"), QStringLiteral("silent")});
    auto m = NewMailer(server, mode);
    m->SetReadTimeout(300);
    m->SetConnectTimeout(300);
    EXPECT_FALSE(m->Send());
    ASSERT_EQ(m->ErrorList().size(), 1u);
    EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
    EXPECT_TRUE(m->ErrorList()[0].ErrMsg.contains(QStringLiteral("timed out"))) << Errors(*m).toStdString();
  }
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    Server dummy({});
    auto m = NewMailer(dummy);
    // Nobody listens; a port beyond 16 bits is refused rather than cut to another port.
    for (const int p : {port, dummy.port + 65536}) {
      m->SetPort(p);
      EXPECT_FALSE(m->Send());
      ASSERT_EQ(m->ErrorList().size(), 1u);
      EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
      EXPECT_FALSE(m->ErrorList()[0].ErrMsg.isEmpty());
    }
    EXPECT_EQ(m->ErrorList()[0].ErrMsg, QStringLiteral("Invalid port number: %1").arg(dummy.port + 65536));
    EXPECT_EQ(dummy.Count(), 0);
  }
  {
    Server server({QStringLiteral("--no-ehlo")});
    auto m = NewMailer(server);
    m->SetUserId({});
    m->SetHeloName(QStringLiteral("SorvaneBackup"));
    m->SetContentType(TContentType::ctUtf8);
    m->AddToBody(QStringLiteral("\u00fcber"));
    EXPECT_TRUE(m->Send()) << Errors(*m).toStdString();
    ASSERT_EQ(server.Count(), 1);
    EXPECT_EQ(server.Envelope()[QStringLiteral("helo")].toString(), QStringLiteral("SorvaneBackup"));
    // Without extensions the body goes in 7-bit form.
    EXPECT_TRUE(ParseMail(server.MessagePath())[QStringLiteral("all7bit")].toBool());
  }
}

// An answer counts only for the command it answers: a server that sends an early "250" in one write with its
// "354" to DATA and then refuses the message gets no mail reported as sent.
TEST_F(MailerTest, AnswerBeforeItsCommandFailsTheSend) {
  Server server({QStringLiteral("--early-250")});
  auto m = NewMailer(server);
  EXPECT_FALSE(m->Send());
  ASSERT_EQ(m->ErrorList().size(), 1u) << Errors(*m).toStdString();
  EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
  EXPECT_EQ(m->ErrorList()[0].ErrMsg,
            QStringLiteral("Protocol error: the server answered before it was asked: 250 2.0.0 OK"));
  EXPECT_EQ(server.Count(), 0);
}

// Plain text that comes with the "220" to STARTTLS (here a forged list of login mechanisms) would read as
// the server's answer inside TLS: the send ends before the handshake, and no login is chosen by it.
TEST_F(MailerTest, PlainTextAfterStarttlsIsRefused) {
  Server server({QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--mechs"),
                 QStringLiteral("LOGIN"), QStringLiteral("--after-starttls"),
                 QStringLiteral("250-mail.test\\r\\n250 AUTH PLAIN\\r\\n")});
  auto m = NewMailer(server, TSecTransfer::stRequired);
  EXPECT_FALSE(m->Send());
  ASSERT_EQ(m->ErrorList().size(), 1u) << Errors(*m).toStdString();
  EXPECT_EQ(m->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
  EXPECT_EQ(
      m->ErrorList()[0].ErrMsg,
      QStringLiteral("Protocol error: the server sent more after its reply to STARTTLS: 250-mail.test"));
  EXPECT_FALSE(QFile::exists(server.out.filePath(QStringLiteral("auth.log")))) << "a login was tried";
  EXPECT_EQ(server.Count(), 0);
}

// Progress notices carry the size of the message as sent; the key password may come from the event.
TEST_F(MailerTest, ProgressAndKeyPassword) {
  Server server({QStringLiteral("--mode"), QStringLiteral("implicit")});
  TqMailer m(nullptr, Certs().Path(), QStringLiteral("root.pem"), QStringLiteral("sorvback.crt"),
             QStringLiteral("sorvback.key"), QStringLiteral("wrong password"));
  auto filled = NewMailer(server, TSecTransfer::stImplicit);
  m.SetHost(filled->Host());
  m.SetPort(filled->Port());
  m.SetSecureTransfer(TSecTransfer::stImplicit);
  m.From() = filled->From();
  m.Recipients().SetEMailAddresses(QStringLiteral("admin@example.org"));
  QTemporaryDir files;
  test::WriteFileBytes(files.filePath(QStringLiteral("big.bin")), QByteArray(300000, 'q'));
  m.Attachments().Add(files.filePath(QStringLiteral("big.bin")));
  EXPECT_FALSE(m.Send()) << "the wrong key password stops the TLS set-up";
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_TRUE(m.ErrorList()[0].ErrMsg.contains(QStringLiteral("key"))) << Errors(m).toStdString();

  std::int64_t begin = -1, last = -1;
  int steps = 0, ends = 0, connected = 0, disconnected = 0;
  m.OnSSLPassword = [](QString& pwd) { pwd = kKeyPassword; };
  m.OnBeginSend = [&](TqMailer&, TWorkMode mode, std::int64_t max) {
    EXPECT_EQ(mode, TWorkMode::wmWrite);
    begin = max;
  };
  m.OnSending = [&](TqMailer&, TWorkMode, std::int64_t count) {
    EXPECT_GE(count, last);
    last = count;
    ++steps;
  };
  m.OnEndSend = [&](TqMailer&, TWorkMode) { ++ends; };
  bool nested = true;
  m.OnSending = [&, inner = m.OnSending](TqMailer& s, TWorkMode mode, std::int64_t count) {
    nested = s.Send(); // a second send from a progress notice is refused and leaves this one alone
    inner(s, mode, count);
  };
  m.OnConnected = [&](TqMailer& s) {
    EXPECT_EQ(&s, &m);
    ++connected;
  };
  m.OnDisconnected = [&](TqMailer&) { ++disconnected; };
  ASSERT_TRUE(m.Send()) << Errors(m).toStdString();
  const QByteArray received = server.Message();
  EXPECT_EQ(begin, received.size());
  EXPECT_EQ(last, received.size());
  EXPECT_GT(steps, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(nested);
  EXPECT_EQ(server.Count(), 1);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(disconnected, 1);
  EXPECT_FALSE(QFile::exists(QDir::tempPath() + QStringLiteral("/SendMail.tmp")));
}

// swaks, a client of its own, against the same server in every mode and with every mechanism: the server's
// TLS set-up and its challenge-response logins agree with another implementation, and it refuses a wrong
// password; its TLS 1.3-only mode works for a client that speaks TLS 1.3.
TEST_F(MailerTest, SwaksAgreesWithTheServer) {
  if (!test::HaveProgram(QStringLiteral("swaks"))) GTEST_SKIP() << "swaks is missing";
  struct Mode {
    QString server;
    QStringList swaks;
  } modes[] = {{"plain", {}}, {"starttls", {"--tls"}}, {"implicit", {"--tls-on-connect"}}};
  for (const Mode& mode : modes)
    for (const QString& mech : {QStringLiteral("LOGIN"), QStringLiteral("PLAIN"), QStringLiteral("CRAM-MD5"),
                                QStringLiteral("CRAM-SHA1")})
      for (const bool right : {true, false}) {
        SCOPED_TRACE((mode.server + u' ' + mech + (right ? "" : " wrong password")).toStdString());
        Server server({QStringLiteral("--mode"), mode.server, QStringLiteral("--mechs"), mech,
                       QStringLiteral("--require-auth")});
        const QStringList args = QStringList{"--server",
                                             "127.0.0.1",
                                             "--port",
                                             QString::number(server.port),
                                             "--from",
                                             "backup@example.org",
                                             "--to",
                                             "admin@example.org",
                                             "--auth",
                                             mech,
                                             "--auth-user",
                                             kUser,
                                             "--auth-password",
                                             right ? kPassword : kPassword + u'x',
                                             "--tls-verify",
                                             "--tls-ca-path",
                                             Certs().File("root.pem"),
                                             "--timeout",
                                             "20"} +
                                 mode.swaks;
        const auto r = test::RunCommand(QStringLiteral("swaks"), args, {}, 60000);
        EXPECT_EQ(r.exitCode == 0, right) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(server.Count(), right ? 1 : 0);
        if (right) {
          EXPECT_EQ(server.Envelope()[QStringLiteral("tls")].toBool(), mode.server != "plain");
          EXPECT_EQ(server.Envelope()[QStringLiteral("login")].toString(), kUser);
        }
      }
  Server server({QStringLiteral("--mode"), QStringLiteral("implicit"), QStringLiteral("--tls13")});
  const auto r = test::RunCommand(QStringLiteral("swaks"),
                                  {"--server", "127.0.0.1", "--port", QString::number(server.port), "--from",
                                   "backup@example.org", "--to", "admin@example.org", "--tls-on-connect"},
                                  {}, 60000);
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("TLSv1.3")) << r.out.toStdString();
}

// The protocol log's default lies in the user's own folder, made for its owner only: a fixed name in the
// shared temporary folder could be a link another user put there, and the log could be read by others.
TEST(MailerLogTest, TheDefaultLogIsTheUsersOwn) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
  const bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
  test::ScopedUmask umask(022);
  {
    TqMailer m;
    const QString folder = home.path() + "/cache/SorvaneBackup6";
    EXPECT_EQ(m.Logname(), folder + "/SmtpLog.txt");
    m.SetWriteLogFile(true);
    m.SetWriteLogFile(false);
    EXPECT_EQ(test::FileMode(folder), 0700);
    EXPECT_EQ(test::FileMode(m.Logname()), 0600);
  }
  if (hadCache)
    qputenv("XDG_CACHE_HOME", oldCache);
  else
    qunsetenv("XDG_CACHE_HOME");
}

// Address texts as callers give them.
TEST(MailAddressTest, ListsAndItems) {
  TEmailAddressList list;
  list.SetEMailAddresses(QStringLiteral(" a@x.org ,, \"Last, First\" <b@x.org>, Name <c@x.org>,<d@x.org>, "));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0].Address, QStringLiteral("a@x.org"));
  EXPECT_EQ(list[1].Name, QStringLiteral("Last, First"));
  EXPECT_EQ(list[1].Address, QStringLiteral("b@x.org"));
  EXPECT_EQ(list[2].Name, QStringLiteral("Name"));
  EXPECT_EQ(list[3].Name, QString());
  EXPECT_EQ(list[3].Address, QStringLiteral("d@x.org"));
  EXPECT_EQ(list.EMailAddresses(), QStringLiteral("a@x.org, b@x.org, c@x.org, d@x.org"));
  EXPECT_EQ(list[1].Text(), QStringLiteral("\"Last, First\" <b@x.org>"));
}

} // namespace
} // namespace sv
