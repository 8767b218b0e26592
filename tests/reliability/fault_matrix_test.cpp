// The fault matrix: every adapter command the program sends, every fault the
// emulated adapters and disks can inject, at the moments of a run where it
// matters. Each case runs one journey through the whole program (start,
// open the adapter, open a disk, format a partition, leave the editor,
// leave the program), with the fault injected just before its moment and
// cleared once the moment's outcome is on the screen. Every case checks:
//   - no wait beyond the channel's bounded waits (every step ends in time);
//   - the program never ends abnormally;
//   - the outcome the user must know about is on the screen;
//   - no failure is shown as success;
//   - after the fault, the rest of the journey works (or, when a completion
//     never comes, the adapter is taken out of use and the other one works);
//   - every image is as before, except for meant writes that succeeded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/partition_table.h"
#include "machine/adapter.h"
#include "support/block0.h"
#include "support/harness.h"
#include "support/machine_fixture.h"

namespace {

using namespace std::chrono_literals;
using machine::CommandMatch;

enum class Moment { StartUp, DiskScan, OpenEditor, Format, LeaveEditor };
enum class Cmd { ConfigQuery, Mode, TestUnitReady, Inquiry, ReadCapacity, BlockRead, BlockWrite };
enum class Fault {
  Status,
  NoPickup,
  NoInterrupt,
  SemaphoreRefused,
  IoError,
  LongLatency,
  ShortLatency
};

enum class Outcome {
  Unaffected,      // the moment goes as without the fault
  AdapterLeftOut,  // the adapter is missing from the adapter menu; the other one is there
  NoAdapter,       // the fatal "No VEXA Controller Found." error; Esc ends the run with status 0
  DiskLeftOut,     // the disk is missing from the disk menu; the other disk is there
  NoDisk,          // "No SCSI Disk(s) Found on controller #0"; a key goes back to the adapter menu
  DiskUnmeasured,  // the disk is listed, but with no size: 0 cylinders in its parameter window
  ReadRefused,     // "Cannot Read Partition Table"; no list, and nothing written back at all
  FormatFailed,    // "Formatting FAILED: disk write error", never "Formatting Done"
  WriteFailed,     // "Partition Table Not Written!"; no format offer; the old table stays
  // A completion that never comes: the moment fails as it would with an error
  // status, then the adapter is taken out of use ("Controller #0 Not
  // Responding", at the latest when the user leaves what failed); the other
  // adapter still works.
  AdapterLost,
};

const char* Name(Moment m) {
  static const char* n[] = {"StartUp", "DiskScan", "OpenEditor", "Format", "LeaveEditor"};
  return n[static_cast<int>(m)];
}
const char* Name(Cmd c) {
  static const char* n[] = {"ConfigQuery",  "Mode",      "TestUnitReady", "Inquiry",
                            "ReadCapacity", "BlockRead", "BlockWrite"};
  return n[static_cast<int>(c)];
}
const char* Name(Fault f) {
  static const char* n[] = {"Status",  "NoPickup",    "NoInterrupt", "SemaphoreRefused",
                            "IoError", "LongLatency", "ShortLatency"};
  return n[static_cast<int>(f)];
}

struct Case {
  Moment at;
  Cmd cmd;
  Fault fault;
  Outcome expect;
  bool every_adapter = false;  // the fault on both adapters (else on slot 1 only)
};

// Faults that are the adapter's as a whole (the semaphore, the pick-up
// latency) are listed once per moment, under the first command of the
// moment that they reach.
const Case kMatrix[] = {
    // Start-up: the configuration query, answered by polling (no semaphore,
    // no interrupt). An adapter that does not answer is left out.
    {Moment::StartUp, Cmd::ConfigQuery, Fault::Status, Outcome::AdapterLeftOut},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::NoPickup, Outcome::AdapterLeftOut},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::NoInterrupt, Outcome::Unaffected},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::SemaphoreRefused, Outcome::Unaffected},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::LongLatency, Outcome::AdapterLeftOut},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::ShortLatency, Outcome::Unaffected},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::Status, Outcome::NoAdapter, true},
    {Moment::StartUp, Cmd::ConfigQuery, Fault::NoPickup, Outcome::NoAdapter, true},

    // Disk scan: the mode command (polled), then TEST UNIT READY, INQUIRY
    // and READ CAPACITY on each target. Faults of one command hit target 0.
    {Moment::DiskScan, Cmd::Mode, Fault::Status, Outcome::Unaffected},
    {Moment::DiskScan, Cmd::Mode, Fault::NoPickup, Outcome::Unaffected},
    {Moment::DiskScan, Cmd::Mode, Fault::NoInterrupt, Outcome::Unaffected},
    {Moment::DiskScan, Cmd::TestUnitReady, Fault::Status, Outcome::DiskLeftOut},
    {Moment::DiskScan, Cmd::TestUnitReady, Fault::NoPickup, Outcome::DiskLeftOut},
    {Moment::DiskScan, Cmd::TestUnitReady, Fault::NoInterrupt, Outcome::AdapterLost},
    {Moment::DiskScan, Cmd::TestUnitReady, Fault::SemaphoreRefused, Outcome::NoDisk},
    {Moment::DiskScan, Cmd::TestUnitReady, Fault::LongLatency, Outcome::NoDisk},
    {Moment::DiskScan, Cmd::TestUnitReady, Fault::ShortLatency, Outcome::Unaffected},
    {Moment::DiskScan, Cmd::Inquiry, Fault::Status, Outcome::DiskLeftOut},
    {Moment::DiskScan, Cmd::Inquiry, Fault::NoPickup, Outcome::DiskLeftOut},
    {Moment::DiskScan, Cmd::Inquiry, Fault::NoInterrupt, Outcome::AdapterLost},
    {Moment::DiskScan, Cmd::ReadCapacity, Fault::Status, Outcome::DiskUnmeasured},
    {Moment::DiskScan, Cmd::ReadCapacity, Fault::NoPickup, Outcome::DiskUnmeasured},
    {Moment::DiskScan, Cmd::ReadCapacity, Fault::NoInterrupt, Outcome::AdapterLost},

    // Opening the editor: the block read of block 0.
    {Moment::OpenEditor, Cmd::BlockRead, Fault::Status, Outcome::ReadRefused},
    {Moment::OpenEditor, Cmd::BlockRead, Fault::NoPickup, Outcome::ReadRefused},
    {Moment::OpenEditor, Cmd::BlockRead, Fault::NoInterrupt, Outcome::AdapterLost},
    {Moment::OpenEditor, Cmd::BlockRead, Fault::SemaphoreRefused, Outcome::ReadRefused},
    {Moment::OpenEditor, Cmd::BlockRead, Fault::IoError, Outcome::ReadRefused},
    {Moment::OpenEditor, Cmd::BlockRead, Fault::LongLatency, Outcome::ReadRefused},
    {Moment::OpenEditor, Cmd::BlockRead, Fault::ShortLatency, Outcome::Unaffected},

    // Formatting the partition on the list: block writes, the fault from
    // the first one on (an I/O error at the first table's second block).
    {Moment::Format, Cmd::BlockWrite, Fault::Status, Outcome::FormatFailed},
    {Moment::Format, Cmd::BlockWrite, Fault::NoPickup, Outcome::FormatFailed},
    {Moment::Format, Cmd::BlockWrite, Fault::NoInterrupt, Outcome::AdapterLost},
    {Moment::Format, Cmd::BlockWrite, Fault::SemaphoreRefused, Outcome::FormatFailed},
    {Moment::Format, Cmd::BlockWrite, Fault::IoError, Outcome::FormatFailed},
    {Moment::Format, Cmd::BlockWrite, Fault::LongLatency, Outcome::FormatFailed},
    {Moment::Format, Cmd::BlockWrite, Fault::ShortLatency, Outcome::Unaffected},

    // Leaving the editor after creating a partition: the block write of
    // block 0 with the new table.
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::Status, Outcome::WriteFailed},
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::NoPickup, Outcome::WriteFailed},
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::NoInterrupt, Outcome::AdapterLost},
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::SemaphoreRefused, Outcome::WriteFailed},
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::IoError, Outcome::WriteFailed},
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::LongLatency, Outcome::WriteFailed},
    {Moment::LeaveEditor, Cmd::BlockWrite, Fault::ShortLatency, Outcome::Unaffected},
};

