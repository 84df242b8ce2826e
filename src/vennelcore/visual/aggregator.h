#pragma once
// The aggregation of a dataset for plotting: its columns typed, a projection
// of at most `p` columns aggregated into exemplars with a row mapping, then
// every numeric column and every pair of them aggregated on its own; all
// files go to `data_directory`/<dataset key>/dataset/.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::visual {

// The host's progress channel: sync(key, dataset_key, progress).
using SyncFn = std::function<void(const std::string& key, const std::string& dataset_key, const core::Value& progress)>;

// "int", "real", "bool", "enum" (text with at most 50 distinct values) or
// "string", from a column's logical type and its number of distinct values.
std::string convert_type(framekit::LType ltype, std::size_t cardinality = 100);

class QiroAggregator {
 public:
  // The dataset key names directories: letters, digits, "_" and "-" only.
  QiroAggregator(std::string dataset_key, std::string plotwise_key);

  // `file_path`: the dataset as supplied (a frame directory is copied to
  // CSV); `bin_path`: its binary frame file, which is aggregated.
  records::RecordPtr load_and_aggregate_dataset(const SyncFn& task, const std::string& file_path,
                                                const std::string& bin_path);
  void create_1D_2D_aggregations(const SyncFn& task);

  std::string dataset_key;
  std::string plotwise_key;
  std::vector<std::pair<std::string, std::string>> col_types;
  std::optional<framekit::Frame> df;
  std::string df_bin_path;
  std::size_t p = 50;

 private:
  // `data_dir`/`dataset_key`/dataset, made when missing.
  std::string dataset_dir(const std::string& data_dir) const;
  void report(const SyncFn& task, const core::Value& progress) const;
};

}  // namespace vennelcore::visual
