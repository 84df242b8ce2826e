/*
 * Trains an FTRL learner inside the calling process and keeps the result as bytes. _fit builds the
 * learner from the parameters, checks its bin count against memory, turns y into the target its
 * class count calls for, trains, computes importances and then drops the live learner. The helpers
 * before the class methods produce those targets and labels, and they expect missing targets to
 * have been refused first. calc_imp works only while the live learner is set, so it has to run
 * before _fit clears it. Debug reproducers are written around the training step.
 */
#include "vennelcore/models/ftrl/model.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/ftrl/learner.h"
#include "vennelcore/models/ftrl/messages.h"
#include "vennelcore/models/ftrl/reproducer.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = ftrl_messages;

namespace {

ValueMap ftrl_kwargs(const ValueMap& kwargs) {
  // Working on a copy leaves the caller's map untouched. It is made in the initializer list, so
  // the base constructor already sees the forced values.
  ValueMap kw = kwargs;
  kw.set("n_gpus", 0);
  kw.set("booster", "ftrl");
  return kw;
}

bool whole(double v) {
  return std::isfinite(v) && std::trunc(v) == v;
}

// A number's label text: "2" for 2 and 2.0, Python's text otherwise.
std::string number_text(double v) {
  // The bound keeps the cast inside int64; larger whole numbers take Python's text instead. Labels
  // and targets both pass through here, so a label 2 and a target 2.0 compare equal as text.
  if (whole(v) && std::abs(v) < 9e18) return std::to_string(static_cast<std::int64_t>(v));
  return py_str(Value(v));
}

std::vector<std::string> texts_of(const Value& labels) {
  std::vector<std::string> out;
  for (const Value& l : labels.as_sequence())
    out.push_back(l.is_string() ? l.as_string() : number_text(l.as_double()));
  return out;
}

// A text cell is dereferenced without a test, so refuse_missing must have accepted y before this
// runs.
std::vector<std::string> y_texts(const fk::NdArray& y) {
  std::vector<std::string> out(y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    out[i] = y.dtype() == fk::DType::str ? std::string(*y.str_at(i)) : number_text(y.get(i));
  return out;
}

// Missing means an absent cell in a text target and NaN in a numeric one. The first one found ends
// the fit with a ValueError.
void refuse_missing(const fk::NdArray& y) {
  for (std::size_t i = 0; i < y.size(); ++i)
    if (y.dtype() == fk::DType::str ? !y.str_at(i).has_value() : std::isnan(y.get(i)))
      throw ValueError(msg::kMissingTarget);
}

// The labels of a one-vs-rest learner. Class codes 0..K-1 (K from the
// model's labels or class count) keep every class, also one that a training
// fold lacks; text targets keep the model's label order when it covers
// them; anything else takes the distinct values in ascending order.
std::vector<std::string> multinomial_labels(const fk::NdArray& y, const Value& labels,
                                            const Value& num_classes) {
  const std::vector<std::string> texts = y_texts(y);
  if (y.dtype() != fk::DType::str) {
    // For a numeric target only the number of labels matters, not their texts, and it takes
    // precedence over num_classes. With neither known k stays 0 and the distinct values are used.
    std::int64_t k = 0;
    if (!labels.is_null())
      k = static_cast<std::int64_t>(labels.size());
    else if (num_classes.is_integral())
      k = num_classes.as_int();
    bool codes = k > 0;
    // With k = 3, targets 0 and 2 are codes and yield "0", "1", "2", although 1 never occurs.
    // Targets 0 and 3 are not, since 3 is outside 0..2, and yield "0", "3".
    for (std::size_t i = 0; codes && i < y.size(); ++i) {
      const double v = y.get(i);
      codes = whole(v) && v >= 0 && v < static_cast<double>(k);
    }
    if (codes) {
      std::vector<std::string> out;
      for (std::int64_t c = 0; c < k; ++c) out.push_back(std::to_string(c));
      return out;
    }
    std::vector<double> values;
    for (std::size_t i = 0; i < y.size(); ++i) values.push_back(y.get(i));
    // Sorting must come first, because std::unique drops only neighbouring duplicates. It also
    // relies on y holding no NaN, which has no place in the ordering.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::string> out;
    for (double v : values) out.push_back(number_text(v));
    return out;
  }
  if (!labels.is_null()) {
    // With known labels b, a, c and a target holding only a and b, all three come back in that
    // order. One text outside the known labels makes the distinct texts of y be used instead.
    const std::vector<std::string> known = texts_of(labels);
    const std::set<std::string> cover(known.begin(), known.end());
    if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return cover.count(t) > 0; }))
      return known;
  }
  // The set orders by characters, not by number, so "10" comes before "2".
  const std::set<std::string> distinct(texts.begin(), texts.end());
  return {distinct.begin(), distinct.end()};
}

