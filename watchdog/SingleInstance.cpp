#include "watchdog/SingleInstance.h"

#include "platform/WinError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace sv {

namespace {

// A request is one word; a longer line is no request of ours, and no part of it is acted on.
constexpr qint64 MaxRequestSize = 64;

// The longest path a local socket's address holds: 108 bytes with the closing zero.
constexpr qsizetype MaxSocketPath = 107;

// The name of the socket and the locks in a folder: the program and a hash of its settings file.
QString NameIn(const QString& AFolder, const QString& AIniName) {
  const QByteArray hash =
      QCryptographicHash::hash(QFileInfo(AIniName).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return AFolder + QStringLiteral("/SvWatchdog-") + QString::fromLatin1(hash);
}

bool FitsSocketAddress(const QString& APath) {
  return QFile::encodeName(APath).size() <= MaxSocketPath;
}

// The line a peer sent, once it is whole, without its line end; nullopt while more may come. Refused is set
// (and nothing returned) for a line longer than Max, or for as many bytes without a line end.
std::optional<QByteArray> ReadShortLine(QIODevice& ADevice, qint64 AMax, bool& ARefused) {
  ARefused = false;
  // The request, a carriage return and the line feed at most.
  const QByteArray head = ADevice.peek(AMax + 2);
  const qsizetype end = head.indexOf('\n');
  if (end < 0) {
    ARefused = head.size() >= AMax + 2;
    return std::nullopt;
  }
  QByteArray line = ADevice.read(end + 1);
  line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  if (line.size() > AMax) {
    ARefused = true;
    return std::nullopt;
  }
  return line;
}

QString AskSocket(const QString& AName, const QByteArray& ARequest, int ATimeoutMs) {
  QLocalSocket s;
  s.connectToServer(AName);
  if (!s.waitForConnected(ATimeoutMs) || !PeerIsThisUser(s.socketDescriptor())) return {};
  s.write(ARequest + '\n');
  s.flush();
  for (;;) {
    bool refused = false;
    if (const auto answer = ReadShortLine(s, MaxRequestSize, refused))
      return QString::fromUtf8(answer->trimmed());
    if (refused || !s.waitForReadyRead(ATimeoutMs)) return {};
  }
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
  QString name = NameIn(folder, FIniName);
  const QString lockName = name + QStringLiteral(".lock");
  if ((code = FLock.Acquire(lockName))) {
    if (code != ERROR_LOCK_VIOLATION)
      FError = QStringLiteral("Cannot lock \"%1\": %2").arg(lockName, WinErrorText(code));
    FUserLock.Release();
    return false;
  }
  // A folder with a long path (a deep home without a runtime folder) leaves no room for the socket's name
  // in its address: the socket goes into a private folder of a unique name in the temporary folder, and
  // the locks note where it is.
  if (!FitsSocketAddress(name)) {
    const QString longName = name;
    FShortFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/SvWatchdog-XXXXXX"));
    name = FShortFolder->isValid() ? FShortFolder->filePath(QStringLiteral("socket")) : QString();
    if (name.isEmpty() || !FitsSocketAddress(name) ||
        CheckPrivateFolder(FShortFolder->path()) != ERROR_SUCCESS) {
      FError = QStringLiteral("The path of the program's local socket is longer than a socket's address "
                              "holds (%1 bytes): \"%2\", and no private folder with a shorter path could be "
                              "made in \"%3\".")
                   .arg(MaxSocketPath)
                   .arg(longName, QDir::tempPath());
      FShortFolder.reset();
      FLock.Release();
      FUserLock.Release();
      return false;
    }
  }
  // Whoever holds the lock owns the name: a socket file that is there was left by an instance that ended.
  QLocalServer::removeServer(name);
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  FServer->setMaxPendingConnections(FMaxConnections);
  if (!FServer->listen(name)) {
    FError = QStringLiteral("Cannot listen on \"%1\": %2").arg(name, FServer->errorString());
    FServer.reset();
    FShortFolder.reset();
    FLock.Release();
    FUserLock.Release();
    return false;
  }
  FListenName = name;
  FLock.SetNote(name.toUtf8());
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
    bool refused = false;
    const std::optional<QByteArray> line = ReadShortLine(*ASocket, MaxRequestSize, refused);
    if (refused) return drop();
    if (!line) return;
    const QByteArray request = line->trimmed();
    // One request per connection: whatever follows it is not read.
    disconnect(ASocket, &QLocalSocket::readyRead, this, nullptr);
    if (OnRequest) OnRequest(request);
    ASocket->write("1\n");
    ASocket->flush();
    ASocket->disconnectFromServer();
  });
}

QString TSingleInstance::Send(const QString& AIniName, const QByteArray& ARequest, int ATimeoutMs) {
  // Where the running one noted its socket: in the user's lock, found from any session, else in the lock
  // beside this session's socket name (the socket itself may lie elsewhere when that name is too long).
  const QString own = SocketName(AIniName);
  QStringList names;
  for (const QString& name :
       {QString::fromUtf8(TExclusiveLock::ReadNote(UserLockName(AIniName))),
        own.isEmpty() ? QString()
                      : QString::fromUtf8(TExclusiveLock::ReadNote(own + QStringLiteral(".lock"))),
        own})
    if (!name.isEmpty() && !names.contains(name)) names << name;
  for (const QString& name : names)
    if (const QString answer = AskSocket(name, ARequest, ATimeoutMs); !answer.isEmpty()) return answer;
  return {};
}

} // namespace sv
