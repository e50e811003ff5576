// SPDX-License-Identifier: MIT
// The one rule for quoting outside input in a message: control characters and invisible
// direction marks escaped, bytes that are not UTF-8 escaped, long values cut with "…",
// ordinary text (accents, CP437 glyphs) as it is.
#include <gtest/gtest.h>

#include <string>

#include "host/Quote.h"

namespace {

TEST(Quote, ControlsAndDirectionMarksAreEscapedAndLongValuesCut) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    size_t most;
    std::string shown;
  } cases[] = {
      {"heap 512", 60, "heap 512"},
      {"5\0 12"s, 60, "5\\x00 12"},
      {"\x1B]0;title\x07\x1B[2J", 60, "\\x1B]0;title\\x07\\x1B[2J"},
      {"a\rb\nc\td\x08\x7F", 60, "a\\rb\\nc\\td\\x08\\x7F"},
      {"back\\slash", 60, "back\\\\slash"},
      {"\xE2\x80\xAE"
       "evil",
       60, "\\u202Eevil"},  // right-to-left override
      {"\xC2\x9B"
       "31m",
       60, "\\u009B31m"},                                            // C1 control sequence introducer
      {"caf\xC3\xA9 \xE2\x96\x88", 60, "caf\xC3\xA9 \xE2\x96\x88"},  // é and a full block stay
      {"\xFF\xFE"
       "d",
       60, "\\xFF\\xFEd"},             // not UTF-8
      {"\xE2\x80", 60, "\\xE2\\x80"},  // a sequence cut short
      {"\xC0\xAF", 60, "\\xC0\\xAF"},  // overlong
      {std::string(100, 'x'), 10, std::string(10, 'x') + "…"},
      {std::string(10, 'x'), 10, std::string(10, 'x')},
      {std::string(20, '\x1B'), 3, "\\x1B\\x1B\\x1B…"},
      {std::string(20, '\xC3') + "", 2, "\\xC3\\xC3…"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9…"},  // never cut inside a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::Shown(c.in, c.most), c.shown) << c.in;
    EXPECT_EQ(host::Quoted(c.in, c.most), "'" + c.shown + "'");
  }
}

TEST(Quote, AValueWithAControlCharacterIsOneToRefuse) {
  using namespace std::string_literals;
  for (const std::string& bad :
       {"12\0"s, "\x1B[31m"s, "a\rb"s, "\t"s, "\x7F"s, "\xC2\x85"s, "x\xE2\x80\xAEy"s})
    EXPECT_TRUE(host::HasControl(bad)) << host::Shown(bad);
  for (const std::string& good : {""s, "12:00:00.00"s, "Speakers (HDMI 2)"s, "caf\xC3\xA9"s, "\xFF"s})
    EXPECT_FALSE(host::HasControl(good)) << host::Shown(good);
}

}  // namespace
