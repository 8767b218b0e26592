// The listing's output: the text for people and the JSON document for
// scripts (its schema is documented in the README).
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/listing.h"
#include "image/image_files.h"

namespace cli {

// The image behind a disk, its format ("raw", "qcow2", ...) and the other
// files it opens with, by adapter slot and target; empty when unknown.
struct ListedImage {
  std::string path;
  std::string format;
  std::vector<image::NamedFile> files;
};
using ImageOf = std::function<ListedImage(int slot, int target)>;

void print_listing_text(std::FILE* out, const DiskListing& listing, const ImageOf& image_of);
void print_listing_json(std::FILE* out, const DiskListing& listing, const ImageOf& image_of);

// What keeps a disk's block 0 as it is, as the start of a sentence: "the
// disk holds ext4 (filesystem)", or why its content could not be checked.
std::string disk_content_phrase(const DiskContent& content);

// One partition table as text, each line started with `indent`.
void print_table_text(std::FILE* out, const ListedTable& table, const std::string& indent);

// One partition table's entries as a JSON array, as the listing's
// "partitions" holds them.
void print_partitions_json(std::FILE* out, const ListedTable& table);

// A JSON string: quoted, with quotes, backslashes and control characters
// escaped and any byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string json_string(const std::string& text);

}  // namespace cli
