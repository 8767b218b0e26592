// The vertical menu's keys as one table of key sequences against small
// titled menus: no entries, two, seven (all shown) and ten in a view of
// four. Each case checks where the bar is, the view (d1, d2), what the
// entry rows and the "more" indicator show, which functions were called
// and how, the result, and that the menu leaves its record and the screen
// as it found them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_support.h"

namespace {

using namespace ztest;
using ztest::attr_at;
using ztest::KeyQueue;
using ztest::row_text;

// The case ends with a look at the running menu, then Esc (result 0x80).
constexpr unsigned int kStay = 0x10000;

struct Case {
  const char* what;
  int count;
  int visible;  // entry rows of the area
  std::vector<int> keys;
  std::vector<std::pair<int, int>> returns;  // (entry, value) its function returns
  unsigned int result;
  int bar;  // row offset of the bar when the case looks at the menu
  int d1, d2;
  const char* more;  // the seven cells of the indicator; "" for the plain frame
  std::vector<std::pair<int, int>> calls;  // (entry, pos) in order
};

const char* const kTop = "more  \x19";  // at the top of the list
const char* const kMiddle = "more \x18\x19";
const char* const kBottom = "more \x18 ";  // at its end

const Case kCases[] = {
    // ---- no entries ----
    {"empty: the bar on the first row", 0, 2, {}, {}, kStay, 0, 0, 0, "", {}},
    {"empty: arrows and pages do nothing",
     0,
     2,
     {kDown, kUp, kRight, kLeft, kPgDn, kPgUp, kDel},
     {},
     kStay,
     0,
     0,
     0,
     "",
     {}},
    {"empty: Enter ends with 1", 0, 2, {kEnter}, {}, 1, -1, 0, 0, "", {}},
    {"empty: a character ends with 1", 0, 2, {'x'}, {}, 1, -1, 0, 0, "", {}},
    {"empty: Esc ends with 0x80", 0, 2, {kEsc}, {}, 0x80, -1, 0, 0, "", {}},

    // ---- two entries ----
    {"two: Down moves the bar", 2, 2, {kDown}, {}, kStay, 1, 0, 2, "", {}},
    {"two: Down on the last wraps to the first", 2, 2, {kDown, kDown}, {}, kStay, 0, 0, 2, "", {}},
    {"two: Up on the first wraps to the last", 2, 2, {kUp}, {}, kStay, 1, 0, 2, "", {}},
    {"two: Enter calls the entry with its row",
     2,
     2,
     {kDown, kEnter},
     {},
     kStay,
     1,
     0,
     2,
     "",
     {{1, 1}}},
    {"two: an entry's non-zero result ends the menu",
     2,
     2,
     {kDown, kEnter},
     {{1, 5}},
     5,
     -1,
     0,
     2,
     "",
     {{1, 1}}},
    {"two: a lower-case hot character", 2, 2, {'b'}, {}, kStay, 1, 0, 2, "", {{1, 1}}},
    {"two: Esc ends with 0x80", 2, 2, {kDown, kEsc}, {}, 0x80, -1, 0, 2, "", {}},

    // ---- seven, all shown ----
    {"seven: Down six times",
     7,
     7,
     {kDown, kDown, kDown, kDown, kDown, kDown},
     {},
     kStay,
     6,
     0,
     7,
     "",
     {}},
    {"seven: Down seven times wraps",
     7,
     7,
     {kDown, kDown, kDown, kDown, kDown, kDown, kDown},
     {},
     kStay,
     0,
     0,
     7,
     "",
     {}},
    {"seven: Right is Up", 7, 7, {kRight}, {}, kStay, 6, 0, 7, "", {}},
    {"seven: Left is Down", 7, 7, {kLeft, kLeft}, {}, kStay, 2, 0, 7, "", {}},
    {"seven: PgDn is Down", 7, 7, {kPgDn}, {}, kStay, 1, 0, 7, "", {}},
    {"seven: PgUp is Up", 7, 7, {kPgUp, kPgUp}, {}, kStay, 5, 0, 7, "", {}},
    {"seven: Home, End, Ins and Del without functions do nothing",
     7,
     7,
     {kDown, kHome, kEnd, kIns, kDel},
     {},
     kStay,
     1,
     0,
     7,
     "",
     {}},
    {"seven: hot character moves the bar and calls with the index",
     7,
     7,
     {'g'},
     {},
     kStay,
     6,
     0,
     7,
     "",
     {{6, 6}}},
    {"seven: a character no entry has does nothing", 7, 7, {'z', '1'}, {}, kStay, 0, 0, 7, "", {}},
    {"seven: Enter with result 0 keeps the bar",
     7,
     7,
     {kDown, kDown, kEnter, kEnter},
     {},
     kStay,
     2,
     0,
     7,
     "",
     {{2, 2}, {2, 2}}},

    // ---- ten in a view of four ----
    {"long: at the top", 10, 4, {}, {}, kStay, 0, 0, 4, kTop, {}},
    {"long: Down to the bottom row", 10, 4, {kDown, kDown, kDown}, {}, kStay, 3, 0, 4, kTop, {}},
    {"long: Down on the bottom row scrolls",
     10,
     4,
     {kDown, kDown, kDown, kDown},
     {},
     kStay,
     3,
     1,
     5,
     kMiddle,
     {}},
    {"long: Down to the end of the list",
     10,
     4,
     {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown},
     {},
     kStay,
     3,
     6,
     10,
     kBottom,
     {}},
    {"long: Down at the end sends the bar to the top row",
     10,
     4,
     {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown},
     {},
     kStay,
     0,
     6,
     10,
     kBottom,
     {}},
    {"long: Up at the top of the list goes to the bottom row",
     10,
     4,
     {kUp},
     {},
     kStay,
     3,
     0,
     4,
     kTop,
     {}},
    {"long: Up on the top row scrolls while entries lie above",
     10,
     4,
     {kDown, kDown, kDown, kDown, kDown, kUp, kUp, kUp, kUp},
     {},
     kStay,
     0,
     1,
     5,
     kMiddle,
     {}},
    {"long: PgDn moves the view a page", 10, 4, {kDown, kPgDn}, {}, kStay, 1, 4, 8, kMiddle, {}},
    {"long: PgDn at the end sends the bar to the top row",
     10,
     4,
     {kDown, kPgDn, kPgDn},
     {},
     kStay,
     0,
     6,
     10,
     kBottom,
     {}},
    {"long: PgUp moves the view back a page",
     10,
     4,
     {kDown, kPgDn, kPgDn, kPgUp},
     {},
     kStay,
     0,
     2,
     6,
     kMiddle,
     {}},
    {"long: PgUp at the top sends the bar to the bottom row",
     10,
     4,
     {kPgUp},
     {},
     kStay,
     3,
     0,
     4,
     kTop,
     {}},
    {"long: Enter passes the row, not the index",
     10,
     4,
     {kDown, kDown, kDown, kDown, kDown, kEnter},
     {},
     kStay,
     3,
     2,
     6,
     kMiddle,
     {{5, 3}}},
    {"long: hot character of a shown entry", 10, 4, {'C'}, {}, kStay, 2, 0, 4, kTop, {{2, 2}}},
    {"long: hot character below the view brings it to the top",
     10,
     4,
     {'e'},
     {},
     kStay,
     0,
     4,
     8,
     kMiddle,
     {{4, 4}}},
    {"long: hot character near the end shows the last page",
     10,
     4,
     {'h'},
     {},
     kStay,
     1,
     6,
     10,
     kBottom,
     {{7, 7}}},
    {"long: hot character of the bar's own entry",
     10,
     4,
     {'a', 'A'},
     {},
     kStay,
     0,
     0,
     4,
     kTop,
     {{0, 0}, {0, 0}}},
    {"long: the view is kept after the menu ends",
     10,
     4,
     {kPgDn, kEsc},
     {},
     0x80,
     -1,
     4,
     8,
     "",
     {}},
};

TEST(MenuKeys, TableOfKeySequences) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    plat::video_power_on(false);
    ui_reset_state();
    g_rec = Recorder{};
    for (auto [entry, value] : c.returns) g_rec.ret[entry] = value;
    ztest::fill_pattern();
    const auto before = plat::video_snapshot();

