#include "watchdog/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace sv {

TSingleInstance::TSingleInstance(const QString& AIniName, QObject* parent)
    : QObject(parent), FName(SocketName(AIniName)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::SocketName(const QString& AIniName) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
  const QByteArray hash =
      QCryptographicHash::hash(QFileInfo(AIniName).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return dir + QStringLiteral("/SvWatchdog-") + QString::fromLatin1(hash);
}

bool TSingleInstance::Listen() {
  // An instance that answers on the name is the one; a socket file left by one that crashed is replaced.
  {
    QLocalSocket probe;
    probe.connectToServer(FName);
    if (probe.waitForConnected(1000))
      return false;
  }
  QLocalServer::removeServer(FName);
  FServer = std::make_unique<QLocalServer>();
  if (!FServer->listen(FName))
    return false;
  connect(FServer.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = FServer->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        while (s->canReadLine()) {
          const QByteArray req = s->readLine().trimmed();
          if (OnRequest) OnRequest(req);
          s->write("1\n");
          s->flush();
        }
      });
    }
  });
  return true;
}

QString TSingleInstance::Send(const QString& AIniName, const QByteArray& ARequest, int ATimeoutMs) {
  QLocalSocket s;
  s.connectToServer(SocketName(AIniName));
  if (!s.waitForConnected(ATimeoutMs)) return {};
  s.write(ARequest + '\n');
  s.flush();
  while (!s.canReadLine())
    if (!s.waitForReadyRead(ATimeoutMs)) return {};
  return QString::fromUtf8(s.readLine().trimmed());
}

} // namespace sv
