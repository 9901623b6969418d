#pragma once
// Stands in for the machine's power actions: records what was asked and answers with a chosen code.

#include "platform/PowerControl.h"

#include <QList>

namespace sv::test {

class TPowerRecorder : public IPowerControl {
 public:
  struct TCall {
    TPowerAction Action;
    bool Force;
  };

  int Perform(TPowerAction action, bool force) override {
    Calls.append({action, force});
    return Result;
  }

  QList<TCall> Calls;
  int Result = 0;
};

} // namespace sv::test