    menu_t m = make_menu(c.count, c.visible);
    const menu_t stored = m;
    const Area area = titled_area(stored);
    KeyQueue q;
    queue_keys(q, c.keys);
    bool looked = false;
    std::vector<int> bars;
    std::string more;
    uint8_t more_attr = 0;
    std::vector<std::string> rows;
    int d1 = -1, d2 = -1;
    if (c.result == kStay) {
      q.probe([&] {
        looked = true;
        bars = bar_rows(area);
        more = row_text(stored.r2, area.right - 8, area.right - 2);
        more_attr = attr_at(stored.r2, area.right - 8);
        d1 = m.d1;
        d2 = m.d2;
        for (int r = area.top; r <= area.bottom; ++r)
          rows.push_back(row_text(r, area.left, area.left + 5));
      });
      q.key(kEsc);
    }

    const int result = run_menu(m, "Menu", 18, q);

    EXPECT_EQ(static_cast<unsigned>(result), c.result == kStay ? 0x80u : c.result);
    EXPECT_EQ(m.d1, c.d1);
    EXPECT_EQ(m.d2, c.d2);
    expect_rectangle(m, stored);
    expect_screen_back(before);
    std::vector<std::pair<int, int>> calls;
    for (const Call& k : g_rec.calls) {
      calls.emplace_back(k.entry, k.pos);
      // Functions see the entry area in the rectangle.
      EXPECT_EQ(k.r1, area.top);
      EXPECT_EQ(k.r2, area.bottom);
      EXPECT_EQ(k.c1, area.left);
      EXPECT_EQ(k.c2, area.right);
      EXPECT_EQ(k.tmarg, 1);
      EXPECT_EQ(k.bmarg, 1);
    }
    EXPECT_EQ(calls, c.calls);

