/*
 * Appends the runtime estimate to the preview by way of a table of texts, one for each combination
 * of three knobs from 1 to 10. The facts of the data and machine are hashed into a file name; a
 * stored table is read back from there, or the runtime model scores all combinations in one call
 * and the new table is saved. The run's own knobs then pick one entry. Writing and looking up
 * share one index layout, so the two must change together. A standard exception on the way turns
 * the estimate into "N/A" instead of stopping the preview.
 */
#include <fnmatch.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/evolution/search/preview.h"
#include "vennelcore/evolution/search/runtime_estimate.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

constexpr std::size_t kSettings = 1000;
constexpr std::size_t kMaxTextLength = 64;  // a stored runtime text is short; longer ones mean a bad file

std::string sha224_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha224(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < len; ++k) {
    out += hex[digest[k] >> 4];
    out += hex[digest[k] & 15];
  }
  return out;
}

// The knobs are left out because one file holds the texts for all of them. The order of the values
// and their printed form decide the file name, so changing either leaves earlier files unfound.
std::string key_text(const RuntimeRow& r) {
  return core::py_repr(
      Value::tuple({Value(r.gpu), Value(r.sys_cpu), Value(r.sys_gpu), Value(r.nrows_train),
                    Value(r.ncols_train), Value(r.target_binary_dist), Value(r.target_nclasses),
                    Value(r.recipe_individuals), Value(r.train_data_size)}));
}

// The stored texts when the file holds exactly 1000 short texts; else none.
std::vector<std::string> read_cache(const std::string& path) {
  // An empty result stands for a miss. One entry of the wrong type or length discards the whole
  // list, since a partial table would shift the positions the lookup relies on.
  std::vector<std::string> out;
  try {
    const Value v = storage::load_obj_unsafe<Value>(path);
    if (!v.is_list() || v.as_list().size() != kSettings) return {};
    for (const Value& t : v.as_list()) {
      if (!t.is_string() || t.as_string().size() > kMaxTextLength) return {};
      out.push_back(t.as_string());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// Removes the files directly in `dir` whose names match the shell-style
// `pattern` (a leading dot must be matched explicitly); subdirectories and
// their contents stay. Never fails.
void remove_matching_files(const std::string& dir, const char* pattern) noexcept {
  try {
    std::error_code ec;
    // With an error code, a directory that cannot be opened gives an empty loop; an exception
    // while stepping through it ends in the catch below.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::error_code type_ec;
      if (e.is_directory(type_ec)) continue;
      if (::fnmatch(pattern, e.path().filename().c_str(), FNM_PERIOD) == 0)
        storage::remove(e.path().string());
    }
  } catch (const std::exception&) {
  }
}

// The 1000 texts, and in `seconds` the figures they round.
std::vector<std::string> compute_batch(const logging::LoggerArg& logger, const RuntimeRow& row,
                                       bool enable_gpus, bool rough, const PreviewSources& sources,
                                       std::vector<double>& seconds) {
  logging::loggerdebug(logger, std::string(msg::kPreviewComputing));
  if (!sources.runtime_scorer) throw RuntimeError(std::string(msg::kPreviewNoRuntimeModel));
  std::vector<RuntimeRow> rows(kSettings, row);
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      for (int k = 0; k < 10; ++k) {
        // Accuracy is the hundreds digit, time the tens and interpretability the units, each less
        // one: knobs 5, 2 and 8 are row 417.
        RuntimeRow& r = rows[static_cast<std::size_t>(100 * i + 10 * j + k)];
        r.config_accu = i + 1;
        r.config_time = j + 1;
        r.config_lumex = k + 1;
      }
    }
  }
  const std::vector<double> predictions = sources.runtime_scorer(rows);
  // The runtime model's XGBoost predictions may leave their output files in
  // the working directory.
  remove_matching_files(std::filesystem::current_path().string(), "predict_subprocess_xgboost_*.std*");
  const double slowdown = cpu_slowdown(row.train_data_size);
  std::vector<std::string> texts;
  for (const double pred : predictions) {
    // Checked before runtime_text, where converting a NaN or an infinity to an integer would be
    // undefined.
    if (!std::isfinite(pred))
      throw ValueError("the runtime model predicted a value that is not a finite number");
    // The fraction is dropped before the CPU slowdown is applied, so the product may have a
    // fraction again; that product is what `seconds` keeps, at the same position as its text.
    double p = std::trunc(pred);
    if (!enable_gpus) p *= slowdown;
    seconds.push_back(p);
    std::string t = runtime_text(p);
    if (rough) t = rough_runtime_text(t);
    texts.push_back(std::move(t));
  }
  // A wrong count throws before the caller saves anything, so a short table never reaches the
  // cache file.
  if (texts.size() != kSettings)
    throw ValueError("the runtime model gave no prediction for every knob setting");
  return texts;
}

}  // namespace

