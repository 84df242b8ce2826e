/*
 * Builds the training and validation frames of one fold from the stored outputs of an individual's
 * genes. The genes are walked in the order of the cache dictionary; each one's columns are loaded,
 * prefixed with the gene id, thinned by its drop list and by descriptions already taken, and
 * collected in two parallel lists of frames. If a first walk over the chosen genes yields no
 * feature, a second walk relaxes the choice and the drop lists. The target is then appended to
 * each list, so it ends up last, and the lists are joined by column. Broken expectations about
 * rows, names or counts raise errors instead of yielding a misaligned frame.
 */
#include "vennelcore/evolution/scoring/assemble.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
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
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

// Seconds on the steady clock, which has no fixed epoch: only differences between two readings
// mean anything, and changes to the wall clock don't disturb them.
double assembly_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A value that is not a sequence gives an empty list, so a drop list of none reads as nothing to
// drop.
std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  if (v.is_sequence())
    for (const Value& x : v.as_sequence()) out.push_back(x.as_string());
  return out;
}

Value text_list(const std::vector<std::string>& names) {
  Value out = Value::list();
  for (const auto& n : names) out.append(n);
  return out;
}

Value shape_of(const framekit::Frame& f) {
  return Value::tuple({static_cast<std::int64_t>(f.nrows()), static_cast<std::int64_t>(f.ncols())});
}

// Text form of a list of frames: each frame by its shape.
std::string frames_text(const std::vector<framekit::Frame>& frames) {
  Value out = Value::list();
  for (const auto& f : frames) out.append(core::py_repr(shape_of(f)));
  return core::py_str(out);
}

// The stored target of one side of the fold, checked, as a one-column
// frame named by the target. The training side names its file in its
// messages; the validation side uses the short forms.
framekit::Frame target_frame(const std::string& path, const std::string& target, bool train) {
  const framekit::NdArray y = value_to_array(storage::load_obj<Value>(path));
  bool missing = false, infinite = false;
  // Text targets have no NaN or infinity, so only absent strings are looked for; numeric targets
  // are checked for both.
  if (y.dtype() == framekit::DType::str) {
    for (size_t i = 0; i < y.size() && !missing; ++i) missing = !y.str_at(i).has_value();
  } else {
    for (size_t i = 0; i < y.size(); ++i) {
      const double v = y.get(i);
      missing = missing || std::isnan(v);
      infinite = infinite || std::isinf(v);
    }
  }
  // Missing is tested before infinite, so a target that has both is reported as missing.
  if (missing)
    throw AssertionError(train ? core::pyformat(scoring_messages::kResponseMissingTrain, Value(path))
                               : std::string(scoring_messages::kResponseMissingValid));
  if (infinite)
    throw AssertionError(train ? core::pyformat(scoring_messages::kResponseInfTrain, Value(path))
                               : std::string(scoring_messages::kResponseInfValid));
  return framekit::to_frame(y, {target});
}

// Every frame of one side has the rows of the first, the target included.
void check_rows(const std::vector<framekit::Frame>& frames, std::string_view message) {
  // All row counts are gathered before failing, so the message shows which frame is out of step
  // and not just that one is.
  Value rows = Value::list();
  bool same = true;
  for (const auto& f : frames) {
    rows.append(static_cast<std::int64_t>(f.nrows()));
    same = same && f.nrows() == frames.front().nrows();
  }
  if (!same) throw AssertionError(core::pyformat(message, Value(core::py_str(rows))));
}

