// The test mail of the mail notice settings against python3's aiosmtpd on 127.0.0.1: what the server gets
// (recipients whatever their mark, sender rule, headers), the outcome texts for a refused login, a refused
// recipient and an unreachable server, and a send broken off while the server says nothing.
#include "mail-profile-backup/MailTestDlg.h"

#include "mail-profile-backup/qMailer10.h"
#include "tests/mail-profile-backup/SmtpPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace sv {
namespace {

using namespace test::smtp;

class TestMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Python().isEmpty()) GTEST_SKIP() << "python3 with aiosmtpd is missing";
    ASSERT_TRUE(FDir.isValid());
  }

  static TMailData Settings(int port) {
    TMailData d;
    d.SMTP = QStringLiteral("127.0.0.1");
    d.Port = port;
    d.Username = kUser;
    d.Password = kPassword;
    d.Sender = QStringLiteral("Backup Ann");
    d.ReplyTo = QStringLiteral("ann@example.org");
    d.Recipients = QStringLiteral("ann@example.org,#boss@example.org,*off@example.org");
    d.Subject = QStringLiteral("not used by the test");
    return d;
  }

  // The mailer as the program keeps it (the names of its certificate files, which are not there), with
  // time-outs short enough for a test.
  std::unique_ptr<TqMailer> NewMailer() const {
    auto m = std::make_unique<TqMailer>(nullptr, FDir.path() + u'/', QStringLiteral("sorvbackroot.pem"),
                                        QStringLiteral("sorvback.crt"), QStringLiteral("sorvback.key"),
                                        kKeyPassword);
    m->SetContentType(TContentType::ctUtf8);
    m->SetConnectTimeout(5000);
    m->SetReadTimeout(5000);
    return m;
  }

  QString LogFile() const { return FDir.filePath(MailTestLogName); }
  QTemporaryDir FDir;
};

