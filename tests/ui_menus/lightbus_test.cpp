// lightbus beyond the key table: refusals, the window kinds, the "EXIT?"
// question, Esc by howesc, Ins and Del, the function-key slots, the clock
// and the horizontal bar.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "menu_support.h"

namespace {

using namespace ztest;
using ztest::attr_at;
using ztest::char_at;
using ztest::KeyQueue;
using ztest::row_text;

// Each test scripts the keys in a KeyQueue, calls lightbus through run_menu and then checks the
// result code, the menu structure and the screen. Probes queued between keys look at the screen
// while the menu is still waiting, because much of what it draws is gone once it returns. The
// entry, Ins, Del, Esc and function-key functions note their calls in the shared g_rec and take
// their return values from it, so a test sets those values before the run. The fixture clears
// g_rec once per test; tests that loop over cases clear it again themselves.
class Lightbus : public MenuTest {};

// ---- refusals -----------------------------------------------------------------------

TEST_F(Lightbus, RefusesBadCallsBeforeDrawingAnything) {
  // The table also fixes the order of the checks: a top row of -1 with type 0 breaks two rules and
  // must give 0x101 for the rectangle, not 0x102 for the kind.
  const struct {
    const char* what;
    void (*setup)(menu_t&);
    unsigned int type;
    int result;
  } cases[] = {
      {"no kind bit", [](menu_t&) {}, 0, 0x102},
      {"only the title bit", [](menu_t&) {}, 0x10, 0x102},
      {"right column 80", [](menu_t& m) { m.c2 = 80; }, 18, 0x101},
      {"top row -1", [](menu_t& m) { m.r1 = -1; }, 18, 0x101},
      {"left column -1", [](menu_t& m) { m.c1 = -1; }, 18, 0x101},
      {"bottom row 25", [](menu_t& m) { m.r2 = 25; }, 18, 0x101},
      {"off the screen, also for a horizontal bar", [](menu_t& m) { m.c2 = 80; }, 1, 0x101},
      {"off the screen comes before a bad kind", [](menu_t& m) { m.r1 = -1; }, 0, 0x101},
      {"fewer rows than entries to show",
       [](menu_t& m) {
         // Rows 4 to 8 satisfy the three-row minimum but cannot hold five entries inside a titled
         // box, so 0x104 is the answer.
         m.d2 = 5;
         m.r2 = static_cast<int16_t>(m.r1 + 4);
       },
       18, 0x104},
      {"fewer than three rows",
       [](menu_t& m) {
         // Rows 4 and 5 are only two rows. With a single entry to show, the refusal is 0x105 and
         // not 0x104.
         m.d2 = 1;
         m.r2 = static_cast<int16_t>(m.r1 + 1);
       },
       18, 0x105},
      {"fewer than three rows, also without a window",
       [](menu_t& m) {
         // Bit 0x08 drops the window, yet a one-row rectangle is still refused although no frame
         // has to fit.
         m.d2 = 0;
         m.r2 = m.r1;
       },
       0x0A, 0x105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    menu_t m = make_menu(7, 7);
    c.setup(m);
    // Copied after the setup, so the comparison is with the bad values themselves: a refusal must
    // not correct or clip them.
    const menu_t stored = m;
    // The queue stays empty. If a refused call went on to wait for a key, run_menu would report it
    // as a failure.
    KeyQueue q;
    EXPECT_EQ(run_menu(m, "Menu", c.type, q), c.result);
    expect_rectangle(m, stored);
    EXPECT_EQ(m.d1, stored.d1);
    EXPECT_EQ(m.d2, stored.d2);
    EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before_));
    EXPECT_TRUE(g_rec.calls.empty());
  }
}

// ---- window kinds ---------------------------------------------------------------------