// The files of one assembly, each opened once. Every gene of original
// columns reads its columns from the same two fold files; opening a file
// per gene decodes (and keeps mapped) the whole file's footer each time,
// which made assembly grow with the square of the column count.
class FoldFiles {
 public:
  // Opens a path on first use, then answers from the kept frame: names are turned into positions
  // through the index and the columns come back in the order asked for. The opened frames live as
  // long as this object, which is one assembly.
  framekit::Frame columns(const std::string& path, const std::vector<std::string>& names) {
    auto it = files_.find(path);
    if (it == files_.end()) {
      Opened o{.frame = storage::open_dt(path), .index = {}};
      o.index.reserve(o.frame.ncols());
      // The index is built while the frame is still in `o`; the pair is moved into the map only
      // afterwards.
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

// The existence test comes first so that a missing cache file is reported as such, with its path,
// before storage tries to open it.
framekit::Frame cached_frame(const std::string& path) {
  if (!std::filesystem::exists(path)) throw AssertionError(core::pyformat(scoring_messages::kCacheMissing, Value(path)));
  return storage::open_dt(path);
}

// Debug check of the assembled training columns: all of them constant is
// reported, and is an error with hard asserts on.
void check_constant_columns(const std::vector<framekit::Frame>& f_train, const Value& cache_for_genes) {
  std::size_t columns = 0, constant = 0;
  Value bad_feature = Value::list(), names = Value::list();
  for (const auto& f : f_train) {
    Value flags = Value::list();
    for (const auto& n : f.names()) {
      ++columns;
      const bool one_value = count_column_uniques(f, n) == 1;
      constant += one_value ? 1 : 0;
      // One flag per column, 1 for constant, grouped by frame in parallel with `names`, so the two
      // lists in the message can be read side by side.
      flags.append(static_cast<std::int64_t>(one_value ? 1 : 0));
    }
    bad_feature.append(flags);
    names.append(text_list(f.names()));
  }
  // A single column with more than one distinct value is enough to pass.
  if (constant != columns) return;
  const std::string message = core::pyformat(
      scoring_messages::kAllConstantColumns,
      {core::py_str(names), core::py_str(cache_for_genes), core::py_str(bad_feature)});
  logging::print_debug(message);
  if (config::config().get_bool("hard_asserts")) throw RuntimeError(message);
}

}  // namespace

namespace {

AssembledData assemble_data_body(utils::TuneLevel tuning, const std::string& target, std::int64_t fold_id,
                                 const Value& cache_for_genes, const std::string& target_transformer_name,
                                 const std::string& tmp_dir, std::int64_t reduce_count) {
  const double t_start = assembly_clock();
  const auto& cfg = config::config();
  if (cfg.get_bool("debug_feature_cache_files")) {
    logging::printflush_debug("cache_for_genes", core::py_repr(cache_for_genes));
  }
  if (cache_for_genes.empty()) {
    logging::print_debug(std::string(scoring_messages::kCacheForGenesEmpty));
    throw AssertionError(std::string(scoring_messages::kCacheForGenesEmpty));
  }
  AssembledData out;
  std::vector<framekit::Frame> f_train, f_valid;
  // Descriptions already taken, shared by all genes and both passes: the first column with a given
  // description wins, so the order of the cache dictionary decides which gene keeps a repeated
  // feature.
  std::set<std::string> seen_desc;
  const Value fold_key(fold_id);
  // Gene reduction: a retried model keeps a shrinking share of the genes.
  std::vector<std::int64_t> all_gi;
  for (const auto& [g, folds] : cache_for_genes.as_dict()) all_gi.push_back(g.as_int());
  std::set<std::int64_t> chosen(all_gi.begin(), all_gi.end());
  if (cfg.get("reduce_by_genes").truthy()) {
    const double by = std::clamp(cfg.get("reduce_by_fraction").as_double(), 0.0, 1.0);
    // With a default fraction of 1, a `by` of 0.25 and 2 retries, the fraction is 1 * (1 - 0.5) =
    // 0.5. From 4 retries on it would reach 0 or less, hence the floor at 0. With no retries the
    // default fraction still applies, so a first attempt can be reduced too.
    const double keep_fraction = std::max(
        0.0, cfg.get("keep_fraction_default").as_double() * (1.0 - by * static_cast<double>(reduce_count)));
    // The product is cut to a whole number and at least one gene stays: 11 genes at 0.5 give 5,
    // and a fraction of 0 gives 1.
    const auto keep_count = static_cast<std::size_t>(std::max<std::int64_t>(
        1, static_cast<std::int64_t>(static_cast<double>(all_gi.size()) * keep_fraction)));
    std::vector<std::int64_t> picked = all_gi;
    if (cfg.get("reduce_randomly").truthy()) {
      // A draw without replacement of more genes than there are (a keep
      // fraction above 1) is refused; the ordered reduction keeps them all.
      if (keep_count > picked.size()) throw ValueError(std::string(scoring_messages::kLargerSample));
      // Draws from the process-wide generator, so the genes picked depend on its state and the
      // draw advances it for later users.
      core::process_rng().numpy().shuffle(picked);
    }
    if (picked.size() > keep_count) picked.resize(keep_count);
    // As a set this only answers membership. The loop below still follows the dictionary, so
    // shuffling changes which genes are used but not the column order.
    chosen = std::set<std::int64_t>(picked.begin(), picked.end());
  }
  const double duration_stage0 = assembly_clock() - t_start;
  // Stages 1 to 4 run once per gene and accumulate over both passes: loading, naming and checks,
  // choosing columns, selecting them. Stages 5 to 8 are timed once each.
  double duration_stage1 = 0, duration_stage2 = 0, duration_stage3 = 0, duration_stage4 = 0;
  FoldFiles files;
  const std::size_t keep_count_features = 1;
  std::size_t got_features = 0;
  // Genes that already gave counted columns, which the second pass must not load again.
  std::set<std::int64_t> nonempty;
  std::optional<std::size_t> train_rows_expected, valid_rows_expected;
  // The first pass takes only the chosen genes. The second runs only if that gave no feature, and
  // then considers genes the reduction left out as well, stopping its work as soon as one feature
  // is collected.
  for (int trial = 0; trial < 2; ++trial) {
    if (trial == 1 && got_features >= keep_count_features) break;
    for (const auto& [gene_id, folds] : cache_for_genes.as_dict()) {
      double t = assembly_clock();
      const std::int64_t g = gene_id.as_int();
      if (trial == 0 && !chosen.count(g)) continue;
      if (trial == 1 && (got_features >= keep_count_features || nonempty.count(g))) continue;
      const Value& e = folds.get(fold_key);
      // The entry is read by position below, so its length is checked first. Position 3, the info
      // path, is not used here.
      if (e.size() != 7) throw ValueError(std::string(scoring_messages::kGeneEntrySize));
      const std::string gene_name = e.at(5).as_string();
      // These genes pass original columns through: the data comes from the fold files by column
      // name, and entry 6 holds those names. Other genes have their own cached output files for
      // each side.
      const bool filter = gene_name == "FilterGene";
      framekit::Frame tX, vX;
      if (filter) {
        const std::vector<std::string> cols = texts(e.at(6));
        tX = files.columns(e.at(0).as_string(), cols);
        vX = files.columns(e.at(1).as_string(), cols);
      } else {
        tX = cached_frame(e.at(0).as_string());
        vX = cached_frame(e.at(1).as_string());
      }
      // Every gene's output has the rows of the first one loaded.
      if (!train_rows_expected) train_rows_expected = tX.nrows();
      // Checked before any column is dropped, so even a gene that ends up contributing nothing
      // must match. The gene at fault is named here, which the later check over the whole list
      // can't do.
      if (tX.nrows() != *train_rows_expected)
        throw AssertionError(core::pyformat(scoring_messages::kGeneTrainRows,
                                            {g, gene_name, static_cast<std::int64_t>(*train_rows_expected),
                                             static_cast<std::int64_t>(tX.nrows())}));
      if (!valid_rows_expected) valid_rows_expected = vX.nrows();
      if (vX.nrows() != *valid_rows_expected)
        throw AssertionError(core::pyformat(scoring_messages::kGeneValidRows,
                                            {g, gene_name, static_cast<std::int64_t>(*valid_rows_expected),
                                             static_cast<std::int64_t>(vX.nrows())}));
      duration_stage1 += assembly_clock() - t;
      t = assembly_clock();

      // Column "age" of gene 12 becomes "12_age", which keeps equal column names of different
      // genes apart. The drop list is compared with these prefixed names, so it has to use the
      // same form.
      const std::string prefix = core::py_str(gene_id) + std::string(1, utils::gene_id_postfix);
      std::vector<std::string> tn, vn;
      for (const auto& n : tX.names()) tn.push_back(prefix + n);
      for (const auto& n : vX.names()) vn.push_back(prefix + n);
      // Compared as sets, so the two sides may order their columns differently; the later
      // selection by name brings them into line.
      if (std::set<std::string>(tn.begin(), tn.end()) != std::set<std::string>(vn.begin(), vn.end()))
        throw AssertionError(core::pyformat(scoring_messages::kTrainValidNames,
                                            {core::py_str(text_list(tn)), core::py_str(text_list(vn))}));
      tX.set_names(tn);
      vX.set_names(vn);
      // Descriptions are matched to the training columns by position, so their number must equal
      // the column count; the loop below checks that for both sides before `f_desc[c]` is read.
      const std::vector<std::string> f_desc =
          filter ? transformers::FilterTransformer(texts(e.at(6))).feature_desc()
                 : load_feature_desc(e.at(2).as_string());
      for (const auto& [side, frame_names, message] :
           {std::tuple{&tX, &tn, scoring_messages::kFdescSizes},
            std::tuple{&vX, &vn, scoring_messages::kFdescSizesValid}})
        if (f_desc.size() != side->ncols())
          throw AssertionError(core::pyformat(
              message, {static_cast<std::int64_t>(f_desc.size()), static_cast<std::int64_t>(side->ncols()),
                        core::py_str(text_list(f_desc)), core::py_str(text_list(*frame_names)),
                        core::py_str(gene_id)}));
      const std::vector<std::string> drop_list = texts(e.at(4));
      std::vector<std::string> in_gene;
      if (!drop_list.empty()) {
        // Names in the drop list that this gene doesn't have are ignored. Those that remain keep
        // the order of the drop list, which decides what the second pass gives back first.
        const std::unordered_set<std::string> names(tn.begin(), tn.end());
        for (const auto& d : drop_list)
          if (names.contains(d)) in_gene.push_back(d);
      }
      duration_stage2 += assembly_clock() - t;
      t = assembly_clock();
      // The second pass takes dropped features back until one is collected.
      if (trial == 1) {
        // The subtraction can't wrap below zero, because the second pass skips genes once the
        // minimum is reached. With drops "3_a" and "3_b" and nothing collected, "3_a" is given
        // back and "3_b" stays dropped.
        const std::size_t max_drop = std::min(in_gene.size(), keep_count_features - got_features);
        in_gene.erase(in_gene.begin(), in_gene.begin() + static_cast<std::ptrdiff_t>(max_drop));
      }
      const std::set<std::string> drops(in_gene.begin(), in_gene.end());
      std::vector<std::string> kept;
      for (size_t c = 0; c < tn.size(); ++c) {
        // Pass-through genes ignore both the drop list and the repeat test. Their descriptions are
        // still recorded, so a later gene of another class loses a column that repeats one of
        // theirs.
        if (!filter && drops.count(tn[c])) continue;
        if (!filter && seen_desc.count(f_desc[c])) {
          out.output_features_to_drop_more.push_back(tn[c]);
          logging::print_debug(core::pyformat(scoring_messages::kDuplicateFeature, {tn[c], f_desc[c]}));
          continue;
        }
        seen_desc.insert(f_desc[c]);
        // Appended in the same order as `kept`, and so in the column order of the joined frames.
        out.feature_desc.emplace_back(tn[c], f_desc[c]);
        kept.push_back(tn[c]);
      }
      duration_stage3 += assembly_clock() - t;
      t = assembly_clock();
      if (!kept.empty()) {
        // Both sides are selected with the same name list, which gives them the same columns in
        // the same order.
        f_train.push_back(tX.select(kept));
        f_valid.push_back(vX.select(kept));
        // Columns without rows on either side are kept in the lists but don't count as collected,
        // so the second pass still runs if there is nothing else.
        if (tX.nrows() > 0 && vX.nrows() > 0) {
          got_features += kept.size();
          nonempty.insert(g);
        }
      }
      duration_stage4 += assembly_clock() - t;
    }
  }
  // A gene seen in both passes can name a repeat twice.
  std::vector<std::string>& more = out.output_features_to_drop_more;
  std::set<std::string> once;
  // Keeps the first mention of each name. The predicate holds `once` by reference, so the names
  // seen so far survive any copying of the predicate by the algorithm.
  more.erase(std::remove_if(more.begin(), more.end(), [&](const std::string& n) { return !once.insert(n).second; }),
             more.end());
  if (f_train.empty() || f_valid.empty()) throw AssertionError(std::string(scoring_messages::kNoData));
  double t = assembly_clock();
  // Runs before the target is added, so the target can't hide a set of features that are all
  // constant.
  if (cfg.get_bool("debug_feature_cache_files")) check_constant_columns(f_train, cache_for_genes);

  const auto feature_count = static_cast<std::int64_t>(out.feature_desc.size());
  f_train.push_back(
      target_frame(get_data_path(tuning, tmp_dir, fold_id, target_transformer_name, true), target, true));
  const double duration_stage5 = assembly_clock() - t;
  t = assembly_clock();
  // Must come before the join, since columns of different lengths can't form one frame.
  check_rows(f_train, scoring_messages::kTrainRowsMismatch);
  out.train = framekit::cbind(f_train);
  logging::print_debug(core::pyformat(scoring_messages::kTrainingShape, Value(core::py_repr(shape_of(out.train)))));
  // The one column subtracted is the target; the rest must match the descriptions one to one, as
  // callers pair them by position.
  if (static_cast<std::int64_t>(out.train.ncols()) - 1 != feature_count)
    throw AssertionError(core::pyformat(scoring_messages::kTrainShapeMismatch,
                                        {static_cast<std::int64_t>(out.train.ncols()) - 1, feature_count}));
  if (out.train.ncols() <= 1)
    throw AssertionError(core::pyformat(scoring_messages::kOnlyTarget, Value(frames_text(f_train))));
  // The list is emptied only now because the error text above still reads the shapes from it.
  f_train.clear();
  const double duration_stage6 = assembly_clock() - t;
  t = assembly_clock();

  f_valid.push_back(
      target_frame(get_data_path(tuning, tmp_dir, fold_id, target_transformer_name, false), target, false));
  check_rows(f_valid, scoring_messages::kValidRowsMismatch);
  out.valid = framekit::cbind(f_valid);
  logging::print_debug(core::pyformat(scoring_messages::kValidationShape, Value(core::py_repr(shape_of(out.valid)))));
  if (static_cast<std::int64_t>(out.valid.ncols()) - 1 != feature_count)
    throw AssertionError(std::string(scoring_messages::kValidShapeMismatch));
  if (out.valid.ncols() <= 1)
    throw AssertionError(core::pyformat(scoring_messages::kOnlyTargetValid, Value(frames_text(f_valid))));
  f_valid.clear();
  const double duration_stage7 = assembly_clock() - t;
  t = assembly_clock();

  // The two frames hold the same names, and the validation frame takes the
  // training frame's order.
  const std::vector<std::string>& col_names = out.train.names();
  // Copies are sorted so that the order is left out of the comparison while a name occurring a
  // different number of times on each side still shows, which the set comparison per gene would
  // miss.
  std::vector<std::string> sorted_train = col_names, sorted_valid = out.valid.names();
  std::sort(sorted_train.begin(), sorted_train.end());
  std::sort(sorted_valid.begin(), sorted_valid.end());
  if (sorted_train != sorted_valid)
    throw AssertionError(core::pyformat(scoring_messages::kTrainValidColumnNames,
                                        {core::py_str(text_list(col_names)),
                                         core::py_str(text_list(out.valid.names()))}));
  if (out.valid.names() != col_names) out.valid = out.valid.select(col_names);
  const double duration_stage8 = assembly_clock() - t;
  logging::print_debug(core::pyformat(scoring_messages::kAssemblyStages,
                                      {fold_id, duration_stage0, duration_stage1, duration_stage2,
                                       duration_stage3, duration_stage4, duration_stage5, duration_stage6,
                                       duration_stage7, duration_stage8}));
  return out;
}

}  // namespace

// Runs the assembly inside a named trace call and returns its result. Only the temporary directory
// is handed to the trace as an argument, and an empty one is left out.
AssembledData assemble_data(utils::TuneLevel tuning, const std::string& target, std::int64_t fold_id,
                            const Value& cache_for_genes, const std::string& target_transformer_name,
                            const std::string& tmp_dir, std::int64_t reduce_count) {
  ValueMap kwargs;
  if (!tmp_dir.empty()) kwargs.set(Value("tmp_dir"), Value(tmp_dir));
  return process::trace_call("assemble_data", kwargs, [&] {
    return assemble_data_body(tuning, target, fold_id, cache_for_genes, target_transformer_name, tmp_dir,
                              reduce_count);
  });
}

}  // namespace vennelcore::evolution
