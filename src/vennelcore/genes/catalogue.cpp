/*
 * Holds the table of gene classes: which transformer each one drives, the columns it takes, its
 * parameters and the values they may have. `build_gene_catalogue` makes the rows from a
 * configuration, and `catalogue()` builds them once per process and derives the registry, the
 * exclusion list and the unique-gene list as pointers into those rows. The public lookups read
 * that one instance, so the references they return stay valid, and configuration changes after the
 * first lookup do not reach it. Row order is kept in the registry and in the exclusion list.
 */
#include "vennelcore/genes/catalogue.h"

#include <array>
#include <deque>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/messages.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/numeric/interactions.h"

namespace vennelcore::genes {

namespace {

using core::Value;
using Values = std::vector<Value>;

// Descriptors of transformers that are not part of this build: the name
// alone, reported not enabled, so the restriction drops their genes.
const transformers::TransformerClassInfo* transformer_descriptor(const std::string& name) {
  // A transformer known to the transformer catalogue gives its own row; the code below runs just
  // for unknown names.
  if (const auto* row = transformers::find_transformer_class(name)) return row;
  // Deques, because appending to one leaves the earlier elements where they are: the row pointers
  // already handed out, and a view into a stored name, stay valid. A vector could move them. The
  // lock covers the search and the append together, so two threads asking for the same name get
  // the same row.
  static std::mutex mutex;
  static std::deque<std::string> names;
  static std::deque<transformers::TransformerClassInfo> rows;
  std::lock_guard lock(mutex);
  for (const auto& row : rows)
    if (row.name == name) return &row;
  // The name is stored first so that the row is built from the kept string and not from the
  // caller's argument.
  names.push_back(name);
  rows.push_back({.name = names.back(),
                  .pretty_name = {},
                  .flags = {},
                  .params = {},
                  .factory = nullptr,
                  .is_enabled = false});
  return &rows.back();
}

// The upper end is excluded: `int_range(3, 101)` gives 3 to 100, and `int_range(2, 5)` gives 2, 3,
// 4.
Values int_range(int from, int to_excluded) {
  Values out;
  for (int i = from; i < to_excluded; ++i) out.emplace_back(i);
  return out;
}

// The interaction transformer's operations, in its table order: the gene
// offers exactly what the transformer can apply.
Values interaction_ops() {
  Values out;
  for (const auto& op : transformers::kInteractionOps) out.push_back(Value::callable(std::string(op.name)));
  return out;
}

// np.linspace(start, stop, num) with both ends included.
Values linspace(double start, double stop, int num) {
  Values out;
  // Needs `num` of at least 2, as it divides by `num - 1`. The last element is `stop` itself and
  // not a computed product, so rounding cannot push it off the end value.
  const double step = (stop - start) / static_cast<double>(num - 1);
  for (int i = 0; i < num; ++i) out.emplace_back(i == num - 1 ? stop : static_cast<double>(i) * step + start);
  return out;
}

// Every combination of `source` of each size from `lo` to `hi`, sizes in
// turn, positions in lexicographic order, each as a list of date-part
// functions in source order.
Values date_part_lists(const std::vector<const char*>& source, int lo, int hi) {
  // `hi` must not exceed the number of sources, since the first combination of size k uses the
  // positions 0 to k - 1. The number of lists is the sum of the binomials C(n, k), so widening the
  // range or the source list grows the catalogue quickly.
  Values out;
  const int n = static_cast<int>(source.size());
  for (int k = lo; k <= hi; ++k) {
    std::vector<int> idx(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) idx[static_cast<std::size_t>(i)] = i;
    while (true) {
      Value::List parts;
      for (int i : idx) parts.push_back(Value::callable(source[static_cast<std::size_t>(i)]));
      out.push_back(Value::list(std::move(parts)));
      // Advances to the next combination. From the right, skip positions that already hold their
      // largest value, n - k + i; raise the first that does not, and set the ones after it to
      // consecutive values. With n = 4 and k = 2, {0, 3} has its last position at the limit 3, so
      // position 0 goes to 1 and the result is {1, 2}. When all positions are at their limit, {2,
      // 3} here, this size is finished.
      int i = k - 1;
      while (i >= 0 && idx[static_cast<std::size_t>(i)] == n - k + i) --i;
      if (i < 0) break;
      ++idx[static_cast<std::size_t>(i)];
      for (int j = i + 1; j < k; ++j)
        idx[static_cast<std::size_t>(j)] = idx[static_cast<std::size_t>(j - 1)] + 1;
    }
  }
  return out;
}

// A list setting taken as it is when non-empty (truthy), else the fallback.
Values list_or(const config::Config& cfg, std::string_view key, Values fallback) {
  // An empty list gives the fallback, and so does a non-empty setting that is not a sequence, such
  // as a single number.
  const Value& v = cfg.get(key);
  if (v.truthy() && v.is_sequence()) return v.as_sequence();
  return fallback;
}

// Wraps the numbers as one list value, so that a parameter such as `layers` can offer whole lists
// as its alternatives.
Value float_list(std::initializer_list<double> xs) {
  Value::List out;
  for (double x : xs) out.emplace_back(x);
  return Value::list(std::move(out));
}

// Copies all fields of the parent, then sets the parent link and the name. Whatever differs, such
// as the transformer name, the value lists or the class flags, must be overwritten by the caller;
// a field forgotten there silently keeps the parent's value.
GeneClass derive(const GeneClass& parent, std::string name) {
  GeneClass row = parent;
  row.parent = parent.name;
  row.name = std::move(name);
  return row;
}

// Used inside value lists, where None is itself one of the values on offer, as in `min_rows`.
const Value kNone = Value::none();

}  // namespace

// Reads settings from `cfg` alone, so a call with another configuration gives an independent
// table. The shared value lists and parameter lists come first, then the rows in registry order,
// and last the transformer descriptors.
std::vector<GeneClass> build_gene_catalogue(const config::Config& cfg) {
  // The configured bin lists replace these defaults as a whole; the two are not merged.
  const Values te_bins = list_or(cfg, "te_bin_list", {25, 10, 100, 250});
  const Values ohe_bins = list_or(cfg, "ohe_bin_list", {10, 25, 50, 75, 100});
  const Value holiday_country = cfg.get("holiday_country");
  const Value tf_epochs = cfg.get("tensorflow_max_epochs_nlp");
  const double prob_interaction = cfg.get_double("prob_lagsinteraction");
  const double prob_aggregates = cfg.get_double("prob_lagsaggregates");

  // The value lists shared by the target-encoding genes. A list of one value pins the parameter,
  // which is how `multi_class` is tied to the row's own variant.
  auto te_common = [](bool multi) {
    return std::vector<Mutation>{
        {.name = "num_folds", .values = {5}},           {.name = "random_state", .values = {42}},
        {.name = "cv_type", .values = {"KFold"}},       {.name = "inflection_point", .values = {10, 20, 100}},
        {.name = "steepness", .values = {1, 3, 5, 10}}, {.name = "min_rows", .values = {kNone, 10, 20, 100}},
        {.name = "multi_class", .values = {multi}},
    };
  };
  // Takes `front` by value and appends to that copy, so `cluster_front` and `bins_front` can be
  // used again for the next row.
  auto with_front = [](std::vector<Mutation> front, const std::vector<Mutation>& rest) {
    front.insert(front.end(), rest.begin(), rest.end());
    return front;
  };
  const std::vector<Mutation> cluster_front = {
      {.name = "clust_num", .values = int_range(3, 101)},
      {.name = "unique_vals", .values = {false}},
      {.name = "l2_norm", .values = {true, false}},
  };
  // A parameter list names what the gene accepts. Names without a value list in the row, such as
  // `num_cols` or `output_features_to_drop`, have to be supplied when the gene is made, so a new
  // name here needs either a value list or a factory that sets it.
  const std::vector<std::string> cluster_te_params = {
      "num_cols", "clust_num",        "unique_vals", "l2_norm",  "num_folds",   "random_state",
      "cv_type",  "inflection_point", "steepness",   "min_rows", "multi_class", "output_features_to_drop"};
  const std::vector<std::string> cv_te_single_params = {
      "cat_cols", "num_folds",   "random_state",           "cv_type", "inflection_point", "steepness",
      "min_rows", "multi_class", "output_features_to_drop"};
  std::vector<std::string> cv_te_multi_params = cv_te_single_params;
  // Inserted before the last element, so the order becomes ..., `multi_class`, `max_k`,
  // `output_features_to_drop`. This relies on `output_features_to_drop` being last in the single
  // list.
  cv_te_multi_params.insert(cv_te_multi_params.end() - 1, "max_k");
  const std::vector<std::string> numtocat_te_params = {
      "num_cols",         "bins",      "num_folds", "random_state", "cv_type",
      "inflection_point", "steepness", "min_rows",  "multi_class",  "output_features_to_drop"};
  std::vector<std::string> numcat_te_params = numtocat_te_params;
  // Gives `num_cols`, `cat_cols`, `bins`, ...: the same parameters as the binned numeric encoding,
  // with the categorical columns added in second place.
  numcat_te_params.insert(numcat_te_params.begin() + 1, "cat_cols");
  // Shared by the cluster id and cluster distance rows, which differ in their value lists.
  const std::vector<std::string> cluster_params = {"num_cols", "clust_num",    "unique_vals",
                                                   "l2_norm",  "random_state", "output_features_to_drop"};
  // Shared by the date-time and the date row; `funcs` is the one parameter here for which those
  // rows carry values.
  const std::vector<std::string> date_params = {
      "dt_cols", "funcs", "random_state", "output_features_to_drop", "encoder", "datetime_format"};
  const std::vector<std::string> text_lin_full = {"txt_cols",
                                                  "cv_folds",
                                                  "random_state",
                                                  "cv_type",
                                                  "max_ngram",
                                                  "C",
                                                  "classification",
                                                  "output_features_to_drop",
                                                  "output_features_to_drop"};
  const std::vector<std::string> text_clust_te_params = {
      "txt_cols",  "max_features", "max_ngram",        "n_clusters",
      "num_folds", "cv_type",      "inflection_point", "steepness",
      "min_rows",  "multi_class",  "random_state",     "output_features_to_drop"};
  const std::vector<std::string> lag_head = {"time_column", "tgc", "pred_gap", "pred_periods"};
  const std::vector<std::string> lag_tail = {"nan_value", "mfr", "n_jobs", "random_state",
                                             "output_features_to_drop"};
  // Puts a row's own parameters between the fixed head and tail. `LagsGene` passes three and ends
  // up with 4 + 3 + 5 = 12 names, its own at places five to seven.
  auto lag_params = [&](std::vector<std::string> middle) {
    std::vector<std::string> out = lag_head;
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), lag_tail.begin(), lag_tail.end());
    return out;
  };
  // `c` is moved into the list, so each call has to pass its own set of values; `cls` pins the
  // `classification` parameter to the row's kind.
  auto text_lin_mutations = [](Values c, bool cls) {
    return std::vector<Mutation>{
        {.name = "cv_folds", .values = {5}},      {.name = "random_state", .values = {42}},
        {.name = "cv_type", .values = {"KFold"}}, {.name = "max_ngram", .values = {1, 2, 3}},
        {.name = "C", .values = std::move(c)},    {.name = "classification", .values = {cls}},
    };
  };
  // `steepness` gets 20 evenly spaced values from 0.01 to 1.5: the step is 1.49 / 19, about 0.078,
  // so the second value is about 0.088.
  auto text_clust_te_mutations = [](Values max_features, bool multi) {
    return std::vector<Mutation>{
        {.name = "max_features", .values = std::move(max_features)},
        {.name = "random_state", .values = {42}},
        {.name = "num_folds", .values = {5}},
        {.name = "max_ngram", .values = {1, 2, 3}},
        {.name = "n_clusters", .values = int_range(3, 101)},
        {.name = "cv_type", .values = {"KFold"}},
        {.name = "inflection_point", .values = {3, 10, 20, 100}},
        {.name = "steepness", .values = linspace(0.01, 1.5, 20)},
        {.name = "min_rows", .values = {kNone, 10, 20, 100}},
        {.name = "multi_class", .values = {multi}},
    };
  };
  // The callers vary `num_classes` alone: 2 for the two-class row, None for the multiclass row and
  // 1 for the regressor. The epochs come from the configuration.
  auto text_cnn_mutations = [&](Value num_classes) {
    return std::vector<Mutation>{
        {.name = "num_classes", .values = {std::move(num_classes)}},
        {.name = "epochs", .values = {tf_epochs}},
        {.name = "filter", .values = {128}},
        {.name = "activation", .values = {"relu"}},
        {.name = "batch_size", .values = {32}},
        {.name = "random_state", .values = {42}},
        {.name = "dropout", .values = {0.3}},
        {.name = "n_layers", .values = {1}},
        {.name = "cv_folds", .values = {3}},
    };
  };
  // The bins come from `ohe_bins`, so a configured list applies to both one-hot rows alike.
  auto ohe_mutations = [&](bool multi) {
    return std::vector<Mutation>{
        {.name = "max_cat_bins", .values = ohe_bins},
        {.name = "sort_order", .values = {"lexical"}},
        {.name = "multi_class", .values = {multi}},
    };
  };
  // `layers` offers four whole lists, of three, one, three and one entries. `random_state` is in
  // the parameter lists of these genes but has no values here.
  auto nn_mutations = [](bool cls) {
    return std::vector<Mutation>{
        {.name = "n_features", .values = int_range(2, 5)},
        {.name = "min_neurons", .values = {0, 8, 16, 32, 64}},
        {.name = "layers",
         .values = {float_list({4.0, 1.0, 4.0}), float_list({4.0}), float_list({4.0, 2.0, 1.0}),
                    float_list({1.0})}},
        {.name = "activation", .values = {"BatchNorm_ELU"}},
        {.name = "classification", .values = {cls}},
    };
  };
  const std::vector<std::string> nn_a = {"num_cols",       "cat_cols",     "n_features",
                                         "min_neurons",    "layers",       "activation",
                                         "classification", "random_state", "output_features_to_drop"};
  // Two variants of the full list: `nn_b` loses the first name, `num_cols`, for the categorical
  // genes, and `nn_c` loses the second, `cat_cols`, for the numeric ones. The erased positions
  // depend on the order in `nn_a`.
  std::vector<std::string> nn_b = nn_a;
  nn_b.erase(nn_b.begin());
  std::vector<std::string> nn_c = nn_a;
  nn_c.erase(nn_c.begin() + 1);
  // `cls` sets both the `classification` parameter and the row's own flag, so the two cannot drift
  // apart. `upper` is stored as `count_upper` beside the `NeuralNet` count rule.
  auto nn = [&](std::string name, std::string coltype, int mincols, bool cls, std::vector<std::string> params,
                int upper) {
    return GeneClass{.name = std::move(name),
                     .transformer_name = "NeuralNetFeaturesTransformer",
                     .mincols = mincols,
                     .coltype = std::move(coltype),
                     .valid_params = std::move(params),
                     .mutations = nn_mutations(cls),
                     .classification = cls,
                     .start_epoch = 10,
                     .count_rule = CountRule::NeuralNet,
                     .count_upper = upper};
  };

  // The order of the pushes becomes the order of the registry, so a new row placed in the middle
  // shifts the ones after it.
  std::vector<GeneClass> rows;
  rows.push_back({.name = "FilterGene",
                  .transformer_name = "FilterTransformer",
                  .maxcols = 1,
                  .valid_params = {"num_cols", "output_features_to_drop"},
                  .count_rule = CountRule::One});
  rows.push_back({.name = "FrequentGene",
                  .transformer_name = "FrequentTransformer",
                  .coltype = "categorical",
                  .valid_params = {"cat_cols", "norm", "random_state", "output_features_to_drop"},
                  .mutations = {{.name = "norm", .values = {true, false}}}});
  // Minimum and maximum are both 2, so the gene takes exactly a pair of numeric columns.
  rows.push_back(
      {.name = "BulkInteractionsGene",
       .transformer_name = "BulkInteractionsTransformer",
       .mincols = 2,
       .maxcols = 2,
       .valid_params = {"num_cols", "interactions_funcs", "random_state", "output_features_to_drop"},
       .mutations = {{.name = "interactions_funcs",
                      .values = interaction_ops()}}});
  // Marked as outside the registry: it lands in the exclusion list, yet it can still be found by
  // name.
  rows.push_back({.name = "ClusterIdGene",
                  .transformer_name = "ClusterIdTransformer",
                  .valid_params = cluster_params,
                  .mutations = {{.name = "clust_num", .values = int_range(3, 101)},
                                {.name = "unique_vals", .values = {false}},
                                {.name = "l2_norm", .values = {false}}},
                  .in_registry = false});
  // One row per variant, multiclass first. `multi` sets the name, the pinned `multi_class` value
  // and `for_multiclass` together, and the three must agree.
  for (bool multi : {true, false})
    rows.push_back({.name = multi ? "ClusterIDTargetEncodeMultiGene" : "ClusterIDTargetEncodeSingleGene",
                    .transformer_name = "ClusterTETransformer",
                    .valid_params = cluster_te_params,
                    .mutations = with_front(cluster_front, te_common(multi)),
                    .for_multiclass = multi,
                    .default_rule = DefaultRule::ClusterTargetEncode});
  rows.push_back({.name = "TruncSvdNumGene",
                  .transformer_name = "TruncSVDNumTransformer",
                  .mincols = 2,
                  .valid_params = {"num_cols", "n_components", "random_state", "output_features_to_drop"},
                  .mutations = {{.name = "n_components", .values = {1, 2, 3}}}});
  for (bool multi : {true, false}) {
    // `max_k` is added to the value lists just for the multiclass row, in step with the parameter
    // list chosen below, which names it just for that row.
    std::vector<Mutation> m = te_common(multi);
    if (multi) m.push_back({.name = "max_k", .values = {5}});
    rows.push_back({.name = multi ? "CvTargetEncodeMultiGene" : "CvTargetEncodeSingleGene",
                    .transformer_name = "CVTargetEncodeDT",
                    .coltype = "categorical",
                    .valid_params = multi ? cv_te_multi_params : cv_te_single_params,
                    .mutations = std::move(m),
                    .for_multiclass = multi,
                    .default_rule = DefaultRule::CvTargetEncode});
  }
  // Shared by the next two pairs of rows, so `te_bin_list` governs the numeric and the
  // mixed-column encodings alike.
  const std::vector<Mutation> bins_front = {{.name = "bins", .values = te_bins}};
  for (bool multi : {true, false})
    rows.push_back({.name = multi ? "NumToCatTargetEncodeMultiGene" : "NumToCatTargetEncodeSingleGene",
                    .transformer_name = "NumToCatTETransformer",
                    .valid_params = numtocat_te_params,
                    .mutations = with_front(bins_front, te_common(multi)),
                    .for_multiclass = multi,
                    .default_rule = DefaultRule::BinnedTargetEncode});
  // The "numcat" rows take numeric and categorical columns together, which is why their parameter
  // lists name both `num_cols` and `cat_cols`.
  for (bool multi : {true, false})
    rows.push_back({.name = multi ? "NumCatTargetEncodeMultiGene" : "NumCatTargetEncodeSingleGene",
                    .transformer_name = "NumCatTETransformer",
                    .coltype = "numcat",
                    .valid_params = numcat_te_params,
                    .mutations = with_front(bins_front, te_common(multi)),
                    .for_multiclass = multi,
                    .default_rule = DefaultRule::BinnedTargetEncode});
  // Has value lists of its own instead of the shared ones: it has no `multi_class`,
  // `inflection_point` or `steepness`, and its `min_rows` goes down to 1.
  rows.push_back({.name = "CvCatNumEncodeGene",
                  .transformer_name = "CVCatNumEncodeDT",
                  .coltype = "numcat",
                  .valid_params = {"num_cols", "cat_cols", "func", "min_rows", "num_folds", "random_state",
                                   "cv_type", "output_features_to_drop", "drop_na"},
                  .mutations = {{.name = "func", .values = {"mean", "sd", "min", "max"}},
                                {.name = "min_rows", .values = {kNone, 1, 3, 10, 100}},
                                {.name = "num_folds", .values = {5}},
                                {.name = "random_state", .values = {42}},
                                {.name = "drop_na", .values = {true}},
                                {.name = "cv_type", .values = {"KFold"}}}});
  // Ten date parts taken 6 to 9 at a time give 210 + 120 + 45 + 10 = 385 lists to choose from; no
  // list holds all ten.
  rows.push_back({.name = "DateTimeGene",
                  .transformer_name = "DatesTransformer",
                  .maxcols = 1,
                  .maxperturb = 5,
                  .coltype = "datetime",
                  .valid_params = date_params,
                  .mutations = {{.name = "funcs",
                                 .values = date_part_lists(
                                     {"get_dayofyear", "get_weekday", "get_day", "get_hour", "get_week",
                                      "get_month", "get_year", "get_quarter", "get_minute", "get_second"},
                                     6, 9)}},
                  .count_rule = CountRule::One});
  // The same transformer for columns without a time of day, so hour, minute and second are left
  // out. Seven parts taken 4 to 6 at a time give 35 + 21 + 7 = 63 lists.
  rows.push_back(
      {.name = "DateGene",
       .transformer_name = "DatesTransformer",
       .maxcols = 1,
       .maxperturb = 5,
       .coltype = "date",
       .valid_params = date_params,
       .mutations = {{.name = "funcs",
                      .values = date_part_lists({"get_dayofyear", "get_weekday", "get_day", "get_week",
                                                 "get_month", "get_year", "get_quarter"},
                                                4, 6)}},
       .count_rule = CountRule::One});
  // The configured country is placed ahead of five fixed ones, so the gene can also try holidays
  // of countries that were not configured.
  rows.push_back({.name = "HolidayGene",
                  .transformer_name = "IsHolidayTransformer",
                  .maxcols = 1,
                  .maxperturb = 4,
                  .coltype = "date",
                  .valid_params = {"dt_cols", "country", "random_state", "output_features_to_drop", "encoder",
                                   "datetime_format"},
                  .mutations = {{.name = "country",
                                 .values = {holiday_country, "US", "UnitedKingdom", "EuropeanCentralBank",
                                            "Germany", "Mexico"}}},
                  .count_rule = CountRule::One});
  // `max_features` offers None alone, so the values to vary are `tf_idf`, the n-gram length and
  // the reduced dimension.
  rows.push_back({.name = "TextGene",
                  .transformer_name = "TextTransformer",
                  .maxcols = 1,
                  .maxperturb = 4,
                  .coltype = "text",
                  .valid_params = {"txt_cols", "max_features", "tf_idf", "max_ngram", "dim_reduction",
                                   "random_state", "output_features_to_drop"},
                  .mutations = {{.name = "max_features", .values = {kNone}},
                                {.name = "tf_idf", .values = {true, false}},
                                {.name = "max_ngram", .values = {1, 2, 3}},
                                {.name = "dim_reduction", .values = {50, 75, 100}}},
                  .count_rule = CountRule::One});
  rows.push_back({.name = "StrFeatureGene",
                  .transformer_name = "StrFeatureTransformer",
                  .maxcols = 1,
                  .coltype = "text",
                  .valid_params = {"txt_cols", "random_state", "output_features_to_drop"},
                  .count_rule = CountRule::One});
  // Offers 3 to 10 clusters, where the cluster id and cluster encoding rows go from 3 to 100.
  rows.push_back({.name = "ClusterDistGene",
                  .transformer_name = "ClusterDistTransformer",
                  .valid_params = cluster_params,
                  .mutations = {{.name = "clust_num", .values = int_range(3, 11)},
                                {.name = "unique_vals", .values = {false}},
                                {.name = "l2_norm", .values = {false}}}});
  rows.push_back({.name = "WeightOfEvidenceGene",
                  .transformer_name = "WeightOfEvidenceTransformer",
                  .coltype = "categorical",
                  .valid_params = {"cat_cols", "num_folds", "random_state", "cv_type", "max_k",
                                   "output_features_to_drop"},
                  .mutations = {{.name = "num_folds", .values = {5}},
                                {.name = "random_state", .values = {42}},
                                {.name = "cv_type", .values = {"KFold"}},
                                {.name = "max_k", .values = {5}}},
                  .classification = true});
  // A non-empty `woe_bin_list` replaces either fallback. Both weight-of-evidence rows then offer
  // the same bins and differ in `binner_type` alone.
  auto woe_mutations = [&](Values fallback, const char* binner) {
    return std::vector<Mutation>{
        {.name = "bins", .values = list_or(cfg, "woe_bin_list", std::move(fallback))},
        {.name = "num_folds", .values = {5}},
        {.name = "random_state", .values = {42}},
        {.name = "cv_type", .values = {"KFold"}},
        {.name = "binner_type", .values = {binner}}};
  };
  rows.push_back({.name = "NumToCatWeightOfEvidenceGene",
                  .transformer_name = "NumToCatWoETransformer",
                  .valid_params = {"num_cols", "bins", "num_folds", "random_state", "cv_type", "binner_type",
                                   "output_features_to_drop"},
                  .mutations = woe_mutations({25, 10, 100, 250}, "equal"),
                  .classification = true,
                  .default_rule = DefaultRule::BinnedWeightOfEvidence});
  {
    // Reads `rows.back()`, so this block has to stay directly after the push of
    // `NumToCatWeightOfEvidenceGene`; a row put in between would become the parent. The copy is
    // complete before the push below, which may reallocate `rows`.
    GeneClass mono = derive(rows.back(), "NumToCatWeightOfEvidenceMonotonicGene");
    mono.transformer_name = "NumToCatWoEMonotonicTransformer";
    // The fallback has the same four bin counts as the parent's but starts with 10 instead of 25.
    mono.mutations = woe_mutations({10, 25, 100, 250}, "monotonic");
    rows.push_back(std::move(mono));
  }
  // Both rows offer the same five values of `C`, in an order that starts with 1 for the classifier
  // and with 100 for the regressor.
  for (bool cls : {true, false})
    rows.push_back({.name = cls ? "TextLinClassifierGene" : "TextLinRegressorGene",
                    .transformer_name = "TextLinModelTransformer",
                    .maxcols = 1,
                    .maxperturb = 4,
                    .coltype = "text",
                    .valid_params = text_lin_full,
                    .mutations = text_lin_mutations(
                        cls ? Values{1, 100, 10, 0.1, 0.01} : Values{100, 10, 1, 0.1, 0.01}, cls),
                    .classification = cls,
                    .count_rule = CountRule::One});
  // The template of nine rows: the multiclass and regressor variants derive from it, and the
  // `TextBiGRU` and `CharCNN` rows derive from these three. A change here, for example to
  // `clean_dead` or the parameter list, reaches all of them.
  const GeneClass cnn_single{
      .name = "TextCNNClassifierSingleGene",
      .transformer_name = "TextCNNTransformer",
      .maxcols = 1,
      .maxperturb = 4,
      .coltype = "text",
      .valid_params = {"txt_cols", "cv_folds", "random_state", "num_classes", "epochs", "filter",
                       "activation", "batch_size", "dropout", "n_layers", "output_features_to_drop"},
      .mutations = text_cnn_mutations(2),
      .for_multiclass = false,
      .classification = true,
      .clean_dead = false,
      .count_rule = CountRule::One};
  GeneClass cnn_multi = derive(cnn_single, "TextCNNClassifierMultiGene");
  cnn_multi.for_multiclass = true;
  cnn_multi.mutations = text_cnn_mutations(kNone);
  // Derived from the two-class row, so it keeps `for_multiclass` false; the classification flag
  // and the class count are what has to be reset.
  GeneClass cnn_regressor = derive(cnn_single, "TextCNNRegressorGene");
  cnn_regressor.classification = false;
  cnn_regressor.mutations = text_cnn_mutations(1);
  rows.push_back(cnn_single);
  rows.push_back(cnn_multi);
  rows.push_back(cnn_regressor);
  for (const auto& [prefix, transformer] :
       {std::pair{"TextBiGRU", "TextBiGRUTransformer"}, std::pair{"CharCNN", "TextCharCNNTransformer"}}) {
    // Points at the three local variables and not at their copies in `rows`, because the pushes in
    // this loop can reallocate `rows` and leave pointers into it dangling.
    for (const GeneClass* base : std::array<const GeneClass*, 3>{&cnn_single, &cnn_multi, &cnn_regressor}) {
      // Swaps the name prefix: "TextCNNClassifierMultiGene" without its first seven characters is
      // "ClassifierMultiGene", which gives "TextBiGRUClassifierMultiGene" and
      // "CharCNNClassifierMultiGene". The new row's parent is the `TextCNN` row of the same
      // variant.
      std::string suffix = base->name.substr(std::string("TextCNN").size());
      GeneClass row = derive(*base, std::string(prefix) + suffix);
      row.transformer_name = transformer;
      rows.push_back(std::move(row));
    }
  }
  // The single variant comes first here, unlike in the target-encoding loops above.
  for (bool multi : {false, true})
    rows.push_back({.name = multi ? "OHEMultiGene" : "OHESingleGene",
                    .transformer_name = "OHETransformer",
                    .maxperturb = 2,
                    .coltype = "ohe_categorical",
                    .valid_params = {"cat_cols", "max_cat_bins", "sort_order", "multi_class",
                                     "output_features_to_drop", "random_state"},
                    .mutations = ohe_mutations(multi),
                    .for_multiclass = multi,
                    .count_rule = CountRule::One});
  // A function instead of a loop, because the two rows are not neighbours in the table: the
  // `LexiLabelEncoderGene` row stands between them.
  auto sorted_le = [](bool multi) {
    return GeneClass{.name = multi ? "SortedLEMultiGene" : "SortedLESingleGene",
                     .transformer_name = "SortedLETransformer",
                     .coltype = "categorical",
                     .valid_params = {"cat_cols", "multi_class", "output_features_to_drop", "random_state"},
                     .mutations = {{.name = "multi_class", .values = {multi}}},
                     .for_multiclass = multi,
                     .count_rule = CountRule::One};
  };
  rows.push_back(sorted_le(false));
  // n_jobs is listed but has no value list and no factory sets it, so a gene
  // of this kind is made only from parameters that name it (a stored gene);
  // the factories' genes are refused ("Parameter n_jobs is missing ...").
  // The interpretability restriction keeps the kind out of every gene pool.
  rows.push_back({.name = "LexiLabelEncoderGene",
                  .transformer_name = "LexiLabelEncoder",
                  .coltype = "categorical",
                  .valid_params = {"cat_cols", "lexicographical_order", "n_jobs", "output_features_to_drop",
                                   "random_state"},
                  .mutations = {{.name = "lexicographical_order", .values = {true}}}});
  rows.push_back(sorted_le(true));
  // Has no value lists at all, so everything in its parameter list has to be supplied when the
  // gene is made.
  rows.push_back({.name = "LagsGene",
                  .transformer_name = "LagsTransformer",
                  .coltype = "time_column",
                  .valid_params = lag_params({"lag_sizes", "target", "lag_feature"}),
                  .count_rule = CountRule::One});
  // `alpha` is the one parameter with values here; `orders` and the lag settings have to be
  // supplied.
  rows.push_back({.name = "EwmaLagsGene",
                  .transformer_name = "EwmaLagsTransformer",
                  .coltype = "time_column",
                  .valid_params = lag_params({"lag_sizes", "target", "lag_feature", "alpha", "orders"}),
                  .mutations = {{.name = "alpha", .values = {0.05, 0, 0.1, 0.5, 0.9}}},
                  .count_rule = CountRule::One});
  // The probabilities of this row and the next come from the configuration; the other lag rows
  // leave `prob` at its default.
  rows.push_back({.name = "LagsInteractionGene",
                  .transformer_name = "LagsInteractionTransformer",
                  .coltype = "time_column",
                  .prob = prob_interaction,
                  .valid_params = lag_params({"lag_interactions", "lag_feature", "target"}),
                  .count_rule = CountRule::One});
  rows.push_back({.name = "LagsAggregatesGene",
                  .transformer_name = "LagsAggregatesTransformer",
                  .coltype = "time_column",
                  .prob = prob_aggregates,
                  .valid_params = lag_params({"lag_sizes", "lag_feature", "target", "aggregates"}),
                  .count_rule = CountRule::One});
  // The cluster count runs from 1 to 32 here, while the text cluster encoding below uses 3 to 100.
  rows.push_back({.name = "TextClusterDistGene",
                  .transformer_name = "TextClustDistTransformer",
                  .maxcols = 1,
                  .maxperturb = 4,
                  .coltype = "text",
                  .valid_params = {"txt_cols", "max_features", "max_ngram", "n_clusters", "sparsify",
                                   "random_state", "output_features_to_drop"},
                  .mutations = {{.name = "max_features", .values = {100, 1000, 2000, 10000}},
                                {.name = "random_state", .values = {42}},
                                {.name = "max_ngram", .values = {1, 2, 3}},
                                {.name = "n_clusters", .values = int_range(1, 33)},
                                {.name = "sparsify", .values = {true, false}}},
                  .count_rule = CountRule::One});
  // The multiclass row also offers 10000 features; the single row stops at 2000.
  for (bool multi : {true, false})
    rows.push_back(
        {.name = multi ? "TextClustTEMultiGene" : "TextClustTESingleGene",
         .transformer_name = "TextClustTETransformer",
         .maxcols = 1,
         .maxperturb = 4,
         .coltype = "text",
         .valid_params = text_clust_te_params,
         .mutations = text_clust_te_mutations(
             multi ? Values{kNone, 100, 1000, 2000, 10000} : Values{kNone, 100, 1000, 2000}, multi),
         .for_multiclass = multi,
         .count_rule = CountRule::One});
  // Column type, least number of columns and parameter list must fit together: "numcat" goes with
  // the full list and a minimum of 1, the one-type rows with a shortened list and a minimum of 2.
  // The upper count is 10 for the two one-type classifiers and 20 for the other four.
  rows.push_back(nn("NeuralNetFeaturesClassifGene", "numcat", 1, true, nn_a, 20));
  rows.push_back(nn("NeuralNetFeaturesCatClassifGene", "categorical", 2, true, nn_b, 10));
  rows.push_back(nn("NeuralNetFeaturesNumClassifGene", "numeric", 2, true, nn_c, 10));
  rows.push_back(nn("NeuralNetFeaturesRegressGene", "numcat", 1, false, nn_a, 20));
  rows.push_back(nn("NeuralNetFeaturesCatRegressGene", "categorical", 2, false, nn_b, 20));
  rows.push_back(nn("NeuralNetFeaturesNumRegressGene", "numeric", 2, false, nn_c, 20));

  // Done last and by name, so a derived row that was given another transformer name gets that
  // transformer's descriptor and not its parent's.
  for (GeneClass& row : rows) row.transformer = transformer_descriptor(row.transformer_name);
  return rows;
}

