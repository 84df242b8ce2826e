/*
 * Combines pairs of lagged values of one column, or of the target, into one output column per
 * interaction. The constructor reduces the interactions to the valid, distinct ones and gathers
 * their sizes into one ascending list, from which the inner lag transformer is built. That
 * transformer holds the history, so fitting and history updates go straight to it, and both
 * transform and the export first ask it for the lags. `position` then finds the two columns an
 * interaction needs, which works only while the inner output has one column per entry of
 * lag_sizes_, in that order.
 */
#include "vennelcore/transformers/lags/lags_interaction.h"

#include <algorithm>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;
using framekit::Column;
using framekit::Frame;

LagsInteractionTransformer::LagsInteractionTransformer(Params p)
    : time_column_(std::move(p.time_column)),
      pred_gap_(p.pred_gap),
      pred_periods_(p.pred_periods),
      nan_value_(p.nan_value),
      mfr_(p.mfr),
      target_(std::move(p.target)),
      n_jobs_(p.n_jobs) {
  lag_feature_ = std::move(p.lag_feature);
  output_features_to_drop_ = std::move(p.output_features_to_drop);
  if (p.lag_interactions.empty()) throw ValueError(std::string(msg::kNoInteraction));
  std::vector<LagsInteraction> valid;
  std::vector<std::string> repeated;
  std::set<std::int64_t> sizes;
  bool dropped = false;
  for (const LagsInteraction& li : p.lag_interactions) {
    // Both sides must be positive and above the gap. With a gap of 2, sizes 3 and 5 pass, while 2
    // and 5 are dropped because of the 2. The test against zero still matters for a negative gap,
    // which would otherwise let size 0 through.
    const bool ok = li.lh_size() > 0 && li.lh_size() > pred_gap_ && li.rh_size() > 0 && li.rh_size() > pred_gap_;
    if (!ok) {
      dropped = true;
      continue;
    }
    // An equal interaction would give a second column of the same name.
    if (std::any_of(valid.begin(), valid.end(), [&](const LagsInteraction& v) { return v.equals(li); })) {
      // Recorded at every repeat, so an interaction given three times is named twice in the
      // warning. Invalid ones never get this far and are not reported as repeated.
      repeated.push_back(li.repr_str());
      continue;
    }
    valid.push_back(li);
    sizes.insert(li.lh_size());
    sizes.insert(li.rh_size());
  }
  // Comes before the check for an empty result, so when all interactions are invalid the caller
  // gets this warning and then the error.
  if (dropped) logging::user_warning(std::string(msg::kInteractionsDropped));
  if (valid.empty()) throw ValueError(std::string(msg::kNoValidInteraction));
  if (!repeated.empty())
    logging::user_warning(fmt::format(fmt::runtime(msg::kRepeatedInteractions), fmt::join(repeated, ", ")));
  lag_interactions_ = std::move(valid);
  // The set makes the sizes distinct and ascending, which the binary search in `position` relies
  // on. Interactions of 7 with 28 and 7 with 14 give 7, 14, 28.
  lag_sizes_.assign(sizes.begin(), sizes.end());
  // Has to read p.tgc before the next statement moves it away. Without a lag feature there is
  // nothing to compare and the test is skipped.
  if (lag_feature_ && std::find(p.tgc.begin(), p.tgc.end(), *lag_feature_) != p.tgc.end())
    throw ValueError(std::string(msg::kTgcLagged));
  tgc_ = time_first_tgc(time_column_, std::move(p.tgc));
  // Dropout and the drop list are left at their defaults, off and empty: the names to drop are
  // those of interactions, and a lag column missing here would shift the positions of the others.
  // The inner transformer gets the same nan_value_ that is later passed to the interactions, so
  // both agree on the marker for a missing lag.
  lags_ = LagsTransformer(LagsTransformer::Params{.time_column = time_column_,
                                                                    .tgc = tgc_,
                                                                    .pred_gap = pred_gap_,
                                                                    .pred_periods = pred_periods_,
                                                                    .lag_sizes = lag_sizes_,
                                                                    .lag_feature = lag_feature_,
                                                                    .nan_value = nan_value_,
                                                                    .mfr = mfr_,
                                                                    .n_jobs = n_jobs_,
                                                                    .target = target_});
}

std::shared_ptr<Transformer> LagsInteractionTransformer::make(const core::ValueMap& bound) {
  auto arg = [&](const char* name) -> const core::Value& { return bound.at(core::Value(name)); };
  Params p;
  p.lag_feature = optional_text_arg(arg("lag_feature"), "lag_feature");
  p.target = optional_text_arg(arg("target"), "target");
  p.time_column = time_column_arg(arg("time_column"));
  p.tgc = names_arg(arg("tgc"));
  p.pred_gap = arg("pred_gap").as_int();
  p.pred_periods = arg("pred_periods").as_int();
  // Copies each interaction out of its argument object, so the transformer does not share them
  // with the caller.
  for (const core::Value& v : arg("lag_interactions").as_sequence())
    p.lag_interactions.push_back(*v.as_object<LagsInteraction>());
  p.nan_value = arg("nan_value").as_double();
  p.mfr = arg("mfr").truthy();
  p.n_jobs = arg("n_jobs").as_int();
  p.output_features_to_drop = drop_list_arg(arg("output_features_to_drop"));
  return std::make_shared<LagsInteractionTransformer>(std::move(p));
}

const TransformerClassInfo& LagsInteractionTransformer::class_info() const { return transformer_class(kClassName); }

