#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace cli {
namespace {

using machine::MachineOption;

// A machine file is read whole but bounded: a wrong file (a device such as
// /dev/zero, a binary, a log) is refused instead of being read without end.
constexpr size_t kMaxMachineFileBytes = 64 * 1024;
constexpr size_t kMaxMachineLineBytes = 1024;

struct PendingFile {
  size_t at;  // its lines go before given[at]
  std::string path;
};

// One walk over the arguments (and the lines of their machine files).
struct Walk {
  Walk(CommandLine& record, bool only_machine) : cl(record), machine_only(only_machine) {}

  CommandLine& cl;
  bool machine_only;   // only what a machine file line may say
  std::string place;   // "FILE:LINE" while a machine file line is walked
  std::string folder;  // that file's folder
  std::string error;   // the first fault of the process's options
  // The arguments handed to the machine part (their values not counted;
  // --format, which every mode takes, not at all): --undo takes one image
  // and nothing else.
  size_t machine_words = 0;
  std::string first_machine_word;
  // The mode options given without a value of their own; the modes with a
  // value are known by it.
  bool help = false, version = false, list = false;
  bool undo_pending = false;  // --undo with no image next to it
  // --dump and --apply with an option next to them: their file is the
  // first word after them that is no option.
  bool dump_pending = false, apply_pending = false;
  // Read once the process's options are known to be good: a mode that
  // takes no machine, or --help, reads no file.
  std::vector<PendingFile> files;

