#pragma once
// The features of the usage model of GPU memory: a planned XGBoost fit as
// one row in the layout of the measurement table of measured runs
// (`memory_data_gen`), and the per-row feature columns of such a frame for
// one usage-model type (`memory_feature_gen`), whose table mode reads the
// measurement table and writes its sorted extracts under "tests/usage".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::models {

// The GPU facts the planned-fit row reads: GPUs per experiment and the
// summed memory of the host's GPUs in bytes.
struct GpuMemoryFacts {
  std::function<std::int64_t()> gpus_per_experiment;
  std::function<double()> totalmem_gpus;
};
// The live ones (the GPU counts and the load-time GPU memory).
GpuMemoryFacts live_gpu_memory_facts();

// One planned fit: row label 0, the 21 columns of the measurement table.
// KeyError when `param` lacks "n_gpus"; ZeroDivisionError for 0 rows or no
// GPU per experiment.
framekit::Frame memory_data_gen(std::pair<std::int64_t, std::int64_t> train_df_shape,
                                std::int64_t num_classes, std::int64_t n_rows_preds, const Value& max_depth,
                                const Value& max_bin, const Value& param,
                                const GpuMemoryFacts& facts = live_gpu_memory_facts());

struct MemoryFeatureArgs {
  bool read_file = false;
  bool write_file = false;
  const framekit::Frame* df = nullptr;
  // 1: grow policy "depthwise", 2: "lossguide"; another value no policy test.
  std::optional<std::int64_t> type{};
  // The directory "tests/usage" is below (the working directory when none).
  std::optional<std::filesystem::path> root{};
};
// The usage-model feature frame: the input's rows of the type (one GPU,
// "gpu_hist", XGBoost, the type's grow policy, a real GPU memory figure),
// 12 measurement columns dropped, the nine feature columns appended.
// ValueError "No type passed to memory_feature_gen()" without a type.
framekit::Frame memory_feature_gen(const MemoryFeatureArgs& args);

}  // namespace vennelcore::models