TEST_F(Lightbus, TitledBoxHasItsTitleRowAndDivider) {
  // Type 18 is 0x10 for the title plus 0x02 for the box. Three rows are visible but only two
  // entries exist, so row 9 stays without an entry.
  menu_t m = make_menu(2, 3);  // rows 4 to 10, columns 10 to 40
  KeyQueue q;
  q.probe([&] {
    EXPECT_EQ(char_at(4, 10), 0xC9);
    EXPECT_EQ(char_at(4, 40), 0xBB);
    EXPECT_EQ(row_text(5, 24, 27), "Menu");  // (10 + 40 - 4) / 2 + 1 = 24
    EXPECT_EQ(char_at(5, 23), ' ');
    // 0x17 | 0x0F is 0x1F: the title keeps the window's background and gets the brightest
    // foreground.
    EXPECT_EQ(attr_at(5, 24), kWindow | 0x0F);
    EXPECT_EQ(char_at(6, 10), 0xCC);
    EXPECT_EQ(row_text(6, 11, 39), std::string(29, '\xCD'));
    EXPECT_EQ(char_at(6, 40), 0xB9);
    EXPECT_EQ(row_text(7, 12, 17), "Item A");
    EXPECT_EQ(row_text(8, 12, 17), "Item B");
    EXPECT_EQ(char_at(10, 10), 0xC8);
    EXPECT_EQ(attr_at(10, 20), kBorder);
  });
  // howesc is 0 in make_menu, so Esc ends the menu at once with 0x80 and no question.
  q.key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
  expect_screen_back(before_);
}

TEST_F(Lightbus, PlainBoxHasItsTitleOnTheFrame) {
  // Without the title bit there is no title row or divider. The entry area then follows from the
  // margins alone: rows 4 + 2 to 10 - 2 and columns 10 + 2 to 40 - 2, which is the {6, 8, 12, 38}
  // used below.
  menu_t m = make_menu(2, 3);
  const menu_t stored = m;
  KeyQueue q;
  q.probe([&] {
    EXPECT_EQ(row_text(4, 24, 27), "Menu");    // box: (10 + 40 - 4) / 2 + 1
    EXPECT_EQ(row_text(6, 12, 17), "Item A");  // entries from r1 + tmarg
    EXPECT_EQ(row_text(7, 12, 17), "Item B");
    EXPECT_EQ(bar_rows({6, 8, 12, 38}), std::vector<int>{0});
  });
  q.ext(0x50).probe([&] { EXPECT_EQ(bar_rows({6, 8, 12, 38}), std::vector<int>{1}); });
  q.key(kEnter);
  // A nonzero value from an entry function ends the menu and becomes lightbus's own result; 0
  // would let the menu go on.
  g_rec.ret[1] = 3;
  EXPECT_EQ(run_menu(m, "Menu", 0x02, q), 3);
  ASSERT_EQ(g_rec.calls.size(), 1u);
  // While an entry function runs, the menu holds the entry area (6, 12, 8, 38) instead of the
  // caller's rectangle (4, 10, 10, 40). The caller's values must be back when lightbus returns,
  // which the next check proves.
  EXPECT_EQ(g_rec.calls[0], (Call{1, 1, 6, 12, 8, 38, 2, 2}));
  expect_rectangle(m, stored);
  expect_screen_back(before_);
}

TEST_F(Lightbus, DrawOnlyShowsTheEntriesAndReadsNoKey) {
  // The three types share bits 0x02 and 0x04. Adding the title bit 0x10 or the no-window bit 0x08
  // must make no difference to a menu that is only drawn.
  for (unsigned type : {0x06u, 0x16u, 0x0Eu}) {
    SCOPED_TRACE(type);
    // The drawn entries stay on the screen after the call, so every round needs a fresh pattern
    // and its own snapshot.
    ztest::fill_pattern();
    const auto before = plat::video_snapshot();
    menu_t m = make_menu(2, 3);
    const menu_t stored = m;
    // No key is queued, so reading even one would fail the run.
    KeyQueue q;
    EXPECT_EQ(run_menu(m, "Menu", type, q), 0);
    expect_rectangle(m, stored);
    // Entries from (r1 + tmarg, c1 + lmarg), no bar, no frame, no title.
    EXPECT_EQ(row_text(6, 12, 17), "Item A");
    EXPECT_EQ(row_text(7, 12, 17), "Item B");
    EXPECT_TRUE(bar_rows({6, 8, 12, 38}).empty());
    for (int r = 0; r < plat::kRows; ++r)
      for (int c = 0; c < plat::kCols; ++c) {
        // Only the entry area is left out. The clock's cells on row 1 are compared too, so drawing
        // alone must not start the clock.
        if (r >= 6 && r <= 8 && c >= 12 && c <= 38) continue;
        EXPECT_TRUE(plat::video_peek(r, c) == before.cells[r][c]) << r << "," << c;
      }
  }
}

