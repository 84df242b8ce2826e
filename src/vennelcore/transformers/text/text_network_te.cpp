/*
 * Trains a text network on the target and turns its predictions into feature columns. The bound
 * arguments become a parameter struct, which the constructor normalises; fit_transform then checks
 * the target, loads the network library, trains once per fold for out-of-fold predictions and once
 * more on every row. That last network stays in model_, so transform needs an earlier
 * fit_transform or a restored network. Both paths prepare the text and build the output frame
 * through the same two helpers. The three classes share this code and differ in their class name
 * and network class.
 */
#include "vennelcore/transformers/text/text_network_te.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/array_text.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/unicode_text.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/utils/model_libraries.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// Row i of the result is row rows[i] of `m`, so targets taken with a fold's index list stay
// aligned with the text rows taken with the same list.
Eigen::MatrixXd take_rows(const Eigen::MatrixXd& m, const std::vector<std::int64_t>& rows) {
  Eigen::MatrixXd out(static_cast<Eigen::Index>(rows.size()), m.cols());
  for (std::size_t i = 0; i < rows.size(); ++i) out.row(static_cast<Eigen::Index>(i)) = m.row(rows[i]);
  return out;
}

TextNetworkTEParams bound_params(const core::ValueMap& bound) {
  const auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TextNetworkTEParams p;
  const core::Value& cols = at("txt_cols");
  // A single column name is wrapped, so "title" and ["title"] give the same parameters.
  p.txt_cols = list_of_strings(cols.is_list() ? cols : core::Value::list({cols}), "txt_cols");
  p.filter = at("filter").as_int();
  p.activation = at("activation").as_string();
  p.n_layers = at("n_layers").as_int();
  p.batch_size = at("batch_size").as_int();
  // Left out, `epochs` and `tmp_dir` take the settings as they stood at
  // start-up.
  const bool started = config::initialized();
  // Before the configuration is initialised there are no start-up settings to read: `epochs` then
  // keeps the struct's default of 2, and `tmp_dir` below becomes empty.
  p.epochs = at("epochs").is_null() ? (started ? config::load_time().tensorflow_max_epochs_nlp : p.epochs)
                                    : at("epochs").as_int();
  p.dropout = at("dropout").as_double();
  // Null is kept as "no count": the constructor reads it as classification, and fit_transform
  // counts the classes from the target.
  p.num_classes = at("num_classes").is_null() ? std::nullopt : std::optional<std::int64_t>(at("num_classes").as_int());
  p.cv_folds = at("cv_folds").as_int();
  p.random_state = at("random_state").as_int();
  p.cv_type = at("cv_type").as_string();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  p.tmp_dir = !at("tmp_dir").is_null() ? at("tmp_dir").as_string()
             : started                   ? config::load_time().temporary_files_path
                                         : std::string();
  // Keywords that name no parameter go to the network.
  p.kwargs = bound.at(core::Value("kwargs")).as_dict();
  return p;
}

}  // namespace

std::shared_ptr<Transformer> make_text_cnn(const core::ValueMap& bound) {
  return std::make_shared<TextCNNTransformer>(bound_params(bound));
}
std::shared_ptr<Transformer> make_text_bigru(const core::ValueMap& bound) {
  return std::make_shared<TextBiGRUTransformer>(bound_params(bound));
}
std::shared_ptr<Transformer> make_text_char_cnn(const core::ValueMap& bound) {
  return std::make_shared<TextCharCNNTransformer>(bound_params(bound));
}

TextCNNTransformer::TextCNNTransformer(TextNetworkTEParams params) : params_(std::move(params)) {
  if (params_.txt_cols.empty()) throw IndexError(std::string(kListIndex));
  // The first name after the sort is the column that prepared_text reads and the output names
  // carry: from {"b", "a"} that is "a".
  std::sort(params_.txt_cols.begin(), params_.txt_cols.end());
  input_feature_names_ = params_.txt_cols;
  // An unset count or one above 1 means classification; the default of 1 means regression. A
  // regression target has no classes to stratify by, so the fold type becomes KFold whatever the
  // caller passed.
  classification_ = !params_.num_classes || *params_.num_classes > 1;
  if (!classification_) params_.cv_type = "KFold";
  output_features_to_drop_ = params_.output_features_to_drop;
}