  bool in_file() const { return !place.empty(); }
  void fail(std::string message) {
    if (error.empty()) error = std::move(message);
  }
  // A word that names the file of a --dump or --apply before it.
  bool take_pending_file(const std::string& word) {
    bool& pending = dump_pending ? dump_pending : apply_pending;
    if (!pending) return false;
    (dump_pending ? cl.dump_image : cl.apply_layout) = word;
    pending = false;
    return true;
  }
  // "IMAGE --undo" and "IMAGE --dump": the one image the machine part was
  // given is the mode's.
  bool take_lone_image(const char* mode, std::optional<std::string>& into, std::string& why) {
    std::vector<MachineOption>& given = cl.machine.given;
    const auto image = std::find_if(given.begin(), given.end(), [](const MachineOption& o) {
      return o.kind != MachineOption::Kind::format;
    });
    if (machine_words != 1 || image == given.end() || image->kind != MachineOption::Kind::image) {
      why = std::string(mode) + " needs an image";
      return false;
    }
    into = image->value;
    given.erase(image);
    machine_words = 0;
    return true;
  }
  void machine_word(const std::string& word) {
    if (machine_words++ == 0) first_machine_word = word;
  }
  void fault(std::string message) {
    cl.machine.given.push_back({MachineOption::Kind::fault, std::move(message), "", "", place});
  }
  void fault(std::string_view where, const std::string& what) {
    fault((place.empty() ? "" : place + ": ") + std::string(where) + ": " + what);
  }
  bool faulted_since(size_t first) const {
    const std::vector<MachineOption>& given = cl.machine.given;
    return given.size() > first && given.back().kind == MachineOption::Kind::fault;
  }
};

using Value = std::optional<std::string>;  // nothing: none was given

enum class Arg {
  none,
  value,  // "--name VALUE" (the next argument, whatever it is) or "--name=VALUE"
  // As `value`, but an option next to it is not taken for the value: in
  // "--undo --force IMAGE" and "IMAGE --undo" the image is the one
  // argument that is not an option ("./--force" names a file --force).
  value_unless_option,
};

struct Option {
  std::string_view name;
  Arg arg;
  bool machine;  // describes the machine: a machine file line may carry it
  void (*take)(Walk& w, std::string_view name, const Value& value);
};

// --keys, --screen and --undo: a name, once.
void take_name(Walk& w, std::string_view name, const Value& value, std::optional<std::string>& into,
               const char* what) {
  if (!value || value->empty()) return w.fail(std::string(name) + " needs " + what);
  if (into) return w.fail(std::string(name) + " is given twice");
  into = *value;
}

void take_undo(Walk& w, std::string_view name, const Value& value) {
  if (!value && !w.cl.undo_image) {
    w.undo_pending = true;
    w.cl.undo_image = "";
    return;
  }
  if (!value && w.cl.undo_image) return w.fail(std::string(name) + " is given twice");
  take_name(w, name, value, w.cl.undo_image, "an image");
}

// --dump and --apply: "--dump --family 350 IMAGE", "--apply --dry-run
// LAYOUT IMAGE..." name their file after the option between.
void take_file(Walk& w, std::string_view name, const Value& value) {
  const bool dump = name == "--dump";
  std::optional<std::string>& into = dump ? w.cl.dump_image : w.cl.apply_layout;
  if (!value && !into) {
    (dump ? w.dump_pending : w.apply_pending) = true;
    into = "";
    return;
  }
  if (!value) return w.fail(std::string(name) + " is given twice");
  take_name(w, name, value, into, dump ? "an image" : "a layout file");
}

void take_machine_value(Walk& w, MachineOption::Kind kind, std::string_view name,
                        const Value& value) {
  if (!value) return w.fault(name, "needs a value");
  w.cl.machine.given.push_back({kind, *value, std::string(name) + " " + *value, w.folder, w.place});
}

void take_machine_file(Walk& w, std::string_view name, const Value& value) {
  if (!value) return w.fault(name, "needs a value");
  if (w.in_file())
    return w.fault(std::string(name) + " " + *value,
                   "a machine file cannot name another machine file");
  w.cl.machine.machine_file = *value;
  w.files.push_back({w.cl.machine.given.size(), *value});
}

// Every option of the program.
constexpr Option kOptions[] = {
    {"--help", Arg::none, false, [](Walk& w, auto, auto&) { w.help = true; }},
    {"-h", Arg::none, false, [](Walk& w, auto, auto&) { w.help = true; }},
    {"--version", Arg::none, false, [](Walk& w, auto, auto&) { w.version = true; }},
    {"-V", Arg::none, false, [](Walk& w, auto, auto&) { w.version = true; }},
    {"--mono", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.mono = true; }},
    {"--keys", Arg::value, false,
     [](Walk& w, auto name, auto& value) {
       take_name(w, name, value, w.cl.keys_file, "a file name");
     }},
    {"--screen", Arg::value, false,
     [](Walk& w, auto name, auto& value) {
       take_name(w, name, value, w.cl.screen_file, "a file name");
     }},
    {"--list", Arg::none, false, [](Walk& w, auto, auto&) { w.list = true; }},
    {"--json", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.json = true; }},
    {"--undo", Arg::value_unless_option, false, take_undo},
    {"--force", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.force = true; }},
    {"--dump", Arg::value_unless_option, false, take_file},
    {"--family", Arg::value, false,
     [](Walk& w, auto name, auto& value) {
       take_name(w, name, value, w.cl.family, "480 or 350");
       if (w.cl.family && *w.cl.family != "480" && *w.cl.family != "350")
         w.fail("--family " + *w.cl.family + ": the adapter family is 480 or 350");
     }},
    {"--sfdisk", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.sfdisk = true; }},
    {"--apply", Arg::value_unless_option, false, take_file},
    {"--dry-run", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.dry_run = true; }},
    // util-linux's names of it (sfdisk, wipefs).
    {"-n", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.dry_run = true; }},
    {"--no-act", Arg::none, false, [](Walk& w, auto, auto&) { w.cl.dry_run = true; }},
    {"--adapter", Arg::value, true,
     [](Walk& w, auto name, auto& value) {
       take_machine_value(w, MachineOption::Kind::adapter, name, value);
     }},
    {"--disk", Arg::value, true,
     [](Walk& w, auto name, auto& value) {
       take_machine_value(w, MachineOption::Kind::disk, name, value);
     }},
    {"--create", Arg::value, true,
     [](Walk& w, auto name, auto& value) {
       take_machine_value(w, MachineOption::Kind::create, name, value);
     }},
    {"--format", Arg::value, true,
     [](Walk& w, auto name, auto& value) {
       take_machine_value(w, MachineOption::Kind::format, name, value);
     }},
    {"--machine", Arg::value, true, take_machine_file},
};

const Option* find(std::string_view name, bool machine_only) {
  for (const Option& o : kOptions) {
    if (o.name == name && (o.machine || !machine_only)) return &o;
  }
  return nullptr;
}