TEST_F(Lightbus, WithoutAWindowTheEntriesStayWithoutTheBar) {
  menu_t m = make_menu(3, 4);  // area rows 6 to 9 without a window
  const menu_t stored = m;
  KeyQueue q;
  // Type 0x1A has the title bit set as well, but with bit 0x08 neither frame nor title appears.
  q.ext(0x50).probe([&] {
    EXPECT_EQ(bar_rows({6, 9, 12, 38}), std::vector<int>{1});
    EXPECT_EQ(char_at(4, 10), before_.cells[4][10].ch);  // no frame
  });
  q.key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 0x1A, q), 0x80);
  expect_rectangle(m, stored);
  EXPECT_EQ(row_text(7, 12, 17), "Item B");
  // Leaving the menu repaints the bar's row in the normal colour. The entries themselves remain,
  // as there is no window to take away.
  EXPECT_EQ(attr_at(7, 12), kNormal);
  EXPECT_TRUE(bar_rows({6, 9, 12, 38}).empty());
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) {
      // Left out are the entry area and the clock, which shows here because this menu did wait for
      // keys.
      if ((r >= 6 && r <= 9 && c >= 12 && c <= 38) || (r == 1 && c >= 65 && c < 73)) continue;
      EXPECT_TRUE(plat::video_peek(r, c) == before_.cells[r][c]) << r << "," << c;
    }
}

TEST_F(Lightbus, EmptyFillStartsEveryRow) {
  menu_t m = make_menu(1, 3);
  m.emptyfill = "..........";
  KeyQueue q;
  q.probe([&] {
    // The ten dots go down first in columns 12 to 21 and the name is written over them: six
    // letters leave four dots, and column 22 stays blank.
    EXPECT_EQ(row_text(7, 12, 22), "Item A.... ");
    EXPECT_EQ(row_text(8, 12, 22), ".......... ");
    EXPECT_EQ(row_text(9, 12, 22), ".......... ");
  });
  q.key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
}

// ---- the "EXIT?" question -------------------------------------------------------------------

// What the "EXIT?" question shows over a menu with the test colours.
void expect_exit_question() {
  // The question is a titled box on rows 10 to 15 and columns 34 to 46, placed independently of
  // the menu beneath it.
  EXPECT_EQ(char_at(10, 34), 0xC9);
  EXPECT_EQ(char_at(15, 46), 0xBC);
  // (34 + 46 - 5) / 2 + 1 = 38 is where the five letters start.
  EXPECT_EQ(row_text(11, 35, 45), "   EXIT?   ");  // columns 38 to 42
  EXPECT_EQ(attr_at(11, 38), kWindow | 0x0F);
  EXPECT_EQ(char_at(12, 34), 0xCC);
  EXPECT_EQ(row_text(12, 35, 45), std::string(11, '\xCD'));
  EXPECT_EQ(char_at(12, 46), 0xB9);
  EXPECT_EQ(row_text(13, 35, 39), " Yes ");
  EXPECT_EQ(row_text(14, 35, 38), " No ");
  // The bar begins on Yes and covers columns 34 + 2 to 46 - 2, so the margin cells 35 and 45 must
  // not carry its colour.
  for (int c = 36; c <= 44; ++c) EXPECT_EQ(attr_at(13, c), kBar) << c;
  EXPECT_NE(attr_at(13, 35), kBar);
  EXPECT_NE(attr_at(13, 45), kBar);
  for (int c = 36; c <= 44; ++c) EXPECT_EQ(attr_at(14, c), kNormal) << c;
}

TEST_F(Lightbus, EscAsksExitWithHowesc1) {
  menu_t m = make_menu(7, 7);  // rows 4 to 14 under the question
  m.howesc = 1;
  const menu_t stored = m;
  const Area area = titled_area(stored);
  plat::ScreenState menu_screen{};
  KeyQueue q;
  // The snapshot is taken with the bar on entry 2, so putting the screen back must include the
  // moved bar and not just the first drawing.
  q.ext(0x50).ext(0x50).probe([&] { menu_screen = plat::video_snapshot(); });
  q.key(kEsc).probe(expect_exit_question);
  q.key('n').probe([&] {
    // The question is gone, the menu as it was, the bar where it was.
    EXPECT_EQ(bar_rows(area), std::vector<int>{2});
    expect_screen_back(menu_screen);
  });
  // Down moves the question's bar from Yes on row 13 to No on row 14, where the next Enter picks
  // it.
  q.key(kEsc).ext(0x50).probe([&] { EXPECT_EQ(attr_at(14, 36), kBar); });
  q.key(kEnter);  // No
  // The first Esc opens the question and the second one answers it with No, so pressing Esc twice
  // does not leave the menu.
  q.key(kEsc).key(kEsc).probe([&] { EXPECT_EQ(bar_rows(area), std::vector<int>{2}); });
  q.key(kEsc).key('Y');
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
  expect_rectangle(m, stored);
  expect_screen_back(before_);
  // The Enter that answered the question must not also reach the menu and run the entry under its
  // bar.
  EXPECT_TRUE(g_rec.calls.empty());
}

