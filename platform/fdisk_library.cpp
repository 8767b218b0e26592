/*
 * Loads libfdisk at run time and fills a table of pointers to its functions, through which the
 * program then calls it. The first call of either public function opens the library and binds the
 * names in order. The outcome, good or bad, stays in one static object for the rest of the run.
 * Callers go through fdisk_calls() first, because fdisk() hands out the table without telling
 * whether loading worked.
 */
#include "platform/fdisk_library.h"

#include "platform/shared_library.h"

namespace plat {
namespace {

// Binds every function the calls use; false with the first one missing
// named in `error`.
bool bind_all(void* l, FdiskCalls& c, std::string& error) {
  // The chain stops at the first name that cannot be bound, so the pointers after it keep the null
  // they started with.
  return bind_function(l, "fdisk_new_context", c.new_context, error) &&
         bind_function(l, "fdisk_unref_context", c.unref_context, error) &&
         bind_function(l, "fdisk_get_label", c.get_label, error) &&
         bind_function(l, "fdisk_new_script", c.new_script, error) &&
         bind_function(l, "fdisk_unref_script", c.unref_script, error) &&
         bind_function(l, "fdisk_script_set_header", c.script_set_header, error) &&
         bind_function(l, "fdisk_script_get_header", c.script_get_header, error) &&
         bind_function(l, "fdisk_script_read_line", c.script_read_line, error) &&
         bind_function(l, "fdisk_script_get_nlines", c.script_get_nlines, error) &&
         bind_function(l, "fdisk_script_get_table", c.script_get_table, error) &&
         bind_function(l, "fdisk_table_get_nents", c.table_get_nents, error) &&
         bind_function(l, "fdisk_table_get_partition", c.table_get_partition, error) &&
         bind_function(l, "fdisk_partition_has_partno", c.partition_has_partno, error) &&
         bind_function(l, "fdisk_partition_get_partno", c.partition_get_partno, error) &&
         bind_function(l, "fdisk_partition_has_start", c.partition_has_start, error) &&
         bind_function(l, "fdisk_partition_get_start", c.partition_get_start, error) &&
         bind_function(l, "fdisk_partition_has_size", c.partition_has_size, error) &&
         bind_function(l, "fdisk_partition_get_size", c.partition_get_size, error) &&
         bind_function(l, "fdisk_partition_get_type", c.partition_get_type, error) &&
         bind_function(l, "fdisk_partition_is_bootable", c.partition_is_bootable, error) &&
         bind_function(l, "fdisk_label_parse_parttype", c.label_parse_parttype, error) &&
         bind_function(l, "fdisk_parttype_get_code", c.parttype_get_code, error) &&
         bind_function(l, "fdisk_parttype_is_unknown", c.parttype_is_unknown, error) &&
         bind_function(l, "fdisk_unref_parttype", c.unref_parttype, error) &&
         bind_function(l, "fdisk_partname", c.partname, error) &&
         bind_function(l, "fdisk_assign_device_by_fd", c.assign_device_by_fd, error) &&
         bind_function(l, "fdisk_is_labeltype", c.is_labeltype, error) &&
         bind_function(l, "fdisk_get_partitions", c.get_partitions, error) &&
         bind_function(l, "fdisk_unref_table", c.unref_table, error) &&
         bind_function(l, "fdisk_new_iter", c.new_iter, error) &&
         bind_function(l, "fdisk_free_iter", c.free_iter, error) &&
         bind_function(l, "fdisk_table_next_partition", c.table_next_partition, error) &&
         bind_function(l, "fdisk_partition_is_nested", c.partition_is_nested, error);
}

std::string load(FdiskCalls& calls) {
  // Kept loaded for the rest of the run: the calls point into it.
  std::string error;
  void* library = open_library(kFdiskLibrary, error);
  // The result can be dropped: a missing function is named in `error`, and that text is what marks
  // the failure.
  if (library) bind_all(library, calls, error);
  return error;
}

// Loaded once, by whichever thread asks first.
struct Loaded {
  FdiskCalls calls{};
  std::string failure;
};
const Loaded& loaded() {
  // A function-local static is initialised once even when threads race for it; the others wait
  // until the lambda returns. A failure is kept too, so later calls report the same text without
  // trying again.
  static const Loaded l = [] {
    Loaded first;
    first.failure = load(first.calls);
    return first;
  }();
  return l;
}

}  // namespace

const FdiskCalls* fdisk_calls(std::string& error) {
  const Loaded& l = loaded();
  // `error` is overwritten on success as well, with the empty text.
  error = l.failure;
  return l.failure.empty() ? &l.calls : nullptr;
}

// Needs an earlier fdisk_calls() that gave a table: after a failed load some or all of these
// pointers are null.
const FdiskCalls& fdisk() { return loaded().calls; }

}  // namespace plat
