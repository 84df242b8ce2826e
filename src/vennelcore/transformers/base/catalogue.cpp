/*
 * Keeps one table of transformer classes and builds objects from it by name. make_transformer
 * finds the row, bind_params completes the caller's keywords from the row's parameter list, and
 * the row's factory reads the finished map. The table is initialised at compile time; two start-up
 * functions then write GPU flags and text-network bounds into it, each once. Lookups hand out
 * pointers and views into the table itself, so those writes show through them, and flags read
 * before start-up has finished are still the declared ones.
 */
#include "vennelcore/transformers/base/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/calendar/days_until.h"
#include "vennelcore/transformers/calendar/is_holiday.h"
#include "vennelcore/transformers/calendar/prophet.h"
#include "vennelcore/transformers/calendar/since_target.h"
#include "vennelcore/transformers/calendar/time_diff.h"
#include "vennelcore/transformers/categorical/cat_num_encode.h"
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"
#include "vennelcore/transformers/categorical/cat_numeric.h"
#include "vennelcore/transformers/categorical/cluster_te.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/categorical/lexi_label.h"
#include "vennelcore/transformers/categorical/mean_target.h"
#include "vennelcore/transformers/categorical/num_to_cat_te.h"
#include "vennelcore/transformers/categorical/num_to_cat_woe.h"
#include "vennelcore/transformers/categorical/ohe.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/transformers/categorical/sorted_le.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/categorical/weight_of_evidence.h"
#include "vennelcore/transformers/dates/date_polar.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vennelcore/transformers/dates/dt_label_normalizer.h"
#include "vennelcore/transformers/lags/ewma_lags.h"
#include "vennelcore/transformers/lags/lags.h"
#include "vennelcore/transformers/lags/lags_aggregates.h"
#include "vennelcore/transformers/lags/lags_interaction.h"
#include "vennelcore/transformers/lags/leads.h"
#include "vennelcore/transformers/lags/linear_lags_regression.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/calc_features.h"
#include "vennelcore/transformers/numeric/cluster_dist.h"
#include "vennelcore/transformers/numeric/cluster_id.h"
#include "vennelcore/transformers/numeric/elm.h"
#include "vennelcore/transformers/numeric/filter.h"
#include "vennelcore/transformers/numeric/interactions.h"
#include "vennelcore/transformers/numeric/isolation_forest_anomaly.h"
#include "vennelcore/transformers/numeric/neural_features.h"
#include "vennelcore/transformers/numeric/numeric_round.h"
#include "vennelcore/transformers/numeric/out_of_range.h"
#include "vennelcore/transformers/numeric/tervik.h"
#include "vennelcore/transformers/numeric/trunc_svd_num.h"
#include "vennelcore/transformers/text/smart_text.h"
#include "vennelcore/transformers/text/str_feature.h"
#include "vennelcore/transformers/text/text_clust_dist.h"
#include "vennelcore/transformers/text/text_cluster_te.h"
#include "vennelcore/transformers/text/text_lin_model.h"
#include "vennelcore/transformers/text/text_network.h"
#include "vennelcore/transformers/text/text_network_te.h"
#include "vennelcore/transformers/text/text_transformer.h"

