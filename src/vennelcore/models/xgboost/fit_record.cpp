/*
 * Saves a JSON record of a fit in a directory, with its matrices beside it as raw binary files
 * named by content hash. write_fit_record calls set_json for the training set and each evaluation
 * set, and set_json passes the cell data to write_once, so data shared by several records is
 * stored once. A std::exception on the way ends as a line on standard error instead of reaching
 * the caller.
 */
#include "vennelcore/models/xgboost/fit_record.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <xxhash.h>
#include <nlohmann/json.hpp>

#include "vennelcore/config/config.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/system/console.h"

namespace vennelcore::models::detail {

namespace {

std::string_view bytes_of(const void* data, std::size_t n) {
  return {static_cast<const char*>(data), n};
}

// Writes `bytes` once under the hash of their content, "<hash>.<ext>", and
// returns the file's name. A file already there has these very bytes.
std::string write_once(const std::string& dir, std::string_view bytes, std::string_view ext) {
  const std::uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  // The hash is zero-padded to 16 hex digits: 255 with extension f4 gives 00000000000000ff.f4.
  const std::string name = fmt::format("{:016x}.{}", h, ext);
  const std::string path = (std::filesystem::path(dir) / name).string();
  if (!storage::is_regular_file(path)) storage::write_file_replace(path, bytes);
  return name;
}

nlohmann::json set_json(const std::string& dir, const FitRecordSet& s, bool matrices) {
  nlohmann::json j;
  const DenseView& v = *s.X;
  j["rows"] = v.rows;
  j["cols"] = v.cols;
  if (!matrices) return j;
  const bool f64 = v.storage.dtype() == framekit::DType::float64;
  const std::size_t cells = v.rows * v.cols;
  const void* data = f64 ? static_cast<const void*>(v.storage.values<double>().data())
                         : static_cast<const void*>(v.storage.values<float>().data());
  // The file has no header, so rows, cols and the extension are needed to read it back. A 1000 by
  // 20 matrix takes 160000 bytes as f8 and 80000 as f4.
  j["X"] = write_once(dir, bytes_of(data, cells * (f64 ? 8 : 4)), f64 ? "f8" : "f4");
  j["y"] = write_once(dir, bytes_of(s.y.data(), s.y.size_bytes()), "f4");
  j["weight"] = s.weight.empty() ? std::string()
                                 : write_once(dir, bytes_of(s.weight.data(), s.weight.size_bytes()), "f4");
  return j;
}

}  // namespace

std::string fit_records_dir() {
  const auto& cfg = config::config();
  if (!cfg.contains("debug_model_fit_records_dir")) return {};
  const core::Value& v = cfg.get("debug_model_fit_records_dir");
  return v.is_string() ? v.as_string() : std::string();
}

bool fit_records_matrices() {
  const auto& cfg = config::config();
  // A missing setting counts as on.
  return !cfg.contains("debug_model_fit_records_matrices") || cfg.get_bool("debug_model_fit_records_matrices");
}

double record_clock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void write_fit_record(const std::string& dir, const FitRecord& r) {
  static std::atomic<std::uint64_t> seq{0};
  try {
    std::filesystem::create_directories(dir);
    const bool matrices = fit_records_matrices();
    nlohmann::json j;
    j["train"] = set_json(dir, r.train, matrices);
    j["evals"] = nlohmann::json::array();
    for (const auto& e : r.evals) j["evals"].push_back(set_json(dir, e, matrices));
    j["params"] = nlohmann::json::array();
    // Each parameter becomes a two-element array, which keeps order and repeated names where a
    // JSON object would not.
    for (const auto& [k, v] : r.params) j["params"].push_back({k, v});
    j["nthread"] = r.nthread;
    j["quantised"] = r.quantised;
    j["max_bin"] = r.max_bin;
    // JSON has no NaN, so that marker is written as null.
    j["missing"] = std::isnan(r.missing) ? nlohmann::json() : nlohmann::json(r.missing);
    j["rounds"] = r.rounds;
    j["rounds_limit"] = r.rounds_limit;
    j["start"] = r.start;
    j["end"] = r.end;
    j["pid"] = ::getpid();
    // The counter separates fits of one process that share a start time, and the pid separates
    // processes: start 12.5, pid 40, first record gives fit_12.500000_40_0.json.
    const std::string name = fmt::format("fit_{:.6f}_{}_{}.json", r.start, ::getpid(),
                                         seq.fetch_add(1, std::memory_order_relaxed));
    // Written last, so the matrix files it names are already in place.
    storage::write_file_replace((std::filesystem::path(dir) / name).string(), j.dump());
  } catch (const std::exception& e) {
    system::write_all(2, fmt::format(fmt::runtime(xgb_messages::kFitRecordFailed), dir, e.what()) + "\n");
  }
}

}  // namespace vennelcore::models::detail
