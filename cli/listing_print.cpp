/*
 * Writes a finished disk listing to a stdio stream, either as indented text or as JSON put
 * together by hand. Both forms walk adapters, then disks, then table entries, and ask the caller's
 * image_of for the image behind each disk by slot and target. A disk's content and table are shown
 * only when TableRead is set. On the JSON side, names, paths and labels go through json_string,
 * and the entry and disk writers are told whether they are last, so that commas fall only between
 * items. No state is kept between calls.
 */
#include "cli/listing_print.h"

#include <algorithm>
#include <string_view>

namespace cli {

namespace {

// Strips blanks only, not tabs or other white space; a text made up of blanks gives an empty
// string. The argument must end in a NUL.
std::string trimmed(const char* text) {
  std::string_view v(text);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

// A backing file is only read: QEMU writes into the image on top of it.
std::string files_text(const std::vector<image::NamedFile>& files) {
  std::string text;
  for (const image::NamedFile& f : files)
    text += (text.empty() ? "" : ", ") + std::string(image::role_name(f.role)) + " " + f.path +
            (f.role == image::FileRole::backing ? " (read-only)" : "");
  return text;
}

// These are the role words of the JSON document, kept apart from image::role_name, which words the
// text form. Scripts may match on them, so a change here changes the document's schema. A role
// without a case of its own is written as "file".
const char* role_key(image::FileRole role) {
  switch (role) {
    case image::FileRole::backing:
      return "backing";
    case image::FileRole::data:
      return "data";
    case image::FileRole::extent:
      return "extent";
  }
  return "file";
}

std::string family(const ListedController& c) { return c.IsVEXA480 ? "VEXA 480" : "VEXA 350"; }

std::string volume_text(const ListedEntry& e) {
  // The order matters: FatBits is looked at only once a volume was sought and could be read, so
  // "none" is not printed for an entry nobody looked into.
  if (!e.VolumeSought) return "-";
  if (e.VolumeUnreadable) return "unreadable";
  if (e.Volume.FatBits == 0) return "none";
  return "FAT" + std::to_string(e.Volume.FatBits) + ", " + std::to_string(e.Volume.Clusters) +
         " clusters";
}

// Length of a valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx
  // 4. A continuation byte (10xxxxxx) in the lead position gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the string is refused here, before the loop below reads its
  // later bytes.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if (n == 2 && c < 0xC2) return 0;
  // E0 80 80 would be an overlong form, and ED A0 80 would be the surrogate U+D800.
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  // F0 80 80 80 would be overlong, and F4 90 80 80 would be U+110000, one past the last code
  // point.
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && b(i + 1) >= 0x90)))
    return 0;
  return n;
}

std::string content_text(const ListedDisk& d) {
  char text[64];
  // The return value is a std::string, so the text is copied before the local buffer goes away.
  return DiskContentText(&d.Content, text, sizeof text);
}

std::string guid_text(const uint8_t guid[16]) {
  // A GUID in text form has 36 characters, 32 hex digits and 4 hyphens, plus the closing NUL.
  char text[37];
  GptGuidText(guid, text);
  return text;
}

// The EBR chain's logical partitions.
void print_logical_text(std::FILE* out, const DiskContent& c) {
  if (c.LogicalCount == 0) return;
  std::fprintf(out, "    logical partitions: %lu\n", static_cast<unsigned long>(c.LogicalCount));
  std::fprintf(out, "    part  first block   last block  cylinders\n");
  for (uint32_t n = 0; n < c.LogicalCount; ++n) {
    const LogicalPartition& p = c.Logical[n];
    // The last block is inclusive: a partition of 100 blocks from 2048 ends at 2147. The cylinders
    // printed come from whole division of the first and last block, so a partition that starts or
    // ends inside a cylinder still names that cylinder.
    const uint64_t last = p.FirstLBA + p.Blocks - 1;
    std::fprintf(out, "    %4lu %12llu %12llu %5llu-%llu\n", static_cast<unsigned long>(p.Number),
                 static_cast<unsigned long long>(p.FirstLBA), static_cast<unsigned long long>(last),
                 static_cast<unsigned long long>(p.FirstLBA / SectorsPerCylinder),
                 static_cast<unsigned long long>(last / SectorsPerCylinder));
  }
}

