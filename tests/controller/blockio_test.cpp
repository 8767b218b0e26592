// Block read and block write on emulated disks: the data lands in the image
// at the block asked for and nowhere else, the buffer is filled from it, and
// the caller gets the completion status.
#include <algorithm>
#include <cstring>

#include "on_machine.h"
#include "platform/physmem.h"

namespace {

using namespace ztest;

class BlockIo : public OnMachine {
 protected:
  uint8_t* Buffer(size_t offset) { return plat::data_segment().data() + offset; }
};

TEST_F(BlockIo, WriteThenReadOnBothFamilies) {
  for (Family family : {Family::v480, Family::v350}) {
    Fresh();
    m().add_adapter(3, family);
    m().add_disk(3, 4, 0x13000);
    InitControllers();
    SetOS(0);
    LocateDisks(0);
    uint8_t* out = Buffer(0xF2A0);
    for (int i = 0; i < 512; i++) out[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(WriteDisk(0, 4, 0x12345, out, 1), 0);

    std::vector<ztest::BlockWrite> writes = m().writes(3, 4);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].lba, 0x12345u);
    EXPECT_TRUE(std::equal(out, out + 512, writes[0].data.begin()));
    machine::Block on_disk = m().read_block(3, 4, 0x12345);
    EXPECT_TRUE(std::equal(out, out + 512, on_disk.begin()));

    uint8_t* in = Buffer(0x0200);
    std::fill(in, in + 512, 0xEE);
    ASSERT_EQ(ReadDisk(0, 4, 0x12345, in, 1), 0);
    EXPECT_TRUE(std::equal(out, out + 512, in));
    ASSERT_EQ(ReadDisk(0, 4, 0x12344, in, 1), 0);
    EXPECT_TRUE(std::all_of(in, in + 512, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(m().writes(3, 4).size(), 1u);  // reads write nothing
    RestoreOS(0);
  }
}

TEST_F(BlockIo, MailboxBytesOfABlockCommand) {
  // The adapter holds the command without picking it up: the mailbox shows
  // every byte as written (the control byte withdrawn afterwards).
  machine::Adapter& a = m().add_adapter(1, Family::v480);
  m().add_disk(1, 3, 64);
  InitControllers();
  SetOS(0);
  a.inject_no_pickup(machine::CommandMatch::block_read(3), 1);
  EXPECT_EQ(ReadDisk(0, 3, 0x12345, Buffer(0xF2A0), 1), kStatusNotPickedUp);
  std::array<uint8_t, 16> expected = {0x08, 0x00, 0,    0,    0,    0,    0x45, 0x23,
                                      0x01, 0x00, 0xA0, 0xF2, 0x02, 0x00, 0x01, 0x00};
  EXPECT_EQ(a.snapshot().mailbox, expected);
  EXPECT_FALSE(a.snapshot().semaphore_held);
}

TEST_F(BlockIo, TheCallerGetsTheStatus) {
  machine::Adapter& a = m().add_adapter(2, Family::v350);
  machine::ScsiDisk& d = m().add_disk(2, 1, 64);
  InitControllers();
  SetOS(0);
  uint8_t* buf = Buffer(0x0400);

  a.inject_status(0x02, machine::CommandMatch::block_write(1), 1);
  EXPECT_EQ(WriteDisk(0, 1, 5, buf, 1), 0x02);
  EXPECT_TRUE(m().writes(2, 1).empty());

  d.inject_io_error(7);
  EXPECT_EQ(ReadDisk(0, 1, 7, buf, 1), machine::kStatusCheckCondition);
  EXPECT_EQ(WriteDisk(0, 1, 7, buf, 1), machine::kStatusCheckCondition);
  EXPECT_TRUE(m().writes(2, 1).empty());
  EXPECT_EQ(WriteDisk(0, 1, 8, buf, 1), 0);  // the block next to it is fine
  d.clear_faults();

  EXPECT_EQ(ReadDisk(0, 1, 64, buf, 1), machine::kStatusCheckCondition);   // past the end
  EXPECT_EQ(ReadDisk(0, 5, 0, buf, 1), machine::kStatusSelectionTimeout);  // no disk there
  EXPECT_EQ(WriteDisk(0, 1, 0, buf, 1), 0);
  EXPECT_EQ(m().writes(2, 1).size(), 2u);
}

TEST_F(BlockIo, ReadOnlyImageRefusesWrites) {
  m().add_adapter(1, Family::v480);
  m().add_disk(1, 0, 64, DiskOptions().read_only());
  InitControllers();
  SetOS(0);
  std::memset(Buffer(0), 0x11, 512);
  EXPECT_NE(WriteDisk(0, 0, 0, Buffer(0), 1), 0);
  // What the disk already holds changes nothing, and is taken.
  std::memset(Buffer(0), 0, 512);
  EXPECT_EQ(WriteDisk(0, 0, 0, Buffer(0), 1), 0);
  EXPECT_EQ(ReadDisk(0, 0, 0, Buffer(0), 1), 0);
}

}  // namespace
