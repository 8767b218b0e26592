/*
 * Checks plat::wrap_words against a table of texts and widths, comparing the whole list of
 * returned lines, so a stray empty line fails too.
 */
#include <gtest/gtest.h>

#include "platform/terminal_presenter.h"

namespace {

using Lines = std::vector<std::string>;

TEST(WrapWords, BreaksAtBlanksWithinTheWidth) {
  // Width 0 must give no lines even for a non-empty text.
  const struct {
    std::string text;
    int width;
    Lines lines;
  } cases[] = {
      {"one two three", 80, {"one two three"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 3, {"one", "two", "thr", "ee"}},  // a longer word is cut
      {"exactly", 7, {"exactly"}},
      {"  leading  and   inner blanks ", 10, {"leading", "and inner", "blanks"}},
      {"", 10, {}},
      {"anything", 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::wrap_words(c.text, c.width), c.lines) << '"' << c.text << "\" in " << c.width;
}

}  // namespace
