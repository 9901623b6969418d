#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// The splitting rules of Windows programs, with the examples their runtime documents.
TEST(ChildProcess, SplitsCommandLinesLikeWindowsPrograms) {
  struct Case {
    QString line;
    QStringList args;
  };
  const Case cases[] = {
      {R"(prog "a b c" d e)", {"prog", "a b c", "d", "e"}},
      {R"(prog "ab\"c" "\\" d)", {"prog", R"(ab"c)", R"(\)", "d"}},
      {R"(prog a\\\b d"e f"g h)", {"prog", R"(a\\\b)", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      {R"(prog a"b"" c d)", {"prog", R"(ab" c d)"}},
      // The program itself knows no backslash rules; quotes only group its blanks.
      {R"("/opt/My Tools/run" /x)", {"/opt/My Tools/run", "/x"}},
      // Options as the suite builds them: the whole option quoted when its value holds a blank.
      {R"(  sv  "/ini:/home/u/My Files/x.ini"	/force  )", {"sv", "/ini:/home/u/My Files/x.ini", "/force"}},
      {R"(prog "" "")", {"prog", "", ""}},
      {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line.toStdString();
}

} // namespace
} // namespace sv
