#include "vennelcore/logging/args.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/messages.h"

namespace vennelcore::logging {

namespace fs = std::filesystem;

bool is_secret_name(std::string_view name) {
  if (config::names_a_secret(name)) return true;
  // Whatever the configuration never prints (its `do_not_log_list`).
  const auto c = config::config().snapshot();
  return c->has_settings() && c->is_masked(name);
}

namespace {

constexpr std::string_view masked = "********";

bool json_able(const Value& v) {
  try {
    py_json_dumps(v);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The value of `key` as a snapshot may hold it: a value under a name that
// holds a credential is masked whatever its kind, a text as the
// configuration prints it (an override text's credentials, a URL's user and
// password), and the lists, tuples and tables inside a value alike.
Value mask_secrets(std::string_view key, const Value& v, const config::Config& c) {
  if (is_secret_name(key) && !v.is_null()) return Value(std::string(masked));
  if (v.is_string()) return c.has_settings() ? c.printable(key, v) : config::shown_texts(v);
  if (v.is_sequence()) {
    Value::List items;
    for (const Value& item : v.as_sequence()) items.push_back(mask_secrets(key, item, c));
    return v.is_tuple() ? Value::tuple(std::move(items)) : Value::list(std::move(items));
  }
  if (v.is_dict()) {
    ValueMap out;
    for (const auto& [k, val] : v.as_dict())
      out.set(k, mask_secrets(k.is_string() ? k.as_string() : "", val, c));
    return Value::dict(std::move(out));
  }
  return v;
}

fs::path snapshot_path(const fs::path& tmp_dir, const fs::path& filename) {
  return (fs::absolute(tmp_dir / filename)).lexically_normal();
}

// The arguments hold the run's data names and settings: readable by the
// owner only, as the experiment's other files, and written through a
// temporary name so a reader never sees half a file.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT)
      throw FileNotFoundError(fmt::format("[Errno 2] No such file or directory: '{}'", path.string()));
    throw OSError(fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path.string()));
  }
  try {
    write_all(fd, text);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw OSError(fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path.string()));
  }
}

}  // namespace

std::string snapshot_json(const NamedArgs& args) {
  ValueMap m;
  const auto c = config::config().snapshot();
  for (const auto& [name, value] : args) {
    // The type name of a value JSON cannot hold is that of the value given.
    Value v = mask_secrets(name, value, *c);
    m.set(Value(name), json_able(v) ? v : Value(value.type_name()));
  }
  return py_json_dumps(Value::dict(std::move(m)));
}

fs::path save_local_args(const fs::path& tmp_dir, std::string_view function_name, const NamedArgs& params) {
  fs::path path = snapshot_path(tmp_dir, fmt::format("args_{}.json", function_name));
  printflush_info(fmt::format(fmt::runtime(messages::writing_arguments), py_repr_string(path.string())));
  write_file(path, snapshot_json(params));
  return path;
}

fs::path save_reportgen_args(const LoggerArg& logger, const fs::path& tmp_dir, const fs::path& filename,
                             const NamedArgs& argsdict) {
  fs::path path = snapshot_path(tmp_dir, filename);
  loggerinfo(logger,
             fmt::format(fmt::runtime(messages::writing_reportgen_arguments), py_repr_string(path.string())));
  write_file(path, snapshot_json(argsdict));
  return path;
}

}  // namespace vennelcore::logging
