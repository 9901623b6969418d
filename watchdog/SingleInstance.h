#pragma once
// One running watchdog per settings file. The first start holds a lock and listens on a local socket, both
// named after the program and a hash of its settings file, in a folder that only the user can enter
// (UserRuntimeFolder: the runtime folder, else a 0700 folder of the user's own, checked for owner and mode);
// a later start finds the lock held, hands its request ("force", "show") to the socket and ends. Every
// request is answered with "1".
//
// Which runtime folder that is depends on the session: a start from cron and one after login may see
// different ones. So the first start takes a lock of the same name in the suite's state folder before
// anything else, which every start of the user finds, and notes its socket's name in it: a later start from
// any session finds the lock held and its request finds the socket. Where that lock cannot be made (a home
// that cannot be written to), the program goes on as before and Warning() says so.
//
// Where the socket's path is longer than a socket's address holds (a deep home without a runtime folder),
// the socket goes into a private folder of a unique name in the temporary folder instead; both locks note
// where it is. Only where no such folder can be made does Listen fail, and Error() says why.
//
// Only processes of the same user are served. A connection carries one request of one short line (a longer
// line is refused, none of it acted on) and is closed after it or after a few seconds, and only a few are
// served at a time (more are closed at once), so that held connections neither use up the program's file
// descriptors nor let a second start take over: that is decided by the lock alone, which the system lets go
// only when its holder ends.

#include "platform/PrivateAccess.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QTemporaryDir;

namespace sv {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(const QString& AIniName, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // The socket's full name for a settings file in the user's runtime folder; empty when the user has no
  // private folder for it.
  static QString SocketName(const QString& AIniName);
  // After a Listen that succeeded: the socket listened on (SocketName, or the shorter one used in its place).
  const QString& ListenName() const { return FListenName; }
  // The lock that every start of the user finds, in the suite's state folder.
  static QString UserLockName(const QString& AIniName);
  // True when this process is now the one instance. False when another one runs (Error() is empty then) or
  // when none can be set up (Error() tells why).
  bool Listen();
  const QString& Error() const { return FError; }
  // After a Listen that succeeded without the user's lock: why a second start in another session would go
  // unnoticed. Empty otherwise.
  const QString& Warning() const { return FWarning; }
  // Sends a request to the running instance, at the socket noted in the user's lock, else at this session's
  // socket, and gives its answer (empty when none came, or when the one that listens is not this user's).
  static QString Send(const QString& AIniName, const QByteArray& ARequest, int ATimeoutMs = 3000);

  // At most Count connections are served at a time, each for at most TimeoutMs.
  void SetConnectionLimits(int Count, int TimeoutMs);
  // The connections being served now.
  int OpenConnections() const { return FOpen; }

  // Called in the window thread for every request.
  std::function<void(const QByteArray&)> OnRequest;

 private:
  void Serve(QLocalSocket* ASocket);

  QString FIniName;
  QString FError;
  QString FWarning;
  TExclusiveLock FUserLock;
  TExclusiveLock FLock;
  std::unique_ptr<QTemporaryDir> FShortFolder; // holds the socket where its own path is too long
  QString FListenName;
  std::unique_ptr<QLocalServer> FServer;
  int FMaxConnections = 8;
  int FTimeoutMs = 5000;
  int FOpen = 0;
};

} // namespace sv
