/*
 * Turns numeric and categorical columns into new float32 columns, the activations of a small
 * network trained on the target. A process-wide slot, guarded by a mutex, holds the factory that
 * builds or reloads networks, so it has to be filled before a fit or before a stored network is
 * loaded. Fitting learns the input encodings first, then encodes the target, splits the rows and
 * trains on the larger part with the rest as validation. Training and transforming share one
 * encoding routine, which keeps the network's inputs in the same layout both times. Column order
 * is fixed at construction, and the fitted encoders are matched to it by position.
 */
#include "vennelcore/transformers/numeric/neural_features.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

namespace fk = framekit;

namespace {

// A function-local static is built at its first use, so code that installs a library during
// start-up finds the mutex and the slot ready whatever the initialisation order of the other
// files.
std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<NeuralFeatureLibrary>& library_slot() {
  static std::shared_ptr<NeuralFeatureLibrary> lib;
  return lib;
}

// Null counts as an empty list, so either kind of column may be left out. One entry that is not
// text refuses the whole list, and the error shows the complete value rather than that entry.
std::vector<std::string> texts(const core::Value& v, const char* key) {
  if (v.is_null()) return {};
  if (!v.is_list()) throw AssertionError(pyformat(kNNFeatNotTexts, key, v));
  std::vector<std::string> out;
  for (const core::Value& e : v.as_sequence()) {
    if (!e.is_string()) throw AssertionError(pyformat(kNNFeatNotTexts, key, v));
    out.push_back(e.as_string());
  }
  return out;
}

// Truncated toward zero, as an integer conversion does.
std::int64_t whole(const core::Value& v) {
  // Integers skip the detour through double, which would lose digits above 2^53.
  return v.is_int() ? v.as_int() : static_cast<std::int64_t>(std::trunc(v.as_double()));
}

// "['a', 'b']" for a list of names.
std::string list_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
  return out + "]";
}

}  // namespace

void set_neural_feature_library(NeuralFeatureLibrary library) {
  const std::lock_guard lock(library_mutex());
  // The slot only ever holds a library with a `make` function, so `fit` can call it after checking
  // the pointer alone. A library without one empties the slot.
  library_slot() = library.make ? std::make_shared<NeuralFeatureLibrary>(std::move(library)) : nullptr;
}

// The shared pointer is copied under the lock. A caller therefore keeps its library alive while
// using it, even if another thread replaces or clears the slot meanwhile.
std::shared_ptr<const NeuralFeatureLibrary> neural_feature_library() {
  const std::lock_guard lock(library_mutex());
  return library_slot();
}

// Called when a serialized transformer with a stored network is read back. The library must be
// installed by then, and since `load` is not checked at installation, it is checked here.
std::shared_ptr<NeuralFeatureNetwork> load_neural_feature_network(const std::string& stored, bool single_thread) {
  const auto lib = neural_feature_library();
  if (!lib || !lib->load) throw RuntimeError(std::string(kNNFeatNoLibrary));
  return std::shared_ptr<NeuralFeatureNetwork>(lib->load(stored, single_thread));
}