// Times are rounded down, in coarser steps as they grow: whole minutes below 10 minutes, 5-minute
// steps below an hour (3599 gives "55 minutes"), then quarter hours. Anything under 120, zero and
// negatives included, reads "1 minute".
std::string runtime_text(double p) {
  if (p < 120) return "1 minute";
  if (p < 600) return pyformat("%d minutes", static_cast<std::int64_t>(p / 60));
  if (p < 3600) return pyformat("%d minutes", 5 * static_cast<std::int64_t>(p / 300));
  // For 100000 seconds m is 1665, which splits into 1 day, 3 hours and 45 minutes and reads "1 day
  // and 3 hours"; minutes are dropped once there is a day.
  const std::int64_t m = 15 * static_cast<std::int64_t>(p / 900);
  const std::int64_t days = m / 1440;
  const std::int64_t hours = (m - 1440 * days) / 60;
  const std::int64_t mins = m - 1440 * days - 60 * hours;
  if (days >= 2) return pyformat("%d days and %d hours", days, hours);
  if (days == 1) return pyformat("1 day and %d hours", hours);
  if (hours >= 2)
    return mins > 0 ? pyformat("%d hours and %d minutes", hours, mins) : pyformat("%d hours", hours);
  // Here hours is 1, because p is at least 3600: 5400 seconds reads "90 minutes".
  return mins > 0 ? pyformat("%d minutes", 60 + mins) : std::string("1 hour");
}

// The largest unit is tested first, since a text such as "1 day and 3 hours" holds two of them.
// The coarse words map to themselves, so a second pass changes nothing.
std::string rough_runtime_text(const std::string& text) {
  if (text.find("day") != std::string::npos) return "days";
  if (text.find("hour") != std::string::npos) return "hours";
  if (text.find("minute") != std::string::npos) return "minutes";
  return text;
}

void preview_runtime(const logging::LoggerArg& logger, std::vector<std::string>& res, const RuntimeRow& row,
                     bool enable_gpus, int time_tolerance, const std::string& cache_dir,
                     const PreviewSources& sources) {
  auto& c = config::config();
  const bool attempt = c.get_bool("enable_preview_time_estimate") && !models::enabled_tensorflow() &&
                       !models::enabled_rulefit() && time_tolerance > 0;
  if (attempt) {
    std::string text;
    try {
      const bool rough = c.get_bool("enable_preview_time_estimate_rough");
      const std::string path = cache_dir + "/" + sha224_hex(key_text(row)) + ".previewcache.tmp.pickle";
      std::vector<std::string> cache = read_cache(path);
      std::vector<double> seconds;
      // Outside rough mode a full table is still computed again and overwritten. On a hit
      // `seconds` stays empty, so runtime_seconds is not called.
      if (cache.size() == kSettings && rough) {
        logging::loggerdebug(logger, std::string(msg::kPreviewCacheHit));
      } else if (!sources.runtime_scorer) {
        // No run-time model in this build: the estimate is unavailable, not broken.
        logging::loggerdebug(logger, std::string(msg::kPreviewNoRuntimeModel));
        text = "N/A";
      } else {
        cache = compute_batch(logger, row, enable_gpus, rough, sources, seconds);
        Value::List stored;
        for (const auto& t : cache) stored.push_back(Value(t));
        // Saving comes before the lookup, so a failed save also ends in "N/A", while knobs outside
        // the table still leave a stored table behind.
        storage::save_obj(Value::list(std::move(stored)), path);  // written through a temporary name
      }
      if (text.empty()) {
        // The table covers knobs 1 to 10: a setting that falls outside it
        // (an accuracy of 0) has no estimate, which is not the estimate of
        // another setting.
        const int index = 100 * (row.config_accu - 1) + 10 * (row.config_time - 1) + (row.config_lumex - 1);
        // The index is signed so that an accuracy of 0 shows as negative: with time 5 and
        // interpretability 5 it is -56, which throws and reads "N/A".
        if (index < 0 || index >= static_cast<int>(kSettings))
          throw IndexError(std::string(msg::kPreviewIndexRange));
        text = cache[static_cast<std::size_t>(index)];
        if (!seconds.empty() && sources.runtime_seconds)
          sources.runtime_seconds(seconds[static_cast<std::size_t>(index)]);
      }
    } catch (const Error& e) {
      std::cerr << e.traceback_line() << "\n" << e.stack_text() << std::flush;
      text = "N/A";
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
      text = "N/A";
    }
    // The empty entry separates this block from the one before, and it is added for "N/A" as well;
    // when no estimate is attempted, neither line appears.
    res.emplace_back();
    res.push_back(pyformat(msg::kPreviewRuntime, text));
  }
  // Transformer timings written since the preview switched them off go,
  // when the settings ask for it; whether or not an estimate was made.
  if (c.get_bool("write_trans_timings") && c.get_bool("delete_preview_trans_timings"))
    remove_matching_files(cache_dir, "*timings.txt");
}

}  // namespace vennelcore::evolution