    if (c.result != kStay) continue;
    ASSERT_TRUE(looked);
    EXPECT_EQ(bars, std::vector<int>{c.bar});
    EXPECT_EQ(d1, c.d1);
    EXPECT_EQ(d2, c.d2);
    if (*c.more) {
      EXPECT_EQ(more, c.more);
      EXPECT_EQ(more_attr, kBorder | 0x0F);
    } else {
      EXPECT_EQ(more, std::string(7, '\xCD'));  // the bottom frame line
    }
    // The rows show entries d1 to d2 - 1, then blank rows.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const int i = c.d1 + r;
      EXPECT_EQ(rows[r], i < c.d2 ? item_name(i) : std::string(6, ' ')) << "row " << r;
    }
  }
}

// A caller may show fewer entries than its area holds although the whole
// list would fit (three entries, a view of two, four rows). The page keys
// then leave the view alone: PgUp puts the bar on the last entry's row,
// PgDn on the top row, at once from the last entry.
TEST(MenuKeys, PagesOfAViewShorterThanAListThatFits) {
  struct PageCase {
    const char* what;
    std::vector<int> keys;
    int bar;
  };
  const PageCase cases[] = {
      {"PgUp from the top", {kPgUp}, 2},
      {"PgDn from the second row", {kDown, kPgDn}, 0},
      {"PgDn from the last entry", {kPgUp, kPgDn}, 0},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    plat::video_power_on(false);
    ui_reset_state();
    g_rec = Recorder{};
    menu_t m = make_menu(3, 4);
    m.d2 = 2;
    const Area area = titled_area(m);
    KeyQueue q;
    queue_keys(q, c.keys);
    std::vector<int> bars;
    int d1 = -1, d2 = -1;
    q.probe([&] {
      bars = bar_rows(area);
      d1 = m.d1;
      d2 = m.d2;
    });
    q.key(kEsc);
    EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
    EXPECT_EQ(bars, std::vector<int>{c.bar});
    EXPECT_EQ(d1, 0);
    EXPECT_EQ(d2, 2);
  }
}

}  // namespace