void walk_arguments(Walk& w, std::span<const std::string> args) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      if (w.take_pending_file(arg)) continue;
      w.machine_word(arg);
      w.cl.machine.given.push_back({MachineOption::Kind::image, arg, arg, "", ""});
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = arg;
    Value value;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = name.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const Option* o = find(name, w.machine_only);
    if (!o || (o->arg == Arg::none && value)) {
      w.machine_word(arg);
      w.fault(arg, "unknown option");
      continue;
    }
    // The short names (-n in "--apply -n LAYOUT") are options there too.
    if (o->arg != Arg::none && !value && i + 1 < args.size() &&
        (o->arg == Arg::value ||
         !(args[i + 1].starts_with("--") || find(args[i + 1], w.machine_only))))
      value = args[++i];
    if (o->machine && name != "--format") w.machine_word(arg);
    o->take(w, name, value);
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// One line of a machine file: "--name VALUE", "--name=VALUE", or an image
// path alone; blank lines and # comments say nothing.
void walk_line(Walk& w, std::string_view line) {
  // Control bytes (a NUL, an escape) would cut or garble the messages that
  // quote the line; carriage returns and tabs count as blanks.
  if (line.size() > kMaxMachineLineBytes)
    return w.fault(w.place + ": longer than 1024 characters: not a machine description line");
  if (std::any_of(line.begin(), line.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t' && b != '\r') || b == 0x7F;
      }))
    return w.fault(w.place + ": holds control characters: not a machine description line");
  std::string_view text = trim(line);
  if (text.empty() || text.front() == '#') return;
  // A comment starts at a '#' that follows a blank.
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '#' && std::isspace(static_cast<unsigned char>(text[i - 1]))) {
      text = trim(text.substr(0, i));
      break;
    }
  }
  if (!text.starts_with("--")) {
    std::string path(text);
    w.cl.machine.given.push_back({MachineOption::Kind::image, path, path, w.folder, w.place});
    return;
  }
  size_t split_at = text.find_first_of(" \t=");
  std::string_view name = text.substr(0, split_at);
  std::string_view value =
      split_at == std::string_view::npos ? "" : trim(text.substr(split_at + 1));
  const Option* o = find(name, true);
  if (!o) return w.fault(name, "unknown option");
  o->take(w, name, value.empty() ? Value() : Value(std::string(value)));
}

