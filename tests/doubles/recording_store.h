// A block store that notes what reaches the store beneath it: each write
// with its contents, and at each flush that succeeds the number of writes
// before it. Tests see from it when the image makes its writes durable.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "image/block_store.h"

namespace ztest {

// What a RecordingStore saw, shared by the test and the store.
class StoreLog {
 public:
  void wrote(uint64_t lba, std::span<const uint8_t> in);
  void flushed();
  std::vector<uint64_t> writes() const;  // the blocks, in order
  std::vector<size_t> syncs() const;     // writes before each flush

 private:
  mutable std::mutex m_;
  std::vector<uint64_t> writes_;
  std::vector<size_t> syncs_;
};

class RecordingStore final : public image::BlockStore {
 public:
  RecordingStore(std::unique_ptr<image::BlockStore> inner, std::shared_ptr<StoreLog> log);

  bool read(uint64_t lba, std::span<uint8_t> out) override;
  bool write(uint64_t lba, std::span<const uint8_t> in) override;
  bool flush() override;
  std::vector<bool> blocks_with_data(uint64_t first, uint32_t count) override;

 private:
  std::unique_ptr<image::BlockStore> inner_;
  std::shared_ptr<StoreLog> log_;
};

}  // namespace ztest
