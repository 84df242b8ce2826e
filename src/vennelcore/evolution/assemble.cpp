/*
 * Builds the training and validation frames of one fold from feature files that genes have already
 * written. For each gene it loads both frames, prefixes the column names with the gene id, leaves
 * out dropped and duplicate columns and collects what remains. Once the row counts agree, the
 * target is appended as the last column and the pieces are bound side by side. The order in which
 * the gene map is walked matters: of two columns with the same description, the one met first is
 * kept.
 */
#include "vennelcore/evolution/assemble.h"

#include <cmath>
#include <set>

#include "framekit/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/feature_cache.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/scoring_seams.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

// A value that is not a sequence gives an empty list, so an entry without a drop list drops
// nothing.
std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  if (v.is_sequence())
    for (const Value& x : v.as_sequence()) out.push_back(x.as_string());
  return out;
}

// The row count must equal that of the features, since the target is later bound to them by
// position alone.
framekit::Frame target_frame(const std::string& path, const std::string& target, size_t rows,
                             std::int64_t fold_id) {
  const framekit::NdArray y = value_to_array(storage::load_obj<Value>(path));
  // Text targets skip the finiteness test, which needs numeric values; for other types a single
  // NaN or infinity rejects the target.
  if (y.dtype() != framekit::DType::str)
    for (size_t i = 0; i < y.size(); ++i)
      if (!std::isfinite(y.get(i)))
        throw AssertionError(
            core::pyformat("Response cannot contain missing or inf values: %s", Value(path)));
  if (y.size() != rows)
    throw AssertionError(
        core::pyformat("Target of fold %d has %d rows but its data have %d",
                       {fold_id, static_cast<std::int64_t>(y.size()), static_cast<std::int64_t>(rows)}));
  return framekit::to_frame(y, {target});
}

}  // namespace

AssembledData assemble_data(utils::TuneLevel tuning, const std::string& target, std::int64_t fold_id,
                            const Value& cache_for_genes, const std::string& target_transformer_name,
                            const std::string& tmp_dir) {
  AssembledData out;
  std::vector<framekit::Frame> f_train, f_valid;
  std::set<std::string> seen_desc;
  const Value fold_key(fold_id);
  for (const auto& [gene_id, folds] : cache_for_genes.as_dict()) {
    // The entry is positional: 0 and 1 are the training and validation files, 2 the feature
    // descriptions, 4 the columns to drop, 5 the gene's name and 6 the columns a FilterGene passes
    // through.
    const Value& e = folds.get(fold_key);
    const std::string gene_name = e.at(5).as_string();
    const bool filter = gene_name == "FilterGene";
    framekit::Frame tX, vX;
    std::vector<std::string> f_desc;
    if (filter) {
      const std::vector<std::string> cols = texts(e.at(6));
      tX = storage::open_dt(e.at(0).as_string(), cols);
      vX = storage::open_dt(e.at(1).as_string(), cols);
      for (const auto& c : cols) f_desc.push_back(c + " (original)");
    } else {
      tX = storage::open_dt(e.at(0).as_string());
      vX = storage::open_dt(e.at(1).as_string());
      f_desc = load_feature_desc(e.at(2).as_string());
    }
    // Keeps equal column names of different genes apart: column "x" of gene 3 becomes "3", the
    // postfix character, then "x". The drop list is compared with these prefixed names.
    const std::string prefix = core::py_str(gene_id) + std::string(1, utils::gene_id_postfix);
    std::vector<std::string> tn, vn;
    for (const auto& n : tX.names()) tn.push_back(prefix + n);
    for (const auto& n : vX.names()) vn.push_back(prefix + n);
    // Compared as sets, so a different column order is accepted; selecting both frames by the same
    // `kept` list later puts them in one order.
    if (std::set<std::string>(tn.begin(), tn.end()) != std::set<std::string>(vn.begin(), vn.end()))
      throw AssertionError("train_X and valid_X have different column names");
    tX.set_names(tn);
    vX.set_names(vn);
    // Descriptions belong to columns by position, so a count that differs from either frame would
    // pair them wrongly or read past the end.
    if (f_desc.size() != tX.ncols() || f_desc.size() != vX.ncols())
      throw AssertionError(
          core::pyformat("f_desc_g and train_X different sizes: %d %d",
                         {static_cast<std::int64_t>(f_desc.size()), static_cast<std::int64_t>(tX.ncols())}));
    const std::vector<std::string> drop_list = texts(e.at(4));
    const std::set<std::string> drops(drop_list.begin(), drop_list.end());
    std::vector<std::string> kept;
    for (size_t c = 0; c < tn.size(); ++c) {
      // A FilterGene's columns pass both this test and the duplicate test, yet their descriptions
      // are still recorded below and can exclude a later gene's column.
      if (!filter && drops.count(tn[c])) continue;
      if (!filter && seen_desc.count(f_desc[c])) {
        // Only duplicates are reported back here; columns left out by the drop list are already
        // known to the caller. A description repeated within one gene counts as a duplicate too.
        out.output_features_to_drop_more.push_back(tn[c]);
        logging::print_debug(core::pyformat("duplicate feature - already made by a different gene: %s %s",
                                            {tn[c], f_desc[c]}));
        continue;
      }
      seen_desc.insert(f_desc[c]);
      out.feature_desc.emplace_back(tn[c], f_desc[c]);
      kept.push_back(tn[c]);
    }
    // A gene with no column left adds no frame, so its row counts are not checked either.
    if (kept.empty()) continue;
    f_train.push_back(tX.select(kept));
    f_valid.push_back(vX.select(kept));
  }
  if (f_train.empty()) throw AssertionError("Assembling data resulted in no data.");
  // The first contributing gene sets the expected row counts; binding columns needs equal heights.
  const size_t train_rows = f_train.front().nrows(), valid_rows = f_valid.front().nrows();
  for (const auto& f : f_train)
    if (f.nrows() != train_rows) throw AssertionError("Training rows mismatch during assembly");
  for (const auto& f : f_valid)
    if (f.nrows() != valid_rows) throw AssertionError("Validation rows mismatch during assembly");
  f_train.push_back(target_frame(get_data_path(tuning, tmp_dir, fold_id, target_transformer_name, true),
                                 target, train_rows, fold_id));
  f_valid.push_back(target_frame(get_data_path(tuning, tmp_dir, fold_id, target_transformer_name, false),
                                 target, valid_rows, fold_id));
  out.train = framekit::cbind(f_train);
  out.valid = framekit::cbind(f_valid);
  if (out.train.ncols() <= 1)
    throw AssertionError("Assembling data resulted in only target column for training data.");
  return out;
}

}  // namespace vennelcore::evolution
