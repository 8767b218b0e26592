#include "platform/fdisk_library.h"

#include <dlfcn.h>

namespace plat {
namespace {

// Binds one function; false when the library lacks it.
template <typename Function>
bool bind(void* library, const char* name, Function& into) {
  void* symbol = ::dlsym(library, name);
  into = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

// The name of the first function the library lacks, or nullptr.
const char* bind_all(void* l, FdiskCalls& c) {
  const struct {
    const char* name;
    bool bound;
  } binds[] = {
      {"fdisk_new_context", bind(l, "fdisk_new_context", c.new_context)},
      {"fdisk_unref_context", bind(l, "fdisk_unref_context", c.unref_context)},
      {"fdisk_get_label", bind(l, "fdisk_get_label", c.get_label)},
      {"fdisk_new_script", bind(l, "fdisk_new_script", c.new_script)},
      {"fdisk_unref_script", bind(l, "fdisk_unref_script", c.unref_script)},
      {"fdisk_script_set_header", bind(l, "fdisk_script_set_header", c.script_set_header)},
      {"fdisk_script_get_header", bind(l, "fdisk_script_get_header", c.script_get_header)},
      {"fdisk_script_read_line", bind(l, "fdisk_script_read_line", c.script_read_line)},
      {"fdisk_script_get_nlines", bind(l, "fdisk_script_get_nlines", c.script_get_nlines)},
      {"fdisk_script_get_table", bind(l, "fdisk_script_get_table", c.script_get_table)},
      {"fdisk_table_get_nents", bind(l, "fdisk_table_get_nents", c.table_get_nents)},
      {"fdisk_table_get_partition", bind(l, "fdisk_table_get_partition", c.table_get_partition)},
      {"fdisk_partition_has_partno", bind(l, "fdisk_partition_has_partno", c.partition_has_partno)},
      {"fdisk_partition_get_partno", bind(l, "fdisk_partition_get_partno", c.partition_get_partno)},
      {"fdisk_partition_has_start", bind(l, "fdisk_partition_has_start", c.partition_has_start)},
      {"fdisk_partition_get_start", bind(l, "fdisk_partition_get_start", c.partition_get_start)},
      {"fdisk_partition_has_size", bind(l, "fdisk_partition_has_size", c.partition_has_size)},
      {"fdisk_partition_get_size", bind(l, "fdisk_partition_get_size", c.partition_get_size)},
      {"fdisk_partition_get_type", bind(l, "fdisk_partition_get_type", c.partition_get_type)},
      {"fdisk_partition_is_bootable",
       bind(l, "fdisk_partition_is_bootable", c.partition_is_bootable)},
      {"fdisk_label_parse_parttype", bind(l, "fdisk_label_parse_parttype", c.label_parse_parttype)},
      {"fdisk_parttype_get_code", bind(l, "fdisk_parttype_get_code", c.parttype_get_code)},
      {"fdisk_parttype_is_unknown", bind(l, "fdisk_parttype_is_unknown", c.parttype_is_unknown)},
      {"fdisk_unref_parttype", bind(l, "fdisk_unref_parttype", c.unref_parttype)},
      {"fdisk_partname", bind(l, "fdisk_partname", c.partname)},
      {"fdisk_assign_device_by_fd", bind(l, "fdisk_assign_device_by_fd", c.assign_device_by_fd)},
      {"fdisk_is_labeltype", bind(l, "fdisk_is_labeltype", c.is_labeltype)},
      {"fdisk_get_partitions", bind(l, "fdisk_get_partitions", c.get_partitions)},
      {"fdisk_unref_table", bind(l, "fdisk_unref_table", c.unref_table)},
      {"fdisk_new_iter", bind(l, "fdisk_new_iter", c.new_iter)},
      {"fdisk_free_iter", bind(l, "fdisk_free_iter", c.free_iter)},
      {"fdisk_table_next_partition", bind(l, "fdisk_table_next_partition", c.table_next_partition)},
      {"fdisk_partition_is_nested", bind(l, "fdisk_partition_is_nested", c.partition_is_nested)},
  };
  for (const auto& b : binds)
    if (!b.bound) return b.name;
  return nullptr;
}

std::string load(FdiskCalls& calls) {
  // Kept loaded for the rest of the run: the calls point into it.
  void* library = ::dlopen(kFdiskLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return ::dlerror();
  if (const char* missing = bind_all(library, calls))
    return std::string(kFdiskLibrary) + " has no " + missing;
  return "";
}

// Loaded once, by whichever thread asks first.
struct Loaded {
  FdiskCalls calls{};
  std::string failure;
};
const Loaded& loaded() {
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
  error = l.failure;
  return l.failure.empty() ? &l.calls : nullptr;
}

const FdiskCalls& fdisk() { return loaded().calls; }

}  // namespace plat
