// QEMU boots the master boot loader straight from a qcow2 and a VHD image
// that zurar partitioned through qemu-nbd: the table and the loader are
// guest blocks of the container, not bytes of its file.
#include <gtest/gtest.h>

#include "boot/qemu_screen.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kCylinders = 138;  // 64 MiB in cylinders of 15 x 63 blocks
constexpr uint64_t kFirstBlock = 63;  // of the DOS partition over the whole disk
constexpr int kActiveFlagAt = 446;    // of the first table entry

// The first adapter, its disk, one DOS partition over all of it; written,
// not formatted, and left through EXIT?.
const char kOnePartition[] = "Enter Enter Ins Enter Enter Enter Enter Esc Esc Esc Esc \"y\"";

struct ContainerCase {
  const char* name;
  const char* file;
  const char* driver;
  const char* options;  // of qemu-img create
};

const ContainerCase kContainers[] = {
    {"qcow2", "disk.qcow2", "qcow2", "cluster_size=65536"},
    {"dynamic_vhd", "disk.vhd", "vpc", "subformat=dynamic,force_size=on"},
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ContainerBoot : public testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerBoot, LoaderStartsTheActivePartition) {
  const ContainerCase& c = GetParam();
  ztest::TempDir dir;
  const std::string image = dir.file(c.file);
  const std::string size = std::to_string(uint64_t{kCylinders} * 945 * 512);
  ASSERT_EQ(
      ztest::run_process("qemu-img", {"create", "-q", "-f", c.driver, "-o", c.options, image, size})
          .status,
      0);
  ztest::ProcessResult run =
      ztest::run_process(ztest::kZurarBinary, {"--keys", dir.write("k", kOnePartition), image},
                         {.env = {"XDG_STATE_HOME=" + dir.file("state")}});
  ASSERT_EQ(run.status, 2) << run.err;

  // Another tool marks the partition active and puts a boot sector in it,
  // through QEMU's block layer as well.
  std::vector<uint8_t> marker = ztest::marker_sector(dir.path());
  ASSERT_FALSE(HasFailure());
  const std::string marker_file =
      dir.write("marker.bin", std::string(marker.begin(), marker.end()));
  ztest::ProcessResult io = ztest::run_process(
      "qemu-io",
      {"-f", c.driver, "-c", "write -P 0x80 " + std::to_string(kActiveFlagAt) + " 1", "-c",
       "write -s " + marker_file + " " + std::to_string(kFirstBlock * 512) + " 512", image},
      {.merge_output = true});
  ASSERT_EQ(io.status, 0) << io.out;

  const std::string expect = "ZURAR TEST BOOT OK DL=80 TYPE=";
  const ztest::BootResult r = ztest::boot_until(
      image, kCylinders, {expect, "Invalid partition table", "Missing operating system"}, 60s,
      c.driver);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(r.screen.find(expect), std::string::npos) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerBoot, testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
