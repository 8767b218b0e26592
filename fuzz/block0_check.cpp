#include "fuzz/block0_check.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "app/partition_table.h"
#include "fuzz/byte_reader.h"

namespace zfuzz {
namespace {

// The highest cylinder whose blocks still have 32-bit addresses.
constexpr uint32_t kTopCylinder =
    static_cast<uint32_t>(((uint64_t{1} << 32) / SectorsPerCylinder) - 1);

struct Failure {
  std::ostringstream text;
  bool failed = false;
  template <typename T>
  Failure& operator<<(const T& v) {
    failed = true;
    text << v;
    return *this;
  }
};

bool SameEntry(const PartitionEntry& a, const PartitionEntry& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool AllZero(const PartitionEntry& e) {
  const auto* p = reinterpret_cast<const uint8_t*>(&e);
  return std::all_of(p, p + sizeof e, [](uint8_t b) { return b == 0; });
}

// Checks one entry on its own: decoding, label, line, occupied cylinders.
void CheckEntry(const PartitionEntry& e, int n, ByteReader& choices, Failure& f) {
  uint32_t s = 0xDEADBEEF, end = 0xDEADBEEF;
  const uint8_t type = DecodePartitionEntry(&e, &s, &end);
  if (type != e.OSType)
    f << "entry " << n << ": decoded type " << int(type) << " is not the type byte\n";
  const char* label = PartitionTypeLabel(type);
  if (label == nullptr || std::strlen(label) != 7)
    f << "entry " << n << ": label is not 7 characters\n";
  uint32_t os = 0xDEADBEEF, oe = 0xDEADBEEF;
  const uint8_t otype = PartitionEntryCylinders(&e, &os, &oe);
  if (otype != type) f << "entry " << n << ": occupied cylinders of another type\n";
  if (type == kTypeEmpty) {
    if (s != 0xDEADBEEF || end != 0xDEADBEEF)
      f << "entry " << n << ": empty entry stored cylinders\n";
    if (os != 0xDEADBEEF || oe != 0xDEADBEEF)
      f << "entry " << n << ": empty entry occupies cylinders\n";
    if (PartitionEntryMegabytes(&e) != 0) f << "entry " << n << ": empty entry has a size\n";
    return;
  }
  if (!UsesBlockFields(type) && (s > 1023 || end > 1023))
    f << "entry " << n << ": CHS cylinders " << s << ".." << end << " above 1023\n";

  // The list line fits the list and its buffer, and a short buffer is never
  // overrun.
  const uint32_t megs = PartitionEntryMegabytes(&e);
  char line[kPartitionLineSize + 8];
  std::memset(line, 0x5A, sizeof line);
  MakePartitionLine(line, kPartitionLineSize, label, os, oe, megs);
  if (std::memchr(line, 0, kPartitionLineSize) == nullptr)
    f << "entry " << n << ": line not terminated\n";
  else if (std::strlen(line) > kPartitionLineWidth)
    f << "entry " << n << ": line wider than the list: " << line << "\n";
  for (size_t i = kPartitionLineSize; i < sizeof line; ++i)
    if (line[i] != 0x5A) f << "entry " << n << ": line written past its buffer\n";
  const size_t small = 1 + choices.below(kPartitionLineSize);
  std::memset(line, 0x5A, sizeof line);
  MakePartitionLine(line, small, label, os, oe, megs);
  for (size_t i = small; i < sizeof line; ++i)
    if (line[i] != 0x5A) f << "entry " << n << ": line of size " << small << " written past it\n";
  if (end >= s &&
      PartitionMegabytes(s, end) != static_cast<uint32_t>(((uint64_t{end} - s + 1) * 945) >> 11))
    f << "entry " << n << ": megabytes of " << s << ".." << end << "\n";

  // Occupied cylinders: the decoded range for an own entry, else the
  // cylinders of the block fields.
  if (os > oe) f << "entry " << n << ": occupied range reversed\n";
  if (IsOwnPartitionEntry(&e)) {
    if (os != s || oe != end)
      f << "entry " << n << ": own entry occupies " << os << ".." << oe << "\n";
  } else if (e.PartitionLength == 0) {
    if (os != std::min(s, end) || oe != std::max(s, end))
      f << "entry " << n << ": empty block fields, not its cylinders\n";
  } else {
    const uint64_t first = e.StartingSector / SectorsPerCylinder;
    const uint64_t last = (uint64_t{e.StartingSector} + e.PartitionLength - 1) / SectorsPerCylinder;
    if (os != first || oe != last)
      f << "entry " << n << ": block fields " << first << ".." << last << " not occupied\n";
    if (megs != e.PartitionLength / 2048) f << "entry " << n << ": size is not its length\n";
  }
  // An entry that claims to be in the system's own encoding is reproduced
  // by decoding and encoding it.
  if (IsOwnPartitionEntry(&e)) {
    LocalPartitionInfo slot{};
    slot.OSType = type;
    slot.StartCyl = s;
    slot.EndCyl = end;
    PartitionEntry again = e;
    EncodePartitionEntry(&again, &slot);
    if (!SameEntry(again, e)) f << "entry " << n << ": own entry not reproduced\n";
  }
}

// Fills the slots from the record as the editor does when it opens a disk.
void DecodeSlots(const struct BootSector& rec, LocalPartitionInfo slots[4]) {
  for (int n = 0; n < 4; ++n) {
    slots[n] = LocalPartitionInfo{};
    LoadPartitionSlot(&rec.Partition[n], &slots[n]);
  }
}

// A cylinder range for a new partition of `type`: within 32-bit block
// addresses, and for DOS types within cylinder 1023.
void NewRange(ByteReader& choices, uint8_t type, uint32_t& s, uint32_t& e) {
  const uint32_t top = UsesBlockFields(type) ? kTopCylinder : 1023;
  s = choices.below(top + 1);
  e = s + choices.below(std::min<uint32_t>(top - s, 20000) + 1);
}

}  // namespace

std::string CheckTableRewrite(const TableRewrite& r) {
  Failure f;
  if (std::memcmp(r.after.Reserved0, r.before.Reserved0, sizeof r.after.Reserved0) != 0 ||
      r.after.CheckSum != r.before.CheckSum)
    f << "bytes outside the table changed\n";
  for (int k = 0; k < 4; ++k) {
    const PartitionEntry& e = r.after.Partition[k];
    const LocalPartitionInfo& want = r.wanted[k];
    if (PartitionSlotChanged(&e, &r.slots[k])) f << "slot " << k << " still differs\n";
    if (!r.touched[k]) {
      if (!SameEntry(e, r.before.Partition[k])) f << "untouched entry " << k << " rewritten\n";
      continue;
    }
    if (want.OSType == kTypeEmpty) {
      if (!AllZero(e)) f << "emptied entry " << k << " not all zero\n";
      continue;
    }
    uint32_t s = 0, end = 0;
    const uint8_t type = DecodePartitionEntry(&e, &s, &end);
    uint8_t expect = want.OSType;
    const uint64_t length = (uint64_t{want.EndCyl} - want.StartCyl + 1) * SectorsPerCylinder -
                            (want.StartCyl == 0 ? 63 : 0);
    if (expect == kTypeDOS12 && length >= kFAT16MinLength) expect = kTypeDOS16;
    if (type != expect || r.slots[k].OSType != expect)
      f << "entry " << k << " type " << int(type) << ", wanted " << int(expect) << "\n";
    if (s != want.StartCyl || end != want.EndCyl)
      f << "entry " << k << " decodes " << s << ".." << end << ", written " << want.StartCyl << ".."
        << want.EndCyl << "\n";
    if (e.PartitionLength != length || e.Active != r.before.Partition[k].Active)
      f << "entry " << k << " length or boot indicator wrong\n";
    if (!IsOwnPartitionEntry(&e)) f << "written entry " << k << " not in own encoding\n";
  }
  return f.text.str();
}

namespace {

// Rewrites `rec` from `slots` as the editor does and checks the rewrite
// against `before`, the record as it was before the slots were touched.
std::string RewriteAndCheck(const struct BootSector& before, struct BootSector& rec,
                            LocalPartitionInfo slots[4], const bool touched[4]) {
  TableRewrite r;
  r.before = before;
  std::copy(touched, touched + 4, r.touched);
  std::copy(slots, slots + 4, r.wanted);
  EncodePartitionTable(&rec, slots);
  r.after = rec;
  std::copy(slots, slots + 4, r.slots);
  return CheckTableRewrite(r);
}

}  // namespace

std::string CheckBootRecordHelpers(std::span<const uint8_t> input) {
  uint8_t bytes[512] = {};
  std::memcpy(bytes, input.data(), std::min<size_t>(input.size(), sizeof bytes));
  ByteReader choices(input.size() > 512 ? input.subspan(512) : std::span<const uint8_t>{});
  Failure f;

  struct BootSector rec;
  std::memcpy(&rec, bytes, sizeof rec);
  const bool signed_record = bytes[510] == 0x55 && bytes[511] == 0xAA;
  if (BootSectorValid(&rec) != (signed_record ? 1 : 0)) f << "signature test wrong\n";

  for (int n = 0; n < 4; ++n) CheckEntry(rec.Partition[n], n, choices, f);

  // Rewriting a table nobody changed leaves every byte as it was.
  LocalPartitionInfo slots[4];
  DecodeSlots(rec, slots);
  const bool none[4] = {};
  const std::string unchanged = RewriteAndCheck(rec, rec, slots, none);
  if (!unchanged.empty()) f << "unchanged table: " << unchanged;

  // Changes of the slots, each followed by a rewrite of the table.
  for (int step = 0; step < 12 && !choices.empty() && !f.failed; ++step) {
    const struct BootSector before = rec;
    bool touched[4] = {};
    const int n = static_cast<int>(choices.below(4));
    switch (choices.below(3)) {
      case 0:  // delete, as del_part does: slot and entry cleared
        if (slots[n].OSType == kTypeEmpty) break;
        slots[n] = LocalPartitionInfo{};
        std::memset(&rec.Partition[n], 0, sizeof rec.Partition[n]);
        touched[n] = true;
        break;
      case 1: {  // create in an empty slot, or change a used slot's range
        uint8_t type = slots[n].OSType;
        if (type == kTypeEmpty) type = choices.below(2) ? kTypeZIDAZUR : kTypeDOS12;
        if (!UsesBlockFields(type) && !IsDOSPartitionType(type) && type != kTypeExtended) break;
        uint32_t s, e;
        NewRange(choices, type, s, e);
        // The range a used slot already has is no change: its entry stays
        // as it is, foreign or own.
        if (slots[n].OSType == type && slots[n].StartCyl == s && slots[n].EndCyl == e) break;
        slots[n].OSType = type;
        slots[n].StartCyl = s;
        slots[n].EndCyl = e;
        slots[n].Created = 1;
        touched[n] = true;
        break;
      }
      default:  // rewrite only
        break;
    }
    const std::string broken = RewriteAndCheck(before, rec, slots, touched);
    if (!broken.empty()) f << "step " << step << ": " << broken;
  }
  return f.text.str();
}

}  // namespace zfuzz
