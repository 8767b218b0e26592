// Shared pieces of the menu tests: a menu of up to ten lettered entries
// whose functions record how they were called, and readers of what a
// running menu shows.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/key_queue.h"
#include "support/screen_fixture.h"

namespace ztest {

// Keys in a case: ordinary codes as they are, extended keys as 0x100 + scan.
constexpr int X(int scan) { return 0x100 | scan; }
constexpr int kEnter = 0x0D, kEsc = 0x1B;
constexpr int kUp = X(0x48), kDown = X(0x50), kLeft = X(0x4B), kRight = X(0x4D), kPgUp = X(0x49),
              kPgDn = X(0x51), kHome = X(0x47), kEnd = X(0x4F), kIns = X(0x52), kDel = X(0x53),
              kF1 = X(0x3B), kF2 = X(0x3C), kF10 = X(0x44);

inline void queue_keys(ztest::KeyQueue& q, const std::vector<int>& keys) {
  for (int k : keys) {
    if (k & 0x100)
      q.ext(k & 0xFF);
    else
      q.key(k);
  }
}

// Colours of the test menus, all different so that each role shows.
constexpr uint8_t kWindow = 0x17, kBorder = 0x1E, kNormal = 0x1B, kBar = 0x70;

// One call of an entry (or Ins, Del, Esc) function, with the rectangle and
// margins the function saw.
struct Call {
  int entry;  // 0 to 9; 'I' Ins, 'D' Del, 'E' Esc
  int pos;
  int r1, c1, r2, c2, tmarg, bmarg;
  bool operator==(const Call&) const = default;
};

struct Recorder {
  std::vector<Call> calls;
  int ret[10] = {};
  int ins_ret = 0, del_ret = 0, esc_ret = 0;
  int hot_calls[10] = {};
};
inline Recorder g_rec;

inline Call call_of(int entry, const menu_t* m, int pos) {
  return {entry, pos, m->r1, m->c1, m->r2, m->c2, m->tmarg, m->bmarg};
}

template <int I>
int entry_fn(menu_t* m, int pos) {
  g_rec.calls.push_back(call_of(I, m, pos));
  return g_rec.ret[I];
}
inline const entry_action kEntryFns[10] = {entry_fn<0>, entry_fn<1>, entry_fn<2>, entry_fn<3>,
                                           entry_fn<4>, entry_fn<5>, entry_fn<6>, entry_fn<7>,
                                           entry_fn<8>, entry_fn<9>};

template <int K>
int hot_fn() {
  ++g_rec.hot_calls[K];
  return 99;
}
inline int (*const kHotFns[10])() = {hot_fn<0>, hot_fn<1>, hot_fn<2>, hot_fn<3>, hot_fn<4>,
                                     hot_fn<5>, hot_fn<6>, hot_fn<7>, hot_fn<8>, hot_fn<9>};

// The text of entry i: "Item A" for entry 0, "Item B" for entry 1, ...
inline std::string item_name(int i) { return std::string("Item ") + static_cast<char>('A' + i); }

inline void name_entry(menu_t& m, int i) {
  std::snprintf(m.nf[i].name, sizeof m.nf[i].name, "%s", item_name(i).c_str());
  m.nf[i].func = kEntryFns[i];
  m.nf[i].func_char = static_cast<char>('A' + i);
}

// A titled menu (margins 2) at rows 4 down, columns 10 to 40, showing
// `visible` entry rows and the first of `count` entries.
inline menu_t make_menu(int count, int visible) {
  menu_t m{};
  m.r1 = 4;
  m.c1 = 10;
  m.c2 = 40;
  m.r2 = static_cast<int16_t>(m.r1 + 3 + visible);
  m.rmarg = m.lmarg = m.tmarg = m.bmarg = 2;
  m.d1 = 0;
  m.d2 = static_cast<int16_t>(count < visible ? count : visible);
  m.howesc = 0;
  m.windowcolor = kWindow;
  m.bordercolor = kBorder;
  m.normaltextcolor = kNormal;
  m.selectedtextcolor = kBar;
  m.count = static_cast<int16_t>(count);
  for (int i = 0; i < count && i < 10; ++i) name_entry(m, i);
  return m;
}

// The entry area of a titled menu whose stored rectangle is `m`.
struct Area {
  int top, bottom, left, right;
};
inline Area titled_area(const menu_t& m) { return {m.r1 + 3, m.r2 - 1, m.c1 + 2, m.c2 - 2}; }

// Row offsets (from the area's top) whose whole width shows the bar colour.
inline std::vector<int> bar_rows(const Area& a) {
  std::vector<int> rows;
  for (int r = a.top; r <= a.bottom; ++r) {
    bool all = true;
    for (int c = a.left; c <= a.right; ++c) all = all && ztest::attr_at(r, c) == kBar;
    if (all) rows.push_back(r - a.top);
  }
  return rows;
}

// Every cell the same as in `before`, but for the clock's eight cells.
inline void expect_screen_back(const plat::ScreenState& before) {
  const auto now = plat::video_snapshot();
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) {
      if (r == 1 && c >= 65 && c < 73) continue;
      EXPECT_TRUE(now.cells[r][c] == before.cells[r][c])
          << "cell " << r << "," << c << " not put back";
    }
}

inline void expect_rectangle(const menu_t& m, const menu_t& stored) {
  EXPECT_EQ(m.r1, stored.r1);
  EXPECT_EQ(m.c1, stored.c1);
  EXPECT_EQ(m.r2, stored.r2);
  EXPECT_EQ(m.c2, stored.c2);
  EXPECT_EQ(m.tmarg, stored.tmarg);
  EXPECT_EQ(m.bmarg, stored.bmarg);
  EXPECT_EQ(m.lmarg, stored.lmarg);
  EXPECT_EQ(m.rmarg, stored.rmarg);
}

// Runs lightbus; a run that asks for more keys than queued is a failure.
inline int run_menu(menu_t& m, const char* title, unsigned int type, ztest::KeyQueue& q) {
  int r = -1;
  try {
    r = lightbus(&m, title, type);
  } catch (const plat::ProgramEnd&) {
    ADD_FAILURE() << "the menu asked for more keys than the test gave";
  }
  EXPECT_EQ(q.left(), 0) << "keys left unread";
  return r;
}

class MenuTest : public ztest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    g_rec = Recorder{};
    ztest::fill_pattern();
    before_ = plat::video_snapshot();
  }
  plat::ScreenState before_{};
};

}  // namespace ztest
