// Row down-sampling of the training data to `max_rows`, its description in
// the experiment directory, and per-row weights that restore the class
// proportions after imbalance-aware sampling.
#include <algorithm>
#include <map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/prep/downsample.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace {

// Class value -> row count, in ascending order of the class value.
struct ClassKey {
  // Says which of the two fields below holds the class. The order looks at the left key's flag
  // alone, so the keys of one map must be all text or all numeric.
  bool numeric;
  double number;
  std::string text;
  bool operator<(const ClassKey& o) const { return numeric ? number < o.number : text < o.text; }
};

ClassKey key_of(const framekit::Scalar& s) {
  if (s.kind() == framekit::Scalar::Kind::str) return {false, 0, s.as_string()};
  return {true, s.as_double(), {}};
}

// Rows with a missing target are not counted, so the counts can add up to less than the number of
// rows.
std::map<ClassKey, std::int64_t> class_counts(const framekit::Column& y) {
  std::map<ClassKey, std::int64_t> counts;
  for (const auto& v : y.to_scalars())
    if (!v.is_na()) ++counts[key_of(v)];
  return counts;
}

std::string counts_text(const std::map<ClassKey, std::int64_t>& counts) {
  Value::List items;
  for (const auto& [k, n] : counts) items.emplace_back(n);
  return core::py_repr(Value::list(std::move(items)));
}

}  // namespace

void phase_downsample(const RundriverArgs& args, RundriverState& st) {
  framekit::Frame& train = *st.train_dt;
  // Taken now because `train` refers to the frame in the state, which the sampled one replaces
  // below.
  const auto orig_nrows = static_cast<std::int64_t>(train.nrows());
  std::map<ClassKey, std::int64_t> orig_groups;
  if (args.classification) {
    orig_groups = class_counts(train.column(args.target));
    logging::loggerinfo(st.logger, "Original target class frequencies: " + counts_text(orig_groups));
  }
  set_stage(st, "rundriver:down-sampling training data");
  bool imbalance = false;
  try {
    // Set as soon as either period count is given, the other then counting as 0: 4 prediction
    // periods and a gap of 2 give 2.5 * 4 + 2 = 12.
    std::optional<double> min_ts_length;
    if (args.num_prediction_periods || args.num_gap_periods)
      min_ts_length = 2.5 * static_cast<double>(args.num_prediction_periods.value_or(0)) +
                      static_cast<double>(args.num_gap_periods.value_or(0));
    auto d = downsample_rows(
        st.context, train, st.data.max_rows, args.classification,
        st.data.score_f_name.empty() ? std::nullopt : std::optional(st.data.score_f_name), st.setup.seed,
        args.target, st.logger, args.enable_smart_imbalance_sampling, args.time_column, min_ts_length);
    train = std::move(d.frame);
    imbalance = d.imbalance_class_sampling;
    write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kSamplingDescription),
                          core::py_json_dumps(d.sampling_desc));
  } catch (const std::exception& e) {
    // This one error is known by its message text alone. It ends the run as invalid data, while
    // other standard exceptions are logged and the run goes on.
    if (std::string(e.what()).find("Input contains NaN, infinity or a value too large for dtype") !=
        std::string::npos)
      raise<InvalidDataError>(std::string(kInfInData));
    logging::loggerwarning(st.logger, e.what());
    logging::loggerwarning(st.logger, "Downsampling failed. Keeping full data.");
  }
  set_stage(st, "rundriver:sanitize col names");
  if (!args.classification) return;
  const auto sampled = class_counts(train.column(args.target));
  logging::loggerinfo(st.logger, "Actually used target class frequencies: " + counts_text(sampled));
  if (!imbalance || static_cast<std::int64_t>(train.nrows()) >= orig_nrows) return;
  // Class factors, the least down-sampled class at 1.
  std::map<ClassKey, double> factor;
  // Worked example: classes of 9000 and 1000 rows sampled to 1500 and 500 have factors 6 and 2.
  // Divided by the smallest, the weights are 3 and 1, and 1500 * 3 to 500 * 1 is again 9 to 1.
  // Here 0 means "none yet", as a real factor is above 0.
  double smallest = 0;
  for (const auto& [k, n] : sampled) {
    // No division by zero: a class is in `sampled` only once a row of it was counted. `at` throws
    // for a class that the original data did not have.
    const double f = static_cast<double>(orig_groups.at(k)) / static_cast<double>(n);
    factor[k] = f;
    smallest = smallest == 0 ? f : std::min(smallest, f);
  }
  const std::string wcol = args.weight_column.value_or(std::string(kInternalWeightColumn));
  std::vector<float> w(train.nrows(), 1.0f);
  // Weights given by the user are the starting point and get multiplied by the class factor;
  // without them each row starts at 1.
  if (args.weight_column && train.has_column(wcol)) {
    const auto vals = train.column(wcol).to_scalars();
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(vals[i].as_double());
  }
  const auto ys = train.column(args.target).to_scalars();
  // A row without a target has no class factor and keeps the weight it has.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (!ys[i].is_na()) w[i] = static_cast<float>(w[i] * (factor.at(key_of(ys[i])) / smallest));
  train.set_column(wcol, framekit::Column::from_vector(w));
  // From here on the state names this column as the weights, which also keeps it out of the
  // features compared by the shift check.
  st.data.weight_column = wcol;
}

}  // namespace vennelcore::experiment
