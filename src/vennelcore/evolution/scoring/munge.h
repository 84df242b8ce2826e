#pragma once
// The feature stage of a scoring pass: per individual that needs a score,
// fold and active gene, the gene's output lies in the feature cache when it
// returns. Missing outputs are computed by gene jobs in a small job pool;
// pass-through genes are served from the fold data. Up to three trials, the
// last with one worker.

#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"

namespace vennelcore::evolution {

// The map (indiv_id, fold_id, gene index) -> (train path, valid path,
// feature-description path, info path), in ascending key order.
core::Value munge(ScorePopulationArgs& a, const core::Value& kwargs);

// The per-fold target files of one fold (classification: "LabelEncoder";
// regression: the individual's transform, fitted on the fold's training
// target, stored beside them). Returns the target name used. All three
// files are checked: a fold missing any of them is written again.
std::string write_fold_targets(utils::TuneLevel tuning, const std::string& tmp_dir, const std::string& target,
                               std::int64_t fold_id, const core::Value& labels, Individual* ind);

// The pool's result callback: files the record under its first three members.
void cache_gene_output_func(core::Value out, const core::Value& res);

// The pass-through gene class, served from the fold data without a job.
inline bool is_filter_gene(const genes::Gene& g) {
  return g.class_name() == "FilterGene";
}

}  // namespace vennelcore::evolution
