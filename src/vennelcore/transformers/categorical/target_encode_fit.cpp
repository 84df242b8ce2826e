// The fit of the out-of-fold target encoder. Every statistic comes from
// whole-frame group-bys, joins and column expressions: one aggregation of
// the working frame by fold and combination, then aggregations of that much
// smaller result. The out-of-fold sums of a fold and combination are the
// combination's total less the fold's own sums.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "framekit/ops/expr.h"
#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

using framekit::col;
using framekit::Column;
using framekit::Expr;
using framekit::Frame;

const std::string kFold(CVTargetEncodeDT::kFoldColName);
const std::string kCount(CVTargetEncodeDT::kCountColName);
const std::string kAlpha(CVTargetEncodeDT::kAlphaName);

std::vector<framekit::Agg> sums_of(const std::vector<std::string>& names) {
  std::vector<framekit::Agg> aggs;
  for (const std::string& n : names) aggs.push_back({.op = framekit::AggOp::sum, .column = n, .name = n});
  return aggs;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `desc` with every occurrence of the word "response" replaced by `by`.
std::string te_with_class_number(const std::string& desc, const std::string& by) {
  std::string out;
  size_t from = 0;
  for (size_t at = desc.find(kTargetEncodeResponse); at != std::string::npos;
       at = desc.find(kTargetEncodeResponse, from)) {
    out.append(desc, from, at - from).append(by);
    from = at + kTargetEncodeResponse.size();
  }
  return out.append(desc, from);
}

std::vector<std::string> first_of_each(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// Replaces the response columns of `stats` by their blend towards the prior,
// with the encoder's sigmoid weight of the count column.
void blend(const CVTargetEncodeDT& enc, Frame& stats, const std::vector<std::string>& y_names,
           const std::vector<double>& biases, double k, double f) {
  stats.set_column(kAlpha, enc.lambda_func_sigmoid(stats.select_one(kCount), k, f).column(int64_t{0}));
  for (size_t i = 0; i < y_names.size(); ++i) {
    const Expr e = ((col(y_names[i]) / col(kCount)) - biases[i]) * col(kAlpha) + biases[i];
    stats.set_column(y_names[i], framekit::evaluate(stats, e));
  }
  stats.delete_column(kAlpha);
}

// Column j of the response columns of `frame` as a matrix; NA and
// infinities become the prior of the column.
Eigen::MatrixXd response_matrix(const Frame& frame, const std::vector<std::string>& y_names,
                                const std::vector<double>& biases) {
  Eigen::MatrixXd m(static_cast<Eigen::Index>(frame.nrows()), static_cast<Eigen::Index>(y_names.size()));
  for (size_t j = 0; j < y_names.size(); ++j) {
    const Column c = frame.column(y_names[j]).cast(framekit::SType::float64);
    const std::span<const double> v = c.span<double>();
    for (size_t i = 0; i < v.size(); ++i) {
      m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = std::isfinite(v[i]) ? v[i] : biases[j];
    }
  }
  return m;
}

Column column_of(const Eigen::MatrixXd& m, Eigen::Index j) {
  std::vector<double> v(static_cast<size_t>(m.rows()));
  for (Eigen::Index i = 0; i < m.rows(); ++i) v[static_cast<size_t>(i)] = m(i, j);
  return Column::from_vector(v);
}

}  // namespace

int CVTargetEncodeDT::reduce_by_fold(Frame& X_g, Frame& X_c, const std::vector<std::string>& group,
                                     const std::vector<std::string>& y_names) {
  // The folds' rows in ascending fold order, each fold one block.
  const Column folds = X_g.column(kFold).cast(framekit::SType::int64);
  const std::span<const int64_t> f = folds.span<int64_t>();
  std::vector<int64_t> order(f.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return f[static_cast<size_t>(a)] < f[static_cast<size_t>(b)];
  });
  Frame sorted = X_g.rows(order);
  Eigen::MatrixXd values = response_matrix(sorted, y_names, biases_);
  const std::span<const int64_t> sf = sorted.column(kFold).cast(framekit::SType::int64).span<int64_t>();

  const int bound = params_.max_k;
  int min_learned_k = bound;
  for (size_t curr = 0; curr < sf.size();) {
    size_t end = curr;
    while (end < sf.size() && sf[end] == sf[curr]) ++end;
    const auto rows = static_cast<Eigen::Index>(end - curr);
    const auto start = static_cast<Eigen::Index>(curr);
    const Eigen::MatrixXd small = values.middleRows(start, rows);
    const int k_touse = params_.algorithm == "arpack"
                            ? std::min<int>(bound, static_cast<int>(std::min(small.rows(), small.cols())) - 1)
                            : bound;
    Eigen::MatrixXd reduced = small;
    if (k_touse >= 1) {
      // No GPU solver is built in: every reduced fold runs on the CPU.
      learnkit::TruncatedSVD svd(k_touse, params_.algorithm, learnkit::kReducerTol, params_.random_state);
      algotype_ = "cpu";
      if (std::getenv("DEBUGQiro4GPU") != nullptr) logging::print_debug(std::string(kUsingCpuSvd));
      reduced = svd.fit_transform(small);
    }
    min_learned_k = std::min(min_learned_k, static_cast<int>(reduced.cols()));
    values.block(start, 0, rows, reduced.cols()) = reduced;
    curr = end;
  }

  // The bound stays lowered to what every fold delivered: a later fit of
  // this encoder reduces to at most that many columns.
  const int k = min_learned_k;
  params_.max_k = k;
  fitted_k_ = k;
  std::vector<framekit::Agg> means;
  for (int j = 0; j < k; ++j) {
    const std::string& n = y_names[static_cast<size_t>(j)];
    sorted.set_column(n, column_of(values, j));
    means.push_back({.op = framekit::AggOp::mean, .column = n, .name = n});
  }
  for (size_t j = static_cast<size_t>(k); j < y_names.size(); ++j) sorted.delete_column(y_names[j]);
  X_c = framekit::groupby(sorted, group, means);
  X_g = std::move(sorted);
  return k;
}