TEST_F(Lightbus, ResultHex40AsksExit) {
  menu_t m = make_menu(2, 2);
  // 0x40 from an entry function opens the question instead of ending the menu, even with howesc 0.
  // No goes back to the menu, Yes turns the result into 0x80.
  g_rec.ret[0] = 0x40;
  g_rec.ret[1] = 0x40;
  KeyQueue q;
  q.key(kEnter).probe(expect_exit_question);
  // 'N' declines the question from entry 0, 'b' runs entry 1 and raises a second one, and 'y'
  // accepts that.
  q.key('N').key('b').key('y');
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
  ASSERT_EQ(g_rec.calls.size(), 2u);
  EXPECT_EQ(g_rec.calls[0].entry, 0);
  EXPECT_EQ(g_rec.calls[1].entry, 1);
  expect_screen_back(before_);
}

// ---- Esc by howesc, function keys -------------------------------------------------------------

int esc_fn(menu_t* m, int pos) {
  // The letter 'E' keeps Esc calls apart from entry calls in the one shared list.
  g_rec.calls.push_back(call_of('E', m, pos));
  return g_rec.esc_ret;
}

TEST_F(Lightbus, EscFunctionDecidesForOtherHowesc) {
  // The function's return value is treated like an entry's: 7 ends the menu as its result, 0
  // continues, and 0x40 asks the question, which 'y' turns into 0x80.
  const struct {
    int esc_ret;
    std::vector<int> keys;
    int result;
    size_t calls;
  } cases[] = {
      {7, {kDown, kEsc}, 7, 1},
      {0, {kEsc, kEsc, kEnter}, 0x80, 2},  // goes on twice; entry 0 then ends with 0x80
      {0x40, {kEsc, 'y'}, 0x80, 1},
  };
  for (const auto& c : cases) {
    g_rec = Recorder{};
    g_rec.esc_ret = c.esc_ret;
    g_rec.ret[0] = 0x80;
    menu_t m = make_menu(2, 2);
    m.howesc = 2;
    m.esc_func = esc_fn;
    KeyQueue q;
    queue_keys(q, c.keys);
    EXPECT_EQ(run_menu(m, "Menu", 18, q), c.result);
    size_t escs = 0;
    // Adds 1 for each Esc call. In the second case the list also holds entry 0's call, which must
    // not be counted.
    for (const Call& k : g_rec.calls) escs += k.entry == 'E';
    EXPECT_EQ(escs, c.calls);
    ASSERT_FALSE(g_rec.calls.empty());
    // Only the case returning 7 presses Down first, so its function sees position 1 and the others
    // see 0.
    EXPECT_EQ(g_rec.calls[0].pos, c.esc_ret == 7 ? 1 : 0);
  }
  // No Esc function: Esc does nothing.
  menu_t m = make_menu(2, 2);
  // make_menu leaves esc_func null. Both Esc keys are swallowed, and 'b' then shows that the menu
  // is still running.
  m.howesc = 3;
  KeyQueue q;
  q.key(kEsc).key(kEsc).key('b');
  g_rec.ret[1] = 4;
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 4);
}