// The bool8 target of a binary learner: a number is true when not 0; a text
// is true when it is the second of the two labels.
fk::Frame binary_target(const fk::NdArray& y, const Value& labels) {
  std::vector<std::int8_t> out(y.size());
  if (y.dtype() != fk::DType::str) {
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = y.get(i) != 0;
  } else {
    std::vector<std::string> two;
    if (!labels.is_null()) {
      two = texts_of(labels);
    } else {
      // Without model labels the two distinct texts in ascending order decide, so "no" becomes
      // false and "yes" true.
      const std::vector<std::string> texts = y_texts(y);
      const std::set<std::string> distinct(texts.begin(), texts.end());
      two.assign(distinct.begin(), distinct.end());
    }
    // A text target with one distinct value and no model labels also ends here, since nothing
    // tells which side it belongs to.
    if (two.size() != 2) {
      Value::List shown;
      for (const auto& t : two) shown.emplace_back(t);
      throw ValueError(pyformat(msg::kTextBinaryTarget, Value::list(std::move(shown))));
    }
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = *y.str_at(i) == two[1];
  }
  return fk::Frame({{"target", fk::Column::from_values<std::int8_t>(fk::SType::bool8, out)}});
}

fk::Frame regression_target(const fk::NdArray& y) {
  std::vector<double> v(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) v[i] = y.get(i);
  return fk::Frame({{"target", fk::Column::from_vector(v)}});
}

Value labels_value(const std::vector<std::string>& labels) {
  Value::List out;
  for (const auto& l : labels) out.emplace_back(l);
  return Value::list(std::move(out));
}

}  // namespace

FTRLModel::FTRLModel(std::shared_ptr<system::RundriverRuntimeContext> context,
                     const std::optional<std::string>& unfitted_pipeline_path, Names transformed_features,
                     const ValueMap& kwargs)
    : MainModel(context, unfitted_pipeline_path, std::move(transformed_features), ftrl_kwargs(kwargs)) {
  // Without a context there is no directory, and the reproducer is then written to the current
  // one.
  tmp_dir = context ? context->working_dir : std::nullopt;
  params.set("booster", "ftrl");
}

vexo::VexoFrame FTRLModel::write_to_vexo(vexo::VexoWriter&, const vexo::VexoFrame&) const {
  throw NotImplementedError(msg::kNoVexo);
}

void FTRLModel::check_consistency() {
  if (!params.contains("booster")) params.set("booster", "ftrl");
  clean_up_params(params, false);
}

std::shared_ptr<LibraryModel> FTRLModel::model_from_bytes(const std::string& bytes) const {
  return FtrlLibraryModel::from_bytes(bytes);
}

void FTRLModel::_fit(const fk::Frame& X, const fk::NdArray& y, const FitArgs& /*args*/,
                     ValueMap& /*kwargs*/) {
  // The fit arguments are ignored, so no evaluation set plays a part in training.
  eval_set_used_during_fit = false;
  const Value ftrlargs = ftrl_args_of(params);
  // The column names let an "interactions" setting of True expand to every pair of training
  // columns.
  fk::Ftrl created = make_ftrl(ftrlargs, &X.names());
  const std::int64_t classes = num_classes.is_integral() ? num_classes.as_int() : 0;
  // Regression (1) and binary (2) need one model, five classes need five. An unknown count is 0
  // here: it is sized as one model but trained below as multinomial.
  const std::int64_t models = classes == 1 || classes == 2 ? 1 : std::max<std::int64_t>(classes, 1);
  // The check comes before training, so too large a setting ends as a ValueError naming the limit.
  // It reads the count from the built learner, which covers settings that leave nbins out.
  if (const std::int64_t max_bins = ftrl_max_nbins(models); created.nbins() > max_bins)
    throw ValueError(
        pyformat(msg::kNbinsAboveMemory, Value(created.nbins()), Value(max_bins), Value(models)));
  auto lib = std::make_shared<FtrlLibraryModel>(std::move(created));
  // model and lib share one learner, so what is trained through the reference below is what
  // calc_imp later reads through model.
  model = lib;
  fk::Ftrl& learner = lib->learner();
  logging::print_debug(pyformat(msg::kFtrlParams, Value(learner.params_text()), params, ftrlargs));

  // Taken before any training or label setting, so the record shows the learner as it was built.
  const std::optional<std::string> path_pickle = pickle_ftrl_model(tmp_dir, learner, params, ftrlargs);
  // The reproducer of the untrained learner goes at levels up to 2, whatever
  // the outcome.
  struct Cleanup {
    const std::optional<std::string>& path;
    ~Cleanup() {
      // Writing needs level 2 or more and removal level 2 or less, so a file is written and
      // removed again at 2 and kept from 3 on. The destructor runs on a normal return and on an
      // exception alike.
      if (path && config::config().get_int("debug_tvnmodel_level") <= 2) storage::remove(*path);
    }
  } cleanup{path_pickle};

  // Declared outside the try block so that the handler can store whichever target was already
  // built. For a regression both stay empty.
  std::optional<fk::Frame> y_bool, y_str;
  try {
    // Must precede the target builders, which read text cells without testing for absence.
    refuse_missing(y);
    if (classes == 1) {
      with_engine_errors([&] { learner.fit(X, regression_target(y)); });
    } else if (classes == 2) {
      y_bool = binary_target(y, labels);
      with_engine_errors([&] { learner.fit(X, *y_bool); });
    } else {
      // Labels are set before the fit so that a class missing from this training fold still
      // counts.
      with_engine_errors([&] { learner.set_labels(multinomial_labels(y, labels, num_classes)); });
      // Only a model without labels takes them from the learner; existing ones are left alone.
      if (labels.is_null()) labels = labels_value(learner.labels());
      y_str = fk::Frame({{"target", fk::Column::from_strings(y_texts(y))}});
      with_engine_errors([&] { learner.fit(X, *y_str); });
    }
  } catch (const std::exception&) {
    system::printflush_debug(msg::kFtrlException);
    // This second record adds the training data and has its own file name. The cleanup above knows
    // only the first path, so this one stays on disk.
    pickle_ftrl_model(tmp_dir, learner, params, ftrlargs, FtrlReproducerData{&X, y_bool, y_str});
    throw;
  }
  // Must be set before calc_imp, which pairs these names with the learner's gains by position.
  feature_names_fitted = X.names();
  transformed_features = X.names();
  best_iterations = learner.nepochs();
  calc_imp();
  // The bytes are taken before the live learner is released; model_from_bytes can rebuild a
  // learner from them.
  model_bytes = lib->to_bytes();
  model = nullptr;
}

