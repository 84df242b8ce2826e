#pragma once
// What the feature union does to one transformer's output, in the process
// that ran the transformer: the gene-prefixed feature names, the removal of
// the columns to drop and their descriptions, and the debugging check for
// transformers that turn varying input into constant columns.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::evolution {

// Renames every column to action + "_" + its name and, when `drop_type` is
// none or above 0, deletes the columns named in `drops` (absent names
// skipped, a repeated name deleted once). Returns the frame and the renamed
// names taken before the removal.
std::pair<framekit::Frame, std::vector<std::string>> genify_fix_X_munged(
    std::string_view operation, std::string_view action, std::optional<std::int64_t> drop_type,
    framekit::Frame X_munged, const std::vector<std::string>& drops);
// The frame alone, for a caller that needs not the renamed names.
framekit::Frame genify_fix_X_munged_frame(std::string_view operation, std::string_view action,
                                          std::optional<std::int64_t> drop_type, framekit::Frame X_munged,
                                          const std::vector<std::string>& drops);

// On "fit_transform" only: pairs the transformer's descriptions, in order,
// with `X_munged_features` by position, leaves out the names in `drops`
// (drop_type none or above 0) and merges the pairs into `full_feature_desc`
// (an existing name takes the new description and keeps its place). A
// transformer whose descriptions cannot be read fails the call, leaving
// `full_feature_desc` as it was.
void set_feature_desc(std::string_view operation, transformers::Transformer& transformer,
                      const std::vector<std::string>& X_munged_features,
                      transformers::DescMap& full_feature_desc, std::optional<std::int64_t> drop_type,
                      const std::vector<std::string>& drops);

// Distinct values of a column, all missing values counting as one.
std::size_t count_column_uniques(const framekit::Frame& X, std::string_view col);

// Under `debug_feature_cache_files`: when every output column is constant
// while some input column varies (and the input is not just a copy of the
// target), leaves a reproducer in `tmp_dir` and reports it; under
// `hard_asserts` that is a RuntimeError carrying the report.
void check_transformer_output(const std::optional<std::string>& gene_text,
                              const std::shared_ptr<transformers::FrameTransformer>& transformer,
                              const framekit::Frame& train_X, const framekit::Frame& train_X_t,
                              const std::optional<framekit::Frame>& valid_X,
                              const transformers::Target& train_y, const transformers::FitParams& kwargs,
                              const std::filesystem::path& tmp_dir);

// What a reproducer file holds.
struct TransformerReproducer {
  std::optional<std::string> gene;
  std::shared_ptr<transformers::FrameTransformer> transformer;
  framekit::Frame train_X;
  std::optional<framekit::Frame> valid_X;
  transformers::Target train_y;
  Value kwargs;

  template <class A>
  void serialize(A& ar) {
    ar(gene, transformer, train_X, valid_X, train_y, kwargs);
  }
};

// The reproducer: "cache_<uuid>.pkl", an object file of the transformer, the
// frames, the target and the keywords, and "cache_<uuid>.txt", the command
// that repeats the fit, both readable by the owner only. Returns the two
// paths.
std::pair<std::filesystem::path, std::filesystem::path> pickle_trans(
    const std::optional<std::string>& gene_text,
    const std::shared_ptr<transformers::FrameTransformer>& transformer, const framekit::Frame& train_X,
    const std::optional<framekit::Frame>& valid_X, const transformers::Target& train_y,
    const transformers::FitParams& kwargs, const std::filesystem::path& tmp_dir);

// Text form of a list of names: ['a', 'b'].
std::string names_text(const std::vector<std::string>& names);

}  // namespace vennelcore::evolution