std::vector<std::string> LagsInteractionTransformer::feature_names() const {
  const std::string groups = group_prefix(lag_groups(tgc_, time_column_));
  // Compares with the sentinel only. A lag feature of None is not equal to it, so it takes the
  // other form and appears in the name as "None".
  const bool target = lag_feature_ == std::string(kTargetSentinel);
  std::vector<std::string> out;
  for (const LagsInteraction& li : lag_interactions_) {
    out.push_back(target ? fmt::format(fmt::runtime(msg::kTargetInteractionName), utils::orig_feat_prefix, groups, "",
                                       li.lh_size(), li.operator_txt(), li.rh_size())
                         : fmt::format(fmt::runtime(msg::kInteractionName), utils::orig_feat_prefix, groups, "",
                                       lag_feature_.value_or("None"), utils::extra_prefix, li.lh_size(),
                                       li.operator_txt(), li.rh_size()));
  }
  return out;
}

std::vector<std::string> LagsInteractionTransformer::feature_desc(const FitParams& /*fit_params*/) {
  const std::string gl = group_list_text(lag_groups(tgc_, time_column_));
  const bool target = lag_feature_ == std::string(kTargetSentinel);
  const std::vector<std::string> names = feature_names();
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lag_interactions_.size(); ++i) {
    const LagsInteraction& li = lag_interactions_[i];
    out.push_back(target ? fmt::format(fmt::runtime(msg::kTargetInteractionDesc), gl, li.lh_size(), li.op(),
                                       li.rh_size())
                         : fmt::format(fmt::runtime(msg::kInteractionDesc), lag_feature_.value_or("None"), gl,
                                       li.lh_size(), li.op(), li.rh_size()));
    // A side effect besides the returned list: the description is also stored under the output
    // name, which is why the names are built here too.
    final_f_desc_g_.set(names[i], out.back());
  }
  return out;
}

std::vector<std::string> LagsInteractionTransformer::output_feature_names() const { return feature_names(); }

LagsInteractionTransformer& LagsInteractionTransformer::fit(const Frame& X, const Target& y,
                                                            const FitParams& fit_params) {
  // `y` is passed on untested; the inner transformer raises when it lags the target and gets none.
  lags_.fit(X, y, fit_params);
  return *this;
}

void LagsInteractionTransformer::update_history(const Frame& X, const Column& y, const FitParams& fit_params) {
  lags_.update_history(X, y, fit_params);
}

std::size_t LagsInteractionTransformer::position(std::int64_t size) const {
  // `size` must be an entry of lag_sizes_. With 7, 14, 28 the size 14 gives 1, but an unknown 10
  // would also give 1 and silently pick the column of 14. The callers take their sizes from
  // lag_interactions_, whose sizes all went into the list.
  return static_cast<std::size_t>(std::lower_bound(lag_sizes_.begin(), lag_sizes_.end(), size) - lag_sizes_.begin());
}

// Not a pure read: with mfr the inner transform of training input can cut the history, after which
// the same training input is refused until the next fit or history update. An export made
// afterwards carries the cut history.
Frame LagsInteractionTransformer::transform(const Frame& X, const Target& /*y*/, const FitParams& /*fit_params*/) {
  // The inner lags are wanted whole, whatever this transformer drops.
  const Frame lags = lags_.transform(X);
  const std::vector<std::string> names = feature_names();
  const double marker = nan_value_;
  auto one = [this, &lags, marker](std::size_t i) {
    const LagsInteraction& li = lag_interactions_[i];
    return li.calculate(lags.column(position(li.lh_size())), lags.column(position(li.rh_size())), marker);
  };
  std::vector<Column> cols;
  if (n_jobs_ == 1) {
    for (std::size_t i = 0; i < lag_interactions_.size(); ++i) cols.push_back(one(i));
  } else {
    std::vector<std::function<Column()>> calls;
    // The index is copied, but `one` and through it `lags` are held by reference, so both must
    // stay alive until the pool run returns.
    for (std::size_t i = 0; i < lag_interactions_.size(); ++i) calls.emplace_back([&one, i] { return one(i); });
    // The clamp keeps the 64-bit count within int before the cast: -8 becomes -1, 4 stays 4, and
    // 5000000 becomes 1048576.
    cols = pools::run_in_order<Column>(static_cast<int>(std::clamp<std::int64_t>(n_jobs_, -1, 1 << 20)),
                                       std::move(calls));
  }
  output_feature_names_ = names;
  // The callback moves the column out, so an index can be asked for only once and `cols` must not
  // be used afterwards.
  return kept_outputs(names, dropped_names(), lags.nrows(),
                      [&](std::size_t i) { return std::move(cols[i]); });
}

vexo::VexoFrame LagsInteractionTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  const vexo::VexoFrame lags = lags_.write_to_vexo(vexo, iframe);
  // The inner columns are selected by name, but the name is found by position, as in transform.
  const std::vector<std::string> inames = lags.names();
  const std::vector<std::string> names = feature_names();
  vexo::VexoFrame out;
  for (std::size_t i = 0; i < lag_interactions_.size(); ++i) {
    const LagsInteraction& li = lag_interactions_[i];
    vexo::VexoFrame r = li.calculate_vexo(vexo, lags.select(inames.at(position(li.lh_size()))),
                                          lags.select(inames.at(position(li.rh_size()))), nan_value_);
    // One name is set and one column taken below, so an interaction that wrote more than one would
    // lose the rest.
    VZ_ASSERT(r.size() == 1, "");
    r.set_names({names[i]});
    out += r.get_column(0);
  }
  // Waits until all columns are in place under their final names, because the drop list refers to
  // those.
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
