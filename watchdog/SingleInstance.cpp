#include "watchdog/SingleInstance.h"

#include "platform/WinError.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace sv {

namespace {

// A request is one word; a longer line is no request of ours.
constexpr qint64 MaxRequestSize = 64;

QString SocketIn(const QString& AFolder, const QString& AIniName) {
  const QByteArray hash =
      QCryptographicHash::hash(QFileInfo(AIniName).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return AFolder + QStringLiteral("/SvWatchdog-") + QString::fromLatin1(hash);
}

} // namespace

TSingleInstance::TSingleInstance(const QString& AIniName, QObject* parent)
    : QObject(parent), FIniName(AIniName) {}

// The server goes first, while the counter its connections count down is still there.
TSingleInstance::~TSingleInstance() {
  FServer.reset();
}

QString TSingleInstance::SocketName(const QString& AIniName) {
  QString error;
  const QString folder = UserRuntimeFolder(error);
  return folder.isEmpty() ? QString() : SocketIn(folder, AIniName);
}

void TSingleInstance::SetConnectionLimits(int Count, int TimeoutMs) {
  FMaxConnections = Count;
  FTimeoutMs = TimeoutMs;
}

bool TSingleInstance::Listen() {
  FError.clear();
  QString error;
  const QString folder = UserRuntimeFolder(error);
  if (folder.isEmpty()) {
    FError = QStringLiteral("No private folder for the program's local socket. ") + error;
    return false;
  }
  const QString name = SocketIn(folder, FIniName);
  const QString lockName = name + QStringLiteral(".lock");
  if (const int code = FLock.Acquire(lockName)) {
    if (code != ERROR_LOCK_VIOLATION)
      FError = QStringLiteral("Cannot lock \"%1\": %2").arg(lockName, WinErrorText(code));
    return false;
  }
  // Whoever holds the lock owns the name: a socket file that is there was left by an instance that ended.
  QLocalServer::removeServer(name);
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  FServer->setMaxPendingConnections(FMaxConnections);
  if (!FServer->listen(name)) {
    FError = QStringLiteral("Cannot listen on \"%1\": %2").arg(name, FServer->errorString());
    FServer.reset();
    FLock.Release();
    return false;
  }
  connect(FServer.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
      if (FOpen >= FMaxConnections || !PeerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        delete socket;
        continue;
      }
      Serve(socket);
    }
  });
  return true;
}

void TSingleInstance::Serve(QLocalSocket* ASocket) {
  ++FOpen;
  connect(ASocket, &QObject::destroyed, this, [this] { --FOpen; });
  connect(ASocket, &QLocalSocket::disconnected, ASocket, &QObject::deleteLater);
  const auto drop = [ASocket] {
    ASocket->abort();
    ASocket->deleteLater();
  };
  auto* timer = new QTimer(ASocket);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, ASocket, drop);
  timer->start(FTimeoutMs);
  connect(ASocket, &QLocalSocket::readyRead, this, [this, ASocket, drop] {
    if (!ASocket->canReadLine()) {
      if (ASocket->bytesAvailable() > MaxRequestSize) drop();
      return;
    }
    const QByteArray request = ASocket->readLine(MaxRequestSize + 1).trimmed();
    // One request per connection: whatever follows it is not read.
    disconnect(ASocket, &QLocalSocket::readyRead, this, nullptr);
    if (OnRequest) OnRequest(request);
    ASocket->write("1\n");
    ASocket->flush();
    ASocket->disconnectFromServer();
  });
}

QString TSingleInstance::Send(const QString& AIniName, const QByteArray& ARequest, int ATimeoutMs) {
  const QString name = SocketName(AIniName);
  if (name.isEmpty()) return {};
  QLocalSocket s;
  s.connectToServer(name);
  if (!s.waitForConnected(ATimeoutMs) || !PeerIsThisUser(s.socketDescriptor())) return {};
  s.write(ARequest + '\n');
  s.flush();
  while (!s.canReadLine())
    if (!s.waitForReadyRead(ATimeoutMs)) return {};
  return QString::fromUtf8(s.readLine(MaxRequestSize + 1).trimmed());
}

} // namespace sv