namespace {

// `registry`, `excluded` and `unique` hold pointers into `rows`, so `rows` must be complete before
// they are filled and must not grow or be reassigned afterwards.
struct Catalogue {
  std::vector<GeneClass> rows;
  GeneClassList registry;
  GeneClassList excluded;
  std::vector<std::pair<GeneClassRef, std::string>> unique;
};

const Catalogue& catalogue() {
  // A function-local static: the first caller builds it, and threads that arrive meanwhile wait
  // for it. Its configuration is the snapshot taken at that moment.
  static const Catalogue cat = [] {
    Catalogue c;
    c.rows = build_gene_catalogue(*config::config().snapshot());
    // Each row goes to exactly one of the two lists, in table order.
    for (const GeneClass& row : c.rows) (row.in_registry ? c.registry : c.excluded).push_back(&row);
    // Gives null for a name that is not in the table, and that null would be stored in `unique`
    // unnoticed; when a row is renamed, the names below have to follow.
    auto find = [&c](std::string_view name) -> GeneClassRef {
      for (const GeneClass& row : c.rows)
        if (row.name == name) return &row;
      return nullptr;
    };
    // Pairs 18 one-column text and date genes with the parameter that holds their column. The
    // order is fixed here and differs from the table's, as the text cluster genes come after the
    // dates. `HolidayGene` takes one column too but is not in the list.
    for (const char* name :
         {"TextGene", "StrFeatureGene", "TextLinClassifierGene", "TextLinRegressorGene",
          "TextCNNClassifierSingleGene", "TextCNNClassifierMultiGene", "TextCNNRegressorGene",
          "TextBiGRUClassifierSingleGene", "TextBiGRUClassifierMultiGene", "TextBiGRURegressorGene",
          "CharCNNClassifierSingleGene", "CharCNNClassifierMultiGene", "CharCNNRegressorGene"})
      c.unique.emplace_back(find(name), "txt_cols");
    c.unique.emplace_back(find("DateTimeGene"), "dt_cols");
    c.unique.emplace_back(find("DateGene"), "dt_cols");
    for (const char* name : {"TextClusterDistGene", "TextClustTESingleGene", "TextClustTEMultiGene"})
      c.unique.emplace_back(find(name), "txt_cols");
    // Returning `c` keeps the pointers good: whether the object is built in place or moved, the
    // row storage itself stays where it is.
    return c;
  }();
  return cat;
}

}  // namespace

