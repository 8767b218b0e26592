// Journeys through the partition editor over an emulated machine with real
// temporary images (block 0 built by support/block0.h): the program run by
// the in-process harness, and the list, the key-help row and the image's
// block 0 read back.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/screens.h"
#include "support/block0.h"
#include "support/harness.h"
#include "support/machine_fixture.h"

namespace ztest {

inline const char kSelectionLine[] =
    "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ";
inline const char kEditingLine[] =
    " <INS> Create  <DEL> Delete  \x11\xC4\xC4\xD9 Format  \x18\x19 Up Down  <F1> Help  <ESC> Exit";
inline const char kFormatLine[] =
    "         \x11\xC4\xC4\xD9 Format     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ";

// Rows of the partition list: line k on row 6 + k from column 49.
inline constexpr int kListRow = 6;
inline constexpr int kListCol = 49;

class Journey : public ::testing::Test {
 protected:
  // Declared first, so that the machine outlives the program's run.
  ztest::TestMachine m;
  std::unique_ptr<ztest::Harness> h;
  // How the harness runs the program; set before start().
  ztest::HarnessOptions options;

  // One VEXA 480 adapter in slot 1 with one disk at target 0 of `cylinders`
  // 945-block cylinders whose block 0 is `block0`.
  machine::Adapter& one_disk(const Block& block0, uint64_t cylinders) {
    machine::Adapter& a = m.add_adapter(1, machine::Family::v480);
    m.add_disk(1, 0, block0, cylinders * 945, ztest::DiskOptions().named("ACME", "DISK 100"));
    return a;
  }

  void start() {
    h = std::make_unique<ztest::Harness>(options);
    h->start();
    ASSERT_TRUE(h->wait_until_waiting()) << "the adapter menu never came up";
  }
  // Keys, then wait until the program asks for the next one.
  void keys(const std::string& script) {
    h->keys(script);
    ASSERT_TRUE(h->wait_until_waiting()) << "after " << script << "\n" << h->screen_text();
  }
  void type(const std::string& text) {
    h->type(text);
    ASSERT_TRUE(h->wait_until_waiting()) << "after typing " << text << "\n" << h->screen_text();
  }
  // From the adapter menu into the editor of the first disk.
  void open_editor() {
    start();
    keys("Enter Enter");
  }

  std::string cp437(int row, int col, int length) const {
    return h->row_cp437(row).substr(static_cast<size_t>(col), static_cast<size_t>(length));
  }
  // The lines the partition list shows, each from column 49 up to the
  // frame, trailing blanks dropped.
  std::vector<std::string> list_lines() const {
    std::vector<std::string> lines;
    for (int k = 0; k < 9; ++k) {
      std::string s = cp437(kListRow + k, kListCol, 30);
      s.erase(s.find_last_not_of(' ') + 1);
      if (s.empty()) break;
      lines.push_back(s);
    }
    return lines;
  }
  std::string key_help() const { return h->row_cp437(24); }

  Block block0(int target = 0) { return m.read_block(1, target, 0); }
  size_t block0_writes(int target = 0) {
    size_t n = 0;
    for (const ztest::BlockWrite& w : m.writes(1, target)) n += w.lba == 0;
    return n;
  }

  // Leaves the disk menu and the adapter menu ("EXIT?" answered Yes); gives
  // the run's exit status (2 for the REBOOT notice).
  int quit_from_disk_menu() {
    h->keys("Esc Esc Enter");
    if (!h->wait_for_end()) {
      ADD_FAILURE() << "the run did not end\n" << h->screen_text();
      return -1;
    }
    return h->status().value_or(-1);
  }
};

}  // namespace ztest
