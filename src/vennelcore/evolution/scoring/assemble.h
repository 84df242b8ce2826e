#pragma once
// Assembly of one individual's fold data inside a training worker: the
// cached outputs of its genes, named "<gene id>_<column>", the gene's drop
// list applied, repeated features (equal descriptions) dropped, the fold's
// target attached as the last column of both frames.

#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

struct AssembledData {
  framekit::Frame train;
  framekit::Frame valid;
  // Assembled name -> description, in column order.
  std::vector<std::pair<std::string, std::string>> feature_desc;
  // Features dropped as repeats of another gene's.
  std::vector<std::string> output_features_to_drop_more;
};

// `cache_for_genes`: gene id -> {fold id -> [train path, valid path,
// feature-description path, info path, drop list, gene class name,
// num_cols]}. A retried model (`reduce_count` > 0) keeps a share of the
// genes that shrinks by `reduce_by_fraction` per retry.
AssembledData assemble_data(utils::TuneLevel tuning, const std::string& target, std::int64_t fold_id,
                            const core::Value& cache_for_genes, const std::string& target_transformer_name,
                            const std::string& tmp_dir, std::int64_t reduce_count = 0);

}  // namespace vennelcore::evolution