RawImportance ftrl_importance_table(const std::vector<std::string>& names, const std::vector<double>& gains) {
  if (gains.size() != names.size())
    throw ValueError(pyformat(msg::kImportanceLength, Value(static_cast<std::int64_t>(gains.size())),
                              Value(static_cast<std::int64_t>(names.size()))));
  // The largest gain that is a number; with every importance 0 the division
  // leaves every gain missing (0/0), as the expansion reads it.
  double largest = std::numeric_limits<double>::quiet_NaN();
  // Starting from NaN lets the first real number become the largest. Gains 2, 4 and NaN give 4, so
  // the table holds 0.5, 1 and NaN.
  for (const double g : gains)
    if (!std::isnan(g) && (std::isnan(largest) || g > largest)) largest = g;
  RawImportance table;
  for (std::size_t i = 0; i < names.size(); ++i)
    table.rows.push_back({.fi = names[i], .fi_depth = 0, .gain = gains[i] / largest});
  return table;
}

void FTRLModel::calc_imp() {
  const auto lib = std::dynamic_pointer_cast<FtrlLibraryModel>(model);
  // The cast gives null when no live learner is set, as after _fit has finished.
  VZ_ASSERT(lib != nullptr, "");
  const fk::Frame imp = with_engine_errors([&] { return lib->learner().feature_importances(); });
  std::vector<double> gains;
  // The gains are read from the second column, index 1, of the learner's importance frame.
  const fk::Column& gain = imp.column(std::int64_t{1});
  for (std::size_t i = 0; i < gain.nrows(); ++i) gains.push_back(gain.get(i).as_double());
  feature_importances =
      Value(std::static_pointer_cast<core::ValueObject>(std::make_shared<RawImportanceObject>(
          ftrl_importance_table(feature_names_fitted.value_or(std::vector<std::string>{}), gains))));
}

fk::NdArray FTRLModel::predict_internal_booster(const fk::Frame& X, bool proba, ValueMap kwargs) {
  // Adds only a debug line with the process id; the prediction itself is left to the base class.
  logging::print_debug(
      pyformat(msg::kPredict, Value(class_name()), Value(static_cast<std::int64_t>(::getpid()))));
  return MainModel::predict_internal_booster(X, proba, std::move(kwargs));
}

template <class Archive>
void FTRLModel::load(Archive& ar) {
  // The reading order must mirror save: base class, format number, then tmp_dir.
  ar(cereal::base_class<MainModel>(this));
  std::uint32_t format = 0;
  ar(format);
  // Checked before any field that depends on the format is read. A change to the stored fields
  // needs a new number here and in save.
  if (format != 1)
    throw ValueError("stored FTRLModel has format " + std::to_string(format) +
                     ", which this build cannot read");
  ar(tmp_dir);
}

// The body of load lives in this source file, so the archive type that other sources use has to be
// instantiated here.
template void FTRLModel::load(cereal::PortableBinaryInputArchive&);

void register_ftrl_model() {
  set_model_factory("FTRLModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                    const std::optional<std::string>& unfitted_pipeline_path,
                                    Names transformed_features, const ValueMap& kwargs) {
    return std::unique_ptr<MainModel>(std::make_unique<FTRLModel>(std::move(context), unfitted_pipeline_path,
                                                                  std::move(transformed_features), kwargs));
  });
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::FTRLModel, "FTRLModel")
