/*
 * Turns a dataset's binary frame into the files its plots are drawn from. A run types the columns,
 * narrows the frame to a projection, aggregates that as a whole, then aggregates single numeric
 * columns and pairs of them. The two stages share members: the first leaves `col_types` and
 * `df_bin_path` behind, and the second reopens the projection from that path, so it needs the
 * first to have run. Progress climbs to 0.3 in the first stage, to 0.35 over single columns and
 * towards 0.8 over pairs. A failure in the first stage ends the run.
 */
#include "vennelcore/visual/aggregator.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "framekit/csv/csv_writer.h"
#include "framekit/ops/aggregate.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_python.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/paths.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/visual/messages.h"

namespace vennelcore::visual {

namespace {

namespace fs = std::filesystem;
namespace fk = framekit;
using core::Value;

// The limit is inclusive: a text column with 50 distinct values is an "enum", one with 51 a
// "string".
constexpr std::size_t kEnumLimit = 50;
// One fixed seed serves both the column draw and the aggregations, so the same frame gives the
// same choice of columns on every run.
constexpr std::int64_t kShuffleSeed = 13579;

bool is_numeric_type(const std::string& t) {
  return t == "int" || t == "real";
}

Value progress_map(std::optional<std::string_view> message, const Value& progress) {
  core::ValueMap m;
  m.set("type", "aggregation");
  if (message) m.set("message", std::string(*message));
  m.set("progress", progress);
  return Value(std::move(m));
}

// Columns are renumbered in the order of `positions`, so a position in the result is not a
// position in `f`; the names travel along.
fk::Frame select(const fk::Frame& f, const std::vector<std::size_t>& positions) {
  std::vector<fk::Column> cols;
  std::vector<std::string> names;
  for (std::size_t i : positions) {
    cols.push_back(f.column(static_cast<std::int64_t>(i)));
    names.push_back(f.names()[i]);
  }
  return fk::Frame(std::move(cols), std::move(names));
}

}  // namespace

std::string convert_type(fk::LType ltype, std::size_t cardinality) {
  switch (ltype) {
    case fk::LType::int_:
      return "int";
    case fk::LType::real:
      return "real";
    case fk::LType::bool_:
      return "bool";
    case fk::LType::str:
      return cardinality <= kEnumLimit ? "enum" : "string";
    default:
      return "string";
  }
}

QiroAggregator::QiroAggregator(std::string key, std::string plotwise)
    : dataset_key(std::move(key)), plotwise_key(std::move(plotwise)) {
  // The check reads the member because the argument has been moved from. It runs before the key is
  // used in any path.
  records::check_dataset_key(dataset_key);
}

std::string QiroAggregator::dataset_dir(const std::string& data_dir) const {
  storage::make_tmp_dir("dataset", (fs::path(data_dir) / dataset_key).string());
  return (fs::path(data_dir) / dataset_key / "dataset").string();
}

void QiroAggregator::report(const SyncFn& task, const Value& progress) const {
  // An empty function is allowed and simply drops the progress, as the command line run does.
  if (task) task(plotwise_key, dataset_key, progress);
}

records::RecordPtr QiroAggregator::load_and_aggregate_dataset(const SyncFn& task,
                                                              const std::string& file_path,
                                                              const std::string& bin_path) {
  const auto logger = logging::make_experiment_logger(dataset_key);
  // Read once: every path of the run uses this value.
  const std::string data_dir = config::config().get_string("data_directory");
  const fs::path dir = dataset_dir(data_dir);

  // A frame directory is copied to CSV beside the aggregation.
  fs::path source = file_path;
  // The caller may name the frame directory or the _meta.nff inside it; both are reduced to the
  // directory here.
  if (source.filename() == "_meta.nff") source = source.parent_path();
  if (fs::is_directory(source) && fs::is_regular_file(source / "_meta.nff")) {
    const fk::Frame whole = storage::open_dt(source.string());
    fk::write_csv(whole, (dir / (dataset_key + ".csv")).string());
  }

  const fk::Frame data = storage::open_dt(bin_path);
  // Cleared so that a second run on the same object does not find types left by an earlier one.
  col_types.clear();
  std::vector<std::pair<std::size_t, std::string>> numeric;
  for (std::size_t i = 0; i < data.ncols(); ++i) {
    const fk::Column& c = data.column(static_cast<std::int64_t>(i));
    // Distinct values are counted for text columns alone. The 100 given for the others has no
    // effect, since convert_type looks at the cardinality just for text.
    const std::string t = convert_type(c.ltype(), c.ltype() == fk::LType::str ? c.nunique() : 100);
    col_types.emplace_back(data.names()[i], t);
    if (is_numeric_type(t)) numeric.emplace_back(i, data.names()[i]);
  }

  df_bin_path = (dir / "projection.bin").string();
  // With more numeric columns than `p`, a seeded shuffle picks `p` of them and the sort restores
  // frame order. Of 80 numeric columns with `p` at 50, 50 are kept and every other column is left
  // out.
  if (numeric.size() > p) {
    core::PyRandom rng(kShuffleSeed);
    rng.shuffle(numeric);
    std::vector<std::size_t> keep;
    for (std::size_t k = 0; k < p; ++k) keep.push_back(numeric[k].first);
    std::sort(keep.begin(), keep.end());
    df = select(data, keep);
    storage::write_dataframe(*df, df_bin_path);
  } else if (numeric.empty()) {
    // Without numeric columns the first `p` columns of whatever type are kept; the minimum covers
    // frames narrower than `p`.
    std::vector<std::size_t> keep;
    for (std::size_t k = 0; k < std::min(p, data.ncols()); ++k) keep.push_back(k);
    df = select(data, keep);
    storage::write_dataframe(*df, df_bin_path);
  } else {
    // From 1 to `p` numeric columns: the frame stays whole, text columns included, and the input
    // file itself serves as the projection, so no projection.bin is written.
    df = data;
    df_bin_path = bin_path;
  }

  logging::loggerinfo(logger, std::string(msg::kStarting));
  report(task, progress_map(msg::kCreatingNd, Value(std::int64_t{0})));
  fk::AggregateOptions o;
  o.nd_max_bins = 500;
  o.seed = kShuffleSeed;
  // The N-D aggregation owns the first 0.3 of the progress range, so a fraction of 0.5 is reported
  // as 0.15.
  o.progress_fn = [&](double fraction) { report(task, progress_map(std::nullopt, Value(fraction * 0.3))); };
  const fk::Frame mapping = fk::aggregate(*df, o);
  fk::write_csv(*df, (dir / "aggregated.agg").string());
  storage::write_dataframe(mapping, (dir / "mapping.bin").string());
  logging::loggerinfo(logger, std::string(msg::kFinished));
  report(task, progress_map(msg::kCreatedNd, Value(0.3)));

  create_1D_2D_aggregations(task);
  return records::make_vis_aggregation(data_dir, dataset_key);
}

void QiroAggregator::create_1D_2D_aggregations(const SyncFn& task) {
  const auto logger = logging::make_experiment_logger(dataset_key);
  // Read back from disk because the member was handed to the N-D aggregation and then written out
  // as aggregated.agg; this stage starts from the projection's rows.
  df = storage::open_dt(df_bin_path);
  const fs::path dir = dataset_dir(config::config().get_string("data_directory"));
  const auto type_of = [&](const std::string& name) -> const std::string& {
    for (const auto& [n, t] : col_types)
      if (n == name) return t;
    throw KeyError(name);
  };
  std::vector<std::pair<std::size_t, std::string>> numeric;
  // `k` is the position within the projection, and the output files are named by it: dataset
  // column 7 kept as the third column gives aggregated_C2.agg.
  for (std::size_t k = 0; k < df->ncols(); ++k)
    if (is_numeric_type(type_of(df->names()[k]))) numeric.emplace_back(k, df->names()[k]);

  const std::size_t n = numeric.size();
  // Reports are thinned to roughly ten; the floor of 1 keeps the modulo below from dividing by
  // zero. 35 columns give a chunk of 3.
  std::size_t chunk = std::max<std::size_t>(n / 10, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [k, name] = numeric[i];
    // Each column is tried on its own, so one that fails is logged and the loop goes on.
    try {
      fk::Frame item = select(*df, {k});
      fk::AggregateOptions o;
      o.n_bins = 100;
      o.nd_max_bins = 250;
      o.seed = kShuffleSeed;
      const fk::Frame mapping = fk::aggregate(item, o);
      fk::write_csv(item, (dir / ("aggregated_C" + std::to_string(k) + ".agg")).string());
      storage::write_dataframe(mapping, (dir / ("mapping_C" + std::to_string(k) + ".bin")).string());
      if (i % chunk == 0)
        report(task, progress_map(core::pyformat(msg::kCreated1d, Value(name)),
                                  Value(0.3 + (0.05 * static_cast<double>(i)) / static_cast<double>(n))));
    } catch (const std::exception& e) {
      std::cout << e.what() << std::endl;
      logging::loggererror(logger, std::string(msg::kFailed1d) + name);
    }
  }

  // Unordered pairs without repeats, held as indices into `numeric`: 4 columns give 6 pairs, 50
  // give 1225, and fewer than 2 give none.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) pairs.emplace_back(a, b);
  const std::size_t m = pairs.size();
  chunk = std::max<std::size_t>(m / 100, 1);
  for (std::size_t i = 0; i < m; ++i) {
    // The pair's indices are turned into projection positions `j` and `k` for the file name and
    // column names `a` and `b` for the messages.
    const auto& [j, a] = numeric[pairs[i].first];
    const auto& [k, b] = numeric[pairs[i].second];
    try {
      fk::Frame item = select(*df, {j, k});
      fk::AggregateOptions o;
      o.nd_max_bins = 250;
      o.nx_bins = 25;
      o.ny_bins = 25;
      o.seed = kShuffleSeed;
      // The returned row mapping is dropped: pairs get an aggregated file but no mapping file.
      fk::aggregate(item, o);
      fk::write_csv(
          item, (dir / ("aggregated_C" + std::to_string(j) + "_C" + std::to_string(k) + ".agg")).string());
      if (i % chunk == 0)
        report(task, progress_map(core::pyformat(msg::kCreated2d, {Value(a), Value(b)}),
                                  Value(0.35 + (0.45 * static_cast<double>(i)) / static_cast<double>(m))));
    } catch (...) {
      // A pair's failure, of any kind, only skips that pair.
      logging::loggererror(logger, std::string(msg::kFailed2d) + a + ", " + b);
    }
  }
}

}  // namespace vennelcore::visual
