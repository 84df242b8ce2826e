/*
 * Builds file names for a scoring pass as pure text; the disk is touched only to stat a fold's
 * training data and, when a setting asks, to write cache traces. A cache entry's name grows in
 * steps: gene key, fold, tuning level, data generation and side form a key text, whose hash names
 * a frame file. The description and info names then derive from the training frame's path, so that
 * path determines the rest of the entry except the validation frame. Writers and readers find each
 * other only by passing equal inputs, so changing any piece of a name orphans files already
 * written.
 */
#include "vennelcore/evolution/scoring/paths.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/union/files.h"

namespace vennelcore::evolution {

std::string get_tuneidsep(utils::TuneLevel tuning) {
  return "." + utils::tune_level_file_tag(tuning);
}

std::string join_tmp(const std::string& dir, std::string_view name) {
  // An empty directory gives a bare name, relative to the working directory, rather than one at
  // the root "/".
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string data_generation_id(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold_id) {
  struct stat st {};
  // Both sides' keys carry this id, yet it is read from the training file alone, the one without a
  // target name.
  const std::string path = get_data_path(tuning, tmp_dir, fold_id, std::nullopt, true);
  if (::stat(path.c_str(), &st) != 0) return "";
  // The nanoseconds tell apart two rewrites of equal size within one second. A 1024-byte file
  // changed at second 50, nanosecond 7 gives "1024.50.7".
  return std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

namespace {

std::string cache_key_hash(const std::string& key) {
  // Keeps 20 of the 32 hex digits, 80 bits, which shortens the name while leaving a clash between
  // keys very unlikely.
  return md5_hex(key).substr(0, 20);
}

std::string cache_frame_path(const std::string& tmp_dir, const std::string& hash, bool train) {
  return join_tmp(tmp_dir, std::string("cache_") + (train ? "t" : "v") + hash + ".bin");
}

// An entry's four files from its two cache frames.
CacheEntryPaths entry_paths_of_frames(const std::string& tmp_dir, std::string train_X_path,
                                      std::string valid_X_path) {
  CacheEntryPaths p;
  p.train_X_path = std::move(train_X_path);
  p.valid_X_path = std::move(valid_X_path);
  // Reads the member, not the parameter, which has been moved from by now.
  p.feature_desc_path = get_feature_desc_path(tmp_dir, p.train_X_path);
  p.info_path = get_info_path(tmp_dir, p.train_X_path);
  return p;
}

// The cache frame of one side's key text, with its trace file when the
// setting asks for one.
std::string cache_path_of_key(const std::string& tmp_dir, const std::string& key, bool train) {
  const std::string hash = cache_key_hash(key);
  const std::string path = cache_frame_path(tmp_dir, hash, train);
  if (config::config().get("debug_feature_cache_files").truthy()) {
    // The time in the trace's name lets repeated requests for one path leave separate traces
    // instead of overwriting one.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::ofstream trace(path + "_" + core::pyformat("%.6f", core::Value(now)) + ".info", std::ios::trunc);
    trace << core::pyformat(scoring_messages::kCacheTrace, core::Value::tuple({key, hash, path}));
  }
  return path;
}

}  // namespace

std::string cache_key_text(utils::TuneLevel tuning, const std::string& tmp_dir, const genes::Gene& gene,
                           std::int64_t fold_id, bool train) {
  return cache_key_text(tuning, gene.key_no_random_state_or_output_features_to_drop(), fold_id,
                        data_generation_id(tuning, tmp_dir, fold_id), train);
}

std::string cache_key_text(utils::TuneLevel tuning, const std::string& gene_key, std::int64_t fold_id,
                           const std::string& generation, bool train) {
  // For gene key "K", fold 2, the small level and generation "1024.50.7", the training text is
  // "K_fold_2.tunelevel.small_data_1024.50.7_train".
  std::string key = gene_key + "_fold_" + std::to_string(fold_id) + get_tuneidsep(tuning);
  if (!generation.empty()) key += "_data_" + generation;
  key += train ? "_train" : "_valid";
  return key;
}

CacheEntryPaths cache_entry_paths_of_keys(const std::string& tmp_dir, const std::string& train_key,
                                          const std::string& valid_key) {
  // The first text must be the training one: the side also sets the letter before the hash, so
  // swapped texts would name files that no other function here names.
  return entry_paths_of_frames(tmp_dir, cache_frame_path(tmp_dir, cache_key_hash(train_key), true),
                               cache_frame_path(tmp_dir, cache_key_hash(valid_key), false));
}

std::string get_cache_path(utils::TuneLevel tuning, const std::string& tmp_dir, const genes::Gene& gene,
                           std::int64_t fold_id, bool train) {
  return cache_path_of_key(tmp_dir, cache_key_text(tuning, tmp_dir, gene, fold_id, train), train);
}

std::string get_feature_desc_path(const std::string& tmp_dir, const std::string& X_path) {
  // The hash covers the whole path text, so the directory must be spelled alike by writer and
  // reader: a relative and an absolute form of one directory give different names.
  return join_tmp(tmp_dir, md5_hex(X_path) + ".feature_desc.tmp.pickle");
}

std::string get_info_path(const std::string& tmp_dir, const std::string& X_path) {
  return join_tmp(tmp_dir, md5_hex(X_path) + ".info.tmp.pickle");
}

std::string get_data_path(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold_id,
                          const std::optional<std::string>& target_transformer_name, bool train) {
  const std::string side = train ? "train" : "valid";
  // Fold 0 at the small level gives "train.fold_0.tunelevel.small.bin"; with target name
  // "LabelEncoder" it gives "train.fold_0.LabelEncoder_y.tunelevel.small.tmp.pickle".
  if (!target_transformer_name)
    return join_tmp(tmp_dir, side + ".fold_" + std::to_string(fold_id) + get_tuneidsep(tuning) + ".bin");
  return join_tmp(tmp_dir, side + ".fold_" + std::to_string(fold_id) + "." + *target_transformer_name + "_y" +
                               get_tuneidsep(tuning) + ".tmp.pickle");
}

std::string get_tt_path(const std::string& train_y_path) {
  // Takes the training side's target path even when validation predictions are being transformed
  // back, since the transform is stored beside that file.
  return train_y_path + "tt.tmp.pickle";
}

std::string get_results_path(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t i,
                             std::int64_t fold_id) {
  return join_tmp(tmp_dir, "indiv_" + std::to_string(i) + "_model_results.fold_" + std::to_string(fold_id) +
                               get_tuneidsep(tuning) + ".tmp.pickle");
}

std::string get_indiv_path(const std::string& tmp_dir, std::int64_t i) {
  // Carries neither fold nor tuning level: the scoring worker writes the scored individual back
  // over the file it was handed, and `i` is the individual's position in the population.
  return join_tmp(tmp_dir, "indiv_" + std::to_string(i) + ".tmp.pickle");
}

std::string get_gene_path(const std::string& train_X_path) {
  return train_X_path + std::string(kGeneFileSuffix);
}

CacheEntryPaths cache_entry_paths(utils::TuneLevel tuning, const std::string& tmp_dir,
                                  const genes::Gene& gene, std::int64_t fold_id) {
  // Reads the generation once for both sides, so a rewrite between two reads cannot split the
  // entry across generations.
  return cache_entry_paths(tuning, tmp_dir, gene, fold_id, data_generation_id(tuning, tmp_dir, fold_id));
}

CacheEntryPaths cache_entry_paths(utils::TuneLevel tuning, const std::string& tmp_dir,
                                  const genes::Gene& gene, std::int64_t fold_id, const std::string& generation) {
  return cache_entry_paths_of_gene_key(tuning, tmp_dir, gene.key_no_random_state_or_output_features_to_drop(),
                                       fold_id, generation);
}

CacheEntryPaths cache_entry_paths_of_gene_key(utils::TuneLevel tuning, const std::string& tmp_dir,
                                              const std::string& gene_key, std::int64_t fold_id,
                                              const std::string& generation) {
  // The training side first: with cache traces on, each path writes its trace.
  std::string train_X_path =
      cache_path_of_key(tmp_dir, cache_key_text(tuning, gene_key, fold_id, generation, true), true);
  std::string valid_X_path =
      cache_path_of_key(tmp_dir, cache_key_text(tuning, gene_key, fold_id, generation, false), false);
  return entry_paths_of_frames(tmp_dir, std::move(train_X_path), std::move(valid_X_path));
}

}  // namespace vennelcore::evolution