NeuralNetFeaturesTransformer::NeuralNetFeaturesTransformer(std::int64_t n_features, std::vector<double> layers,
                                                           std::string activation, bool classification,
                                                           std::vector<std::string> num_cols,
                                                           std::vector<std::string> cat_cols,
                                                           std::int64_t min_neurons, std::int64_t random_state)
    : n_features_(n_features),
      layers_(std::move(layers)),
      activation_(std::move(activation)),
      classification_(classification),
      num_cols_(std::move(num_cols)),
      cat_cols_(std::move(cat_cols)),
      min_neurons_(min_neurons),
      seed_(random_state) {
  // Sorting makes the output names and the column layout independent of the order the caller gave.
  // It has to come before the names are built, and the lists must not be reordered after a fit,
  // because the imputer, scaler and encoders know columns by position only.
  std::sort(num_cols_.begin(), num_cols_.end());
  std::sort(cat_cols_.begin(), cat_cols_.end());
  if (activation_ != "BatchNorm_ELU") throw AssertionError(std::string(kNNFeatActivation));
  std::string stem = "NNfeat";
  stem += utils::orig_feat_prefix;
  // The prefix separates names within each list, but nothing separates the two lists: numeric a
  // and b with categorical c give the stem "NNfeat:a:bc", and the first output is "NNfeat:a:bc.0".
  for (std::size_t i = 0; i < num_cols_.size(); ++i) stem += (i ? std::string(1, utils::orig_feat_prefix) : "") + num_cols_[i];
  for (std::size_t i = 0; i < cat_cols_.size(); ++i) stem += (i ? std::string(1, utils::orig_feat_prefix) : "") + cat_cols_[i];
  std::vector<std::string> all = num_cols_;
  all.insert(all.end(), cat_cols_.begin(), cat_cols_.end());
  const std::string desc = pyformat(kNNFeatDesc, list_text(all), std::to_string(n_features_));
  std::vector<std::string> descs;
  for (std::int64_t i = 0; i < n_features_; ++i) {
    feature_names_.push_back(stem + utils::extra_prefix + std::to_string(i));
    descs.push_back(desc + pyformat(kNNFeatDescColumn, i));
  }
  input_feature_names_ = all;
  output_feature_names_ = feature_names_;
  f_desc_ = descs;
  output_features_to_drop_ = std::vector<std::string>{};
  id_ = "NNFeat_" + logging::uuid4_text().substr(0, 5);
  const auto& cfg = config::config();
  single_thread_ = cfg.get_bool("reproducible") && !cfg.get_bool("tensorflow_use_all_cores_even_if_reproducible_true");
}

std::shared_ptr<Transformer> NeuralNetFeaturesTransformer::make(const core::ValueMap& bound) {
  const auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  // Checked in this order: the column lists, the multipliers, the
  // activation, then the whole-number conversions.
  std::vector<std::string> num_cols = texts(at("num_cols"), "num_cols");
  std::vector<std::string> cat_cols = texts(at("cat_cols"), "cat_cols");
  // Multipliers must already be held as floating-point values, as nothing is converted here. The
  // error quotes the whole list.
  const core::Value& layers = at("layers");
  if (!layers.is_list()) throw AssertionError(pyformat(kNNFeatNotNumbers, layers));
  std::vector<double> multipliers;
  for (const core::Value& e : layers.as_sequence()) {
    if (!e.is_double()) throw AssertionError(pyformat(kNNFeatNotNumbers, layers));
    multipliers.push_back(e.as_double());
  }
  const core::Value& activation_value = at("activation");
  // The type test comes first so that the text is read only from a value that is text.
  if (!activation_value.is_string() || activation_value.as_string() != "BatchNorm_ELU")
    throw AssertionError(std::string(kNNFeatActivation));
  std::string activation = activation_value.as_string();
  const std::int64_t n_features = whole(at("n_features"));
  const std::int64_t random_state = whole(at("random_state"));
  const bool classification = at("classification").truthy();
  const std::int64_t min_neurons = whole(at("min_neurons"));
  return std::make_shared<NeuralNetFeaturesTransformer>(
      n_features, std::move(multipliers), std::move(activation), classification, std::move(num_cols),
      std::move(cat_cols), min_neurons, random_state);
}

const TransformerClassInfo& NeuralNetFeaturesTransformer::class_info() const { return transformer_class(kClassName); }

std::vector<std::string> NeuralNetFeaturesTransformer::input_feature_names() const {
  std::vector<std::string> all = num_cols_;
  all.insert(all.end(), cat_cols_.begin(), cat_cols_.end());
  return all;
}

std::vector<std::int64_t> NeuralNetFeaturesTransformer::hidden_widths() const {
  std::vector<std::int64_t> out;
  if (min_neurons_ <= 0) return out;
  // The product is cut, not rounded: with 64 neurons, multipliers 1.5 and 0.7 give widths 96 and
  // 44 (from 44.8).
  for (const double m : layers_) out.push_back(static_cast<std::int64_t>(m * static_cast<double>(min_neurons_)));
  return out;
}

