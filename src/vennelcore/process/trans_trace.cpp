/*
 * Wraps one transformer operation with a dump of the receiver's attributes and marks in the
 * process title. tracedtrans_func picks the directory, writes the attribute file, sets the title
 * and only then calls the operation, so a file problem shows before work is done. File and title
 * share one generated base name, which leads from a running process to its file. A failed
 * operation leaves its file behind, and the last mark stays in the title.
 */
#include "vennelcore/process/trans_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/args.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {

namespace fs = std::filesystem;

namespace {

// The two limits belong together: 128 + 3 + 128 is 259, so a shortened title is exactly as long as
// the longest one left whole. Change one and the other must follow.
constexpr std::size_t kTitleMax = 259;
constexpr std::size_t kTitleKeep = 128;

// Names that look secret are masked even before settings exist; the configured masks are asked
// only once there are settings to ask.
bool masked_attribute(const std::string& name) {
  if (logging::is_secret_name(name)) return true;
  const auto& cfg = config::config();
  return cfg.has_settings() && cfg.is_masked(name);
}

// A receiver that is not an object, or does not implement TracedAttributes, gives just the file
// name. The `fitted_transformers` attribute and names starting with "__" are left out.
std::string attribute_text(const std::string& filename, const Value& receiver) {
  std::string text = filename;
  if (!receiver.is_object()) return text;
  const auto* source = dynamic_cast<const TracedAttributes*>(receiver.as_object().get());
  if (source == nullptr) return text;
  auto attrs = source->traced_attributes();
  std::sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : attrs) {
    if (name == "fitted_transformers" || name.rfind("__", 0) == 0) continue;
    text +=
        "obj." + name + " = " + py_repr(masked_attribute(name) ? Value(config::kMaskedValue) : value) + "\n";
  }
  return text;
}

// Creates or empties the file and writes the whole text, or throws OSError.
void write_private(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw OSError(std::string(messages::kCannotOpen) + " " + py_repr_string(path.string()));
  // Closes the descriptor on the throwing paths too.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // write() may take only part of the text, so the loop goes on from `done`; a call interrupted by
  // a signal is repeated.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw OSError(std::string(messages::kCannotWrite) + " " + py_repr_string(path.string()));
    }
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace

// Cuts out the middle: a 300-byte title keeps its first and last 128 bytes. The suffix sits at the
// end, so one of up to 128 bytes survives whole.
std::string trans_titlename(const std::string& base, const std::string& suffix) {
  std::string t = base + suffix;
  if (t.size() > kTitleMax) t = t.substr(0, kTitleKeep) + "___" + t.substr(t.size() - kTitleKeep);
  return t;
}

Value tracedtrans_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs) {
  if (args.empty()) throw ValueError(std::string(messages::kTransNoReceiver));
  const Value& receiver = args.front();
  fs::path tmp_dir;
  // Only the experiment directory is created on demand. The other choices must already exist, or
  // opening the file fails, unless QUIETFUNNEL is set.
  bool create = false;
  if (const Value* t = kwargs.find(Value("tmp_dir"))) {
    tmp_dir = py_str(*t);
  } else if (const Value* id = kwargs.find(Value("experiment_id"))) {
    tmp_dir = fs::path(temporary_files_path()) / ("./vennel_experiment_" + py_str(*id));
    create = true;
  } else if (const std::string diagnostics = diagnostics_dir(); !diagnostics.empty()) {
    // A pool worker's calls: in its pool's own folder inside the experiment
    // directory, which the run gathers and removes, never in the data
    // directory's root, where a killed worker's file would stay.
    tmp_dir = diagnostics;
  } else {
    tmp_dir = temporary_files_path();
  }
  std::string classname = receiver.is_object() ? receiver.as_object()->type_name() : receiver.type_name();
  std::replace(classname.begin(), classname.end(), ' ', '_');
  // The five random characters keep apart the files of several calls on the same class.
  const std::string basename = "FT_" + classname + "_" + logging::uuid4_text().substr(0, 5);
  const std::string filename = basename + ".stdout";
  const fs::path filestart = tmp_dir / filename;

  // A directory that cannot be made or a file that cannot be written ends
  // the call here, before the operation runs and the title changes.
  bool written = false;
  if (create && !env_presence_switch("QUIETFUNNEL")) {
    std::error_code ec;
    fs::create_directories(tmp_dir, ec);
    if (ec) throw OSError(std::string(messages::kCannotCreate) + " " + py_repr_string(tmp_dir.string()));
  }
  if (!env_presence_switch("QUIETFUNNEL")) {
    write_private(filestart, attribute_text(filename, receiver));
    written = true;
  }
  // A `proctitle` keyword replaces the base of the new title, not the suffix or the marks.
  std::string base = system::get_proctitle();
  if (const Value* p = kwargs.find(Value("proctitle"))) base = py_str(*p);
  const std::string titlename = trans_titlename(base, "|" + basename);
  system::set_proctitle(titlename + std::string(messages::kMarkBegin));
  Value result;
  try {
    result = func.fn(args, kwargs);
  } catch (const std::exception&) {
    // Leaving here skips the removal below, so the attribute file remains for looking into the
    // failure; the error goes on unchanged.
    system::set_proctitle(titlename + std::string(messages::kMarkTransException));
    throw;
  }
  system::set_proctitle(titlename + std::string(messages::kMarkTransEnd));
  if (written && !env_presence_switch("QUIETFUNNEL") && !env_presence_switch("DEBUGTRANS")) {
    // The error code is ignored on purpose: a file that cannot be removed does not spoil a
    // successful result.
    std::error_code ec;
    fs::remove(filestart, ec);
  }
  return result;
}

}  // namespace vennelcore::process
