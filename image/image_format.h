// The container formats a disk image may be kept in, told apart by their
// content. Only raw images are read and written here; every other format
// goes through QEMU's block layer (nbd_image.h), which knows it exactly:
// what is looked at here is only enough to pick the format's name.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace image {

enum class ImageFormat { raw, qcow2, vhd, vdi, vmdk };

// "raw", "qcow2", "vhd", "vdi", "vmdk": as the user names it and as listings
// show it.
const char* format_name(ImageFormat f);
// The name of QEMU's driver for the format ("vpc" for VHD).
const char* format_driver(ImageFormat f);
// A format named by the user (also QEMU's "vpc" for VHD); nullopt when unknown.
std::optional<ImageFormat> format_named(std::string_view name);
// The format a file name's extension asks for (".qcow2", ".vhd", ".vdi",
// ".vmdk", in any case), or nullopt.
std::optional<ImageFormat> format_of_extension(std::string_view path);
// "raw, qcow2, vhd, vdi, vmdk", for messages.
const char* format_names();

// The format of the image open as `fd` of `size` bytes, from its magic
// numbers: a qcow2 or VMDK header or a VDI signature at the start, a VHD
// footer at the start (dynamic) or in the last 512 bytes (fixed); anything
// else is raw. false with errno set when the file cannot be read.
bool detect_format(int fd, uint64_t size, ImageFormat& out);

// True for a VMDK whose sparse header says its grains are compressed (a
// streamOptimized VMDK, as VMware exports): QEMU writes each grain once
// and fails a write over one, so such an image is only ever read.
bool vmdk_grains_written_once(int fd);

// The image as QEMU's --image-opts take it: "driver=qcow2,file.driver=file,
// file.filename=PATH" (host_device for a block device), so that no name
// is read as a protocol ("nbd:...") or as options.
std::string qemu_image_options(const std::string& path, ImageFormat format);

// Creates a missing image of `bytes` bytes in `format` (not raw) with
// `qemu-img create`, sparse as the format allows. false with `error` set.
bool create_formatted_image(const std::string& path, ImageFormat format, uint64_t bytes,
                            std::string& error);

}  // namespace image