TEST_F(Lightbus, FunctionKeysUseTheirSlots) {
  menu_t m = make_menu(2, 2);
  m.hotkeys = 1;
  for (int k = 0; k < 10; ++k) m.hotf[k] = {1, kHotFns[k]};
  m.hotf[1].valid = 2;  // only 1 means in use
  KeyQueue q;
  // Scan codes 0x3B to 0x44 are F1 to F10 and pick slots 0 to 9; 0x45 lies just past them and must
  // call nothing. The slot functions return 99, which does not end the menu or move the bar.
  q.ext(0x3B).ext(0x3C).ext(0x44).ext(0x44).ext(0x45).probe(
      [&] { EXPECT_EQ(bar_rows(titled_area(make_menu(2, 2))), std::vector<int>{0}); });
  q.key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
  EXPECT_EQ(g_rec.hot_calls[0], 1);
  EXPECT_EQ(g_rec.hot_calls[1], 0);
  EXPECT_EQ(g_rec.hot_calls[9], 2);

  g_rec = Recorder{};
  // The slots are still filled and marked valid, but hotkeys 0 switches them off together.
  m.hotkeys = 0;
  KeyQueue q2;
  q2.ext(0x3B).key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 18, q2), 0x80);
  EXPECT_EQ(g_rec.hot_calls[0], 0);
}

TEST_F(Lightbus, HotCharactersTakeTheFirstEntryWithAFunction) {
  menu_t m = make_menu(7, 7);
  const Area area = titled_area(m);
  m.nf[2].func = nullptr;   // 'C' has no function
  m.nf[4].func_char = 'B';  // 'B' twice: entry 1 comes first
  m.nf[5].func_char = '5';  // characters that folding leaves alone
  KeyQueue q;
  q.key('c').key('C').probe([&] {
    EXPECT_EQ(bar_rows(area), std::vector<int>{0});
    EXPECT_TRUE(g_rec.calls.empty());
  });
  // A character moves the bar to its entry as well as running it. 'b' is folded to 'B' and finds
  // entry 1 before entry 4, then '5' leaves the bar on entry 5.
  q.key('b').key('5').probe([&] { EXPECT_EQ(bar_rows(area), std::vector<int>{5}); });
  // Three Ups lead from entry 5 to entry 2, whose function is null.
  q.ext(0x48).ext(0x48).ext(0x48).key(kEnter).probe([&] {  // Enter on entry 2: nothing
    EXPECT_EQ(bar_rows(area), std::vector<int>{2});
  });
  q.key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
  ASSERT_EQ(g_rec.calls.size(), 2u);
  EXPECT_EQ(g_rec.calls[0].entry, 1);
  EXPECT_EQ(g_rec.calls[1].entry, 5);
  EXPECT_EQ(g_rec.calls[1].pos, 5);
}

TEST_F(Lightbus, TheClockRunsWhileTheMenuWaits) {
  menu_t m = make_menu(2, 2);
  KeyQueue q;
  q.key(kEsc);
  EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
  // Read after the menu has ended: the clock's cells keep the last time shown and are not put back
  // with the rest, which is why expect_screen_back skips them.
  const std::string t = row_text(1, 65, 72);
  ASSERT_EQ(t.size(), 8u);
  for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t[i]))) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  EXPECT_EQ(attr_at(1, 65), fcolor[1] | bcolor[7]);
}

// ---- Ins and Del
// ---------------------------------------------------------------------------------

// Ins appends an entry, Del removes the last one; both report the change.
int ins_fn(menu_t* m, int pos) {
  g_rec.calls.push_back(call_of('I', m, pos));
  // The old count is the index of the new entry. The limit of ten matches kEntryFns, which
  // name_entry indexes. d1 and d2 are not touched, so adjusting the view is left to lightbus.
  if (g_rec.ins_ret && m->count < 10) name_entry(*m, m->count++);
  return g_rec.ins_ret;
}
int del_fn(menu_t* m, int pos) {
  g_rec.calls.push_back(call_of('D', m, pos));
  if (g_rec.del_ret && m->count > 0) --m->count;
  return g_rec.del_ret;
}

