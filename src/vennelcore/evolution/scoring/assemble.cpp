#include "vennelcore/evolution/scoring/assemble.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/feature_cache.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  if (v.is_sequence())
    for (const Value& x : v.as_sequence()) out.push_back(x.as_string());
  return out;
}

framekit::Frame target_frame(const std::string& path, const std::string& target, size_t rows,
                             std::int64_t fold_id) {
  const framekit::NdArray y = value_to_array(storage::load_obj<Value>(path));
  if (y.dtype() != framekit::DType::str)
    for (size_t i = 0; i < y.size(); ++i)
      if (!std::isfinite(y.get(i)))
        throw AssertionError(core::pyformat(std::string(scoring_messages::kResponseNotFinite), Value(path)));
  if (y.size() != rows)
    throw AssertionError(
        core::pyformat(scoring_messages::kTargetRowCount,
                       {fold_id, static_cast<std::int64_t>(y.size()), static_cast<std::int64_t>(rows)}));
  return framekit::to_frame(y, {target});
}

// The files of one assembly, each opened once. Every gene of original
// columns reads its columns from the same two fold files; opening a file
// per gene decodes (and keeps mapped) the whole file's footer each time,
// which made assembly grow with the square of the column count.
class FoldFiles {
 public:
  framekit::Frame columns(const std::string& path, const std::vector<std::string>& names) {
    auto it = files_.find(path);
    if (it == files_.end()) {
      Opened o{.frame = storage::open_dt(path), .index = {}};
      o.index.reserve(o.frame.ncols());
      for (size_t i = 0; i < o.frame.ncols(); ++i)
        o.index.emplace(o.frame.names()[i], static_cast<std::int64_t>(i));
      it = files_.emplace(path, std::move(o)).first;
    }
    std::vector<std::int64_t> positions;
    positions.reserve(names.size());
    for (const auto& n : names) {
      const auto found = it->second.index.find(n);
      // A name the file lacks fails as a direct opening reports it.
      if (found == it->second.index.end()) return storage::open_dt(path, names);
      positions.push_back(found->second);
    }
    return it->second.frame.select(std::span<const std::int64_t>(positions));
  }

 private:
  struct Opened {
    framekit::Frame frame;
    std::unordered_map<std::string, std::int64_t> index;
  };
  std::unordered_map<std::string, Opened> files_;
};

}  // namespace