// Every recipient of the list gets the test, whatever its mark; the sender rule and the headers follow the
// settings; the protocol log is written and holds no password.
TEST_F(TestMailTest, ReachesEveryRecipientWithTheSenderOfTheSettings) {
  struct Case {
    const char* name;
    QString sender, replyTo;
    QString from, senderHeader, replyHeader;
  } cases[] = {
      {"a display name sends from the reply-to address", "Backup Ann", "ann@example.org",
       "Backup Ann <ann@example.org>", "ann@example.org", "ann@example.org"},
      {"an address sends itself under the suite's name", "ops@example.org", "help@example.org",
       "Sorvane Backup <ops@example.org>", "ops@example.org", "help@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server({QStringLiteral("--require-auth")});
    ASSERT_NE(server.port, 0);
    TMailData d = Settings(server.port);
    d.Sender = c.sender;
    d.ReplyTo = c.replyTo;
    auto m = NewMailer();
    PrepareTestMail(*m, d, LogFile(), QDateTime(QDate(2026, 3, 4), QTime(5, 6)));
    const bool ok = SendInBackground(*m, [] { return false; });
    m->SetWriteLogFile(false);
    ASSERT_TRUE(ok) << TestMailResultText(*m, ok).toStdString();
    EXPECT_EQ(TestMailResultText(*m, ok), QStringLiteral("Mail notifications were sent to:\nann@example.org, "
                                                         "boss@example.org, off@example.org"));
    ASSERT_EQ(server.Count(), 1);
    const QJsonObject env = server.Envelope();
    EXPECT_EQ(env[QStringLiteral("rcpt_tos")].toArray(),
              (QJsonArray{"ann@example.org", "boss@example.org", "off@example.org"}));
    EXPECT_EQ(env[QStringLiteral("mail_from")].toString(), c.senderHeader);
    EXPECT_EQ(env[QStringLiteral("helo")].toString(), QStringLiteral("SorvaneBackup"));
    EXPECT_EQ(env[QStringLiteral("login")].toString(), kUser);

    const QJsonObject mail = ParseMail(server.MessagePath());
    EXPECT_TRUE(mail[QStringLiteral("defects")].toArray().isEmpty());
    const QJsonObject h = mail[QStringLiteral("headers")].toObject();
    EXPECT_EQ(h[QStringLiteral("From")].toString(), c.from);
    EXPECT_EQ(h[QStringLiteral("Sender")].toString(), c.senderHeader);
    EXPECT_EQ(h[QStringLiteral("Reply-To")].toString(), c.replyHeader);
    EXPECT_TRUE(h[QStringLiteral("Subject")].toString().startsWith(
        QStringLiteral("Sorvane Backup: Mail delivery test on ")));
    EXPECT_TRUE(h[QStringLiteral("Subject")].toString().contains(QStringLiteral("2026")));
    EXPECT_FALSE(h[QStringLiteral("User-Agent")].toString().isEmpty());
    const QJsonArray parts = mail[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_TRUE(parts[0].toObject()[QStringLiteral("text")].toString().startsWith(
        QStringLiteral("This is a test mail from ")));
    EXPECT_EQ(parts[0].toObject()[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));

    const QByteArray log = test::ReadFileBytes(LogFile());
    EXPECT_TRUE(log.contains("RCPT TO:<off@example.org>"));
    EXPECT_FALSE(log.contains(kPassword.toUtf8()));
  }
}

// What goes wrong is told with the server and each error; nothing hangs.
TEST_F(TestMailTest, FailuresAreToldWithTheServerAndEachError) {
  {
    SCOPED_TRACE("refused login");
    Server server({QStringLiteral("--require-auth")});
    TMailData d = Settings(server.port);
    d.Password = QStringLiteral("wrong password");
    auto m = NewMailer();
    PrepareTestMail(*m, d, LogFile());
    const bool ok = SendInBackground(*m, [] { return false; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(TestMailResultText(*m, ok),
              QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)\n - Authentication Failed")
                  .arg(server.port));
    EXPECT_EQ(server.Count(), 0);
  }
  {
    SCOPED_TRACE("refused recipient");
    Server server({QStringLiteral("--reject"), QStringLiteral("boss")});
    auto m = NewMailer();
    PrepareTestMail(*m, Settings(server.port), LogFile());
    const bool ok = SendInBackground(*m, [] { return false; });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(TestMailResultText(*m, ok).contains(QStringLiteral("\n - Could not deliver mail to ")))
        << TestMailResultText(*m, ok).toStdString();
    EXPECT_TRUE(TestMailResultText(*m, ok).contains(QStringLiteral("boss@example.org")));
  }
  {
    SCOPED_TRACE("nobody listens");
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    auto m = NewMailer();
    PrepareTestMail(*m, Settings(port), LogFile());
    const bool ok = SendInBackground(*m, [] { return false; });
    EXPECT_FALSE(ok);
    const QString text = TestMailResultText(*m, ok);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)\n - ").arg(port)));
    EXPECT_TRUE(text.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << text.toStdString();
  }
}

// A server that accepts and never answers: the caller's thread keeps handling its events, and breaking off
// ends the send at once with a message that says so, long before the time-out.
TEST_F(TestMailTest, ASilentServerCanBeBrokenOff) {
  Server server({QStringLiteral("--mode"), QStringLiteral("silent")});
  auto m = NewMailer();
  m->SetReadTimeout(60000);
  PrepareTestMail(*m, Settings(server.port), LogFile());
  // The stop comes from a timer of this thread, so it comes only while this thread handles its events.
  bool stop = false;
  QTimer::singleShot(300, [&] { stop = true; });
  QStringList stages;
  const bool ok = SendInBackground(
      *m, [&] { return stop; }, [&](const QString& s) { stages << s; });
  EXPECT_FALSE(ok);
  // Without the break-off this would end in "Read timed out." after a minute.
  EXPECT_TRUE(TestMailResultText(*m, ok).endsWith(QStringLiteral(" - The mail delivery was cancelled.")))
      << TestMailResultText(*m, ok).toStdString();
  EXPECT_TRUE(stages.contains(QStringLiteral("Connected to 127.0.0.1:%1").arg(server.port)))
      << stages.join(u'|').toStdString();
  // The break-off is used up: the next send runs normally.
  Server good({});
  PrepareTestMail(*m, Settings(good.port), LogFile());
  EXPECT_TRUE(SendInBackground(*m, [] { return false; }));
  EXPECT_EQ(good.Count(), 1);
}

} // namespace
} // namespace sv