TEST_F(Lightbus, InsAndDelAdjustTheView) {
  const struct {
    const char* what;
    int count, visible;
    std::vector<int> keys;
    int ins_ret, del_ret;
    // bar is a row offset in the entry area, d1 the first entry shown and d2 one past the last.
    // Ins into a full view of four with the bar on row 2 gives d1 = 1, d2 = 5 and bar = 1, which
    // is still entry 1 + 1 = 2.
    int bar, d1, d2, count_after;
    // pos is the row in the view, not the entry number. In the long list five Downs scroll to
    // entries 2 to 5 with the bar on entry 5, and Del is told 3.
    std::vector<std::pair<int, int>> calls;  // ('I' or 'D', pos)
  } cases[] = {
      {"Ins into a list that fits shows one more",
       3,
       5,
       {kDown, kIns},
       1,
       0,
       1,
       0,
       4,
       4,
       {{'I', 1}}},
      {"Ins that changes nothing", 3, 5, {kDown, kIns}, 0, 0, 1, 0, 3, 3, {{'I', 1}}},
      {"Ins into a full view scrolls with the bar on its entry",
       4,
       4,
       {kDown, kDown, kIns},
       1,
       0,
       1,
       1,
       5,
       5,
       {{'I', 2}}},
      {"Ins into a full view with the bar on top", 4, 4, {kIns}, 1, 0, 0, 0, 4, 5, {{'I', 0}}},
      {"Ins into an empty menu", 0, 3, {kIns}, 1, 0, 0, 0, 1, 1, {{'I', 0}}},
      {"Del shows one less and moves the bar up",
       3,
       5,
       {kDown, kDown, kDel},
       0,
       1,
       1,
       0,
       2,
       2,
       {{'D', 2}}},
      {"Del on the first row keeps the bar there", 3, 5, {kDel}, 0, 1, 0, 0, 2, 2, {{'D', 0}}},
      {"Del that changes nothing", 3, 5, {kDown, kDel}, 0, 0, 1, 0, 3, 3, {{'D', 1}}},
      {"Del at the end of a long list moves the view",
       6,
       4,
       {kDown, kDown, kDown, kDown, kDown, kDel},
       0,
       1,
       2,
       1,
       5,
       5,
       {{'D', 3}}},
      {"Del in an empty menu calls nothing", 0, 3, {kDel}, 0, 1, 0, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_rec = Recorder{};
    g_rec.ins_ret = c.ins_ret;
    g_rec.del_ret = c.del_ret;
    ztest::fill_pattern();
    const auto before = plat::video_snapshot();
    menu_t m = make_menu(c.count, c.visible);
    m.ins_func = ins_fn;
    m.del_func = del_fn;
    const menu_t stored = m;
    const Area area = titled_area(stored);
    KeyQueue q;
    queue_keys(q, c.keys);
    std::vector<int> bars;
    std::vector<std::string> rows;
    // The bar and the texts are copied out while the menu is up, because the Esc that follows puts
    // the old screen back.
    q.probe([&] {
      bars = bar_rows(area);
      for (int r = area.top; r <= area.bottom; ++r)
        rows.push_back(row_text(r, area.left, area.left + 5));
    });
    q.key(kEsc);
    EXPECT_EQ(run_menu(m, "Menu", 18, q), 0x80);
    EXPECT_EQ(bars, std::vector<int>{c.bar});
    EXPECT_EQ(m.d1, c.d1);
    EXPECT_EQ(m.d2, c.d2);
    EXPECT_EQ(m.count, c.count_after);
    std::vector<std::pair<int, int>> calls;
    for (const Call& k : g_rec.calls) {
      calls.emplace_back(k.entry, k.pos);
      // Ins and Del functions see the narrowed rectangle too, just as entry functions do.
      EXPECT_EQ(k.r1, area.top);
    }
    EXPECT_EQ(calls, c.calls);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const int i = c.d1 + r;
      // Rows past the last entry must be blank. After Del takes three entries to two in a view of
      // five, rows 2 to 4 are empty and "Item C" is really wiped.
      EXPECT_EQ(rows[r], i < c.d2 && i < c.count_after ? item_name(i) : std::string(6, ' '))
          << "row " << r;
    }
    expect_rectangle(m, stored);
    expect_screen_back(before);
  }
}

// ---- the horizontal bar
// -----------------------------------------------------------------------------

std::string text_of(const plat::ScreenState& s, int row, int col1, int col2) {
  std::string t;
  for (int c = col1; c <= col2; ++c) t += static_cast<char>(s.cells[row][c].ch);
  return t;
}

// Three entries of width 8 on row 20 from column 10 to 60, a bar of 6.
menu_t make_bar() {
  menu_t m{};
  m.r1 = 20;
  m.c1 = 10;
  m.c2 = 60;
  // A horizontal bar uses r2 as the width of an entry and d1 as the width of the bar. That is why
  // r2 may be smaller than r1 here.
  m.r2 = 8;
  m.d1 = 6;
  m.normaltextcolor = kNormal;
  m.selectedtextcolor = kBar;
  m.windowcolor = kWindow;
  m.bordercolor = kBorder;
  m.count = 3;
  for (int i = 0; i < 3; ++i) name_entry(m, i);
  std::snprintf(m.nf[1].name, sizeof m.nf[1].name, "Longer name B");
  return m;
}