// Covers the registered and the excluded rows, but not the base class "Gene", which is kept apart
// from the table.
std::span<const GeneClass> gene_catalogue() {
  return catalogue().rows;
}

const GeneClassList& all_genes() {
  return catalogue().registry;
}

const GeneClassList& gene_exclusion_list() {
  return catalogue().excluded;
}

// "Gene" is answered from its own static object before the search, as it has no row. Excluded rows
// are found as well; an unknown name gives null, for callers that can go on without a class.
GeneClassRef find_gene_class(std::string_view name) {
  if (name == "Gene") return &base_gene_class();
  for (const GeneClass& row : catalogue().rows)
    if (row.name == name) return &row;
  return nullptr;
}

// The throwing form of the lookup above, for callers that need the class to exist.
const GeneClass& gene_class(std::string_view name) {
  if (GeneClassRef row = find_gene_class(name)) return *row;
  raise<KeyError>(fmt::format(fmt::runtime(messages::kUnknownGeneClass), py_repr_string(name)));
}

// "numcat" has no entry, since those genes take two column parameters and no single name would
// fit. Several types share a parameter: "date" and "datetime" both map to `dt_cols`.
const std::vector<std::pair<std::string, std::string>>& cats_to_inps() {
  static const std::vector<std::pair<std::string, std::string>> map = {
      {"categorical", "cat_cols"},   {"ohe_categorical", "cat_cols"},
      {"numeric", "num_cols"},       {"datetime", "dt_cols"},
      {"date", "dt_cols"},           {"text", "txt_cols"},
      {"time_column", "time_column"}};
  return map;
}

// Raises `KeyError` for a type without an entry, "numcat" among them, so mixed-column genes must
// be handled before this call. The reference points into the static map and stays valid.
const std::string& column_param(std::string_view coltype) {
  for (const auto& [type, param] : cats_to_inps())
    if (type == coltype) return param;
  raise<KeyError>(py_repr_string(coltype));
}

const std::vector<std::pair<GeneClassRef, std::string>>& unique_genes() {
  return catalogue().unique;
}

// Built separately from the table, so it is in neither the registry nor the exclusion list. It has
// to resolve its own descriptor, because the loop at the end of `build_gene_catalogue` does not
// reach it.
const GeneClass& base_gene_class() {
  static const GeneClass base = [] {
    GeneClass g{.name = "Gene", .parent = ""};
    g.transformer = transformer_descriptor(g.transformer_name);
    return g;
  }();
  return base;
}

}  // namespace vennelcore::genes