framekit::Frame CVTargetEncodeDT::fit_transform(const framekit::Frame& X, const Target& y,
                                                const FitParams& fit_params) {
  keyed_.reset();
  Frame result;
  tracetrans(
      class_name(), "fit_transform",
      [&] {
        const size_t orig_rows = X.nrows();
        VZ_ASSERT(y.has_value(), std::string(kNoTarget));
        const framekit::LType yt = framekit::ltype_of(y->stype());
        VZ_ASSERT(yt == framekit::LType::int_ || yt == framekit::LType::real || yt == framekit::LType::bool_,
                  "");
        VZ_ASSERT(y->nrows() == orig_rows,
                  pyformat(kTargetLength, static_cast<int64_t>(y->nrows()), static_cast<int64_t>(orig_rows)));

        // Inputs, rare categories and responses.
        Frame W = X.select(input_feature_names());
        if (params_.min_rows) {
          unfreq_replacer_tr_ = std::make_shared<UnfreqCategoryReplaceTransformer>(
              column_names_, *params_.min_rows, framekit::Scalar(kUnfreqReplacer));
          W = unfreq_replacer_tr_->fit_transform(W);
        }
        std::vector<Column> responses;
        if (params_.multi_class) {
          Frame yf({*y}, {"y"});
          Frame classes = framekit::unique(yf);
          classes.set_column("code", Column::range(0, static_cast<int64_t>(classes.nrows())));
          classes.set_key({"y"});
          const Frame coded = framekit::join(yf, classes);
          for (size_t j = 0; j < classes.nrows(); ++j) {
            responses.push_back(framekit::evaluate(
                coded, framekit::cast(col("code") == static_cast<int64_t>(j), framekit::SType::float64)));
          }
        } else {
          responses.push_back(*y);
        }
        // Every fit starts from an empty fitted state.
        results_list_.assign(responses.size(), TableMap{});
        output_feature_names_ = std::vector<std::string>{};
        f_desc_ = std::vector<std::string>{};
        nan_filler_.clear();

        // Short working names, in order of first appearance.
        std::vector<std::pair<std::string, std::string>> c_dict;  // short -> input
        std::map<std::string, std::string> c_dict_r;              // input -> short
        std::vector<std::vector<std::string>> groups_short;
        for (const std::vector<std::string>& group : column_names_) {
          std::vector<std::string> names;
          for (const std::string& c : group) {
            if (!c_dict_r.contains(c)) {
              const std::string s = "c" + std::string(1, utils::col_sep) + std::to_string(c_dict.size());
              c_dict.emplace_back(s, c);
              c_dict_r.emplace(c, s);
            }
            names.push_back(c_dict_r.at(c));
          }
          groups_short.push_back(std::move(names));
        }
        std::vector<Column> wcols;
        std::vector<std::string> wnames;
        for (const auto& [s, c] : c_dict) {
          wcols.push_back(W.column(c));
          wnames.push_back(s);
        }
        std::vector<std::string> y_names;
        biases_.clear();
        for (size_t i = 0; i < responses.size(); ++i) {
          y_names.push_back(std::string(1, utils::extra_prefix) + std::to_string(i));
          wcols.push_back(responses[i]);
          wnames.push_back(y_names.back());
          // The prior as total over count, the same quotient the fold priors use.
          const Frame one({responses[i]});
          const double n = static_cast<double>(one.nrows() - one.countna1());
          biases_.push_back(one.sum().column(0).get(0).as_double() / n);
        }

        // Folds: every row gets the number of the fold whose test part holds it.
        // Stratified folds follow the response columns: with several classes
        // their indicator columns, on which the splitter refuses to stratify.
        std::optional<framekit::NdArray> y_arr;
        if (params_.cv_type == "StratifiedKFold") y_arr = framekit::NdArray::from_frame(Frame(responses));
        const utils::FoldSet folds = utils::get_folds(
            static_cast<int64_t>(orig_rows), y_arr, params_.num_folds, params_.random_state, params_.cv_type);
        std::vector<int64_t> fold_of(orig_rows, -1);
        for (size_t i = 0; i < folds.size(); ++i) {
          for (const int64_t r : folds[i].test) fold_of[static_cast<size_t>(r)] = static_cast<int64_t>(i);
        }
        wcols.push_back(Column::from_vector(fold_of));
        wnames.push_back(kFold);
        wcols.push_back(Column::make_const(framekit::Scalar(int64_t{1}), orig_rows, framekit::SType::int64));
        wnames.push_back(kCount);
        W = Frame(std::move(wcols), wnames);

        std::vector<Column> out_cols;
        std::vector<std::string> out_names;
        fitted_k_.reset();
        for (size_t g = 0; g < groups_short.size(); ++g) {
          // A column named twice in a group adds nothing to its combinations:
          // it keys the statistics and the tables once, and shows in the names
          // as often as it was given.
          const std::vector<std::string> group = first_of_each(groups_short[g]);
          const std::vector<std::string> base_col_name = first_of_each(column_names_[g]);
          std::string col_name = "CVTE";
          for (const std::string& c : column_names_[g])
            col_name += std::string(1, utils::orig_feat_prefix) + c;
          core::Value::List listed;
          for (const std::string& c : column_names_[g]) listed.emplace_back(c);
          const std::string desc =
              std::string(kTargetEncodeDescHead) +
              pyformat(kTargetEncodeDescTail, py_repr(core::Value::list(listed)), int64_t{params_.num_folds});
          // With several response columns every "response" of the text takes
          // the class number, a column name shown in the list included.
          std::vector<std::string> descs;
          if (y_names.size() >= 2) {
            for (size_t i = 0; i < y_names.size(); ++i) {
              descs.push_back(te_with_class_number(desc, pyformat(kTargetEncodeClassResponse, int64_t(i))));
            }
          } else {
            descs.push_back(desc);
          }

          // Out-of-fold sums (X_g), totals per combination (X_c), per fold
          // (X_f) and over all rows (X_t).
          const std::vector<std::string> y_count = concat(y_names, {kCount});
          const std::vector<std::string> fold_keys = concat({kFold}, group);
          Frame X_g = framekit::groupby(W, fold_keys, sums_of(y_count));
          Frame X_c = framekit::groupby(X_g, group, sums_of(y_count));
          Frame X_f = framekit::groupby(X_g, {kFold}, sums_of(y_count));
          const Frame X_t = X_f.select(y_count).sum();
          X_c.set_key(group);
          Frame oof = framekit::join(X_g.select(fold_keys), X_c);
          for (const std::string& n : y_count) {
            const Column in_fold = X_g.column(n);
            oof.set_column(n + "_0", in_fold);
            oof.set_column(n, framekit::evaluate(oof, col(n) - col(n + "_0")));
            oof.delete_column(n + "_0");
          }
          X_g = std::move(oof);

          // Blends towards the prior, then the fold prior where an
          // out-of-fold encoding is missing (a zero out-of-fold count).
          blend(*this, X_g, y_names, biases_, params_.inflection_point, params_.steepness);
          blend(*this, X_c, y_names, biases_, params_.inflection_point, params_.steepness);
          X_g.delete_column(kCount);
          const double total_count = X_t.column(kCount).get(0).as_double();
          for (const std::string& n : y_names) {
            const double total = X_t.column(n).get(0).as_double();
            X_f.set_column(n + "_0", framekit::evaluate(
                                         X_f, (Expr(total) - col(n)) / (Expr(total_count) - col(kCount))));
            X_f.delete_column(n);
          }
          X_f.delete_column(kCount);
          X_f.set_key({kFold});
          Frame X_g_join = framekit::join(X_g, X_f);
          for (const std::string& n : y_names) {
            X_g.set_column(n, framekit::evaluate(X_g_join, framekit::fillna(col(n), col(n + "_0"))));
          }

          // Multi-class reduction, fold by fold: each fold's out-of-fold
          // encodings are decomposed on their own, so no reducer sees the
          // targets of the rows it encodes. The tables take each
          // combination's latent values averaged over the folds.
          std::vector<std::string> g_names = y_names;
          if (params_.multi_class && static_cast<int>(y_names.size()) > params_.max_k) {
            const int k = reduce_by_fold(X_g, X_c, group, y_names);
            g_names.assign(y_names.begin(), y_names.begin() + k);
            results_list_.resize(static_cast<size_t>(k));
            descs.clear();
            for (int j = 0; j < k; ++j) {
              descs.push_back(desc + pyformat(kTargetEncodeLatentDesc, int64_t{k}, int64_t{j}));
            }
          }
          f_desc_->insert(f_desc_->end(), descs.begin(), descs.end());

          // Training output: each row's own fold and combination.
          std::vector<std::string> outs;
          for (const std::string& n : g_names) outs.push_back(col_name + n);
          for (size_t i = 0; i < g_names.size(); ++i) {
            X_g.rename(g_names[i], outs[i]);
            X_c.rename(g_names[i], outs[i]);
          }
          X_g.set_key(fold_keys);
          const Frame enc = framekit::join(W.select(fold_keys), X_g);
          for (size_t i = 0; i < outs.size(); ++i) {
            output_feature_names_->push_back(outs[i]);
            // Output column i falls back on the prior of class i, reduced or not.
            nan_filler_.emplace_back(outs[i], biases_[i]);
            out_cols.push_back(enc.column(outs[i]));
            out_names.push_back(outs[i]);
          }

          // Lookup tables: the group's input columns and one encoding each.
          X_c.clear_key();
          for (size_t j = 0; j < group.size(); ++j) X_c.rename(group[j], base_col_name[j]);
          for (size_t i = 0; i < outs.size(); ++i) {
            Frame table = X_c.select(concat(base_col_name, {outs[i]}));
            TableMap& map = results_list_[i];
            std::erase_if(map, [&](const auto& e) { return e.first == base_col_name; });
            map.emplace_back(base_col_name, std::move(table));
          }
        }

        // Fill, drop, precision and the final checks.
        Frame out(std::move(out_cols), out_names);
        for (const auto& [name, fill] : nan_filler_) {
          if (!out.has_column(name)) continue;
          out.set_column(name, framekit::evaluate(out, framekit::fillna(col(name), fill)));
        }
        VZ_ASSERT(out.ncols() > 0, std::string(kNoColumnsCreated));
        out.delete_columns_if_present(dropped_names());
        // The width the setting names now (the transform keeps the start-up one).
        const framekit::SType precision = transformer_precision_now();
        std::vector<Column> cast;
        for (const Column& c : out.columns()) cast.push_back(c.cast(precision));
        out = Frame(std::move(cast), out.names());
        VZ_ASSERT(out.ncols() == 0 || out.nrows() == orig_rows,
                  pyformat(kRowsChanged, static_cast<int64_t>(orig_rows), static_cast<int64_t>(out.nrows())));
        result = std::move(out);
      },
      traced_fields(), fit_params);
  return result;
}

}  // namespace vennelcore::transformers