// ---- the machine ---------------------------------------------------------------

constexpr uint64_t kDiskBlocks = 945 * 40;
constexpr uint32_t kPartStart = 1, kPartEnd = 5;  // the ZIDAZUR partition on disk 1:0

// Block 0 of disk 1:0: the stored loader with a ZIDAZUR partition on
// cylinders 1 to 5 in slot 0, and with `created` the one the journey makes
// (cylinders 10 to 20) in slot 1. Built field by field, not by the
// program's own encoder.
std::vector<uint8_t> TableBlock(bool created = false) {
  ztest::Block b = ztest::loader_block({{0, ztest::own_entry(kTypeZIDAZUR, kPartStart, kPartEnd)}});
  if (created) ztest::put_entry(b, 1, ztest::own_entry(kTypeZIDAZUR, 10, 20));
  return {b.begin(), b.end()};
}

// The screen as UTF-8, as the harness gives it: the list's frame bar 0xB3
// is U+2502.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char ch : cp437) {
    if (static_cast<unsigned char>(ch) == 0xB3)
      out += "\xE2\x94\x82";
    else
      out += ch;
  }
  return out;
}

// Empties a field of the creation dialog and types `text`.
std::string Field(const std::string& text) {
  std::string k;
  for (int i = 0; i < 11; ++i) k += "Del ";
  return k + "\"" + text + "\" Enter ";
}