const TransformerClassInfo& TextCNNTransformer::class_info() const { return transformer_class(kClassName); }
// `kClassName` is this class's own constant, which hides the inherited one. A further subclass
// needs both its own constant and its own override, else it reports its parent's catalogue entry.
const TransformerClassInfo& TextBiGRUTransformer::class_info() const { return transformer_class(kClassName); }
const TransformerClassInfo& TextCharCNNTransformer::class_info() const { return transformer_class(kClassName); }

// The failure reason is shared by the process, so one failed load turns off all three classes,
// whatever their own switches say.
bool TextCNNTransformer::enabled_by(std::string_view switch_setting) {
  const auto& cfg = config::config();
  // The network library itself is loaded at the first fit; a failed load
  // switches the family off.
  return cfg.get(switch_setting).truthy() && utils::modelkit_flags().HAVE_TF &&
         cfg.get("enable_tensorflow_import").truthy() && text_network_load_failure().empty();
}

bool text_cnn_enabled() { return TextCNNTransformer::enabled_by("enable_tensorflow_textcnn"); }
bool text_bigru_enabled() { return TextCNNTransformer::enabled_by("enable_tensorflow_textbigru"); }
bool text_char_cnn_enabled() { return TextCNNTransformer::enabled_by("enable_tensorflow_charcnn"); }

// Reached when a transformer with a stored network is deserialised. Restoring it therefore loads
// the network library too, and throws RuntimeError where that cannot load.
std::shared_ptr<TextNetwork> TextCNNTransformer::load_network(const std::string& stored) {
  const auto lib = ensure_text_network_library();
  if (!lib->load) throw RuntimeError(std::string(kNoTextNetworkLibrary));
  return std::shared_ptr<TextNetwork>(lib->load(stored));
}

// For column "title" and l = 2 the names end in "_TE:title.0" and "_TE:title.1".
std::vector<std::string> TextCNNTransformer::get_names(const std::string& col, std::size_t l) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < l; ++i) {
    out.push_back(pretty_name() + "_TE" + std::string(1, utils::orig_feat_prefix) + col +
                  std::string(1, utils::extra_prefix) + std::to_string(i));
  }
  return out;
}

std::vector<std::string> TextCNNTransformer::feature_desc(const FitParams& /*fit_params*/) {
  core::Value::List cols;
  for (const std::string& c : *input_feature_names_) cols.emplace_back(c);
  const std::string col_text = py_repr(core::Value::list(std::move(cols)));
  std::vector<std::string> desc;
  if (classification_) {
    // With the count left to the target, descriptions can be asked for only after fit_transform
    // has filled it in; before that this throws TypeError.
    if (!params_.num_classes) throw TypeError(std::string(kTextNetNoClassCount));
    for (std::int64_t i = 0; i < *params_.num_classes; ++i) {
      desc.push_back(pyformat(kTextNetClassDesc, i + 1, pretty_name(), col_text));
    }
  } else {
    desc.push_back(pyformat(kTextNetOutcomeDesc, pretty_name(), col_text));
  }
  f_desc_ = std::move(desc);
  return Transformer::feature_desc();
}

// Since nothing is trained here, model_ stays as it was, and transform after fit alone throws
// AttributeError on a new transformer.
TextCNNTransformer& TextCNNTransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                            const FitParams& /*fit_params*/) {
  return *this;
}

// The text column, missing texts filled and every text lower-cased, as a
// new one-column frame.
framekit::Frame TextCNNTransformer::prepared_text(const framekit::Frame& X) const {
  const std::string& col = input_feature_names_->front();
  const framekit::Column& in = X.column(col);
  const framekit::Column text = in.ltype() == framekit::LType::str ? in : in.cast(framekit::SType::str32);
  std::vector<std::string> out(text.nrows());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The placeholder for a missing text is lower-cased as well, so the network sees "
    // vazemptystring ". Training and prediction both pass through here and must keep doing so, or
    // the network would meet texts in a form it was not trained on.
    out[i] = lower_text(text.is_na(i) ? kVazNan : text.str(i));
  }
  return framekit::Frame({framekit::Column::from_strings(out)}, {col});
}