// Used by both `fit` and `transform`, so a row is encoded alike in training and later. The
// encoders, imputer and scaler must be fitted first. A kind of column that is absent leaves its
// block empty, which `take` then reads as a width of zero.
NeuralFeatureInputs NeuralNetFeaturesTransformer::preprocessing(const fk::Frame& X) const {
  NeuralFeatureInputs in;
  in.rows = static_cast<std::int64_t>(X.nrows());
  const auto n = static_cast<Eigen::Index>(X.nrows());
  if (!num_cols_.empty()) {
    learnkit::RowMatrix M(n, static_cast<Eigen::Index>(num_cols_.size()));
    for (std::size_t j = 0; j < num_cols_.size(); ++j) {
      const fk::Column& c = X.column(num_cols_[j]);
      for (Eigen::Index r = 0; r < n; ++r) {
        const auto v = c.get(static_cast<std::size_t>(r));
        // Missing cells enter the matrix as NaN, the mark the imputer replaces with the column
        // mean.
        M(r, static_cast<Eigen::Index>(j)) = v.is_na() ? std::nan("") : v.as_double();
      }
    }
    // Imputing precedes scaling because the scaler was fitted on imputed values; the reverse order
    // would shift the inputs away from what the network saw in training.
    const learnkit::RowMatrix imputed = imputer_.transform(M);
    std::vector<double> flat(imputed.data(), imputed.data() + imputed.size());
    const fk::NdArray scaled = scaler_.transform(
        fk::NdArray::from_vector(flat, static_cast<std::size_t>(imputed.rows()), static_cast<std::size_t>(imputed.cols())));
    in.numeric.resize(static_cast<std::size_t>(scaled.size()));
    for (std::size_t i = 0; i < in.numeric.size(); ++i) in.numeric[i] = static_cast<float>(scaled.get(i));
  }
  if (!cat_cols_.empty()) {
    const std::size_t k = cat_cols_.size();
    // Codes are laid out row by row: with two categorical columns, row 3 of the second one sits at
    // 3 * 2 + 1 = 7.
    in.codes.assign(static_cast<std::size_t>(n) * k, 0.0f);
    for (std::size_t j = 0; j < k; ++j) {
      // The encoder gives positions from 0 and NaN for a value it did not see at fit. Adding 1
      // keeps 0 free for those: position 0 becomes code 1, NaN becomes code 0.
      const std::vector<double> pos = cat_encoders_[j].transform(X.column(cat_cols_[j]));
      for (std::size_t r = 0; r < pos.size(); ++r)
        in.codes[r * k + j] = std::isnan(pos[r]) ? 0.0f : static_cast<float>(pos[r] + 1);
    }
  }
  return in;
}

namespace {

// Copies the chosen rows of both blocks in the order given. The values per row are recovered by
// division: 30 numeric values over 10 rows make 3 per row, so row 4 is the range 12 to 15, end
// excluded. The test for zero rows avoids dividing by zero.
NeuralFeatureInputs take(const NeuralFeatureInputs& in, const std::vector<std::int64_t>& rows) {
  NeuralFeatureInputs out;
  out.rows = static_cast<std::int64_t>(rows.size());
  const std::size_t nn = in.rows ? in.numeric.size() / static_cast<std::size_t>(in.rows) : 0;
  const std::size_t nc = in.rows ? in.codes.size() / static_cast<std::size_t>(in.rows) : 0;
  for (const std::int64_t r : rows) {
    const auto u = static_cast<std::size_t>(r);
    out.numeric.insert(out.numeric.end(), in.numeric.begin() + static_cast<std::ptrdiff_t>(u * nn),
                       in.numeric.begin() + static_cast<std::ptrdiff_t>((u + 1) * nn));
    out.codes.insert(out.codes.end(), in.codes.begin() + static_cast<std::ptrdiff_t>(u * nc),
                     in.codes.begin() + static_cast<std::ptrdiff_t>((u + 1) * nc));
  }
  return out;
}

}  // namespace