CommandMatch MatchOf(Moment at, Cmd c) {
  if (at == Moment::LeaveEditor) {
    CommandMatch m = CommandMatch::block_write(0);
    m.lba = 0;
    return m;
  }
  switch (c) {
    case Cmd::ConfigQuery:
      return CommandMatch::config_query();
    case Cmd::Mode:
      return CommandMatch::mode();
    case Cmd::TestUnitReady:
      return CommandMatch::scsi(0x00, 0);
    case Cmd::Inquiry:
      return CommandMatch::scsi(0x12, 0);
    case Cmd::ReadCapacity:
      return CommandMatch::scsi(0x25, 0);
    case Cmd::BlockRead:
      return CommandMatch::block_read(0);
    case Cmd::BlockWrite:
      return CommandMatch::block_write(0);
  }
  return {};
}

class FaultMatrix : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    tm.add_adapter(1, machine::Family::v480);
    tm.add_adapter(2, machine::Family::v350);
    block0 = TableBlock();
    tm.add_disk(1, 0, block0, kDiskBlocks);
    tm.add_disk(1, 1, kDiskBlocks);
    tm.add_disk(2, 0, kDiskBlocks);
  }

  void Inject(const Case& c) {
    std::vector<machine::Adapter*> targets = {&tm.adapter(1)};
    if (c.every_adapter) targets.push_back(&tm.adapter(2));
    for (machine::Adapter* a : targets) {
      switch (c.fault) {
        case Fault::Status:
          a->inject_status(0x02, MatchOf(c.at, c.cmd));
          break;
        case Fault::NoPickup:
          a->inject_no_pickup(MatchOf(c.at, c.cmd));
          break;
        case Fault::NoInterrupt:
          a->inject_no_interrupt(MatchOf(c.at, c.cmd));
          break;
        case Fault::SemaphoreRefused:
          a->inject_semaphore_refused(true);
          break;
        case Fault::LongLatency:
          a->set_pickup_latency(1500ms);
          break;  // past the pick-up limit
        case Fault::ShortLatency:
          a->set_pickup_latency(20ms);
          break;
        case Fault::IoError:
          if (c.at == Moment::OpenEditor)
            tm.disk(1, 0).inject_io_error(0, machine::IoFault::read);
          else if (c.at == Moment::LeaveEditor)
            tm.disk(1, 0).inject_io_error(0, machine::IoFault::write);
          else
            tm.disk(1, 0).inject_io_error(kPartStart * 945 + 2,
                                          machine::IoFault::write);  // first table, block 1
          break;
      }
    }
  }

  void Clear() {
    for (int slot : {1, 2}) {
      tm.adapter(slot).clear_faults();
      tm.adapter(slot).inject_semaphore_refused(false);
      tm.adapter(slot).set_pickup_latency(0ms);
    }
    tm.disk(1, 0).clear_faults();
  }

  // Waits for the program to ask for a key. The longest moment (seven
  // targets whose every command waits for the semaphore in vain) stays
  // well inside the limit; past it the program is taken as hung.
  ::testing::AssertionResult Settle() {
    if (h.wait_until_waiting(60s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no key asked for within 60 s (ended: " << h.ended() << ")\n"
           << h.screen_text();
  }

  bool Shows(const std::string& text) const {
    return h.screen_text().find(text) != std::string::npos;
  }

  // The adapter in slot 1 was taken out of use: `failure` (the moment's own
  // message, if any) first, then the lost adapter's message; it stays
  // refused, the other adapter works, and the run ends with `status`.
  void AdapterLostToTheEnd(const char* failure, int status) {
    const std::string lost = "Controller #0 Not Responding";
    if (failure) {
      EXPECT_TRUE(Shows(failure)) << h.screen_text();
      h.keys("Esc");
      ASSERT_TRUE(Settle());
    }
    EXPECT_TRUE(Shows(lost)) << h.screen_text();
    h.keys("Esc");
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Shows("VEXA 480 Primary Controller   Slot #1")) << h.screen_text();
    h.keys("Enter");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shows(lost)) << "chosen again\n" << h.screen_text();
    h.keys("Esc Down Enter");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shows("HA #1 - Target 0")) << h.screen_text();
    h.keys("Esc Esc \"y\"");
    ASSERT_TRUE(h.wait_for_end()) << h.screen_text();
    EXPECT_EQ(h.status(), status);
    // Disk 1:0 holds its old table or the new one (a write whose completion
    // was lost may have reached it); everything else written lies in the
    // partition being formatted. The other disks were never written.
    auto now = tm.read_block(1, 0, 0);
    const std::vector<uint8_t> new_block0 = TableBlock(true);
    EXPECT_TRUE(std::equal(now.begin(), now.end(), block0.begin()) ||
                std::equal(now.begin(), now.end(), new_block0.begin()));
    for (const ztest::BlockWrite& w : tm.writes(1, 0)) {
      if (w.lba != 0) {
        EXPECT_TRUE(w.lba >= kPartStart * 945 && w.lba < (kPartEnd + 1) * 945) << w.lba;
      }
    }
    for (auto [slot, target] : {std::pair{1, 1}, {2, 0}})
      EXPECT_TRUE(tm.writes(slot, target).empty());
  }

  ztest::TestMachine tm;
  std::vector<uint8_t> block0;
  ztest::Harness h;
};