// The whole-disk finding, the logical partitions and the GPT's partitions,
// after the disk's size.
void print_content_text(std::FILE* out, const ListedDisk& d) {
  // A finding about the table itself is worded without "whole-disk data"; the other kinds get that
  // lead. Both say that the table is read-only.
  if (d.Content.Kind == CONTENT_TABLE)
    std::fprintf(out, "    %s; the table is read-only\n", content_text(d).c_str());
  else if (d.Content.Kind != CONTENT_NONE)
    std::fprintf(out, "    whole-disk data: %s; the table is read-only\n", content_text(d).c_str());
  print_logical_text(out, d.Content);
  // The text form lists partitions of a valid GPT only. The JSON form also writes an object for
  // one that is present but not valid, with "valid" set to false.
  if (d.Content.Gpt != GPT_VALID) return;
  std::fprintf(out, "    GPT: %lu partition%s\n", static_cast<unsigned long>(d.Gpt.Count),
               d.Gpt.Count == 1 ? "" : "s");
  if (d.Gpt.Count == 0) return;
  std::fprintf(out, "    part  first block   last block  cylinders        type GUID %27s name\n",
               "");
  // Count may be larger than the number of partitions kept in the listing, so the loop has two
  // bounds. The remainder is given as a number after the loop.
  for (uint32_t n = 0; n < d.Gpt.Count && n < kListedGptPartitions; ++n) {
    const GptPartition& p = d.Gpt.Partitions[n];
    std::fprintf(out, "    %4lu %12llu %12llu %5llu-%-5llu %s %s\n",
                 static_cast<unsigned long>(p.Number), static_cast<unsigned long long>(p.FirstLBA),
                 static_cast<unsigned long long>(p.LastLBA),
                 static_cast<unsigned long long>(p.FirstLBA / SectorsPerCylinder),
                 static_cast<unsigned long long>(p.LastLBA / SectorsPerCylinder),
                 guid_text(p.TypeGuid).c_str(), p.Name);
  }
  if (d.Gpt.Count > kListedGptPartitions)
    std::fprintf(out, "    ... and %lu more\n",
                 static_cast<unsigned long>(d.Gpt.Count - kListedGptPartitions));
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    // Unsigned, so that bytes from 0x80 up do not pass for control characters in the test against
    // 0x20.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (size_t n = utf8_length(text, i); n != 0) {
      // The whole sequence is copied at once and stepped over, so its continuation bytes are not
      // examined as lead bytes on the next turn.
      out.append(text, i, n);
      i += n;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

void print_table_text(std::FILE* out, const ListedTable& t, const std::string& indent) {
  const char* in = indent.c_str();
  if (!t.Signed) std::fprintf(out, "%sblock 0 has no boot record signature: no partitions\n", in);
  if (t.Count == 0) {
    // An unsigned block has already been reported as having no partitions, so this line is printed
    // for a signed one only.
    if (t.Signed) std::fprintf(out, "%sno partitions\n", in);
    return;
  }
  std::fprintf(
      out,
      "%sslot active type           start    end     MB   first block      blocks entry   volume\n",
      in);
  for (int k = 0; k < t.Count; ++k) {
    const ListedEntry& e = t.Entries[k];
    // Only the value 0x80 is shown as active; another value in that byte prints "no".
    std::fprintf(out, "%s%4u %-6s 0x%02X %-9s %6lu %6lu %6lu %13lu %11lu %-7s %s\n", in, e.Slot,
                 e.Active == 0x80 ? "yes" : "no", e.OSType, trimmed(e.Label).c_str(),
                 static_cast<unsigned long>(e.StartCyl), static_cast<unsigned long>(e.EndCyl),
                 static_cast<unsigned long>(e.Megs), static_cast<unsigned long>(e.StartingSector),
                 static_cast<unsigned long>(e.PartitionLength), e.Own ? "own" : "foreign",
                 volume_text(e).c_str());
  }
}

void print_listing_text(std::FILE* out, const DiskListing& l, const ImageOf& image_of) {
  if (l.NumberOfControllers == 0) std::fprintf(out, "No VEXA controller found.\n");
  for (int i = 0; i < l.NumberOfControllers; ++i) {
    const ListedController& c = l.Controllers[i];
    std::fprintf(out, "%sAdapter in slot %u: %s %s, interrupt %u", i ? "\n" : "", c.Slot,
                 family(c).c_str(), c.IsPrimary ? "primary" : "secondary", c.IRQ);
    // The port is printed for the 350 family only; the JSON form gives null for a 480 in the same
    // place.
    if (!c.IsVEXA480) std::fprintf(out, ", port 0x%X", c.BasePort);
    std::fprintf(out, "\n");
    if (c.NumberOfDisks == 0) std::fprintf(out, "  no SCSI disks\n");
    for (int k = 0; k < c.NumberOfDisks; ++k) {
      const ListedDisk& d = c.Disks[k];
      const ListedImage image = image_of(c.Slot, d.Target);
      std::fprintf(out, "  Target %u: %s, image %s (%s)\n", d.Target, trimmed(d.Name).c_str(),
                   image.path.empty() ? "unknown" : image.path.c_str(),
                   image.format.empty() ? "format unknown" : image.format.c_str());
      if (!image.files.empty())
        std::fprintf(out, "    opens also: %s\n", files_text(image.files).c_str());
      std::fprintf(out, "    %lu cylinders, %llu blocks, %.2f MB\n",
                   static_cast<unsigned long>(d.Cylinders),
                   static_cast<unsigned long long>(d.Blocks), d.Megabytes);
      // Without block 0 there is neither content nor table to show, so the disk ends here and the
      // loop goes on to the next one.
      if (!d.TableRead) {
        std::fprintf(out, "    block 0 cannot be read\n");
        continue;
      }
      print_content_text(out, d);
      print_table_text(out, d.Table, "    ");
    }
  }
}

namespace {

// CONTENT_NONE has no case because json_content writes null for it before asking for a name; it
// would come out as "unchecked" if passed here.
const char* content_kind(uint8_t kind) {
  switch (kind) {
    case CONTENT_SIGNATURE:
      return "signature";
    case CONTENT_SEVERAL:
      return "several";
    case CONTENT_GPT:
      return "gpt";
    case CONTENT_GPT_DAMAGED:
      return "gpt_damaged";
    case CONTENT_TABLE:
      return "table";
    default:
      return "unchecked";
  }
}

void json_logical(std::FILE* out, const ListedDisk& d) {
  std::fprintf(out, "         \"logical\": [");
  // A disk whose block 0 was not read still gets the key, with an empty array.
  const uint32_t count = d.TableRead ? d.Content.LogicalCount : 0;
  for (uint32_t n = 0; n < count; ++n) {
    const LogicalPartition& p = d.Content.Logical[n];
    std::fprintf(out, "%s{\"number\": %lu, \"lba_first\": %llu, \"lba_last\": %llu}", n ? ", " : "",
                 static_cast<unsigned long>(p.Number), static_cast<unsigned long long>(p.FirstLBA),
                 static_cast<unsigned long long>(p.FirstLBA + p.Blocks - 1));
  }
  std::fprintf(out, "],\n");
}

void json_content(std::FILE* out, const ListedDisk& d) {
  std::fprintf(out, "         \"content\": ");
  if (!d.TableRead || d.Content.Kind == CONTENT_NONE) {
    std::fprintf(out, "null,\n");
  } else {
    // Type is written as a type only for these two kinds. For CONTENT_UNCHECKED the same field can
    // hold the reason the check failed, as disk_content_phrase uses it, and here that kind gets
    // null.
    const bool named = d.Content.Kind == CONTENT_SIGNATURE || d.Content.Kind == CONTENT_TABLE;
    std::fprintf(
        out, "{\"kind\": \"%s\", \"type\": %s, \"usage\": %s, \"read_only\": true},\n",
        content_kind(d.Content.Kind), named ? json_string(d.Content.Type).c_str() : "null",
        d.Content.Kind == CONTENT_SIGNATURE ? json_string(d.Content.Usage).c_str() : "null");
  }
  json_logical(out, d);
  std::fprintf(out, "         \"gpt\": ");
  if (!d.TableRead || d.Content.Gpt == GPT_ABSENT) {
    std::fprintf(out, "null,\n");
    return;
  }
  std::fprintf(out, "{\"valid\": %s, \"backup\": %s, \"partitions\": [",
               d.Content.Gpt == GPT_VALID ? "true" : "false", d.Gpt.FromBackup ? "true" : "false");
  // The array stops at the partitions kept, while "count" below gives the full number; a reader
  // can tell a shortened list by comparing the two.
  const uint32_t shown = std::min(d.Gpt.Count, kListedGptPartitions);
  for (uint32_t n = 0; n < shown; ++n) {
    const GptPartition& p = d.Gpt.Partitions[n];
    std::fprintf(out,
                 "%s\n            {\"number\": %lu, \"lba_first\": %llu, \"lba_last\": %llu, "
                 "\"type_guid\": \"%s\", \"name\": %s}",
                 n ? "," : "", static_cast<unsigned long>(p.Number),
                 static_cast<unsigned long long>(p.FirstLBA),
                 static_cast<unsigned long long>(p.LastLBA), guid_text(p.TypeGuid).c_str(),
                 json_string(p.Name).c_str());
  }
  std::fprintf(out, "%s], \"count\": %lu},\n", shown ? "\n          " : "",
               static_cast<unsigned long>(d.Gpt.Count));
}

// `last` leaves out the comma after the final entry, since JSON allows none before the closing
// bracket.
void json_entry(std::FILE* out, const ListedEntry& e, bool last) {
  std::fprintf(
      out,
      "            {\"slot\": %u, \"active\": %s, \"type\": %u, \"type_name\": %s, "
      "\"start_cylinder\": %lu, \"end_cylinder\": %lu, \"megabytes\": %lu, \"lba_start\": %lu, "
      "\"lba_length\": %lu, \"own\": %s",
      e.Slot, e.Active == 0x80 ? "true" : "false", e.OSType, json_string(trimmed(e.Label)).c_str(),
      static_cast<unsigned long>(e.StartCyl), static_cast<unsigned long>(e.EndCyl),
      static_cast<unsigned long>(e.Megs), static_cast<unsigned long>(e.StartingSector),
      static_cast<unsigned long>(e.PartitionLength), e.Own ? "true" : "false");
  // The "volume" key is left out when no volume was sought, and null when one was sought but no
  // FAT was found. "volume_unreadable" appears only when it is true.
  if (e.VolumeSought) {
    if (e.Volume.FatBits != 0)
      std::fprintf(out, ", \"volume\": {\"fat\": %u, \"clusters\": %lu}", e.Volume.FatBits,
                   static_cast<unsigned long>(e.Volume.Clusters));
    else
      std::fprintf(out, ", \"volume\": null");
    if (e.VolumeUnreadable) std::fprintf(out, ", \"volume_unreadable\": true");
  }
  std::fprintf(out, "}%s\n", last ? "" : ",");
}

void json_disk(std::FILE* out, const ListedDisk& d, const ListedImage& image, bool last) {
  // The strings built in the argument list live until the call returns, which keeps their c_str()
  // pointers valid; they must not be stored for later use.
  std::fprintf(
      out,
      "        {\"target\": %u, \"name\": %s, \"image\": %s, \"format\": %s, \"cylinders\": %lu, "
      "\"blocks\": %llu, \"megabytes\": %.2f,\n",
      d.Target, json_string(trimmed(d.Name)).c_str(),
      image.path.empty() ? "null" : json_string(image.path).c_str(),
      image.format.empty() ? "null" : json_string(image.format).c_str(),
      static_cast<unsigned long>(d.Cylinders), static_cast<unsigned long long>(d.Blocks),
      d.Megabytes);
  std::fprintf(out, "         \"files\": [");
  for (size_t i = 0; i < image.files.size(); ++i) {
    const image::NamedFile& f = image.files[i];
    std::fprintf(out, "%s{\"role\": \"%s\", \"path\": %s, \"read_only\": %s}", i ? ", " : "",
                 role_key(f.role), json_string(f.path).c_str(),
                 f.role == image::FileRole::backing ? "true" : "false");
  }
  std::fprintf(out, "],\n");
  json_content(out, d);
  // Signed counts only when block 0 was read, so an unread disk gives false for both "read" and
  // "signature", and an empty array.
  std::fprintf(out, "         \"table\": {\"read\": %s, \"signature\": %s, \"partitions\": [",
               d.TableRead ? "true" : "false", d.TableRead && d.Table.Signed ? "true" : "false");
  if (d.TableRead && d.Table.Count != 0) {
    std::fprintf(out, "\n");
    for (int k = 0; k < d.Table.Count; ++k)
      json_entry(out, d.Table.Entries[k], k + 1 == d.Table.Count);
    std::fprintf(out, "          ");
  }
  std::fprintf(out, "]}}%s\n", last ? "" : ",");
}

}  // namespace

void print_partitions_json(std::FILE* out, const ListedTable& table) {
  // An empty table comes out as "[]" on one line. No newline follows the closing bracket, so the
  // caller can go on with a comma or a brace.
  std::fprintf(out, "[%s", table.Count != 0 ? "\n" : "");
  for (int k = 0; k < table.Count; ++k) json_entry(out, table.Entries[k], k + 1 == table.Count);
  std::fprintf(out, "%s]", table.Count != 0 ? "          " : "");
}

void print_listing_json(std::FILE* out, const DiskListing& l, const ImageOf& image_of) {
  std::fprintf(out, "{\n  \"program\": \"zurar\",\n  \"version\": %s,\n  \"adapters\": [",
               json_string(ZURAR_VERSION).c_str());
  // Here the comma goes before each adapter but the first, while disks and entries get theirs
  // after each item but the last.
  for (int i = 0; i < l.NumberOfControllers; ++i) {
    const ListedController& c = l.Controllers[i];
    std::fprintf(
        out, "%s\n    {\"slot\": %u, \"family\": %s, \"primary\": %s, \"irq\": %u, \"base_port\": ",
        i ? "," : "", c.Slot, json_string(family(c)).c_str(), c.IsPrimary ? "true" : "false",
        c.IRQ);
    // JSON has no hexadecimal numbers, so a port that the text form shows as 0x330 is written as
    // 816.
    if (c.IsVEXA480)
      std::fprintf(out, "null");
    else
      std::fprintf(out, "%u", c.BasePort);
    std::fprintf(out, ",\n     \"disks\": [");
    if (c.NumberOfDisks != 0) std::fprintf(out, "\n");
    for (int k = 0; k < c.NumberOfDisks; ++k)
      json_disk(out, c.Disks[k], image_of(c.Slot, c.Disks[k].Target), k + 1 == c.NumberOfDisks);
    std::fprintf(out, "%s]}", c.NumberOfDisks != 0 ? "     " : "");
  }
  std::fprintf(out, "%s]\n}\n", l.NumberOfControllers != 0 ? "\n  " : "");
}

std::string disk_content_phrase(const DiskContent& content) {
  // For this kind Type holds the reason, if there is one, and not the name of something found, so
  // it goes in brackets and DiskContentText is not called.
  if (content.Kind == CONTENT_UNCHECKED)
    return content.Type[0] != 0
               ? std::string("the disk's content could not be checked (") + content.Type + ")"
               : "the disk's content could not be checked";
  char text[64];
  return std::string("the disk holds ") + DiskContentText(&content, text, sizeof text);
}

}  // namespace cli
