// An image in a container format (qcow2, VHD, VDI, VMDK), served by QEMU's
// own block layer: a qemu-nbd for the image, started on a Unix socket in a
// private folder (mode 0700), spoken to over NBD with libnbd. Block reads
// and writes, flushes (the image's fdatasync) and the size come from NBD, so
// no block of the container's metadata is ever seen as a disk block, and
// QEMU's image locking keeps QEMU and this run apart.
//
// The daemon ends with the run: it serves one connection and ends when that
// closes (the handle is closed, or the run dies and the kernel closes it),
// and it also gets SIGTERM should the thread that started it end first, and
// again from a watcher until it ends should the run die before it serves.
//
// A write to a raw image returns once it is in the page cache; a write here
// returns once it is held for the next batch. Each NBD request costs a
// round trip through the daemon, many times a pwrite, so the held blocks
// (at most kNbdBatchBlocks; a block written again is held once) go out
// together, each run of consecutive blocks as one request, without waiting
// for the replies; the batch before is answered first, so that requests in
// flight never overlap (the daemon may carry them out in any order). A read
// waits for the replies in flight and sees held blocks as held; a flush
// sends the batch and waits for every reply first, and the adapter flushes
// once it has been idle after writes. A write whose reply
// is an error fails the next write and the next flush, as a write-back
// error of a raw image fails its fdatasync.
//
// What block status says reads as zeros (unallocated, or known zero) is
// read without a request: a read that misses first asks about the
// kNbdStatusBlocks around it, once, so the probe's and the journal's reads
// of a fresh container's empty spans cost one request a span.
//
// Reads are kept too, as the page cache keeps a raw image's: a block is
// read before it is written (to see whether it changes at all), and a
// request for each would cost what the batches save. A one-block read that
// misses reads kNbdReadAheadBlocks from there; what was read (at most
// kNbdKeptBlocks) and what was written since is read from memory. The run
// holds the image's lock, so nobody else changes it meanwhile.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "image/block_store.h"
#include "image/image_format.h"
#include "image/qemu_tools.h"
#include "platform/unique_fd.h"

struct nbd_handle;

namespace image {

struct NbdLibrary;

inline constexpr size_t kNbdBatchBlocks = 256;
inline constexpr uint32_t kNbdReadAheadBlocks = 128;
inline constexpr size_t kNbdKeptBlocks = 8192;
// The span one block status request asks about on a read that misses (1 MiB).
inline constexpr uint32_t kNbdStatusBlocks = 2048;

class NbdBlockStore final : public BlockStore {
 public:
  // Starts the daemon for `path` in `format` (never raw) and connects;
  // nullptr with `error` set ("PATH: the image is in use by another
  // program", "PATH: cannot open the qcow2 image: CAUSE").
  static std::unique_ptr<NbdBlockStore> start(const std::string& path, ImageFormat format,
                                              bool read_only, std::string& error);
  ~NbdBlockStore() override;  // disconnects and waits for the daemon to end
  NbdBlockStore(const NbdBlockStore&) = delete;
  NbdBlockStore& operator=(const NbdBlockStore&) = delete;

  uint64_t size_bytes() const { return size_; }
  bool read_only() const { return read_only_; }
  pid_t daemon_pid() const { return pid_; }  // for tests
  // How the daemon ended during the run, for messages; "" while it serves.
  std::string fault() const;

  bool read(uint64_t lba, std::span<uint8_t> out) override;
  bool write(uint64_t lba, std::span<const uint8_t> in) override;
  bool flush() override;
  std::vector<bool> blocks_with_data(uint64_t first, uint32_t count) override;

 private:
  explicit NbdBlockStore(const NbdLibrary& lib) : lib_(lib) {}
  bool failed();  // notes the daemon's end, if it ended; always false
  // Takes in the replies of every write in flight; false when one of them
  // failed (errno set).
  bool settle();
  // Sends the held blocks, once the batch before is answered.
  bool send_batch();

  struct Pending {
    int64_t cookie;
    std::vector<uint8_t> data;  // must stay put until the reply
  };
  std::deque<Pending> in_flight_;
  std::map<uint64_t, Block> held_;  // by block address
  std::map<uint64_t, Block> kept_;  // contents known: read, or written since
  void keep(uint64_t lba, const uint8_t* data);
  // Runs of blocks block status says read as zeros, none written since
  // (first block -> end), and the spans of kNbdStatusBlocks asked about.
  std::map<uint64_t, uint64_t> zeros_;
  std::set<uint64_t> status_asked_;
  bool reads_as_zeros(uint64_t lba, uint32_t count);
  void forget_zeros(uint64_t lba);
  bool hold(uint64_t lba, const uint8_t* data);  // one block for the next batch
  int write_error_ = 0;  // the errno of a write that failed after it was sent

  std::string path_;
  const NbdLibrary& lib_;  // libnbd, loaded on the first container image
  nbd_handle* nbd_ = nullptr;
  pid_t pid_ = -1;
  DaemonWatcher watcher_;  // ends the daemon should the run die
  plat::UniqueFd log_;     // the daemon's standard error
  uint64_t size_ = 0;
  bool read_only_ = false;
  bool allocation_ = false;  // the daemon answers block status (base:allocation)
  mutable std::mutex m_;
  std::string fault_;
  bool looked_for_end_ = false;
};

}  // namespace image