NeuralNetFeaturesTransformer& NeuralNetFeaturesTransformer::fit(const fk::Frame& X, const Target& y,
                                                                const FitParams& /*fit_params*/) {
  if (!y) throw ValueError(std::string(kNNFeatNoTarget));
  if (num_cols_.empty() && cat_cols_.empty()) throw ValueError(std::string(kNNFeatNoColumns));
  const auto lib = neural_feature_library();
  if (!lib) throw RuntimeError(std::string(kNNFeatNoLibrary));
  const auto n = static_cast<std::int64_t>(X.nrows());
  // Rounding up gives validation at least one row whenever there are rows: 11 rows give ceil(2.2)
  // = 3 for validation and 8 for training. A single row would leave none to train on and is
  // refused, so two rows are the minimum.
  const std::int64_t n_valid = static_cast<std::int64_t>(std::ceil(0.2 * static_cast<double>(n)));
  if (n_valid < 1 || n - n_valid < 1) throw ValueError(pyformat(kNNFeatFewRows, n));
  // The input encoders learn from every row.
  cat_encoders_.assign(cat_cols_.size(), MyLabelEncoderF());
  for (std::size_t j = 0; j < cat_cols_.size(); ++j) cat_encoders_[j].fit(X.column(cat_cols_[j]));
  // New objects, like the new encoders above, keep a second fit free of what the first one
  // learned.
  imputer_ = learnkit::MeanImputer();
  scaler_ = learnkit::StandardScaler();
  std::int64_t numeric = 0;
  if (!num_cols_.empty()) {
    learnkit::RowMatrix M(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(num_cols_.size()));
    for (std::size_t j = 0; j < num_cols_.size(); ++j) {
      const fk::Column& c = X.column(num_cols_[j]);
      for (std::int64_t r = 0; r < n; ++r) {
        const auto v = c.get(static_cast<std::size_t>(r));
        M(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(j)) = v.is_na() ? std::nan("") : v.as_double();
      }
    }
    imputer_.fit(M);
    const learnkit::RowMatrix imputed = imputer_.transform(M);
    std::vector<double> flat(imputed.data(), imputed.data() + imputed.size());
    scaler_.fit(fk::NdArray::from_vector(flat, static_cast<std::size_t>(imputed.rows()),
                                         static_cast<std::size_t>(imputed.cols())));
    // The width comes from the imputer's output, not from the column list, so the network is sized
    // for the block it will receive. It stays 0 without numeric columns.
    numeric = imputed.cols();
  }
  // The target: classes counted over the whole target; more than two are
  // one-hot over all of them, so a class found only in the validation part
  // keeps its output unit.
  const fk::Column& target = *y;
  // Both lists are emptied because a refit may switch between text and number targets and fills at
  // most one of them.
  class_values_.clear();
  class_texts_.clear();
  const bool text_target = target.ltype() == fk::LType::str;
  std::vector<float> Y(static_cast<std::size_t>(n));
  if (classification_) {
    if (text_target) {
      // The set removes duplicates and sorts, and `class_of` needs that ascending order for its
      // binary search.
      std::set<std::string> s;
      for (std::int64_t r = 0; r < n; ++r) s.insert(std::string(target.str(static_cast<std::size_t>(r))));
      class_texts_.assign(s.begin(), s.end());
    } else {
      std::set<double> s;
      for (std::int64_t r = 0; r < n; ++r) s.insert(target.get(static_cast<std::size_t>(r)).as_double());
      class_values_.assign(s.begin(), s.end());
    }
    classes_ = static_cast<std::int64_t>(text_target ? class_texts_.size() : class_values_.size());
  } else {
    classes_ = 1;
  }
  // Gives a row's class as its index in the sorted list: with classes a, c and d, the text c gives
  // 1. It is called for classification targets only, since a regression has its class count set to
  // 1.
  const auto class_of = [&](std::int64_t r) -> std::size_t {
    if (text_target) {
      const std::string v(target.str(static_cast<std::size_t>(r)));
      return static_cast<std::size_t>(std::lower_bound(class_texts_.begin(), class_texts_.end(), v) -
                                      class_texts_.begin());
    }
    const double v = target.get(static_cast<std::size_t>(r)).as_double();
    return static_cast<std::size_t>(std::lower_bound(class_values_.begin(), class_values_.end(), v) -
                                    class_values_.begin());
  };
  // One output column serves regression and two classes; three classes or more take a column each.
  const std::int64_t ycols = classes_ > 2 ? classes_ : 1;
  // Starting from zeros, a one-hot row needs just its single 1 written: with 3 classes, row 2 of
  // class 1 sets index 2 * 3 + 1 = 7.
  Y.assign(static_cast<std::size_t>(n * ycols), 0.0f);
  for (std::int64_t r = 0; r < n; ++r) {
    const auto u = static_cast<std::size_t>(r);
    // A two-class text target becomes its sorted index, so "no" and "yes" turn into 0 and 1.
    if (classes_ > 2)
      Y[u * static_cast<std::size_t>(ycols) + class_of(r)] = 1.0f;
    else if (classification_ && text_target)
      Y[u] = static_cast<float>(class_of(r));
    else
      Y[u] = static_cast<float>(target.get(u).as_double());
  }
  // This must follow the fitting of the encoders, imputer and scaler above, which it applies.
  const NeuralFeatureInputs all = preprocessing(X);
  // The split seed is fixed, so the same number of rows is divided the same way whatever
  // `random_state` is; that one goes to the network alone.
  const learnkit::SplitParts split = learnkit::shuffle_split(n, n - n_valid, 42);
  // Copies whole target rows of `ycols` values. Passing it the same row list as `take` keeps
  // inputs and targets aligned.
  const auto take_y = [&](const std::vector<std::int64_t>& rows) {
    std::vector<float> out;
    for (const std::int64_t r : rows)
      out.insert(out.end(), Y.begin() + static_cast<std::ptrdiff_t>(r * ycols),
                 Y.begin() + static_cast<std::ptrdiff_t>((r + 1) * ycols));
    return out;
  };
  std::vector<std::int64_t> vocab;
  // The extra entry is for code 0: three categories use codes 1 to 3, so the size is 4.
  for (const MyLabelEncoderF& e : cat_encoders_) vocab.push_back(static_cast<std::int64_t>(e.classes_().size()) + 1);
  network_ = std::shared_ptr<NeuralFeatureNetwork>(lib->make({.numeric = numeric,
                                                              .vocab_sizes = vocab,
                                                              .dims = 5,
                                                              .hidden = hidden_widths(),
                                                              .n_features = n_features_,
                                                              .classes = classes_,
                                                              .seed = seed_,
                                                              .single_thread = single_thread_}));
  network_->fit(take(all, split.train), take_y(split.train), take(all, split.test), take_y(split.test), ycols);
  return *this;
}

fk::Frame NeuralNetFeaturesTransformer::transform(const fk::Frame& X, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  // The network pointer is the sign of a completed fit or of a loaded stored network.
  if (!network_) throw AttributeError(std::string(kNNFeatNotFitted));
  const Eigen::MatrixXd f = network_->features(preprocessing(X));
  // The network's own values, float32 whatever the transformers' precision.
  std::vector<fk::Column> cols;
  for (Eigen::Index j = 0; j < f.cols(); ++j) {
    // Eigen stores this matrix column by column, so each output column is one contiguous run of
    // `rows()` values. A row-major matrix would break this copy.
    std::vector<double> v(f.col(j).data(), f.col(j).data() + f.rows());
    cols.push_back(fk::Column::from_vector(v).cast(fk::SType::float32));
  }
  // Names are paired with columns by position, so the network must return as many columns as there
  // are names, `n_features` in both cases.
  return fk::Frame(std::move(cols), feature_names_);
}

}  // namespace vennelcore::transformers