void walk_machine_file(Walk& w, const std::string& path) {
  auto cannot = [&] {
    w.fault("--machine " + path, "cannot read the machine file" +
                                     (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
  };
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return cannot();
  std::string content(kMaxMachineFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return cannot();
  content.resize(static_cast<size_t>(in.gcount()));
  if (content.size() > kMaxMachineFileBytes)
    return w.fault("--machine " + path, "larger than 64 KiB: not a machine description");
  size_t slash = path.rfind('/');
  w.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const size_t first = w.cl.machine.given.size();
  size_t start = 0;
  for (int number = 1; start < content.size() && !w.faulted_since(first); ++number) {
    size_t end = std::min(content.find('\n', start), content.size());
    w.place = path + ":" + std::to_string(number);
    walk_line(w, std::string_view(content).substr(start, end - start));
    start = end + 1;
  }
  w.place.clear();
  w.folder.clear();
}

// Each file's lines take its place among the options.
void walk_machine_files(Walk& w) {
  std::vector<MachineOption>& given = w.cl.machine.given;
  for (auto file = w.files.rbegin(); file != w.files.rend(); ++file) {
    std::vector<MachineOption> after(given.begin() + static_cast<ptrdiff_t>(file->at), given.end());
    given.resize(file->at);
    walk_machine_file(w, file->path);
    given.insert(given.end(), after.begin(), after.end());
  }
  w.files.clear();
}

// --dump and --apply work on images alone, each on a machine of its own.
bool check_layout_modes(const Walk& w, std::string& error) {
  const CommandLine& cl = w.cl;
  const bool screen = cl.mono || cl.keys_file || cl.screen_file;
  const int modes = (w.list ? 1 : 0) + (cl.undo_image ? 1 : 0) + (cl.dump_image ? 1 : 0) +
                    (cl.apply_layout ? 1 : 0);
  const auto not_image =
      std::find_if(cl.machine.given.begin(), cl.machine.given.end(), [](const auto& o) {
        return o.kind != MachineOption::Kind::image && o.kind != MachineOption::Kind::format;
      });
  if ((cl.dump_image || cl.apply_layout) && modes > 1)
    error = "--list, --undo, --dump and --apply do not go together";
  else if ((cl.dump_image || cl.apply_layout) && screen)
    error = std::string(cl.dump_image ? "--dump" : "--apply") +
            " shows no screen: --mono, --keys and --screen do not go with it";
  else if (cl.dump_image && w.machine_words > 0)
    error = "--dump takes one image and nothing else (found '" + w.first_machine_word + "')";
  else if (cl.apply_layout && not_image != cl.machine.given.end())
    error = not_image->kind == MachineOption::Kind::fault
                ? not_image->value
                : "--apply takes images only (found '" + not_image->origin +
                      "'): each image is the disk on target 0 of an adapter of the layout's family";
  else if (cl.apply_layout &&
           std::none_of(cl.machine.given.begin(), cl.machine.given.end(),
                        [](const auto& o) { return o.kind == MachineOption::Kind::image; }))
    error = "--apply needs at least one image";
  else if (cl.family && !cl.dump_image)
    error = "--family goes only with --dump";
  else if (cl.sfdisk && !cl.dump_image)
    error = "--sfdisk goes only with --dump";
  else if (cl.dry_run && !cl.apply_layout)
    error = "--dry-run (-n, --no-act) goes only with --apply";
  return error.empty();
}

// What goes with what, once every option is known.
bool check_modes(const Walk& w, std::string& error) {
  const CommandLine& cl = w.cl;
  const bool screen = cl.mono || cl.keys_file || cl.screen_file;
  const bool create =
      std::any_of(cl.machine.given.begin(), cl.machine.given.end(),
                  [](const auto& o) { return o.kind == MachineOption::Kind::create; });
  if (w.list && cl.undo_image)
    error = "--list and --undo do not go together";
  else if (w.list && create)
    error =
        "--list creates nothing: --create does not go with it (create the image in a run "
        "without --list)";
  else if (w.list && screen)
    error = "--list shows no screen: --mono, --keys and --screen do not go with it";
  else if (cl.undo_image && screen)
    error = "--undo shows no screen: --mono, --keys and --screen do not go with it";
  else if (cl.undo_image && w.machine_words > 0)
    error = "--undo takes one image and nothing else (found '" + w.first_machine_word + "')";
  else if (cl.json && !w.list && !cl.apply_layout && !cl.undo_image)
    error = "--json goes only with --list, --apply and --undo";
  else if (cl.force && !cl.undo_image)
    error = "--force goes only with --undo";
  else if (!check_layout_modes(w, error))
    return false;
  return error.empty();
}

// The mode of a command line whose modes go together; help and version
// aside.
Mode mode_of(const Walk& w) {
  const CommandLine& cl = w.cl;
  if (cl.undo_image) return Mode::undo;
  if (w.list) return Mode::list;
  if (cl.dump_image) return Mode::dump;
  if (cl.apply_layout) return Mode::apply;
  return cl.keys_file ? Mode::headless : Mode::terminal;
}

}  // namespace

std::optional<CommandLine> parse_command_line(std::span<const std::string> args,
                                              std::string& error) {
  CommandLine cl;
  Walk w(cl, false);
  walk_arguments(w, args);
  error.clear();
  // --version says one thing only: with anything else it is a mistake
  // (--help, which wins over every fault, aside).
  if (w.version && !w.help && args.size() > 1) {
    for (const std::string& a : args)
      if (a != "--version" && a != "-V") {
        error = "--version takes nothing else (found '" + a + "')";
        return std::nullopt;
      }
    error = "--version is given twice";
    return std::nullopt;
  }
  if (w.help || w.version) {
    CommandLine asked;
    asked.mode = w.help ? Mode::help : Mode::version;
    return asked;
  }
  if (!w.error.empty()) {
    error = w.error;
    return std::nullopt;
  }
  if (cl.screen_file && !cl.keys_file) {
    error = "--screen needs --keys: snapshots are written only by headless runs";
    return std::nullopt;
  }
  if (w.undo_pending && !w.take_lone_image("--undo", cl.undo_image, error)) return std::nullopt;
  if (w.dump_pending && !w.take_lone_image("--dump", cl.dump_image, error)) return std::nullopt;
  if (w.apply_pending) {
    error = "--apply needs a layout file";
    return std::nullopt;
  }
  if (!check_modes(w, error)) return std::nullopt;
  // What stays of the machine part is --format, for every image.
  if (cl.apply_layout) {
    std::vector<MachineOption>& given = cl.machine.given;
    for (const MachineOption& o : given)
      if (o.kind == MachineOption::Kind::image) cl.apply_images.push_back(o.value);
    std::erase_if(given,
                  [](const MachineOption& o) { return o.kind == MachineOption::Kind::image; });
  }
  walk_machine_files(w);
  cl.mode = mode_of(w);
  return cl;
}

machine::MachineOptions parse_machine_options(std::span<const std::string> args) {
  CommandLine cl;
  Walk w(cl, true);
  walk_arguments(w, args);
  walk_machine_files(w);
  return std::move(cl.machine);
}

}  // namespace cli