TEST_P(FaultMatrix, JourneyKeepsTheUserInformedAndTheDisksIntact) {
  const Case c = GetParam();
  const std::string adapter1 = "VEXA 480 Primary Controller   Slot #1";
  const std::string adapter2 = "VEXA 350 Primary Controller   Slot #2";

  // ---- start-up
  if (c.at == Moment::StartUp) Inject(c);
  h.start();
  ASSERT_TRUE(Settle());
  if (c.at == Moment::StartUp) {
    Clear();
    switch (c.expect) {
      case Outcome::NoAdapter:
        EXPECT_TRUE(Shows(" No VEXA Controller Found.")) << h.screen_text();
        h.keys("Esc");
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.status(), 0);
        return;
      case Outcome::AdapterLeftOut:
        EXPECT_FALSE(Shows(adapter1)) << h.screen_text();
        EXPECT_TRUE(Shows(adapter2)) << h.screen_text();
        // The adapter still there opens and works.
        h.keys("Enter");
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Shows("HA #0 - Target 0")) << h.screen_text();
        h.keys("Esc Esc \"y\"");
        ASSERT_TRUE(h.wait_for_end());
        EXPECT_EQ(h.status(), 0);
        return;
      default:
        EXPECT_EQ(c.expect, Outcome::Unaffected);
        break;
    }
  }
  ASSERT_TRUE(Shows(adapter1)) << h.screen_text();
  ASSERT_TRUE(Shows(adapter2)) << h.screen_text();

  // ---- disk scan
  if (c.at == Moment::DiskScan) Inject(c);
  h.keys("Enter");
  ASSERT_TRUE(Settle());
  if (c.at == Moment::DiskScan) {
    Clear();
    switch (c.expect) {
      case Outcome::AdapterLost:
        AdapterLostToTheEnd(nullptr, 0);
        return;
      case Outcome::NoDisk:
        EXPECT_TRUE(Shows(" No SCSI Disk(s) Found on controller #0")) << h.screen_text();
        h.keys("Enter");  // any key
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(Shows(adapter1)) << h.screen_text();
        h.keys("Enter");  // the adapter again, now without the fault
        ASSERT_TRUE(Settle());
        break;
      case Outcome::DiskLeftOut:
        EXPECT_FALSE(Shows("HA #0 - Target 0")) << h.screen_text();
        EXPECT_TRUE(Shows("HA #0 - Target 1")) << h.screen_text();
        h.keys("Esc Enter");  // back, and the adapter again without the fault
        ASSERT_TRUE(Settle());
        break;
      case Outcome::DiskUnmeasured:
        EXPECT_TRUE(Shows("HA #0 - Target 0")) << h.screen_text();
        h.keys("Esc Enter");
        ASSERT_TRUE(Settle());
        break;
      default:
        EXPECT_EQ(c.expect, Outcome::Unaffected);
        break;
    }
  }
  ASSERT_TRUE(Shows("HA #0 - Target 0")) << h.screen_text();
  ASSERT_TRUE(Shows("HA #0 - Target 1")) << h.screen_text();

  // ---- opening the editor on disk 1:0
  const std::string old_line = "\xB3ZIDAZUR\xB3   1     5";
  if (c.at == Moment::OpenEditor) Inject(c);
  h.keys("Enter");
  ASSERT_TRUE(Settle());
  if (c.at == Moment::OpenEditor) {
    Clear();
    if (c.expect == Outcome::AdapterLost) {
      AdapterLostToTheEnd("Cannot Read Partition Table", 0);
      return;
    }
    if (c.expect == Outcome::ReadRefused) {
      EXPECT_TRUE(Shows("Cannot Read Partition Table")) << h.screen_text();
      EXPECT_FALSE(Shows(Utf8(old_line))) << h.screen_text();
      h.keys("Esc");
      ASSERT_TRUE(Settle());
      // Nothing was written back: the table was never read.
      EXPECT_TRUE(tm.writes(1, 0).empty());
      ASSERT_TRUE(Shows("HA #0 - Target 0")) << h.screen_text();
      h.keys("Enter");  // the disk again, now without the fault
      ASSERT_TRUE(Settle());
    } else {
      EXPECT_EQ(c.expect, Outcome::Unaffected);
    }
  }
  ASSERT_TRUE(Shows(Utf8(old_line))) << h.screen_text();

  // ---- formatting the partition on line 0
  h.keys("Enter");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(Shows("Continue Anyway ? (y/n)")) << h.screen_text();
  if (c.at == Moment::Format) Inject(c);
  h.keys("\"y\"");
  ASSERT_TRUE(Settle());
  if (c.at == Moment::Format) {
    Clear();
    if (c.expect == Outcome::AdapterLost) {
      // The list ends with the format window; the table it writes back then
      // goes nowhere.
      EXPECT_TRUE(Shows("Formatting FAILED")) << h.screen_text();
      h.keys("Esc");
      ASSERT_TRUE(Settle());
      AdapterLostToTheEnd("Partition Table Not Written!", 0);
      return;
    }
    if (c.expect == Outcome::FormatFailed) {
      EXPECT_TRUE(Shows("Formatting FAILED")) << h.screen_text();
      EXPECT_FALSE(Shows("Formatting Done")) << h.screen_text();
      h.keys("Esc Enter");  // once more, without the fault
      ASSERT_TRUE(Settle());
      h.keys("\"y\"");
      ASSERT_TRUE(Settle());
    } else {
      EXPECT_EQ(c.expect, Outcome::Unaffected);
    }
  }
  ASSERT_TRUE(Shows("Formatting Done...")) << h.screen_text();
  h.keys("Esc");
  ASSERT_TRUE(Settle());

  // ---- creating a partition and leaving the editor
  h.keys("Ins \"s\" " + Field("10") + Field("20") + "Enter");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(Shows(Utf8("\xB3ZIDAZUR\xB3   10    20"))) << h.screen_text();
  if (c.at == Moment::LeaveEditor) Inject(c);
  h.keys("Esc");
  ASSERT_TRUE(Settle());
  bool table_written = true;
  if (c.at == Moment::LeaveEditor) {
    Clear();
    if (c.expect == Outcome::AdapterLost) {
      // The changed table may be on the disk: the restart is asked for.
      AdapterLostToTheEnd("Partition Table Not Written!", 2);
      return;
    }
    if (c.expect == Outcome::WriteFailed) {
      table_written = false;
      EXPECT_TRUE(Shows("Partition Table Not Written!")) << h.screen_text();
      EXPECT_FALSE(Shows("New Partition(s) Created")) << h.screen_text();
      h.keys("Esc");
      ASSERT_TRUE(Settle());
    } else {
      EXPECT_EQ(c.expect, Outcome::Unaffected);
    }
  }
  if (table_written) {
    ASSERT_TRUE(Shows("New Partition(s) Created")) << h.screen_text();
    h.keys("Esc");
    ASSERT_TRUE(Settle());
  }
  ASSERT_TRUE(Shows("HA #0 - Target 0")) << h.screen_text();

  // ---- the end of the run: the REBOOT notice when the changed table was
  // written
  h.keys("Esc Esc \"y\"");
  ASSERT_TRUE(h.wait_for_end()) << h.screen_text();
  EXPECT_EQ(h.status(), table_written ? 2 : 0);

  // Disk 1:0: block 0 holds the old table or, once written, the new one
  // (a write whose completion was lost may have reached the disk: it was
  // meant); every other write lies in the system area of the formatted
  // partition. The other disks were never written.
  const std::vector<uint8_t> new_block0 = TableBlock(true);
  auto now = tm.read_block(1, 0, 0);
  const bool is_old = std::equal(now.begin(), now.end(), block0.begin());
  const bool is_new = std::equal(now.begin(), now.end(), new_block0.begin());
  if (table_written)
    EXPECT_TRUE(is_new) << "the new table did not reach the disk";
  else
    EXPECT_TRUE(is_old) << "a table reported as not written reached the disk";
  // The volume's system area: boot sector, two tables of the size its boot
  // sector gives, 32 blocks of root directory.
  const uint64_t part_first = kPartStart * 945;
  auto boot = tm.read_block(1, 0, part_first);
  const uint64_t per_fat = boot[22] | (boot[23] << 8);
  const uint64_t system_end = part_first + 1 + 2 * per_fat + 32;
  EXPECT_TRUE(per_fat > 0 && system_end <= (kPartEnd + 1) * 945)
      << "no volume on the formatted partition";
  for (const ztest::BlockWrite& w : tm.writes(1, 0)) {
    if (w.lba == 0) {
      EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), new_block0.begin()))
          << "block 0 written with another table";
    } else {
      EXPECT_TRUE(w.lba >= part_first && w.lba < system_end)
          << "disk 1:0 written at block " << w.lba;
    }
  }
  for (auto [slot, target] : {std::pair{1, 1}, {2, 0}}) {
    for (const ztest::BlockWrite& w : tm.writes(slot, target)) {
      ADD_FAILURE() << "disk " << slot << ":" << target << " written at block " << w.lba;
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::string(Name(c.at)) + "_" + Name(c.cmd) + "_" + Name(c.fault) +
         (c.every_adapter ? "_EveryAdapter" : "");
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrix, ::testing::ValuesIn(kMatrix), CaseName);

}  // namespace
