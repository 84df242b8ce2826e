/*
 * Prepares the inputs of the GPU memory usage model. memory_data_gen describes a planned fit as a
 * single row with the columns of the measurement table, and memory_feature_gen derives the feature
 * columns from such a frame or from the table on disk. Both sources go through the same formulas,
 * so planned and measured fits get comparable features. The column names and column types are the
 * link between the two functions: a renamed or retyped cell changes what the second one computes.
 */
#include "vennelcore/models/xgboost/memory_features.h"

#include <cmath>

#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/ops/sort.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/models/xgboost/messages.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace fs = std::filesystem;
namespace msg = xgb_messages;

namespace {

constexpr double kFeaturesGiB = 1073741824.0;

// One value as a one-row column that keeps its kind, which whole_numbers looks at later. Null
// becomes a real NaN, so features that depend on it are stored as reals; whatever is not a bool,
// integer or real is stored as its text.
fk::Column cell(const Value& v) {
  if (v.is_null()) return fk::Column::from_vector(std::vector<double>{std::nan("")});
  if (v.is_bool()) return fk::Column::from_scalars({fk::Scalar(v.as_bool())});
  if (v.is_int()) return fk::Column::from_vector(std::vector<std::int64_t>{v.as_int()});
  if (v.is_double()) return fk::Column::from_vector(std::vector<double>{v.as_double()});
  return fk::Column::from_strings(std::vector<std::string>{py_str(v)});
}

// Returns a copy of the values, so the caller can replace columns of the frame or filter it
// without disturbing the numbers already read.
std::vector<double> doubles(const fk::Frame& df, const char* name) {
  const fk::Column& c = df.column(name);
  const fk::Column d = c.stype() == fk::SType::float64 ? c : c.cast(fk::SType::float64);
  const auto s = d.span<double>();
  return {s.begin(), s.end()};
}

// A column of whole numbers with no missing value: products of such columns
// stay whole numbers, as they do in the measurement table's arithmetic.
bool whole_numbers(const fk::Frame& df, const char* name) {
  const fk::Column& c = df.column(name);
  if (c.ltype() != fk::LType::int_ && c.ltype() != fk::LType::bool_) return false;
  for (std::size_t i = 0; i < c.nrows(); ++i)
    if (c.is_na(i)) return false;
  return true;
}

// The integer cast relies on whole_numbers having ruled out missing values, because casting NaN is
// undefined.
fk::Column feature_column(const std::vector<double>& v, bool whole) {
  if (!whole) return fk::Column::from_vector(v);
  std::vector<std::int64_t> w(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) w[i] = static_cast<std::int64_t>(v[i]);
  return fk::Column::from_vector(w);
}

// False for a missing cell and for a column that does not hold text, so such rows fail the row
// filter instead of raising an error.
bool text_is(const fk::Column& c, std::size_t i, std::string_view want) {
  return !c.is_na(i) && c.ltype() == fk::LType::str && c.str(i) == want;
}

// The input's "Job Number" may be read as an integer or a real; the drop
// list names it whatever its type.
constexpr const char* kDropped[] = {"Job Number",
                                    "sparsity",
                                    "n_informative",
                                    "trun",
                                    "max_cpu_memory_usage",
                                    "start_cpu_memory_usage",
                                    "start_gpu_memory_usage",
                                    "best_ntree_limit",
                                    "best_iteration",
                                    "grow_policy",
                                    "tree_method",
                                    "test_size"};

}  // namespace

GpuMemoryFacts live_gpu_memory_facts() {
  return {.gpus_per_experiment = [] { return static_cast<std::int64_t>(gpu::get_num_gpus_per_experiment()); },
          .totalmem_gpus = [] { return static_cast<double>(config::load_time().totalmem_gpus); }};
}

