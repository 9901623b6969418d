#pragma once
// Remembered network connections. The programs never connect a network share themselves (mounts are the
// system's business here), so nothing is ever remembered and the clean-up at program end finds nothing to do.

#include <QString>

namespace sv {

// The account of a remembered network connection.
struct TUserAccount {
  QString Username;
  QString Password;
};

// Gives the names of the remembered connection and forgets it; -1 when nothing was remembered, which is
// always the case here.
int CancelNetConnection(QString& LocalName, QString& RemoteName);

} // namespace sv
