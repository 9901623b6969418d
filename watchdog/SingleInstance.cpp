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

// The name of the socket and the locks in a folder: the program and a hash of its settings file.
QString NameIn(const QString& AFolder, const QString& AIniName) {
  const QByteArray hash =
      QCryptographicHash::hash(QFileInfo(AIniName).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return AFolder + QStringLiteral("/SvWatchdog-") + QString::fromLatin1(hash);
}

QString AskSocket(const QString& AName, const QByteArray& ARequest, int ATimeoutMs) {
  QLocalSocket s;
  s.connectToServer(AName);
  if (!s.waitForConnected(ATimeoutMs) || !PeerIsThisUser(s.socketDescriptor())) return {};
  s.write(ARequest + '\n');
  s.flush();
  while (!s.canReadLine())
    if (!s.waitForReadyRead(ATimeoutMs)) return {};
  return QString::fromUtf8(s.readLine(MaxRequestSize + 1).trimmed());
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
  return folder.isEmpty() ? QString() : NameIn(folder, AIniName);
}

QString TSingleInstance::UserLockName(const QString& AIniName) {
  return NameIn(SuiteStateFolder(), AIniName) + QStringLiteral(".lock");
}

void TSingleInstance::SetConnectionLimits(int Count, int TimeoutMs) {
  FMaxConnections = Count;
  FTimeoutMs = TimeoutMs;
}

bool TSingleInstance::Listen() {
  FError.clear();
  FWarning.clear();
  const QString userLock = UserLockName(FIniName);
  int code = MakeSuiteFolderPrivate(QFileInfo(userLock).path());
  if (code == ERROR_SUCCESS) code = FUserLock.Acquire(userLock);
  // Another instance of this user runs, started in whatever session.
  if (code == ERROR_LOCK_VIOLATION) return false;
  if (code != ERROR_SUCCESS)
    FWarning = QStringLiteral("Cannot lock \"%1\": %2. A second SvWatchdog started in another session "
                              "(with another runtime folder) would not be noticed.")
                   .arg(userLock, WinErrorText(code));

  QString error;
  const QString folder = UserRuntimeFolder(error);
  if (folder.isEmpty()) {
    FError = QStringLiteral("No private folder for the program's local socket. ") + error;
    FUserLock.Release();
    return false;
  }
  const QString name = NameIn(folder, FIniName);
  const QString lockName = name + QStringLiteral(".lock");
  if ((code = FLock.Acquire(lockName))) {
    if (code != ERROR_LOCK_VIOLATION)
      FError = QStringLiteral("Cannot lock \"%1\": %2").arg(lockName, WinErrorText(code));
    FUserLock.Release();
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
    FUserLock.Release();
    return false;
  }
  // A later start in another session looks for the socket here.
  if (FUserLock.Held()) FUserLock.SetNote(name.toUtf8());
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
  const QString noted = QString::fromUtf8(TExclusiveLock::ReadNote(UserLockName(AIniName)));
  const QString own = SocketName(AIniName);
  QString answer;
  if (!noted.isEmpty()) answer = AskSocket(noted, ARequest, ATimeoutMs);
  if (answer.isEmpty() && !own.isEmpty() && own != noted) answer = AskSocket(own, ARequest, ATimeoutMs);
  return answer;
}

} // namespace sv
