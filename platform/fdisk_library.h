// The libfdisk functions this program calls, loaded when first wanted: the
// whole-disk probe's list of a DOS table's partitions, an sfdisk dump read
// as a layout and --dump --sfdisk need libfdisk, so a run that does none of
// these neither maps it nor resolves its symbols at start.
#pragma once
#include <libfdisk.h>

#include <string>

namespace plat {

// The library's name as its package installs it.
inline constexpr char kFdiskLibrary[] = "libfdisk.so.1";

struct FdiskCalls {
  decltype(&::fdisk_new_context) new_context;
  decltype(&::fdisk_unref_context) unref_context;
  decltype(&::fdisk_get_label) get_label;
  decltype(&::fdisk_new_script) new_script;
  decltype(&::fdisk_unref_script) unref_script;
  decltype(&::fdisk_script_set_header) script_set_header;
  decltype(&::fdisk_script_get_header) script_get_header;
  decltype(&::fdisk_script_read_line) script_read_line;
  decltype(&::fdisk_script_get_nlines) script_get_nlines;
  decltype(&::fdisk_script_get_table) script_get_table;
  decltype(&::fdisk_table_get_nents) table_get_nents;
  decltype(&::fdisk_table_get_partition) table_get_partition;
  decltype(&::fdisk_partition_has_partno) partition_has_partno;
  decltype(&::fdisk_partition_get_partno) partition_get_partno;
  decltype(&::fdisk_partition_has_start) partition_has_start;
  decltype(&::fdisk_partition_get_start) partition_get_start;
  decltype(&::fdisk_partition_has_size) partition_has_size;
  decltype(&::fdisk_partition_get_size) partition_get_size;
  decltype(&::fdisk_partition_get_type) partition_get_type;
  decltype(&::fdisk_partition_is_bootable) partition_is_bootable;
  decltype(&::fdisk_label_parse_parttype) label_parse_parttype;
  decltype(&::fdisk_parttype_get_code) parttype_get_code;
  decltype(&::fdisk_parttype_is_unknown) parttype_is_unknown;
  decltype(&::fdisk_unref_parttype) unref_parttype;
  decltype(&::fdisk_partname) partname;
  decltype(&::fdisk_assign_device_by_fd) assign_device_by_fd;
  decltype(&::fdisk_is_labeltype) is_labeltype;
  decltype(&::fdisk_get_partitions) get_partitions;
  decltype(&::fdisk_unref_table) unref_table;
  decltype(&::fdisk_new_iter) new_iter;
  decltype(&::fdisk_free_iter) free_iter;
  decltype(&::fdisk_table_next_partition) table_next_partition;
  decltype(&::fdisk_partition_is_nested) partition_is_nested;
};

// The functions, libfdisk loaded on the first call; nullptr with `error`
// set when it cannot be loaded.
const FdiskCalls* fdisk_calls(std::string& error);
// The functions, once fdisk_calls() has given them.
const FdiskCalls& fdisk();

}  // namespace plat