AssembledData assemble_data(utils::TuneLevel tuning, const std::string& target, std::int64_t fold_id,
                            const Value& cache_for_genes, const std::string& target_transformer_name,
                            const std::string& tmp_dir, std::int64_t reduce_count) {
  AssembledData out;
  std::vector<framekit::Frame> f_train, f_valid;
  std::set<std::string> seen_desc;
  const Value fold_key(fold_id);
  if (cache_for_genes.empty()) throw AssertionError("cache_for_genes cannot be empty.");
  // Gene reduction: a retried model keeps a shrinking share of the genes.
  std::vector<std::int64_t> all_gi;
  for (const auto& [g, folds] : cache_for_genes.as_dict()) all_gi.push_back(g.as_int());
  std::set<std::int64_t> chosen(all_gi.begin(), all_gi.end());
  const auto& cfg = config::config();
  if (cfg.get("reduce_by_genes").truthy()) {
    const double by = std::clamp(cfg.get("reduce_by_fraction").as_double(), 0.0, 1.0);
    const double keep_fraction = std::max(
        0.0, cfg.get("keep_fraction_default").as_double() * (1.0 - by * static_cast<double>(reduce_count)));
    const auto keep_count = static_cast<std::size_t>(std::max<std::int64_t>(
        1, static_cast<std::int64_t>(static_cast<double>(all_gi.size()) * keep_fraction)));
    std::vector<std::int64_t> picked = all_gi;
    if (cfg.get("reduce_randomly").truthy()) core::process_rng().numpy().shuffle(picked);
    if (picked.size() > keep_count) picked.resize(keep_count);
    chosen = std::set<std::int64_t>(picked.begin(), picked.end());
  }
  FoldFiles files;
  const std::size_t keep_count_features = 1;
  std::size_t got_features = 0;
  std::set<std::int64_t> nonempty;
  for (int trial = 0; trial < 2; ++trial) {
    if (trial == 1 && got_features >= keep_count_features) break;
    for (const auto& [gene_id, folds] : cache_for_genes.as_dict()) {
      if (trial == 0 && !chosen.count(gene_id.as_int())) continue;
      if (trial == 1 && (got_features >= keep_count_features || nonempty.count(gene_id.as_int()))) continue;
      const Value& e = folds.get(fold_key);
      const std::string gene_name = e.at(5).as_string();
      const bool filter = gene_name == "FilterGene";
      framekit::Frame tX, vX;
      std::vector<std::string> f_desc;
      if (filter) {
        const std::vector<std::string> cols = texts(e.at(6));
        tX = files.columns(e.at(0).as_string(), cols);
        vX = files.columns(e.at(1).as_string(), cols);
        for (const auto& c : cols) f_desc.push_back(c + " (original)");
      } else {
        tX = storage::open_dt(e.at(0).as_string());
        vX = storage::open_dt(e.at(1).as_string());
        f_desc = load_feature_desc(e.at(2).as_string());
      }
      const std::string prefix = core::py_str(gene_id) + std::string(1, utils::gene_id_postfix);
      std::vector<std::string> tn, vn;
      for (const auto& n : tX.names()) tn.push_back(prefix + n);
      for (const auto& n : vX.names()) vn.push_back(prefix + n);
      if (std::set<std::string>(tn.begin(), tn.end()) != std::set<std::string>(vn.begin(), vn.end()))
        throw AssertionError(std::string(scoring_messages::kTrainValidNames));
      tX.set_names(tn);
      vX.set_names(vn);
      if (f_desc.size() != tX.ncols() || f_desc.size() != vX.ncols())
        throw AssertionError(core::pyformat(
            std::string(scoring_messages::kFdescSizes),
            {static_cast<std::int64_t>(f_desc.size()), static_cast<std::int64_t>(tX.ncols())}));
      const std::vector<std::string> drop_list = texts(e.at(4));
      std::vector<std::string> in_gene;
      if (!drop_list.empty()) {
        const std::unordered_set<std::string> names(tn.begin(), tn.end());
        for (const auto& d : drop_list)
          if (names.contains(d)) in_gene.push_back(d);
      }
      // The second pass takes dropped features back until one is collected.
      if (trial == 1) {
        const std::size_t max_drop = std::min(in_gene.size(), keep_count_features - got_features);
        in_gene.erase(in_gene.begin(), in_gene.begin() + static_cast<std::ptrdiff_t>(max_drop));
      }
      const std::set<std::string> drops(in_gene.begin(), in_gene.end());
      std::vector<std::string> kept;
      for (size_t c = 0; c < tn.size(); ++c) {
        if (!filter && drops.count(tn[c])) continue;
        if (!filter && seen_desc.count(f_desc[c])) {
          out.output_features_to_drop_more.push_back(tn[c]);
          logging::print_debug(core::pyformat(scoring_messages::kDuplicateFeature, {tn[c], f_desc[c]}));
          continue;
        }
        seen_desc.insert(f_desc[c]);
        out.feature_desc.emplace_back(tn[c], f_desc[c]);
        kept.push_back(tn[c]);
      }
      if (kept.empty()) continue;
      f_train.push_back(tX.select(kept));
      f_valid.push_back(vX.select(kept));
      got_features += kept.size();
      nonempty.insert(gene_id.as_int());
    }
  }
  if (f_train.empty()) throw AssertionError(std::string(scoring_messages::kNoData));
  const size_t train_rows = f_train.front().nrows(), valid_rows = f_valid.front().nrows();
  for (const auto& f : f_train)
    if (f.nrows() != train_rows) throw AssertionError(std::string(scoring_messages::kTrainRowsMismatch));
  for (const auto& f : f_valid)
    if (f.nrows() != valid_rows) throw AssertionError(std::string(scoring_messages::kValidRowsMismatch));
  f_train.push_back(target_frame(get_data_path(tuning, tmp_dir, fold_id, target_transformer_name, true),
                                 target, train_rows, fold_id));
  f_valid.push_back(target_frame(get_data_path(tuning, tmp_dir, fold_id, target_transformer_name, false),
                                 target, valid_rows, fold_id));
  out.train = framekit::cbind(f_train);
  out.valid = framekit::cbind(f_valid);
  if (out.train.ncols() <= 1) throw AssertionError(std::string(scoring_messages::kOnlyTarget));
  return out;
}

}  // namespace vennelcore::evolution