// The prediction rows are stored as a share of the training rows, which memory_feature_gen
// multiplies back: 2 of 10 rows are stored as 0.2. Columns without a known value for a planned fit
// are filled with zeros.
fk::Frame memory_data_gen(std::pair<std::int64_t, std::int64_t> shape, std::int64_t num_classes,
                          std::int64_t n_rows_preds, const Value& max_depth, const Value& max_bin,
                          const Value& param, const GpuMemoryFacts& facts) {
  const Value n_gpus = param.get("n_gpus");
  // Checked by hand because a floating-point division by zero gives infinity or NaN in C++ and not
  // an error.
  if (shape.first == 0) throw ZeroDivisionError(msg::kFloatDivisionByZero);
  const double test_size = static_cast<double>(n_rows_preds) / static_cast<double>(shape.first);
  // An absent method or policy becomes empty text. The row filter then drops the row for the
  // method, and for the policy when the type tests it.
  const Value tree_method = param.get("tree_method", Value(""));
  const Value grow_policy = param.get("grow_policy", Value(""));
  const std::int64_t g = facts.gpus_per_experiment();
  if (g == 0) throw ZeroDivisionError(msg::kFloatDivisionByZero);
  const double overhead = kFeaturesGiB * static_cast<double>(g);
  // One GPU's share of the memory, less one GiB for each GPU of the experiment: two GPUs with 32
  // GiB together give 16 - 2 = 14 GiB. The figure is stored as "max_gpu_memory_usage", where a
  // value of exactly 0 would make the filter drop the row.
  const double actual_total_mem = facts.totalmem_gpus() / static_cast<double>(g) - overhead;
  return fk::Frame({{"algo", cell(Value("xgb"))},
                    {"n_gpus", cell(n_gpus)},
                    {"sparsity", cell(Value(0.0))},
                    {"rows", cell(Value(shape.first))},
                    {"columns", cell(Value(shape.second))},
                    {"test_size", cell(Value(test_size))},
                    {"nclasses", cell(Value(num_classes))},
                    {"n_informative", cell(Value("0"))},
                    {"iterations", cell(Value(0))},
                    {"tree_method", cell(tree_method)},
                    {"depth", cell(max_depth)},
                    {"max_bin", cell(max_bin)},
                    {"grow_policy", cell(grow_policy)},
                    {"trun", cell(Value(0))},
                    {"max_cpu_memory_usage", cell(Value(0))},
                    {"max_gpu_memory_usage", cell(Value(actual_total_mem))},
                    {"start_cpu_memory_usage", cell(Value(0))},
                    {"start_gpu_memory_usage", cell(Value(0))},
                    {"best_ntree_limit", cell(Value(0))},
                    {"best_iteration", cell(Value(0))},
                    {"Job Number", cell(Value(0))}});
}