namespace vennelcore::transformers {
namespace {

// Only single plain values can serve as a fill: null becomes the missing scalar, and bool,
// integer, double and text keep their own kind, so True stays a bool and does not turn into 1. A
// list, a dict or another kind ends in the TypeError, which names the type it was given.
framekit::Scalar scalar_of(const core::Value& v) {
  switch (v.kind()) {
    case core::ValueKind::Null:
      return framekit::Scalar::na();
    case core::ValueKind::Bool:
      return framekit::Scalar(v.as_bool());
    case core::ValueKind::Int:
      return framekit::Scalar(v.as_int());
    case core::ValueKind::Double:
      return framekit::Scalar(v.as_double());
    case core::ValueKind::String:
      return framekit::Scalar(v.as_string());
    default:
      throw TypeError(pyformat(kFillValueKind, v.type_name()));
  }
}

// The row declares no parameters, so there is nothing to read; the unused argument is there to fit
// the factory signature that the table's rows share.
std::shared_ptr<Transformer> make_to_vector(const core::ValueMap&) {
  return std::make_shared<toVector>();
}
std::shared_ptr<Transformer> make_dense(const core::ValueMap&) {
  return std::make_shared<DenseTransformer>();
}
// Relies on bind_params having put each declared parameter into the map, so at() finds the key. A
// null becomes an absent optional, while 3 becomes an optional holding 3; the two must stay
// distinct because the constructor takes the optional as it is.
std::shared_ptr<Transformer> make_expand(const core::ValueMap& p) {
  const core::Value& m = p.at(core::Value("min_dims"));
  return std::make_shared<ExpandTransformer>(m.is_null() ? std::nullopt : std::optional<int64_t>(m.as_int()));
}
// The replacement passes through scalar_of, so a list or dict is refused here, before the object
// exists. `copy` is judged by truthiness, so 0 and 1 work as well as False and True.
std::shared_ptr<Transformer> make_nan_replace(const core::ValueMap& p) {
  return std::make_shared<NanReplace>(scalar_of(p.at(core::Value("nan_replacement"))),
                                      p.at(core::Value("copy")).truthy());
}

// Parameters of the rows, in declaration order.
constexpr ParamSpec kWrapperParams[] = {
    {.name = "preprocessing"},
    {.name = "pipe"},
    {.name = "target"},
    {.name = "target_transformer"},
    {.name = "num_classes"},
    {.name = "output_features_to_drop_more", .default_literal = "[]"},
    {.name = "original_features", .default_literal = "[]"},
    {.name = "seed", .default_literal = "1234"},
};
// With no default literal the parameter is required: the caller must name min_dims even to pass
// None, which make_expand then turns into an absent optional.
constexpr ParamSpec kExpandParams[] = {{.name = "min_dims"}};
// Defaults are Python source that bind_params parses. A text therefore carries its own quotes
// inside the C++ string, while True stands bare and is parsed as a bool.
constexpr ParamSpec kNanReplaceParams[] = {
    {.name = "nan_replacement", .default_literal = "''"},
    {.name = "copy", .default_literal = "True"},
};
// The row that uses this list has no factory, so make_transformer refuses the class before it
// binds anything. The list still describes the signature to code that reads the row or calls
// bind_params directly.
constexpr ParamSpec kUnionParams[] = {
    {.name = "transformer_list"},
    {.name = "target"},
    {.name = "output_features_to_drop_more", .default_literal = "[]"},
    {.name = "seed", .default_literal = "1234"},
};
// Only txt_cols is required. The inner quotes of 'arpack' matter: a bare word is not a Python
// literal, so leaving them out would break each construction that relies on the default.
constexpr ParamSpec kTextParams[] = {
    {.name = "txt_cols"},
    {.name = "max_features", .default_literal = "100"},
    {.name = "tf_idf", .default_literal = "True"},
    {.name = "max_ngram", .default_literal = "1"},
    {.name = "dim_reduction", .default_literal = "3"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "algorithm", .default_literal = "'arpack'"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// The first four must be given, classification included. The default of output_features_to_drop is
// None here and not the empty list of kTextParams, so this factory has to cope with a null where
// others get a list.
constexpr ParamSpec kNeuralNetFeaturesParams[] = {
    {.name = "n_features"},
    {.name = "layers"},
    {.name = "activation"},
    {.name = "classification"},
    {.name = "num_cols", .default_literal = "None"},
    {.name = "cat_cols", .default_literal = "None"},
    {.name = "min_neurons", .default_literal = "64"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "None"},
    {.name = "gpu", .default_literal = "False"},
};
// Shared by the three text-network rows, so a changed default reaches all of them. These rows also
// take extra keywords: a name missing from this list is not refused but travels to the factory
// under "kwargs", which means a misspelt parameter goes unnoticed by the binding.
constexpr ParamSpec kTextNetworkParams[] = {
    {.name = "txt_cols"},
    {.name = "filter", .default_literal = "128"},
    {.name = "activation", .default_literal = "'relu'"},
    {.name = "n_layers", .default_literal = "1"},
    {.name = "batch_size", .default_literal = "32"},
    {.name = "epochs", .default_literal = "None"},  // None: the setting at start-up
    {.name = "dropout", .default_literal = "0.3"},
    {.name = "num_classes", .default_literal = "1"},
    {.name = "cv_folds", .default_literal = "3"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'StratifiedKFold'"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
    {.name = "tmp_dir", .default_literal = "None"},
};
// Nothing here has a default. Leaving out random_state or output_features_to_drop is a TypeError
// for this class, although many other lists fill both in.
constexpr ParamSpec kStrFeatureParams[] = {
    {.name = "txt_cols"},
    {.name = "random_state"},
    {.name = "output_features_to_drop"},
};
// Each entry has a default, so the class can be built from an empty keyword map; bind_params then
// returns five entries made from the literals alone.
constexpr ParamSpec kTervikParams[] = {
    {.name = "points", .default_literal = "None"},
    {.name = "binary", .default_literal = "False"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// num_cols is the single required name. Binding checks only that the name is present, not what
// kind of value it holds, so a wrongly typed column list gets as far as the factory.
constexpr ParamSpec kFilterParams[] = {
    {.name = "num_cols"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// The same shape as kFilterParams with cat_cols for num_cols and norm added. The names are part of
// the interface: a map with num_cols in it is refused here as an unexpected keyword.
constexpr ParamSpec kFrequentParams[] = {
    {.name = "cat_cols"},
    {.name = "norm", .default_literal = "True"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// This list has no random_state, output_features_to_drop or copy, which the other lag lists do
// have. A keyword map put together for one of those classes is therefore refused here until these
// keys are taken out.
constexpr ParamSpec kLinearLagsRegressionParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "lag_sizes"},
    {.name = "lag_feature", .default_literal = "'__TARGET__'"},
    {.name = "coef_feature", .default_literal = "False"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "mfr", .default_literal = "True"},
    {.name = "n_jobs", .default_literal = "1"},
};
// The default of aggregates is a list holding one text, so it needs both the brackets and the
// inner quotes. random_state is 12345 here and 1234 in the neighbouring lag lists; folding the
// lists together would change what a caller gets who leaves it out.
constexpr ParamSpec kLagsAggregatesParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "lag_sizes"},
    {.name = "lag_feature", .default_literal = "'__TARGET__'"},
    {.name = "aggregates", .default_literal = "['mean']"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "mfr", .default_literal = "True"},
    {.name = "target", .default_literal = "None"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "random_state", .default_literal = "12345"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// The literals also fix the kind of the value: alpha binds as a double, nan_value as the integer
// -1, and orders as a list of the three integers 0, 1 and 2. Writing -1.0 for nan_value would hand
// the factory a double.
constexpr ParamSpec kEwmaLagsParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "lag_sizes"},
    {.name = "lag_feature", .default_literal = "None"},
    {.name = "alpha", .default_literal = "0.05"},
    {.name = "orders", .default_literal = "[0, 1, 2]"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "mfr", .default_literal = "True"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "target", .default_literal = "None"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// frequency is required beside the time column, whereas the format may be left out and then
// reaches the factory as null.
constexpr ParamSpec kDateTimeLabelEncoderParams[] = {
    {.name = "time_column"},
    {.name = "frequency"},
    {.name = "datetime_format", .default_literal = "None"},
    {.name = "copy", .default_literal = "True"},
};
// Three required names and no optional ones, so a valid call holds exactly these keys: a fourth is
// refused as unexpected and a missing one is reported by name.
constexpr ParamSpec kDateTimeLabelNormalizerParams[] = {
    {.name = "time_column"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
};
// The names and defaults of kEwmaLagsParams, with dropout and bins in place of alpha and orders.
// lag_feature defaults to None here and to the text '__TARGET__' in the linear, aggregate and
// interaction lists, so each factory must handle the form its own list gives.
constexpr ParamSpec kLagsParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "lag_sizes"},
    {.name = "lag_feature", .default_literal = "None"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "dropout", .default_literal = "False"},
    {.name = "bins", .default_literal = "None"},
    {.name = "mfr", .default_literal = "True"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "target", .default_literal = "None"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// Not a mirror of kLagsParams: lead_sizes and lead_feature replace the lag names, and pred_gap,
// pred_periods, dropout, bins and mfr are absent. Keywords prepared for the lag class fail here at
// the first name that is not listed.
constexpr ParamSpec kLeadsParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "lead_sizes"},
    {.name = "lead_feature", .default_literal = "None"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "target", .default_literal = "None"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// lag_interactions stands where the sibling lists have lag_sizes, and it is required. Passing
// lag_sizes does not serve as a substitute: it is refused as an unexpected keyword before the
// missing one is even looked for.
constexpr ParamSpec kLagsInteractionParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "lag_interactions"},
    {.name = "lag_feature", .default_literal = "'__TARGET__'"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "mfr", .default_literal = "True"},
    {.name = "target", .default_literal = "None"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// threshold may be left out and then binds as null, so the factory can tell "not given" from a
// real threshold of 0. The four names before it have no default.
constexpr ParamSpec kSinceTargetParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "threshold", .default_literal = "None"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "target", .default_literal = "None"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// The format parameter is datetime_format, in the singular, while kTimeDiffParams spells it
// datetime_formats. Names are compared exactly, so using one class's spelling for the other raises
// a TypeError.
constexpr ParamSpec kIsHolidayParams[] = {
    {.name = "dt_cols"},
    {.name = "country", .default_literal = "None"},
    {.name = "encoder", .default_literal = "None"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
    {.name = "datetime_format", .default_literal = "None"},
};
// country defaults to the text 'US' here but to None in kIsHolidayParams. A caller who leaves it
// out thus gets a fixed country from this class and a null from the other.
constexpr ParamSpec kDaysUntilParams[] = {
    {.name = "time_column"},
    {.name = "special_date", .default_literal = "'christmas'"},
    {.name = "country", .default_literal = "'US'"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// Only dt_cols is required. datetime_formats, in the plural, and encoder both bind as null when
// left out, and nan_value binds as an integer.
constexpr ParamSpec kTimeDiffParams[] = {
    {.name = "dt_cols"},
    {.name = "encoder", .default_literal = "None"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "datetime_formats", .default_literal = "None"},
    {.name = "nan_value", .default_literal = "-1"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// dtlabel_encoder is required, yet the test is for presence and not for content: a caller may pass
// None for it and the binding accepts that, whereas leaving the key out is an error.
constexpr ParamSpec kProphetParams[] = {
    {.name = "time_column"},
    {.name = "tgc"},
    {.name = "pred_gap"},
    {.name = "pred_periods"},
    {.name = "dtlabel_encoder"},
    {.name = "holidays", .default_literal = "None"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// There is no output_features_to_drop here, so code that adds this key to each class's keywords
// gets a TypeError from this one.
constexpr ParamSpec kNumericRoundParams[] = {
    {.name = "num_cols"},
    {.name = "multiplier", .default_literal = "10"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "copy", .default_literal = "False"},
};
// new_features_dict has no default. The binding passes it on without looking inside, so checking
// its entries is left to the code behind the factory.
constexpr ParamSpec kCalcFeaturesParams[] = {
    {.name = "new_features_dict"},
    {.name = "keep_all_cols", .default_literal = "False"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Shared by the rows CVTargetEncodeF and CVTargetEncodeDT, which keeps the two signatures equal; a
// parameter meant for one of them needs a list of its own. inflection_point and steepness bind as
// the integers 10 and 20, since no conversion to double takes place on the way.
constexpr ParamSpec kTargetEncodeParams[] = {
    {.name = "cat_cols"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "inflection_point", .default_literal = "10"},
    {.name = "steepness", .default_literal = "20"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "max_k", .default_literal = "5"},
    {.name = "algorithm", .default_literal = "'arpack'"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Against kTargetEncodeParams this list has num_cols for cat_cols, adds bins, and lacks max_k and
// algorithm. copy is False here and True there, so the two cannot be exchanged even for the names
// they share.
constexpr ParamSpec kNumToCatTEParams[] = {
    {.name = "num_cols"},
    {.name = "bins", .default_literal = "10"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "inflection_point", .default_literal = "10"},
    {.name = "steepness", .default_literal = "20"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// kNumToCatTEParams with cat_cols added as a second required name. Giving only num_cols fails, and
// the message then names cat_cols.
constexpr ParamSpec kNumCatTEParams[] = {
    {.name = "num_cols"},
    {.name = "cat_cols"},
    {.name = "bins", .default_literal = "10"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "inflection_point", .default_literal = "10"},
    {.name = "steepness", .default_literal = "20"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// noise_level is the integer 0 and `C` is null when left out. `C` is an ordinary parameter name,
// matched with its case, so a keyword "c" is refused.
constexpr ParamSpec kSimpleMeanTargetParams[] = {
    {.name = "cat_cols"},
    {.name = "C", .default_literal = "None"},
    {.name = "func", .default_literal = "'mean'"},
    {.name = "noise_level", .default_literal = "0"},
    {.name = "replace_with_func", .default_literal = "True"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// A reduced form of kSimpleMeanTargetParams without func, noise_level and replace_with_func;
// keywords written for that class are refused here if they hold any of these three.
constexpr ParamSpec kQuorlMeanTargetParams[] = {
    {.name = "cat_cols"},
    {.name = "C", .default_literal = "None"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// No entry is required. num_cols and interactions_funcs bind as null when left out, not as empty
// lists, so the factory can tell "not given" from a list the caller deliberately left empty.
constexpr ParamSpec kInteractionsParams[] = {
    {.name = "num_cols", .default_literal = "None"},
    {.name = "interactions_funcs", .default_literal = "None"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// num_cols is optional and null by default, as in kInteractionsParams, and n_components is 1, so
// an empty keyword map already binds completely.
constexpr ParamSpec kTruncSVDNumParams[] = {
    {.name = "num_cols", .default_literal = "None"},
    {.name = "n_components", .default_literal = "1"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "algorithm", .default_literal = "'arpack'"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// Both column lists default to an empty list, unlike the None of kTruncSVDNumParams. The factory
// always receives something for them, but it cannot tell an omitted list from one passed empty.
constexpr ParamSpec kIsolationForestAnomalyParams[] = {
    {.name = "num_cols", .default_literal = "[]"},
    {.name = "cat_cols", .default_literal = "[]"},
    {.name = "n_estimators", .default_literal = "20"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Both cat_cols and num_cols must be given. If both are missing, the error names cat_cols, because
// bind_params walks the list in order and stops at the first gap.
constexpr ParamSpec kCatNumericParams[] = {
    {.name = "cat_cols"},
    {.name = "num_cols"},
    {.name = "functions", .default_literal = "None"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Holds the same names and defaults as kClusterDistParams further down. They are separate arrays,
// so a change meant for both clustering classes has to be made twice.
constexpr ParamSpec kClusterIdParams[] = {
    {.name = "clust_num"},
    {.name = "num_cols"},
    {.name = "unique_vals", .default_literal = "False"},
    {.name = "l2_norm", .default_literal = "False"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// num_cols comes before clust_num, the reverse of kClusterIdParams. Values are matched by name, so
// the order does not change what is bound; it decides which name is reported when both are
// missing: num_cols here, clust_num there.
constexpr ParamSpec kClusterTEParams[] = {
    {.name = "num_cols"},
    {.name = "clust_num"},
    {.name = "unique_vals", .default_literal = "False"},
    {.name = "l2_norm", .default_literal = "False"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "inflection_point", .default_literal = "10"},
    {.name = "steepness", .default_literal = "20"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// The fold count is called cv_folds, as in kTextNetworkParams, and not num_folds as in the
// target-encoding lists; the wrong name is refused. `C` is written 1.0 so that it binds as a
// double.
constexpr ParamSpec kTextLinModelParams[] = {
    {.name = "txt_cols"},
    {.name = "cv_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'StratifiedKFold'"},
    {.name = "max_ngram", .default_literal = "1"},
    {.name = "C", .default_literal = "1.0"},
    {.name = "dual", .default_literal = "False"},
    {.name = "classification", .default_literal = "True"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Combines text settings with fold settings, and here the fold count is num_folds. Its cv_type is
// 'KFold', while kTextLinModelParams has 'StratifiedKFold', so the defaults of the two text lists
// should not be unified without checking both classes.
constexpr ParamSpec kTextClustTEParams[] = {
    {.name = "txt_cols"},
    {.name = "max_features", .default_literal = "100"},
    {.name = "max_ngram", .default_literal = "1"},
    {.name = "n_clusters", .default_literal = "3"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "inflection_point", .default_literal = "10"},
    {.name = "steepness", .default_literal = "20"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// datetime_format stands last, after copy, so the order of the names is no guide to importance.
// encoder and funcs bind as null when left out.
constexpr ParamSpec kDatesParams[] = {
    {.name = "dt_cols"},
    {.name = "funcs", .default_literal = "None"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "encoder", .default_literal = "None"},
    {.name = "copy", .default_literal = "True"},
    {.name = "datetime_format", .default_literal = "None"},
};
// cv_type is 'StratifiedKFold' here and 'KFold' in kNumToCatWoEParams, and copy is False here and
// True there. A caller who leaves these out gets different settings from the two
// weight-of-evidence families.
constexpr ParamSpec kWoEParams[] = {
    {.name = "cat_cols"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'StratifiedKFold'"},
    {.name = "max_k", .default_literal = "5"},
    {.name = "algorithm", .default_literal = "'arpack'"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};

// Shared by NumToCatWoETransformer and NumToCatWoEMonotonicTransformer. Both therefore bind
// binner_type as the text equal unless the caller names another, and a new default would apply to
// the monotonic class as well.
constexpr ParamSpec kNumToCatWoEParams[] = {
    {.name = "num_cols"},
    {.name = "bins", .default_literal = "10"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "binner_type", .default_literal = "'equal'"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};

// Shared by CVCatNumEncodeF and CVCatNumEncodeDT. One of them runs the other for some calls, so
// they need the same parameter names; giving either row a list of its own would put that at risk.
constexpr ParamSpec kCatNumEncodeParams[] = {
    {.name = "cat_cols"},
    {.name = "num_cols"},
    {.name = "func", .default_literal = "['mean']"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "1234"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
    {.name = "drop_na", .default_literal = "True"},
};

// Close to kCatNumEncodeParams but not equal: func is None instead of ['mean'], random_state is 42
// instead of 1234, and drop_na does not exist, so passing it is an error for this class.
constexpr ParamSpec kCatNumEncodePdParams[] = {
    {.name = "cat_cols"},
    {.name = "num_cols"},
    {.name = "func", .default_literal = "None"},
    {.name = "num_folds", .default_literal = "5"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "cv_type", .default_literal = "'KFold'"},
    {.name = "min_rows", .default_literal = "None"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};

// kDatesParams without encoder and datetime_format; a map that holds either of them is refused
// here, even when its value is None.
constexpr ParamSpec kDatePolarParams[] = {
    {.name = "dt_cols"},
    {.name = "funcs", .default_literal = "None"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// out_features binds as the integer 3 and non_linear as a bool. With num_cols given, the other
// five entries come from this list.
constexpr ParamSpec kELMParams[] = {
    {.name = "num_cols"},
    {.name = "out_features", .default_literal = "3"},
    {.name = "non_linear", .default_literal = "True"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Both clust_num and num_cols are required, so a caller has to choose the number of clusters: no
// default steps in for it.
constexpr ParamSpec kClusterDistParams[] = {
    {.name = "clust_num"},
    {.name = "num_cols"},
    {.name = "unique_vals", .default_literal = "False"},
    {.name = "l2_norm", .default_literal = "False"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "False"},
};
// The same names and defaults as kFilterParams, kept as a separate array, so each class can change
// without touching the other.
constexpr ParamSpec kOutOfRangeParams[] = {
    {.name = "num_cols"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// freq is the integer 100 and replace_value a quoted text. Neither is converted in binding, so a
// caller who passes 0.01 for freq hands the factory a double.
constexpr ParamSpec kUnfreqParams[] = {
    {.name = "cat_cols"},
    {.name = "freq", .default_literal = "100"},
    {.name = "replace_value", .default_literal = "'OTHER'"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};

// cat_cols has a default, so a call that forgets it passes the binding with an empty list; for
// this class a forgotten column list does not show up as a missing argument. random_state stands
// last here, which changes nothing, as matching is by name.
constexpr ParamSpec kOHEParams[] = {
    {.name = "cat_cols", .default_literal = "[]"},
    {.name = "max_cat_bins", .default_literal = "20"},
    {.name = "sort_order", .default_literal = "'lexical'"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
    {.name = "random_state", .default_literal = "42"},
};
// kOHEParams without max_cat_bins and sort_order. As there, leaving out cat_cols gives an empty
// list and no error.
constexpr ParamSpec kSortedLEParams[] = {
    {.name = "cat_cols", .default_literal = "[]"},
    {.name = "multi_class", .default_literal = "False"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
    {.name = "random_state", .default_literal = "42"},
};
// cat_cols is required here, unlike in the two lists above, and random_state defaults to 0 instead
// of 42.
constexpr ParamSpec kLexiLabelParams[] = {
    {.name = "cat_cols"},
    {.name = "lexicographical_order", .default_literal = "True"},
    {.name = "n_jobs", .default_literal = "1"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
    {.name = "random_state", .default_literal = "0"},
};
// Shares the text and cluster settings of kTextClustTEParams with equal defaults (100, 1 and 3),
// but has sparsify in place of the fold and target-encoding parameters.
constexpr ParamSpec kTextClustDistParams[] = {
    {.name = "txt_cols"},
    {.name = "max_features", .default_literal = "100"},
    {.name = "max_ngram", .default_literal = "1"},
    {.name = "n_clusters", .default_literal = "3"},
    {.name = "sparsify", .default_literal = "True"},
    {.name = "random_state", .default_literal = "42"},
    {.name = "output_features_to_drop", .default_literal = "[]"},
    {.name = "copy", .default_literal = "True"},
};
// Used by the OHETransformer row alone, as its allowed boosters. It is a constant with static
// lifetime because the table is initialised at compile time and lives as long as the program.
constexpr std::string_view kGblinearOnly[] = {"gblinear"};

// The pipeline classes first, then the column transformers in their
// declaration order (SmartTextTransformer ... TextClustTETransformer); a
// class added later takes its place in that order. Mutable only for the GPU
// flags, which load_transformer_gpu_flags fixes once at start-up.
//
// A row claims the scoring-pipeline export (`vexo`) only once the class's
// export is written and checked against the runtime; a request for a vexo
// pipeline keeps only those classes.
constinit std::array kCatalogue = {
    TransformerClassInfo{.name = "PipelineWrapper",
                         .pretty_name = "",
                         .flags = {.vexo = true},
                         .params = kWrapperParams,
                         .factory = nullptr},
    TransformerClassInfo{.name = "toVector",
                         .pretty_name = "",
                         .flags = {.vexo = true},
                         .params = {},
                         .factory = make_to_vector},
    TransformerClassInfo{.name = "DenseTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true},
                         .params = {},
                         .factory = make_dense},
    TransformerClassInfo{.name = "ExpandTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true},
                         .params = kExpandParams,
                         .factory = make_expand},
    TransformerClassInfo{.name = "NanReplace",
                         .pretty_name = "",
                         .flags = {.vexo = true},
                         .params = kNanReplaceParams,
                         .factory = make_nan_replace},
    TransformerClassInfo{.name = "SequentialFeatureUnion",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 10, .interpretability_min = 0},
                         .params = kUnionParams,
                         .factory = nullptr},
    TransformerClassInfo{.name = "TextTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 11, .interpretability_min = 0},
                         .params = kTextParams,
                         .factory = TextTransformer::make,
                         .gpu_setting = "enable_qiro4gpu_truncatedsvd"},
    TransformerClassInfo{.name = "StrFeatureTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 12, .interpretability_min = 12},
                         .params = kStrFeatureParams,
                         .factory = StrFeatureTransformer::make},
    TransformerClassInfo{.name = "TervikTransform",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 5, .interpretability_min = 0},
                         .params = kTervikParams,
                         .factory = TervikTransform::make},
    TransformerClassInfo{.name = "FilterTransformer",
                         .pretty_name = "Identity",
                         .flags = {.vexo = true, .interpretability = 11, .interpretability_min = 0, .dt_in_out = true},
                         .params = kFilterParams,
                         .factory = FilterTransformer::make},
    TransformerClassInfo{.name = "FrequentTransformer",
                         .pretty_name = "FrequencyEncoding",
                         .flags = {.vexo = true, .interpretability = 10, .interpretability_min = 0, .dt_in_out = true},
                         .params = kFrequentParams,
                         .factory = FrequentTransformer::make},
    TransformerClassInfo{.name = "NumericRoundTransformer",
                         .pretty_name = "",
                         .flags = {},
                         .params = kNumericRoundParams,
                         .factory = NumericRoundTransformer::make},
    TransformerClassInfo{.name = "CalcFeaturesTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 5, .interpretability_min = 0},
                         .params = kCalcFeaturesParams,
                         .factory = CalcFeaturesTransformer::make},
    // No gene builds the two target-mean encoders.
    TransformerClassInfo{.name = "SimpleMeanTargetTransformer",
                         .pretty_name = "",
                         .flags = {.target_encoding_based = true, .interpretability = 10, .interpretability_min = 0},
                         .params = kSimpleMeanTargetParams,
                         .factory = SimpleMeanTargetTransformer::make},
    TransformerClassInfo{.name = "QuorlMeanTargetTransformer",
                         .pretty_name = "",
                         .flags = {.target_encoding_based = true, .interpretability = 10, .interpretability_min = 0},
                         .params = kQuorlMeanTargetParams,
                         .factory = QuorlMeanTargetTransformer::make},
    TransformerClassInfo{.name = "BulkInteractionsTransformer",
                         .pretty_name = "Interactions",
                         .flags = {.vexo = true, .interpretability = 9, .interpretability_min = 0, .dt_in_out = true},
                         .params = kInteractionsParams,
                         .factory = BulkInteractionsTransformer::make},
    // No gene builds it.
    TransformerClassInfo{.name = "CatNumericTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 9, .interpretability_min = 0},
                         .params = kCatNumericParams,
                         .factory = CatNumericTransformer::make},
    // No GPU k-means is built in: with the flag on, the transformer still
    // clusters on the CPU; the flag tells the feature union what it may ask for.
    TransformerClassInfo{.name = "ClusterIdTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 6, .interpretability_min = 0},
                         .params = kClusterIdParams,
                         .factory = ClusterIdTransformer::make,
                         .gpu_setting = "enable_qiro4gpu_kmeans"},
    // No GPU solver is built in: the decomposition always runs on the CPU.
    TransformerClassInfo{.name = "TruncSVDNumTransformer",
                         .pretty_name = "TruncatedSVD",
                         .flags = {.vexo = true, .interpretability = 5, .interpretability_min = 0},
                         .params = kTruncSVDNumParams,
                         .factory = TruncSVDNumTransformer::make,
                         .gpu_setting = "enable_qiro4gpu_truncatedsvd"},
    TransformerClassInfo{.name = "WeightOfEvidenceTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 9,
                                   .interpretability_min = 0,
                                   .dt_in_out = true},
                         .params = kWoEParams,
                         .factory = WeightOfEvidenceTransformer::make,
                         .gpu_setting = "enable_qiro4gpu_truncatedsvd"},
    TransformerClassInfo{.name = "UnfreqCategoryReplaceTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 11, .interpretability_min = 0},
                         .params = kUnfreqParams,
                         .factory = UnfreqCategoryReplaceTransformer::make},
    TransformerClassInfo{.name = "NumToCatWoETransformer",
                         .pretty_name = "WeightOfEvidence",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 8,
                                   .interpretability_min = 0,
                                   .dt_in_out = true},
                         .params = kNumToCatWoEParams,
                         .factory = NumToCatWoETransformer::make},
    TransformerClassInfo{.name = "NumToCatWoEMonotonicTransformer",
                         .pretty_name = "WeightOfEvidence",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 9,
                                   .interpretability_min = 7,
                                   .dt_in_out = true},
                         .params = kNumToCatWoEParams,
                         .factory = NumToCatWoEMonotonicTransformer::make},
    TransformerClassInfo{
        .name = "CVTargetEncodeF",
        .pretty_name = "TargetEncoding",
        .flags = {.vexo = true,
                  .target_encoding_based = true,
                  .interpretability = 10,
                  .interpretability_min = 0},
        .params = kTargetEncodeParams,
        .factory = CVTargetEncodeF::make,
        .gpu_setting = "enable_qiro4gpu_truncatedsvd"},
    TransformerClassInfo{.name = "CVTargetEncodeDT",
                         .pretty_name = "TargetEncoding",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 10,
                                   .interpretability_min = 0,
                                   .dt_in_out = true},
                         .params = kTargetEncodeParams,
                         .factory = CVTargetEncodeDT::make,
                         .gpu_setting = "enable_qiro4gpu_truncatedsvd"},
    // Run by CVCatNumEncodeDT for a call with `use_pandas`.
    TransformerClassInfo{.name = "CVCatNumEncodeF",
                         .pretty_name = "NumEncoding",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 10,
                                   .interpretability_min = 0},
                         .params = kCatNumEncodeParams,
                         .factory = CVCatNumEncodeF::make},
    TransformerClassInfo{.name = "CVCatNumEncodeDT",
                         .pretty_name = "NumEncoding",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 10,
                                   .interpretability_min = 0,
                                   .dt_in_out = true},
                         .params = kCatNumEncodeParams,
                         .factory = CVCatNumEncodeDT::make},
    // No gene builds it.
    TransformerClassInfo{.name = "CVCatNumEncode",
                         .pretty_name = "",
                         .flags = {.vexo = true,
                                   .target_encoding_based = true,
                                   .interpretability = 9,
                                   .interpretability_min = 0},
                         .params = kCatNumEncodePdParams,
                         .factory = CVCatNumEncode::make},
    // No gene builds it.
    TransformerClassInfo{.name = "IsolationForestAnomalyTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 6, .interpretability_min = 0},
                         .params = kIsolationForestAnomalyParams,
                         .factory = IsolationForestAnomalyTransformer::make},
    TransformerClassInfo{
        .name = "NumToCatTETransformer",
        .pretty_name = "TargetEncoding",
        .flags = {.vexo = true, .target_encoding_based = true, .interpretability = 7, .interpretability_min = 0},
        .params = kNumToCatTEParams,
        .factory = NumToCatTETransformer::make},
    TransformerClassInfo{
        .name = "NumCatTETransformer",
        .pretty_name = "TargetEncoding",
        .flags = {.vexo = true, .target_encoding_based = true, .interpretability = 8, .interpretability_min = 0},
        .params = kNumCatTEParams,
        .factory = NumCatTETransformer::make},
    TransformerClassInfo{
        .name = "ClusterTETransformer",
        .pretty_name = "TargetEncoding",
        .flags = {.vexo = true, .target_encoding_based = true, .interpretability = 6, .interpretability_min = 0},
        .params = kClusterTEParams,
        .factory = ClusterTETransformer::make},
    TransformerClassInfo{
        .name = "TextClustTETransformer",
        .pretty_name = "",
        .flags = {.target_encoding_based = true, .interpretability = 13, .interpretability_min = 13},
        .params = kTextClustTEParams,
        .factory = TextClustTETransformer::make},
    // The moretransforms classes, in their load order.
    TransformerClassInfo{.name = "DatesTransformer",
                         .pretty_name = "Date",
                         .flags = {.vexo = true, .interpretability = 12, .interpretability_min = 0},
                         .params = kDatesParams,
                         .factory = DatesTransformer::make},
    TransformerClassInfo{.name = "DatePolarTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 6, .interpretability_min = 0},
                         .params = kDatePolarParams,
                         .factory = DatePolarTransformer::make},
    TransformerClassInfo{.name = "ELMTransformer",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 9, .interpretability_min = 0},
                         .params = kELMParams,
                         .factory = ELMTransformer::make},
    // The GPU k-means falls back to the CPU one in this build; the flag
    // still tells the feature union what the class may ask for.
    TransformerClassInfo{.name = "ClusterDistTransformer",
                         .pretty_name = "Clustering",
                         .flags = {.vexo = true, .interpretability = 5, .interpretability_min = 0},
                         .params = kClusterDistParams,
                         .factory = ClusterDistTransformer::make,
                         .gpu_setting = "enable_qiro4gpu_kmeans"},
    TransformerClassInfo{.name = "OutOfRangeImputer",
                         .pretty_name = "",
                         .flags = {.vexo = true, .interpretability = 12, .interpretability_min = 0},
                         .params = kOutOfRangeParams,
                         .factory = OutOfRangeImputer::make},
    TransformerClassInfo{.name = "TextLinModelTransformer",
                         .pretty_name = "TextLin",
                         .flags = {.vexo = true, .interpretability = 7, .interpretability_min = 0},
                         .params = kTextLinModelParams,
                         .factory = TextLinModelTransformer::make},
    TransformerClassInfo{
        .name = "OHETransformer",
        .pretty_name = "OneHotEncoding",
        .flags = {.vexo = true,
                  .interpretability = 11, .interpretability_min = 0, .allowed_boosters = kGblinearOnly},
        .params = kOHEParams,
        .factory = OHETransformer::make},
    TransformerClassInfo{.name = "SortedLETransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 13, .interpretability_min = 13},
                         .params = kSortedLEParams,
                         .factory = SortedLETransformer::make},
    TransformerClassInfo{.name = "LexiLabelEncoder",
                         .pretty_name = "",
                         .flags = {.interpretability = 13, .interpretability_min = 13},
                         .params = kLexiLabelParams,
                         .factory = LexiLabelEncoder::make},
    TransformerClassInfo{.name = "TextClustDistTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 13, .interpretability_min = 13},
                         .params = kTextClustDistParams,
                         .factory = TextClustDistTransformer::make},
    // The text-network classes: enabled by their switches with the network
    // family; their bounds (outside every knob here) are fixed at start-up.
    TransformerClassInfo{.name = "TextCNNTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 12, .interpretability_min = 12, .tensorflow = true},
                         .params = kTextNetworkParams,
                         .factory = make_text_cnn,
                         .is_enabled = false,
                         .enabled_fn = text_cnn_enabled,
                         .takes_kwargs = true},
    TransformerClassInfo{.name = "TextBiGRUTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 12, .interpretability_min = 12, .tensorflow = true},
                         .params = kTextNetworkParams,
                         .factory = make_text_bigru,
                         .is_enabled = false,
                         .enabled_fn = text_bigru_enabled,
                         .takes_kwargs = true},
    TransformerClassInfo{.name = "TextCharCNNTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 12, .interpretability_min = 12, .tensorflow = true},
                         .params = kTextNetworkParams,
                         .factory = make_text_char_cnn,
                         .is_enabled = false,
                         .enabled_fn = text_char_cnn_enabled,
                         .takes_kwargs = true},
    // Enabled; its bounds (12 and 12, above every interpretability) keep
    // it out of the gene pool.
    TransformerClassInfo{.name = "NeuralNetFeaturesTransformer",
                         .pretty_name = "",
                         .flags = {.interpretability = 12, .interpretability_min = 12, .tensorflow = true},
                         .params = kNeuralNetFeaturesParams,
                         .factory = NeuralNetFeaturesTransformer::make},
    // The time-series classes.
    TransformerClassInfo{.name = "LinearLagsRegressionTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.interpretability = kTimeSeriesInterpretability, .interpretability_min = 0},
                         .params = kLinearLagsRegressionParams,
                         .factory = LinearLagsRegressionTransformer::make},
    TransformerClassInfo{.name = "LagsAggregatesTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.vexo = true, .interpretability = 10, .interpretability_min = 0},
                         .params = kLagsAggregatesParams,
                         .factory = LagsAggregatesTransformer::make},
    TransformerClassInfo{.name = "EwmaLagsTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.vexo = true, .interpretability = 8, .interpretability_min = 0},
                         .params = kEwmaLagsParams,
                         .factory = EwmaLagsTransformer::make},
    TransformerClassInfo{.name = "DateTimeLabelEncoder",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.vexo = true, .interpretability = kTimeSeriesInterpretability, .interpretability_min = 0},
                         .params = kDateTimeLabelEncoderParams,
                         .factory = DateTimeLabelEncoder::make},
    TransformerClassInfo{.name = "DateTimeLabelNormalizer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.interpretability = kTimeSeriesInterpretability, .interpretability_min = 0},
                         .params = kDateTimeLabelNormalizerParams,
                         .factory = DateTimeLabelNormalizer::make},
    TransformerClassInfo{.name = "LagsTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.vexo = true, .interpretability = kTimeSeriesInterpretability, .interpretability_min = 0},
                         .params = kLagsParams,
                         .factory = LagsTransformer::make},
    // Built by no gene: its interpretability admits no setting.
    TransformerClassInfo{.name = "LeadsTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.interpretability = 0, .interpretability_min = 0},
                         .params = kLeadsParams,
                         .factory = LeadsTransformer::make},
    TransformerClassInfo{.name = "LagsInteractionTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.vexo = true, .interpretability = 10, .interpretability_min = 0},
                         .params = kLagsInteractionParams,
                         .factory = LagsInteractionTransformer::make},
    // The calendar, holiday and forecast classes.
    TransformerClassInfo{.name = "SinceTargetGreaterThan",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.interpretability = 11, .interpretability_min = 0},
                         .params = kSinceTargetParams,
                         .factory = SinceTargetGreaterThan::make},
    TransformerClassInfo{.name = "IsHolidayTransformer",
                         .pretty_name = "IsHoliday",
                         .flags = {.vexo = true, .interpretability = 11, .interpretability_min = 0},
                         .params = kIsHolidayParams,
                         .factory = IsHolidayTransformer::make},
    TransformerClassInfo{.name = "DaysUntilSpecialDate",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.interpretability = 11, .interpretability_min = 0},
                         .params = kDaysUntilParams,
                         .factory = DaysUntilSpecialDate::make},
    TransformerClassInfo{.name = "TimeDiffTransfomer",
                         .pretty_name = "TimeDifference",
                         .flags = {.interpretability = 11, .interpretability_min = 0},
                         .params = kTimeDiffParams,
                         .factory = TimeDiffTransfomer::make},
    TransformerClassInfo{.name = "ProphetTransformer",
                         .pretty_name = kTimeSeriesPrettyName,
                         .flags = {.interpretability = 11, .interpretability_min = 0},
                         .params = kProphetParams,
                         .factory = ProphetTransformer::make},
};

// With call_once, threads that arrive during the first call wait until it has finished. If that
// call throws, the flag stays unset and the next caller runs the whole loop again, which does no
// harm because each row is simply assigned anew.
std::once_flag gpu_flags_once;

}  // namespace

// The count arrives as a function so that it is asked for only when the setting is on; with the
// setting off no GPU is counted. Any count other than zero says yes: on with 2 gives true, on with
// 0 gives false, and a negative count also gives true.
bool gpu_flag_at_load(bool setting_on, const std::function<int()>& num_gpus_per_experiment) {
  return setting_on && num_gpus_per_experiment() != 0;
}

// Fixes the GPU flags from the configuration of this moment; a setting changed later has no effect
// on the rows. Readers of the table take no lock, so this has to finish before other threads look
// at the flags.
void load_transformer_gpu_flags() {
  std::call_once(gpu_flags_once, [] {
    const auto& cfg = config::config();
    for (TransformerClassInfo& info : kCatalogue) {
      // A row without a setting name keeps its declared flag. The test also keeps the empty name
      // from being looked up in the configuration.
      if (info.gpu_setting.empty()) continue;
      info.flags.can_use_gpu = gpu_flag_at_load(cfg.get(info.gpu_setting).truthy(),
                                                [] { return gpu::get_num_gpus_per_experiment(); });
    }
    // The smart text transformer stands outside the catalogue; its class
    // flag is fixed at the same moment.
    static_cast<void>(SmartTextTransformer::can_use_gpu());
  });
}

// The first call decides: a later one with another `have_tf` leaves the rows as they are. Like the
// GPU flags, the bounds are written without a lock for readers, so the call belongs to start-up,
// before the table is used to choose classes.
void load_text_network_flags(bool have_tf) {
  static std::once_flag once;
  std::call_once(once, [have_tf] {
    // The pair comes as upper bound first, lower bound second. Swapping the names would still
    // compile and would turn the range of each text-network class around.
    const auto [hi, lo] = text_network_bounds(have_tf);
    for (TransformerClassInfo& info : kCatalogue) {
      // Rows are picked by exact name from the shared list. A name in that list with no row here
      // is passed over without an error, so renaming a row means changing the list too; otherwise
      // the row keeps its declared bounds.
      if (std::find(std::begin(kTextNetworkClasses), std::end(kTextNetworkClasses), info.name) ==
          std::end(kTextNetworkClasses)) {
        continue;
      }
      // Both bounds are replaced together, so the 12 and 12 written in the rows hold only until
      // this has run.
      info.flags.interpretability = hi;
      info.flags.interpretability_min = lo;
    }
  });
}

// A view of the live table and not a copy: the flags set at start-up are visible through a span
// taken earlier, and the span stays valid for the life of the program. Rows appear in declaration
// order.
std::span<const TransformerClassInfo> transformer_catalogue() {
  return kCatalogue;
}

// Tries a small per-thread table first and the shared index by name second. An unknown name gives
// null, which transformer_class turns into an error. A returned pointer refers to a row of the
// static table, so callers may keep it and will see flags that are set later.
const TransformerClassInfo* find_transformer_class(std::string_view name) {
  // Looked up for every transformer a row passes through: the rows are
  // indexed by name once (the first row of a name wins, as a scan finds it).
  static const std::unordered_map<std::string_view, const TransformerClassInfo*> index = [] {
    // The keys are views of the names in the rows, which live as long as the program, so nothing
    // is copied. emplace leaves an existing key alone, which is what lets the first of two equal
    // names win. The index is built during the first lookup, and other threads wait until it is
    // complete.
    std::unordered_map<std::string_view, const TransformerClassInfo*> out;
    for (const TransformerClassInfo& info : kCatalogue) out.emplace(info.name, &info);
    return out;
  }();
  // Callers nearly always pass their class's own name constant: a row found
  // for a text at one address is kept in a small table by that address and
  // taken again when the text there still reads the same, without hashing it.
  struct Seen {
    // The address is only a hint about where to look. It proves nothing about the text, which is
    // why the row is stored beside it and its name compared again on each hit.
    const char* data = nullptr;
    const TransformerClassInfo* info = nullptr;
  };
  // One table for each thread, so reading and overwriting slots needs no lock. It starts with null
  // entries and has a fixed size of 64.
  thread_local std::array<Seen, 64> seen{};
  // Dropping the low three bits puts addresses within the same eight bytes into one slot. Address
  // 0x1048 gives 521, and 521 % 64 is slot 9; 0x1248 gives 585 and lands in slot 9 too. Such a
  // clash costs only speed, since the later name displaces the earlier one.
  Seen& slot = seen[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % seen.size()];
  // The three tests depend on each other. An empty view may have a null address and would match an
  // unused slot, so `info` is tested before it is followed. The name comparison catches a buffer
  // that has since been filled with another text, and a view that starts at the same address with
  // a different length.
  if (slot.data == name.data() && slot.info != nullptr && slot.info->name == name) return slot.info;
  const auto it = index.find(name);
  // A miss is not remembered: the slot keeps its former entry, and the same unknown name is hashed
  // again next time.
  if (it == index.end()) return nullptr;
  // Overwrites whatever the slot held. Only `data` comes from the caller, and it is compared but
  // never read through, so it does no harm when the caller's text is gone by the next lookup.
  slot = {.data = name.data(), .info = it->second};
  return it->second;
}

// For callers that cannot go on without the row: the reference is always valid, and an unknown
// name becomes a KeyError that quotes it. Code that only wants to test for a name uses
// find_transformer_class.
const TransformerClassInfo& transformer_class(std::string_view name) {
  if (const TransformerClassInfo* info = find_transformer_class(name)) return *info;
  throw KeyError(pyformat(kUnknownTransformer, std::string(name)));
}

// Does what a Python call does with keyword arguments, in two passes: the first refuses or sets
// aside names the row does not declare, the second gives each declared parameter a value. The
// result holds an entry for each of them, which is why factories may use at() without testing. An
// unexpected keyword is reported before a missing one when a call has both faults.
core::ValueMap bind_params(const TransformerClassInfo& info, const core::ValueMap& kwargs) {
  core::ValueMap extra;
  for (const auto& [key, value] : kwargs) {
    // is_string has to come first, because a map key may be of another kind, such as an integer,
    // and as_string is meant for text. Such a key counts as unknown.
    const bool known =
        key.is_string() && std::any_of(info.params.begin(), info.params.end(),
                                       [&](const ParamSpec& p) { return p.name == key.as_string(); });
    if (known) continue;
    // A row that takes extra keywords accepts unknown names only when they are texts; a key such
    // as 3 is refused for each row, and py_str makes it printable in the message.
    if (!info.takes_kwargs || !key.is_string()) {
      throw TypeError(pyformat(kUnexpectedKeyword, std::string(info.name), py_str(key)));
    }
    extra.set(key, value);
  }
  core::ValueMap bound;
  for (const ParamSpec& p : info.params) {
    const core::Value key(std::string(p.name));
    // A keyword passed as None counts as given. For TextTransformer, max_features=None stays null
    // and is not replaced by the default of 100; only a key that is absent gets the default.
    if (const core::Value* v = kwargs.find(key)) {
      bound.set(key, *v);
    } else if (p.required()) {
      // Stops at the first gap in declaration order, so a call with several missing arguments
      // hears of one at a time.
      throw TypeError(pyformat(kMissingArgument, std::string(info.name), std::string(p.name)));
    } else {
      // Parsed anew on each call, so two objects built with a default list do not share one. "[0,
      // 1, 2]" becomes a list of three integers and "'arpack'" the text arpack without its quotes.
      // A malformed literal shows up only when a call leaves that parameter out.
      bound.set(key, core::parse_py_literal(p.default_literal));
    }
  }
  // Set even when nothing was left over, so the factory of such a row always finds the key and may
  // get an empty dict. A keyword that is itself called "kwargs" is not declared by these rows, so
  // it ends up inside this dict and does not replace it.
  if (info.takes_kwargs) bound.set(core::Value("kwargs"), core::Value::dict(std::move(extra)));
  return bound;
}

// The order of the steps decides which error a caller sees: an unknown name first, then a class
// that cannot be built this way, then faulty keywords. Whether the row is enabled is not asked
// here, so a class that is switched off can still be built by name; the choice of classes lies
// with the callers.
std::shared_ptr<Transformer> make_transformer(std::string_view name, const core::ValueMap& kwargs) {
  const TransformerClassInfo& info = transformer_class(name);
  // PipelineWrapper and SequentialFeatureUnion have rows for their flags and parameters but no
  // factory. Testing before the binding gives them this message whatever keywords came along, and
  // keeps an empty function from being called.
  if (!info.factory) throw TypeError(pyformat(kNotBuildable, std::string(name)));
  return info.factory(bind_params(info, kwargs));
}

// Checks two rules the rest of the code takes for granted but the compiler cannot see. A new row
// has to satisfy both, so adding a class also means registering its type with the storage code.
void check_transformer_catalogue() {
  std::set<std::string_view> seen;
  for (const TransformerClassInfo& info : kCatalogue) {
    // insert reports false in `second` when the name is already there. A repeated name must not
    // pass, because the index keeps only the first row and the other could never be reached by
    // lookup.
    VZ_ASSERT(seen.insert(info.name).second, pyformat(kCatalogueTwice, std::string(info.name)));
    // The comparison uses the row's name letter for letter, so a class has to be registered under
    // exactly the spelling in the table. TimeDiffTransfomer, for example, must be registered in
    // that form; correcting the spelling on one side alone would make this fail.
    VZ_ASSERT(storage::is_registered_type(info.name),
              pyformat(kCatalogueNotRegistered, std::string(info.name)));
  }
}

}  // namespace vennelcore::transformers
