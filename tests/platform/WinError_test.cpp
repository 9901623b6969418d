/*
 * Checks the translation from errno values to Windows error codes, and from those codes to
 * readable text. The code can depend on more than errno: the kind of call and the path involved
 * also count.
 */
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>

namespace sv {
namespace {

TEST(WinError, ErrnoMapsToTheWindowsCodeOfTheCall) {
  struct Case {
    int err;
    ErrnoContext context;
    int expected;
  };
  // EEXIST appears twice because its code differs between a file and a directory call.
  const Case cases[] = {
      {EACCES, ErrnoContext::File, ERROR_ACCESS_DENIED},
      {EPERM, ErrnoContext::File, ERROR_ACCESS_DENIED},
      {EBUSY, ErrnoContext::File, ERROR_SHARING_VIOLATION},
      {EEXIST, ErrnoContext::File, ERROR_FILE_EXISTS},
      {EEXIST, ErrnoContext::Directory, ERROR_ALREADY_EXISTS},
      {ENOSPC, ErrnoContext::File, ERROR_DISK_FULL},
      {EDQUOT, ErrnoContext::File, ERROR_DISK_FULL},
      {ENAMETOOLONG, ErrnoContext::File, 206},
      {EROFS, ErrnoContext::File, ERROR_WRITE_PROTECT},
      {EXDEV, ErrnoContext::File, ERROR_NOT_SAME_DEVICE},
      {ENOTEMPTY, ErrnoContext::Directory, ERROR_DIR_NOT_EMPTY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WinErrorFromErrno(c.err, {}, c.context), c.expected) << c.err;
}

TEST(WinError, MissingFileOrMissingFolderDependsOnThePath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(WinErrorFromErrno(ENOENT, dir.filePath("missing.txt")), ERROR_FILE_NOT_FOUND);
  // ENOENT does not say which part is missing; the absent parent folder decides it here. Without a
  // path, the file code is the fallback.
  EXPECT_EQ(WinErrorFromErrno(ENOENT, dir.filePath("no-folder/missing.txt")), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(WinErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
}

TEST(WinError, EveryCodeTheMapProducesHasAText) {
  // Runs through 0 to 133, including values without a mapping of their own in the table above.
  for (int err = 0; err < 134; ++err) {
    const int code = WinErrorFromErrno(err);
    EXPECT_FALSE(WinErrorText(code).isEmpty()) << "errno " << err << " gives code " << code;
  }
  EXPECT_EQ(WinErrorText(ERROR_ACCESS_DENIED), "Access is denied");
  // An unknown code gives empty text, so the loop's check can really fail.
  EXPECT_TRUE(WinErrorText(0x7FFF).isEmpty());
}

} // namespace
} // namespace sv