// Works in a fixed order: load the frame, compute the features for all rows, filter the rows, drop
// columns, write. The filter has to precede the drop because it reads "tree_method" and
// "grow_policy", which are both on the drop list.
fk::Frame memory_feature_gen(const MemoryFeatureArgs& a) {
  // Tested before any file is touched, so a call without a type leaves the directory unchanged.
  if (!a.type) throw ValueError(msg::kNoTypePassed);
  const fs::path usage = a.root.value_or(fs::current_path()) / "tests" / "usage";
  fk::Frame df;
  if (a.read_file) {
    df = fk::read_csv((usage / "merged.csv").string());
    // Two extracts are written as by-products of the table mode: the runs of at most 5 iterations
    // ordered by "trun", and the whole table ordered by GPU memory. The features below are still
    // computed from df.
    const fk::Frame by_trun = fk::sort(df, std::vector<std::string>{"trun"});
    const std::vector<double> iters = doubles(by_trun, "iterations");
    std::vector<std::int8_t> few(iters.size());
    for (std::size_t i = 0; i < iters.size(); ++i) few[i] = iters[i] <= 5;
    fk::write_csv(by_trun.rows_where(fk::Column::from_values<std::int8_t>(fk::SType::bool8, few)),
                  (usage / "merged_trun.csv").string());
    fk::write_csv(fk::sort(df, std::vector<std::string>{"max_gpu_memory_usage"}),
                  (usage / "merged_sorted.csv").string());
  } else {
    if (!a.df) throw ValueError(msg::kNoDfPassed);
    df = *a.df;
  }

  const std::vector<double> nclasses = doubles(df, "nclasses"), rows = doubles(df, "rows"),
                            test_size = doubles(df, "test_size"), cols = doubles(df, "columns"),
                            depth = doubles(df, "depth"), max_bin = doubles(df, "max_bin");
  // The row count before filtering; the feature vectors and the mask all have this length and must
  // match the frame's rows.
  const std::size_t n = df.nrows();
  std::vector<double> f1(n), f2(n), f3(n), f4(n), ftot(n), f5(n), f6(n), nf(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The same class rule as in xgboost_direct_memory_estimate; a change to one formula belongs in
    // the other too.
    const double class_factor = nclasses[i] > 2 ? nclasses[i] : 1;
    // Fixed at one, which suits the filter below: it keeps single-GPU rows only.
    const double max_workers = 1, ndups = 1;
    const double rows_preds = rows[i] * test_size[i];
    // With 10 rows, 2 columns, depth 1, 2 bins, 3 classes and a test share of 0.2, tree is 2^4 * 2
    // * 3 = 96. Then pfo1 is 192, pfo2 is 20 and pfo3 is 24, which gives f1 384, f2 40, f3 48, f4
    // 440 and ftot 912.
    const double tree = std::pow(2.0, 3 + depth[i]) * max_bin[i] * class_factor * ndups;
    const double pfo1 = 2 * tree, pfo2 = 2 * rows[i] * max_workers, pfo3 = 12 * rows_preds * max_workers;
    const double per_row_overhead = 44;
    // Equals pfo1 + pfo2 + pfo3, the cost of one feature: 2 * (96 + 10 + 12) = 236 in that
    // example.
    const double denom = 2.0 * (tree + rows[i] * max_workers + 6 * rows_preds * max_workers);
    f1[i] = pfo1 * cols[i];
    f2[i] = pfo2 * cols[i];
    f3[i] = pfo3 * cols[i];
    f4[i] = per_row_overhead * rows[i];
    ftot[i] = f1[i] + f2[i] + f3[i] + f4[i];
    f5[i] = pfo2 * cols[i] * max_bin[i];
    f6[i] = pfo3 * cols[i] * max_bin[i];
    // The rows divided by the cost of one feature, 10 / 236 or about 0.042, so this is a ratio and
    // not a number of features.
    nf[i] = rows[i] / denom;
  }
  // Whole-number inputs give whole-number features (f1 384, f2 40, f4 440,
  // f5 80 for the worked example); the test share makes f3, f6 and ftot
  // reals unless it is a whole number itself.
  const bool rows_w = whole_numbers(df, "rows"), cols_w = whole_numbers(df, "columns"),
             bins_w = whole_numbers(df, "max_bin");
  // Each flag covers exactly the inputs its feature is multiplied from. One real or missing input
  // is enough to store that feature, and any sum containing it, as reals.
  const bool f1_w = whole_numbers(df, "depth") && bins_w && whole_numbers(df, "nclasses") && cols_w;
  const bool f2_w = rows_w && cols_w;
  const bool f3_w = f2_w && whole_numbers(df, "test_size");
  df.set_column("f1", feature_column(f1, f1_w));
  df.set_column("f2", feature_column(f2, f2_w));
  df.set_column("f3", feature_column(f3, f3_w));
  df.set_column("f4", feature_column(f4, rows_w));
  df.set_column("ftot", feature_column(ftot, f1_w && f2_w && f3_w && rows_w));
  df.set_column("f5", feature_column(f5, f2_w && bins_w));
  df.set_column("f6", feature_column(f6, f3_w && bins_w));
  // Both columns carry the same values; two names are needed because the usage model's column
  // lists ask for each of them.
  df.set_column("nfeatures1a", fk::Column::from_vector(nf));
  df.set_column("nfeatures2a", fk::Column::from_vector(nf));

  const std::vector<double> gpu_mem = doubles(df, "max_gpu_memory_usage"), n_gpus = doubles(df, "n_gpus");
  const fk::Column &tree_method = df.column("tree_method"), &grow = df.column("grow_policy"),
                   &algo = df.column("algo");
  std::vector<std::int8_t> keep(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Rows with a GPU memory figure of 0 or 1e30 are left out, as are runs on several GPUs or with
    // another tree method. A planned fit can fail these tests too, and the result is then a frame
    // without rows, which the caller has to handle.
    bool k = gpu_mem[i] != 0 && gpu_mem[i] != 1e30 && n_gpus[i] == 1 && text_is(tree_method, i, "gpu_hist") &&
             text_is(algo, i, "xgb");
    if (*a.type == 1) k = k && text_is(grow, i, "depthwise");
    if (*a.type == 2) k = k && text_is(grow, i, "lossguide");
    keep[i] = k;
  }
  // The mask is applied after the features were added, so old and new columns lose the same rows.
  // The column references taken above belong to the frame replaced here and are not to be read
  // afterwards.
  df = df.rows_where(fk::Column::from_values<std::int8_t>(fk::SType::bool8, keep));
  // "algo", "n_gpus" and "max_gpu_memory_usage" are not on the list and stay in the result;
  // get_xgboost_memory_preds removes them itself.
  for (const char* name : kDropped) df.delete_column(std::string_view(name));
  // The type is part of the file name, so the tables of types 1 and 2 do not overwrite each other.
  if (a.write_file)
    fk::write_csv(
        df,
        (usage / ("merged_extra_predict_maxgpumemoryusage_" + std::to_string(*a.type) + ".csv")).string());
  return df;
}

}  // namespace vennelcore::models