TEST_F(Lightbus, HorizontalBar) {
  const struct {
    const char* what;
    std::vector<int> keys;
    int bar;  // entry under the bar
  } cases[] = {
      {"starts on the first entry", {}, 0},
      {"Right and Down go to the next", {kRight, kDown}, 2},
      {"the last wraps to the first", {kRight, kRight, kRight}, 0},
      {"Left from the first goes to the last", {kLeft}, 2},
      {"Up is Left", {kUp, kUp}, 1},
      {"characters, Ins, Del, PgDn do nothing", {'b', kIns, kDel, kPgDn, kHome}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_rec = Recorder{};
    ztest::fill_pattern();
    const auto before = plat::video_snapshot();
    menu_t m = make_bar();
    KeyQueue q;
    queue_keys(q, c.keys);
    q.probe([&] {
      // Entries every 21 columns ((50 - 24) / 2 + 8), their first 8
      // characters in 0x07.
      EXPECT_EQ(m.d2, 21);
      EXPECT_EQ(row_text(20, 10, 15), "Item A");
      // Entry 1 starts at 10 + 21 = 31 and is cut to eight characters, so column 39 still shows
      // the old screen.
      EXPECT_EQ(row_text(20, 31, 39),
                "Longer n" + std::string(1, static_cast<char>(before.cells[20][39].ch)));
      EXPECT_EQ(row_text(20, 52, 57), "Item C");
      for (int p = 0; p < 3; ++p) {
        const int col = 10 + 21 * p;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(attr_at(20, col + k), p == c.bar ? kBar : 0x07) << p;
      }
      EXPECT_EQ(attr_at(20, 37), 0x07);  // past the bar of entry 1
    });
    q.key(kEnter);
    // Set after the keys are queued but before the run, which is when the entry function reads it.
    g_rec.ret[c.bar] = 9;
    EXPECT_EQ(run_menu(m, "", 1, q), 9);
    ASSERT_EQ(g_rec.calls.size(), 1u);
    EXPECT_EQ(g_rec.calls[0].entry, c.bar);
    EXPECT_EQ(g_rec.calls[0].pos, c.bar);
    // The row's characters come back, in the attribute of its last cell;
    // nothing else changed.
    EXPECT_EQ(row_text(20, 10, 60), text_of(before, 20, 10, 60));
    for (int col = 10; col <= 60; ++col) EXPECT_EQ(attr_at(20, col), before.cells[20][60].attr);
    for (int r = 0; r < plat::kRows; ++r) {
      if (r == 20) continue;
      // Row 1 gets no exception here: the horizontal bar shows no clock.
      for (int col = 0; col < plat::kCols; ++col)
        EXPECT_TRUE(plat::video_peek(r, col) == before.cells[r][col]) << r << "," << col;
    }
  }
}

TEST_F(Lightbus, HorizontalBarEscAndEmpty) {
  menu_t m = make_bar();
  KeyQueue q;
  // Function keys are ignored by the horizontal bar, and with howesc 0 Esc ends it at once.
  q.ext(0x4D).ext(0x3B).key(kEsc);
  EXPECT_EQ(run_menu(m, "", 1, q), 0x80);

  // Built anew because the run before wrote its step into d2.
  m = make_bar();
  m.howesc = 1;
  KeyQueue q2;
  q2.key(kEsc).probe(expect_exit_question).key('n').key(kEsc).key('y');
  EXPECT_EQ(run_menu(m, "", 1, q2), 0x80);

  m = make_bar();
  // With no entries Right and Left have nowhere to go, and Enter gives 1 without calling a
  // function.
  m.count = 0;
  KeyQueue q3;
  q3.ext(0x4D).ext(0x4B).key(kEnter);
  EXPECT_EQ(run_menu(m, "", 1, q3), 1);

  // One entry: no spacing to divide.
  m = make_bar();
  m.count = 1;
  KeyQueue q4;
  // Right wraps from the only entry back to itself, so Enter runs entry 0.
  q4.ext(0x4D).key(kEnter);
  g_rec.ret[0] = 6;
  EXPECT_EQ(run_menu(m, "", 1, q4), 6);
}

}  // namespace
