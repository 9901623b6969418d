#include "foundation/CBFunctions.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// The numbers are shared with stored logs and the programs' error texts, so each one is pinned here together
// with the class its bits must show.
TEST(CBFunctions, CopyErrorNumbersAndTheirClasses) {
  struct Case {
    int code;
    int value;
    int klass;
  };
  const Case cases[] = {
      {errStreamRead, 4, 0},
      {errStreamWrite, 5, 0},
      {errStreamShortWrite, 7, 0},
      {errNewSegment, 31, 0},
      {errSegmentMissing, 36, 0},
      {errUserBreak, 128, 0},
      {errCreateDest, 257, kCopyClassError},
      {errOpenSource, 258, kCopyClassError},
      {errReadSource, 260, kCopyClassError},
      {errWriteDest, 261, kCopyClassError},
      {errResetAttr, 262, kCopyClassError},
      {errDiskFull, 263, kCopyClassError},
      {errEncrypt, 266, kCopyClassError},
      {errVerify, 268, kCopyClassError},
      {errSourceMissing, 270, kCopyClassError},
      {errNoZipSource, 274, kCopyClassError},
      {errDeleteZip, 294, kCopyClassError},
      {errRenameZip, 295, kCopyClassError},
      {wrnSetAttributes, 518, kCopyClassWarning},
      {wrnSetTimestamps, 527, kCopyClassWarning},
      {wrnStorageProps, 528, kCopyClassWarning},
      {wrnCopyPermissions, 531, kCopyClassWarning},
      {wrnAltStreams, 549, kCopyClassWarning},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.value);
    EXPECT_EQ(CopyErrorClass(c.code), c.klass) << c.value;
    for (const int operation : {etCopy, etGZip, etGUnzip, etZip, etEncrypt, etDecrypt, etUnzip}) {
      const int full = CopyErrorCode(c.code, operation);
      EXPECT_EQ(CopyErrorOperation(full), operation) << c.value;
      EXPECT_EQ(CopyErrorClass(full), c.klass) << c.value;
      EXPECT_EQ(CopyErrorCondition(full), c.value & 0xFF) << c.value;
    }
    // The zip writer reports a failed entry as 256 + condition; the condition survives.
    EXPECT_EQ(CopyErrorCondition(CopyErrorCode(0x100 + CopyErrorCondition(c.code), etZip)), c.value & 0xFF);
  }
  EXPECT_EQ(CopyErrorCode(errOpenSource, etGZip), 0x2102);
  EXPECT_EQ(CopyErrorCode(errUserBreak, etCopy), 0x1080);
  EXPECT_EQ(CopyErrorCode(0, etZip), 0) << "success stays 0";
  EXPECT_EQ(etCopy, 0x1000);
  EXPECT_EQ(etUnzip, 0x7000);
}

TEST(CBFunctions, FileActionOrdinalsAreStable) {
  // Every value in its place: a swap of two neighbours changes what a stored or forwarded report means.
  const TFileAction inOrder[] = {acNone,    acCopy,   acCompress,  acUnCompress,  acEncrypt,
                                 acDecrypt, acVerify, acZipVerify, acAddVerify,   acFtpWrite,
                                 acFtpRead, acScan,   acZipCopy,   acSegmentCopy, acPrepare};
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(inOrder[i], i);
  TShellCopyModes modes = scmCopy | scmQuiet;
  EXPECT_TRUE(modes.testFlag(scmQuiet));
}

} // namespace
} // namespace sv
