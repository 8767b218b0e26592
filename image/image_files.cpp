#include "image/image_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "image/qemu_tools.h"

namespace image {
namespace {

// What qemu-img info says of one image of the chain.
struct InfoStep {
  std::vector<NamedFile> files;  // its data file and extents
  std::string backing;           // empty: none
  std::string backing_format;    // empty: QEMU finds it from the content
};

// One file, whatever it is called: a second name of the same file (a link,
// "./a.qcow2", "../dir/a.qcow2") is the same file. A name that is no file
// (a protocol such as nbd://) stands for itself.
std::string identity(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return "name:" + name;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The ordered form, as the layout reader uses: one set of the library's code
// in the program.
using Json = nlohmann::ordered_json;

bool parse_json(const std::string& text, Json& root) {
  root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return root.is_object();
}

// The member `key` of `object`; a null value when there is none.
const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto at = object.find(key);
  return at == object.end() ? kNull : *at;
}

std::string text_member(const Json& object, const char* key) {
  const Json& v = member(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// The files of one image in qemu-img info's answer: an extent that is the
// image itself (a sparse VMDK's) is not another file, and a file that holds
// several extents is named once.
void read_step(const Json& root, const std::string& own, InfoStep& step) {
  const Json& data = member(member(root, "format-specific"), "data");
  if (data.is_object()) {
    if (std::string file = text_member(data, "data-file"); !file.empty())
      step.files.push_back({FileRole::data, file});
    const Json& extents = member(data, "extents");
    for (const Json& extent : extents.is_array() ? extents : Json::array()) {
      const std::string file = text_member(extent, "filename");
      const auto named = [&file](const NamedFile& f) { return f.path == file; };
      if (!file.empty() && identity(file) != own &&
          std::none_of(step.files.begin(), step.files.end(), named))
        step.files.push_back({FileRole::extent, file});
    }
  }
  step.backing = text_member(root, "full-backing-filename");
  if (step.backing.empty()) step.backing = text_member(root, "backing-filename");
  step.backing_format = text_member(root, "backing-filename-format");
}

// qemu-img info on `target` ("--image-opts OPTIONS" or "[-f FORMAT] -- NAME").
bool info(std::vector<std::string> target, const std::string& own, InfoStep& step,
          std::string& said, std::string& error) {
  std::vector<std::string> argv = {"qemu-img", "info", "--output=json"};
  argv.insert(argv.end(), target.begin(), target.end());
  std::string out;
  const int status = run_qemu_tool(argv, said, error, &out);
  if (status != 0) return false;
  Json root;
  if (!parse_json(out, root)) {
    error = "qemu-img info gave no answer zurar can read";
    return false;
  }
  step = InfoStep{};
  read_step(root, own, step);
  return true;
}

bool info_of_image(const std::string& path, ImageFormat format, InfoStep& step,
                   std::string& error) {
  std::string said;
  if (info({"--image-opts", qemu_image_options(path, format)}, identity(path), step, said, error))
    return true;
  error = qemu_open_failure(path, format_name(format), said, error);
  return false;
}

bool info_of_backing(const std::string& path, ImageFormat format, const InfoStep& above,
                     InfoStep& step, std::string& error) {
  std::vector<std::string> target;
  if (!above.backing_format.empty()) target = {"-f", above.backing_format};
  target.insert(target.end(), {"--", above.backing});
  std::string said;
  if (info(target, identity(above.backing), step, said, error)) return true;
  std::string cause = qemu_cause(said);
  error = path + ": cannot open the " + format_name(format) + " image: its backing file " +
          above.backing + ": " + (cause.empty() ? error : cause);
  return false;
}

std::string chain_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " -> ") + name;
  return text;
}

}  // namespace

const char* role_name(FileRole role) {
  switch (role) {
    case FileRole::backing:
      return "backing file";
    case FileRole::data:
      return "data file";
    case FileRole::extent:
      return "extent";
  }
  return "file";
}

std::string named_files_text(const std::vector<NamedFile>& files) {
  std::string text;
  for (const NamedFile& f : files)
    text += (text.empty() ? "" : ", ") + std::string(role_name(f.role)) + " " + f.path;
  return text;
}

bool files_named_by(const std::string& path, ImageFormat format, std::vector<NamedFile>& out,
                    std::string& error) {
  InfoStep step;
  if (!info_of_image(path, format, step, error)) return false;
  out = step.files;
  if (!step.backing.empty()) out.push_back({FileRole::backing, step.backing});
  return true;
}

bool files_of_chain(const std::string& path, ImageFormat format, std::vector<NamedFile>& out,
                    std::string& error) {
  InfoStep step;
  if (!info_of_image(path, format, step, error)) return false;
  std::vector<std::string> names = {path}, seen = {identity(path)};
  out.clear();
  for (;;) {
    out.insert(out.end(), step.files.begin(), step.files.end());
    if (step.backing.empty()) return true;
    out.push_back({FileRole::backing, step.backing});
    names.push_back(step.backing);
    const std::string id = identity(step.backing);
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
      error = path + ": the backing chain loops: " + chain_text(names) +
              "; QEMU would open it without end";
      return false;
    }
    if (names.size() > kMaxChainFiles) {
      error = path + ": the backing chain is longer than " + std::to_string(kMaxChainFiles) +
              " files: " + names[1] + " -> ... -> " + names.back();
      return false;
    }
    seen.push_back(id);
    const InfoStep above = step;
    if (!info_of_backing(path, format, above, step, error)) return false;
  }
}

}  // namespace image
