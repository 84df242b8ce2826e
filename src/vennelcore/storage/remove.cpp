#include "vennelcore/storage/remove.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/json_encoders.h"

namespace vennelcore::storage {

namespace fs = std::filesystem;

namespace {

// Depth first, every error ignored; links inside the tree are removed as
// links.
void remove_tree_quietly(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& p : entries) {
    std::error_code e2;
    if (fs::is_directory(fs::symlink_status(p, e2))) {
      remove_tree_quietly(p);
    } else {
      fs::remove(p, e2);
    }
  }
  fs::remove(dir, ec);
}

// A frame becomes a frame object of its own (its columns are shared and
// copied on write, so this costs no data); anything else stays as it is.
Value converted(const Value& v) {
  if (v.is_object()) {
    if (auto f = std::dynamic_pointer_cast<system::FrameObject>(v.as_object())) {
      return system::frame_value(f->frame);
    }
  }
  return v;
}

Value tuple_converted(const Value& t) {
  Value::List items;
  items.reserve(t.as_tuple().size());
  for (const Value& e : t.as_tuple()) items.push_back(converted(e));
  return Value::tuple(std::move(items));
}

// Python's notion of "iterable" for the values a Value holds.
bool is_iterable(const Value& v) {
  return v.is_string() || v.is_bytes() || v.is_sequence() || v.is_dict();
}

}  // namespace

void remove(const std::optional<std::string>& path, const logging::LoggerArg& logger,
            const std::optional<std::string>& message) noexcept {
  try {
    if (!path) return;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return;  // nothing there (a dangling link counts as nothing)
    const bool log = (logger.logger() || logger.is_discard()) && message.has_value();
    if (S_ISDIR(st.st_mode)) {
      if (log) logging::loggerdebug(logger, *message);
      struct stat lst {};
      // A link to a directory: the tree removal does not act on links.
      if (::lstat(path->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return;
      remove_tree_quietly(*path);
      return;
    }
    if (log) logging::loggerdebug(logger, *message);
    ::unlink(path->c_str());
  } catch (...) {
  }
}

void remove_many(const std::vector<std::string>& paths, int threads) noexcept {
  // A thread pays for itself over a few dozen files; beyond a few threads
  // the directory's own lock is the limit.
  constexpr std::size_t kPathsPerThread = 32;
  constexpr std::size_t kMostThreads = 8;
  const std::size_t wanted = std::min((paths.size() + kPathsPerThread - 1) / kPathsPerThread, kMostThreads);
  const std::size_t used = std::min(wanted, static_cast<std::size_t>(std::max(threads, 1)));
  try {
    framekit::parallel_tasks(paths.size(), [&](std::size_t i) { remove(paths[i]); }, std::max<std::size_t>(used, 1));
  } catch (...) {
    // No threads to be had: removing here, a path already gone is nothing.
    for (const std::string& p : paths) remove(p);
  }
}

void delete_temp_bin_files(const std::string& tmp_dir, const std::set<std::string>& exclusion_list,
                           int threads) {
  std::error_code ec;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(tmp_dir.empty() ? "." : tmp_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (::fnmatch("*.bin", name.c_str(), FNM_PERIOD) == 0)
      matches.push_back((fs::path(tmp_dir) / name).string());
  }
  // Both sides are compared in one form: an absolute path spelled with "."
  // or ".." parts (a directory under a relative data directory made
  // absolute) names the same file as its normal form. A relative entry
  // names no file here and spares nothing.
  std::set<std::string> kept;
  for (const std::string& e : exclusion_list)
    kept.insert(fs::path(e).is_absolute() ? fs::path(e).lexically_normal().string() : e);
  std::vector<std::string> doomed;
  doomed.reserve(matches.size());
  for (auto& m : matches) {
    const std::string abs = fs::absolute(m).lexically_normal().string();
    if (kept.count(abs) == 0) doomed.push_back(std::move(m));
  }
  remove_many(doomed, threads);
}

ValueMap dict_copy(const ValueMap& mykwargs) {
  ValueMap out;
  for (const auto& [key, value] : mykwargs) {
    if (value.is_list()) {
      // A list inside a tuple is not entered; a tuple inside a list is.
      Value::List items;
      items.reserve(value.as_list().size());
      for (const Value& e : value.as_list())
        items.push_back(e.is_tuple() ? tuple_converted(e) : converted(e));
      out.set(key, Value::list(std::move(items)));
    } else if (value.is_tuple()) {
      out.set(key, tuple_converted(value));
    } else {
      out.set(key, converted(value));
    }
  }
  return out;
}

void dumpobj(const Value& obj) {
  if (obj.is_dict()) {
    for (const auto& [k, v] : obj.as_dict()) {
      if (is_iterable(v)) {
        logging::print_debug(k);
        dumpobj(v);
      } else {
        logging::print_debug(pyformat("%s : %s", k, v));
      }
    }
    return;
  }
  if (obj.is_list()) {
    for (const Value& e : obj.as_list()) {
      if (is_iterable(e)) {
        dumpobj(e);
      } else {
        logging::print_debug(e);
      }
    }
    return;
  }
  logging::print_debug(obj);
}

}  // namespace vennelcore::storage
