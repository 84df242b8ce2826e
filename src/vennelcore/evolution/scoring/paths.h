#pragma once
// Names of the files population scoring passes between its stages and their
// workers, all in one flat temporary directory. Every writer and reader
// builds names here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/genes/gene.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

// ".tunelevel.small" or ".tunelevel.large": keeps the files of the two
// tuning levels apart.
std::string get_tuneidsep(utils::TuneLevel tuning);

// `dir` joined with `name`, no separator added when `dir` ends in one.
std::string join_tmp(const std::string& dir, std::string_view name);

// A short text that changes whenever the fold's training data file is
// rewritten (size and modification time); empty when the file is missing.
// Cache keys carry it, so features of rewritten fold data are never reused.
std::string data_generation_id(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold_id);

// The cache key text of a gene's output on one side of one fold.
std::string cache_key_text(utils::TuneLevel tuning, const std::string& tmp_dir, const genes::Gene& gene,
                           std::int64_t fold_id, bool train);
// The same from its parts: the gene's key without random state and dropped
// outputs, and the fold's data generation id.
std::string cache_key_text(utils::TuneLevel tuning, const std::string& gene_key, std::int64_t fold_id,
                           const std::string& generation, bool train);

std::string get_cache_path(utils::TuneLevel tuning, const std::string& tmp_dir, const genes::Gene& gene,
                           std::int64_t fold_id, bool train);
std::string get_feature_desc_path(const std::string& tmp_dir, const std::string& X_path);
std::string get_info_path(const std::string& tmp_dir, const std::string& X_path);
// The fold data file without a target name, else the fold's target file.
std::string get_data_path(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold_id,
                          const std::optional<std::string>& target_transformer_name, bool train);
// The fitted target transform of the fold's training target file.
std::string get_tt_path(const std::string& train_y_path);
std::string get_results_path(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t i,
                             std::int64_t fold_id);
std::string get_indiv_path(const std::string& tmp_dir, std::int64_t i);
// The gene file of a job: the cache training frame's path plus a suffix.
std::string get_gene_path(const std::string& train_X_path);

inline constexpr std::string_view kGeneFileSuffix = ".gene.tmp.pickle";

// The four files of a feature cache entry.
struct CacheEntryPaths {
  std::string train_X_path;
  std::string valid_X_path;
  std::string feature_desc_path;
  std::string info_path;
};
CacheEntryPaths cache_entry_paths(utils::TuneLevel tuning, const std::string& tmp_dir,
                                  const genes::Gene& gene, std::int64_t fold_id);
// The same with the fold's `data_generation_id` read by the caller, which
// names many entries of one fold at a time.
CacheEntryPaths cache_entry_paths(utils::TuneLevel tuning, const std::string& tmp_dir,
                                  const genes::Gene& gene, std::int64_t fold_id, const std::string& generation);
// The same from the gene's key (key_no_random_state_or_output_features_to_drop),
// which the caller made once for all of the gene's folds.
CacheEntryPaths cache_entry_paths_of_gene_key(utils::TuneLevel tuning, const std::string& tmp_dir,
                                              const std::string& gene_key, std::int64_t fold_id,
                                              const std::string& generation);
// The four files named by the two sides' key texts, as cache_entry_paths
// names them, without the cache trace files.
CacheEntryPaths cache_entry_paths_of_keys(const std::string& tmp_dir, const std::string& train_key,
                                          const std::string& valid_key);

}  // namespace vennelcore::evolution
