#pragma once
// The SMTP peer of the mail tests: python3's aiosmtpd on 127.0.0.1 (tests/peers/smtp_server.py), the
// certificates it and the client use (made by openssl for each test program), and python3's email package
// reading what arrived (tests/peers/mail_parse.py).
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace sv::test::smtp {

inline const QString kUser = QStringLiteral("mailuser");
inline const QString kPassword = QStringLiteral("S3cret-pass\u00e9word");
inline const QString kKeyPassword = QStringLiteral("Fourteen-chars");

// The python3 that has aiosmtpd (the Debian one; a python3 first on PATH may lack it), or empty.
inline QString Python() {
  static const QString found = [] {
    for (const QString& p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
      if (RunCommand(p, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}).exitCode == 0) return p;
    return QString();
  }();
  return found;
}

// Certificates for one test program: a root authority, a server certificate for 127.0.0.1 signed by it,
// the client certificate and its password-protected key, and two server certificates that must be refused
// (one from an unknown authority, one for another host).
class Certificates {
 public:
  Certificates() {
    const QString cnf = dir.filePath(QStringLiteral("openssl.cnf"));
    WriteFileBytes(cnf, "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = x\n"
                        "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                        "subjectKeyIdentifier = hash\n"
                        "[leaf]\nbasicConstraints = critical,CA:FALSE\n"
                        "keyUsage = critical,digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage = serverAuth,clientAuth\n"
                        "subjectAltName = IP:127.0.0.1,DNS:localhost\n"
                        "[otherhost]\nbasicConstraints = critical,CA:FALSE\n"
                        "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:mail.example.org\n");
    auto req = [&](QStringList args) {
      args = QStringList{QStringLiteral("req"),     QStringLiteral("-x509"),
                         QStringLiteral("-config"), cnf,
                         QStringLiteral("-days"),   QStringLiteral("2"),
                         QStringLiteral("-newkey"), QStringLiteral("rsa:2048")} +
             args;
      const auto r = RunCommand(QStringLiteral("openssl"), args);
      if (r.exitCode != 0) ok = false;
    };
    auto f = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    req({"-extensions", "ca", "-nodes", "-keyout", f("ca.key"), "-out", f("root.pem"), "-subj",
         "/CN=Test Root"});
    req({"-extensions", "leaf", "-nodes", "-keyout", f("server.key"), "-out", f("server.crt"), "-subj",
         "/CN=127.0.0.1", "-CA", f("root.pem"), "-CAkey", f("ca.key")});
    req({"-extensions", "leaf", "-passout", "pass:" + kKeyPassword, "-keyout", f("sorvback.key"), "-out",
         f("sorvback.crt"), "-subj", "/CN=mail client", "-CA", f("root.pem"), "-CAkey", f("ca.key")});
    req({"-extensions", "otherhost", "-nodes", "-keyout", f("otherhost.key"), "-out", f("otherhost.crt"),
         "-subj", "/CN=mail.example.org", "-CA", f("root.pem"), "-CAkey", f("ca.key")});
    req({"-extensions", "leaf", "-nodes", "-keyout", f("stranger.key"), "-out", f("stranger.crt"), "-subj",
         "/CN=127.0.0.1"});
  }
  QString Path() const { return dir.path() + u'/'; }
  QString File(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
  bool ok = true;
};

inline Certificates& Certs() {
  static Certificates certs;
  return certs;
}

// One aiosmtpd server for one test; it stops when the test ends (its standard input closes) and by itself
// after a minute at the latest.
class Server {
 public:
  explicit Server(const QStringList& options) {
    QStringList args{PeersDir() + QStringLiteral("/smtp_server.py"),
                     QStringLiteral("--out"),
                     out.path(),
                     QStringLiteral("--user"),
                     kUser,
                     QStringLiteral("--password"),
                     kPassword,
                     QStringLiteral("--lifetime"),
                     QStringLiteral("60")};
    if (!options.contains(QStringLiteral("--cert")))
      args += {QStringLiteral("--cert"), Certs().File(QStringLiteral("server.crt")), QStringLiteral("--key"),
               Certs().File(QStringLiteral("server.key"))};
    args += {QStringLiteral("--client-ca"), Certs().File(QStringLiteral("root.pem"))};
    process.start(Python(), args + options);
    while (process.waitForReadyRead(15000)) {
      const QByteArray line = process.readLine().trimmed();
      if (line.startsWith("PORT ")) {
        port = line.mid(5).toInt();
        break;
      }
    }
  }
  ~Server() {
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
      process.kill();
      process.waitForFinished();
    }
  }
  // The n-th mail received (from 1): the message bytes and the envelope.
  QByteArray Message(int n = 1) const { return ReadIf(QStringLiteral("mail-%1.eml").arg(n)); }
  QJsonObject Envelope(int n = 1) const {
    return QJsonDocument::fromJson(ReadIf(QStringLiteral("mail-%1.json").arg(n))).object();
  }
  int Count() const { return static_cast<int>(QDir(out.path()).entryList({QStringLiteral("*.eml")}).size()); }
  QString MessagePath(int n = 1) const { return out.filePath(QStringLiteral("mail-%1.eml").arg(n)); }

  QTemporaryDir out;
  QProcess process;
  int port = 0;

 private:
  QByteArray ReadIf(const QString& name) const {
    QFile file(out.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

// What python3's email package makes of a mail file.
inline QJsonObject ParseMail(const QString& path) {
  const auto r = RunCommand(Python(), {PeersDir() + QStringLiteral("/mail_parse.py"), path});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QJsonDocument::fromJson(r.out).object();
}

} // namespace sv::test::smtp
