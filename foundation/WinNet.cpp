/*
 * Empties both names and returns -1 without consulting any state.
 */
#include "foundation/WinNet.h"

namespace sv {

int CancelNetConnection(QString& LocalName, QString& RemoteName) {
  LocalName.clear();
  RemoteName.clear();
  return -1;
}

} // namespace sv