framekit::Frame TextCNNTransformer::prediction_frame(const Eigen::MatrixXd& p, std::string_view op,
                                                     std::size_t nrows) {
  // The names are rebuilt from the width of the prediction matrix at each call and include the
  // dropped outputs, so index j below matches column j of `p`.
  output_feature_names_ = get_names(input_feature_names_->front(), static_cast<std::size_t>(p.cols()));
  VZ_ASSERT(static_cast<std::size_t>(p.rows()) == nrows,
            pyformat(kTextNetWrongRows, pretty_name(), std::string(op), static_cast<std::int64_t>(nrows),
                     static_cast<std::int64_t>(p.rows())));
  const std::vector<std::string> dropped = dropped_names();
  const std::unordered_set<std::string> drop(dropped.begin(), dropped.end());
  const framekit::SType dtype = dtype_global();
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (Eigen::Index j = 0; j < p.cols(); ++j) {
    const std::string& name = (*output_feature_names_)[static_cast<std::size_t>(j)];
    if (drop.contains(name)) continue;
    // Eigen stores a MatrixXd column by column, so one column is a contiguous run of p.rows()
    // doubles; a row-major matrix would break this copy.
    std::vector<double> v(p.col(j).data(), p.col(j).data() + p.rows());
    cols.push_back(framekit::Column::from_vector(v).cast(dtype));
    names.push_back(name);
  }
  // With every output dropped, the result starts from a placeholder column of nrows values, from
  // which no column is selected.
  if (cols.empty()) {
    framekit::Frame empty({framekit::Column::from_vector(std::vector<double>(nrows))}, {"_"});
    return empty.select(std::vector<std::string>{});
  }
  return framekit::Frame(std::move(cols), std::move(names));
}

