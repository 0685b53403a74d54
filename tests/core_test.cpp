#include <gtest/gtest.h>

#include "quib/quib.h"

TEST(Smoke, TypicalRun) {
  EXPECT_EQ(quib::convert("{\\rtf1\\ansi \\b Hello\\par\n}", quib::Format::rtf, quib::Format::html),
            "<html>\n<b>Hello<br>\n</html>\n");
}
