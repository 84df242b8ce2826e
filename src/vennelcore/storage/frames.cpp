/*
 * Reads and writes framekit frame files for the engine. The write_dataframe overloads for frames
 * and arrays end in write_dataframe_dt, which applies the configured save strategy; the one for a
 * Value only throws. Reads run through open_with_trials, which gives a failed attempt to
 * handle_dt_load_exception; that either returns, meaning another trial, or rethrows.
 */
#include "vennelcore/storage/frames.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "framekit/base/errors.h"
#include "framekit/file/frame_file.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/messages.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/save_strategy.h"

namespace vennelcore::storage {

namespace {

constexpr int kOpenDtTrials = 10;

std::string columns_text(const ColumnList& columns) {
  // No list means the whole frame and is logged as None, to keep it apart from an empty list.
  if (!columns) return "None";
  Value::List items;
  for (const auto& c : *columns) items.emplace_back(c);
  return py_repr(Value::list(std::move(items)));
}

template <class Attempt>
framekit::Frame open_with_trials(const std::string& path, const ColumnList& columns, Attempt attempt) {
  // Trials count from 0 to 9. A file that stays missing is thus reported only after about ten
  // seconds, one pause per failure. An exception not derived from std::exception skips the
  // retries.
  for (int trial = 0; trial < kOpenDtTrials; ++trial) {
    try {
      return attempt();
    } catch (const std::exception& e) {
      // Every failure of a trial is tried again: the file may still be
      // replaced by its writer (a rename puts a whole new frame in place).
      handle_dt_load_exception(columns, e, kOpenDtTrials, path, trial);
    }
  }
  // handle_dt_load_exception rethrows on the last trial.
  throw RuntimeError("open_dt: no trial left");
}

}  // namespace

framekit::SaveStrategy process_save_strategy() {
  // initialized() is tested first, so load_time() is not consulted before there is a
  // configuration.
  if (!config::initialized() || config::load_time().dt_strategy.empty()) return framekit::SaveStrategy::auto_;
  return framekit::save_strategy_from_name(config::load_time().dt_strategy);
}

// The bare throw raises the current exception again to sort it by type, so calling this outside a
// catch handler would end the program. Engine errors are matched first and pass unchanged; a type
// that no handler names leaves as it came.
void rethrow_as_engine_error() {
  try {
    throw;
  } catch (const Error&) {
    throw;
  } catch (const framekit::FrameFileError& e) {
    if (e.problem() == framekit::FrameFileProblem::not_found) throw FileNotFoundError(e.what());
    throw OSError(e.what());
  } catch (const framekit::IOError& e) {
    throw OSError(e.what());
  } catch (const framekit::KeyError& e) {
    throw KeyError(e.what());
  } catch (const framekit::ValueError& e) {
    throw ValueError(e.what());
  } catch (const framekit::TypeError& e) {
    throw TypeError(e.what());
  } catch (const framekit::IndexError& e) {
    throw IndexError(e.what());
  }
}

void make_parent_dirs(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // "a/b/c.bin" gives "a/b"; for "/c.bin" the loop below stops at the single "/", so the root is
  // not trimmed to nothing.
  std::string dir = path.substr(0, slash + 1);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An error does not matter if the directory is there after all, for instance because another
  // process made it meanwhile.
  if (ec && !std::filesystem::is_directory(dir)) {
    throw OSError(fmt::format("[Errno {}] {}: '{}'", ec.value(), ec.message(), dir));
  }
}

void write_dataframe_dt(const framekit::Frame& data, const std::string& path) {
  make_parent_dirs(path);
  try {
    // The strategy is looked up inside the try block, so a framekit error over its configured name
    // is translated as well.
    framekit::write_frame_file(data, path, process_save_strategy());
  } catch (...) {
    rethrow_as_engine_error();
  }
}

void write_scratch_dataframe(const framekit::Frame& data, const std::string& path) {
  make_parent_dirs(path);
  try {
    framekit::write_frame_file(data, path, process_save_strategy(), framekit::StaleTemporaries::sweep,
                               framekit::Durability::scratch);
  } catch (...) {
    rethrow_as_engine_error();
  }
}

void write_dataframe_pd(const framekit::NdArray& data, const std::string& path) {
  framekit::Frame frame;
  // The conversion has its own handler and comes before the write, so an array that framekit
  // refuses leaves an existing file untouched.
  try {
    frame = framekit::to_frame(data);
  } catch (...) {
    rethrow_as_engine_error();
  }
  write_dataframe_dt(frame, path);
}

void write_dataframe(const framekit::Frame& data, const std::string& path) {
  make_parent_dirs(path);
  write_dataframe_dt(data, path);
}

void write_dataframe(const framekit::NdArray& data, const std::string& path) {
  make_parent_dirs(path);
  write_dataframe_pd(data, path);
}

void write_dataframe(const Value& data, const std::string& path) {
  make_parent_dirs(path);
  if (data.is_null()) throw AssertionError("");
  throw ValueError(pyformat(storage_messages::kCannotWriteData, data.type_name(), data));
}

void handle_dt_load_exception(const ColumnList& columns, const std::exception& e, int ntrials,
                              const std::string& path, int trial) {
  // Must run inside the catch handler, as both rethrows below need the exception still in flight.
  logging::loggerwarning(nullptr, py_str_of_error(e));
  logging::loggerwarning(
      nullptr, fmt::format(fmt::runtime(storage_messages::kOpenDtTrial), trial, path, columns_text(columns)));
  // No dump of the frame here: its values are user data, and the console
  // and server logs are not the place for them.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Under hard_asserts the first failure is final, though it is still logged and followed by the
  // pause.
  if (config::config().get("hard_asserts").truthy()) rethrow_as_engine_error();
  // trial counts from zero, so with ntrials 10 the last one is 9. Before that the function returns
  // and the caller's loop goes on.
  if (trial == ntrials - 1) rethrow_as_engine_error();
}

framekit::Frame open_dt(const std::string& path, const ColumnList& columns) {
  return open_with_trials(path, columns, [&] { return framekit::open_frame_file(path, columns); });
}

framekit::Frame open_dt_safe(const std::string& path, const ColumnList& columns) {
  return open_with_trials(path, columns, [&] {
    // The file is opened without a column list, because an absent column would otherwise fail the
    // trial and be retried instead of being left out.
    framekit::Frame whole = framekit::open_frame_file(path);
    if (!columns || columns->empty()) return whole;
    std::vector<std::string> present;
    std::set<std::string> seen;
    for (const auto& c : *columns) {
      // insert reports true only for a name's first appearance: asking for b, x, b, a from a file
      // with a and b selects b, a.
      if (whole.has_column(c) && seen.insert(c).second) present.push_back(c);
    }
    return whole.select(present);
  });
}

framekit::Frame read_dt2pd(const std::string& path, const ColumnList& columns) {
  framekit::Frame frame = open_dt(path, columns);
  // The copy's name holds a fresh UUID, so simultaneous reads do not write over each other's
  // copies. If the write fails, its error reaches the caller in place of the frame.
  if (config::config().get("hard_asserts").truthy()) {
    // Under hard_asserts the frame just read must also write out whole: a
    // copy under a name of its own, removed again at once.
    const std::string copy =
        config::join_data_path(config::load_time().temporary_files_path,
                               std::string(kBadRetCopyPrefix) + logging::uuid4_text() + ".jay");
    write_dataframe_dt(frame, copy);
    remove(copy);
  }
  return frame;
}

}  // namespace vennelcore::storage