framekit::Frame TextCNNTransformer::fit_transform(const framekit::Frame& X, const Target& y,
                                                  const FitParams& fit_params) {
  const std::size_t n = X.nrows();
  if (!y) throw TypeError(std::string(kTextNetNoTarget));
  // The target must have at least as many values as X has rows; the loop below reads the first n.
  const std::vector<framekit::Scalar> yv = y->to_scalars();
  std::vector<double> target(n);
  for (std::size_t i = 0; i < n; ++i) target[i] = yv[i].as_double();
  const std::set<double> classes(target.begin(), target.end());
  if (!params_.num_classes) {
    // A target of 0 and 1 with no count given fails here: two classes have to be asked for with
    // num_classes = 2. Values 0, 1 and 2 store a count of 3 in params_, which later calls reuse
    // without counting again.
    if (classes.size() <= 2) {
      // The distinct values as NumPy prints the array: "[0. 1.]" for a
      // floating-point target, "[0 1]" for whole numbers.
      std::string values;
      if (framekit::is_float(y->stype())) {
        const std::vector<double> sorted(classes.begin(), classes.end());
        values = core::numpy_array_text(sorted);
      } else {
        for (double c : classes)
          values += (values.empty() ? "" : " ") + py_str(core::Value(static_cast<std::int64_t>(c)));
        values = "[" + values + "]";
      }
      throw InvalidDataError(pyformat(kTextNetMulticlass, pretty_name(), values));
    }
    params_.num_classes = static_cast<std::int64_t>(classes.size());
  }
  // Loaded only after the target has passed its checks, so a bad target is reported without the
  // cost of loading the library.
  const auto lib = ensure_text_network_library();
  const framekit::Frame text = prepared_text(X);
  utils::FoldSet folds;
  // With cv_folds at 1 or below, `folds` stays empty, and the features come from the final network
  // itself.
  if (params_.cv_folds > 1) {
    folds = utils::get_folds(text, framekit::NdArray::from_vector(target), static_cast<int>(params_.cv_folds),
                             params_.random_state, params_.cv_type);
  }
  Eigen::MatrixXd Y;
  // Three or more classes are one-hot encoded, with columns in ascending order of the target
  // values: with levels {0, 2, 5}, a target of 2 sets column 1. Regression and two-class targets
  // stay one column of raw values.
  if (*params_.num_classes > 2) {
    const std::vector<double> levels(classes.begin(), classes.end());
    Y = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(levels.size()));
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = std::lower_bound(levels.begin(), levels.end(), target[i]) - levels.begin();
      Y(static_cast<Eigen::Index>(i), at) = 1.0;
    }
  } else {
    Y = Eigen::Map<const Eigen::VectorXd>(target.data(), static_cast<Eigen::Index>(n));
  }
  // The network's own settings come from the transformer; a further keyword
  // of the same name would give one twice.
  for (const char* k : {"text_features", "filters", "activations", "dropouts", "n_layers", "epochs", "batch_size",
                        "is_multilabel", "num_classes", "worker_pids", "n_gpus", "tmp_dir"}) {
    if (params_.kwargs.contains(core::Value(k))) {
      throw TypeError(pyformat(kTextNetKeywordTwice, std::string(network_class()), std::string(k)));
    }
  }
  // A negative layer count makes empty lists; the network refuses the count.
  const auto layers = static_cast<std::size_t>(std::max<std::int64_t>(params_.n_layers, 0));
  // The per-layer lists repeat one setting: n_layers = 2 with the default filter gives filters
  // {128, 128}. With no layers the lists are empty but present, so the network class does not fall
  // back to its own defaults.
  TextNetworkSettings s{
      .network_class = std::string(network_class()),
      .text_features = *input_feature_names_,
      .filters = std::vector<std::int64_t>(layers, params_.filter),
      .activations = std::vector<std::string>(layers, params_.activation),
      .dropouts = std::vector<double>(layers, params_.dropout),
      .n_layers = params_.n_layers,
      .epochs = params_.epochs,
      .batch_size = params_.batch_size,
      .is_multilabel = false,
      .num_classes = *params_.num_classes,
      .n_gpus = gpu::get_num_gpus_per_model("tensorflow"),
      .tmp_dir = params_.tmp_dir,
      .kwargs = params_.kwargs,
  };
  if (const core::Value* pids = fit_params.find(core::Value("worker_pids"))) s.kwargs[core::Value("worker_pids")] = *pids;
  // One network object serves all the fits below. The folds stay independent only because
  // TextNetwork::fit starts from fresh weights each time.
  model_ = std::shared_ptr<TextNetwork>(lib->make(s));
  // The training shape is the text frame's: n rows, the one text column.
  model_->set_tf_config(
      fit_params, TextNetwork::Shape{static_cast<std::int64_t>(n), static_cast<std::int64_t>(text.ncols())},
      std::nullopt);
  Eigen::MatrixXd result;
  if (!folds.empty()) {
    for (std::size_t i = 0; i < folds.size(); ++i) {
      logging::print_debug(pyformat(kTextNetFoldLine, static_cast<std::int64_t>(i + 1), params_.cv_folds));
      const utils::Fold& f = folds[i];
      // The fold's held-out rows serve twice: their loss decides the early stop, and they are the
      // rows predicted next.
      model_->fit(text.rows(f.train), take_rows(Y, f.train),
                  TextNetwork::EvalSet{text.rows(f.test), take_rows(Y, f.test)});
      const Eigen::MatrixXd p = model_->predict(text.rows(f.test));
      // The output width is known only after the first prediction, so the matrix is made here.
      // Predictions go back to their original row positions through f.test; a row in no test fold
      // would stay zero.
      if (result.size() == 0) result = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), p.cols());
      for (std::size_t r = 0; r < f.test.size(); ++r) result.row(f.test[r]) = p.row(static_cast<Eigen::Index>(r));
    }
    // Must come before the final fit, which has no evaluation pair to choose an epoch from. Losses
    // of {0.70, 0.61, 0.64} in the last fold set 2 epochs. The count changes on the network only;
    // params_.epochs keeps the requested value.
    model_->set_epochs(best_epoch_count(model_->val_loss(), model_->epochs()));
  }
  logging::print_debug(pyformat(kTextNetFullLine, model_->epochs()));
  model_->fit(text, Y, std::nullopt);
  // Without folds these are predictions for rows the network was trained on, so they follow the
  // target more closely than the features of new rows will.
  if (folds.empty()) result = model_->predict(text);
  return prediction_frame(result, "fit_transform", n);
}

// The target and fit parameters are ignored. Although it only predicts, the call also renews
// output_feature_names_ through prediction_frame.
framekit::Frame TextCNNTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                              const FitParams& /*fit_params*/) {
  if (!model_) throw AttributeError(pyformat(kTextNetNoModel, std::string(class_name())));
  const framekit::Frame text = prepared_text(X);
  return prediction_frame(model_->predict(text), "transform", X.nrows());
}

}  // namespace vennelcore::transformers
