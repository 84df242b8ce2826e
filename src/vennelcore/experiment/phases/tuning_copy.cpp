/*
 * Decides whether the first search split has too many training rows for tuning and, if so, cuts
 * both sides to one row budget. make_tuning_copy asks tuning_copy_is_cut first, draws row indices
 * from the two target columns, takes those rows from each frame and, for a classification, has
 * recode_classes renumber the target codes in the cut frames.
 */
#include "vennelcore/experiment/phases/tuning_copy.h"

#include <algorithm>
#include <map>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/utils/robust_split.h"

namespace vennelcore::experiment {

namespace {

framekit::NdArray copy_target(const framekit::Frame& f, const std::string& target) {
  return framekit::NdArray::from_frame(f.select_one(target), framekit::DType::float64);
}

// The class codes of both sides renumbered 0..k-1 over the training side's
// classes (the cut kept no other class on the validation side); returns k.
std::int64_t recode_classes(const RundriverArgs& args, const logging::LoggerArg& logger, TuningCopy& copy) {
  // The map keeps its keys ascending, so the new codes follow the order of the old ones: training
  // codes 0, 2, 5 become 0, 1, 2.
  std::map<std::int64_t, std::int64_t> code;
  const auto& y = copy.train.column(args.target);
  for (std::size_t i = 0; i < y.nrows(); ++i) code.emplace(y.get(i).as_int(), 0);
  Value::List classes;
  std::int64_t next = 0;
  for (auto& [old_code, new_code] : code) {
    new_code = next++;
    classes.emplace_back(old_code);
  }
  for (framekit::Frame* f : {&copy.train, &copy.valid}) {
    const auto& col = f->column(args.target);
    std::vector<std::int64_t> codes;
    codes.reserve(col.nrows());
    // at() throws for a code the training side lacks, so the validation side must hold no class of
    // its own.
    for (std::size_t i = 0; i < col.nrows(); ++i) codes.push_back(code.at(col.get(i).as_int()));
    f->set_column(args.target, framekit::Column::from_vector(codes));
  }
  logging::loggerinfo(logger,
                      core::pyformat(kTuningCopyClasses, Value(core::py_str(Value::list(std::move(classes))))));
  return next;
}

}  // namespace

bool tuning_copy_is_cut(const framekit::Frame& train_X) {
  const std::int64_t setting = config::config().get_int("max_rows_tuning");
  // The limit itself still fits: with a setting of 1000, 1000 rows stay whole and 1001 are cut.
  return setting >= 0 && static_cast<std::int64_t>(train_X.nrows()) > setting;
}

TuningCopy make_tuning_copy(const RundriverArgs& args, const RundriverState& st, const framekit::Frame& train_X,
                            const framekit::Frame& valid_X) {
  const std::int64_t num_classes = st.data.num_classes;
  const std::int64_t setting = config::config().get_int("max_rows_tuning");
  TuningCopy whole{.train = train_X, .valid = valid_X, .num_classes = num_classes};
  if (!tuning_copy_is_cut(train_X)) return whole;
  const std::int64_t nrows = std::min<std::int64_t>(static_cast<std::int64_t>(st.train_dt->nrows()), setting);
  const auto [tr, va] = utils::downsample_train_valid(copy_target(train_X, args.target),
                                                      copy_target(valid_X, args.target), nrows, num_classes,
                                                      st.setup.seed);
  TuningCopy cut{.train = train_X.rows(tr), .valid = valid_X.rows(va), .num_classes = num_classes};
  if (!args.classification) return cut;
  cut.num_classes = recode_classes(args, st.logger, cut);
  // One class left is nothing to tune a classifier on.
  if (cut.num_classes == 1 && num_classes >= 2) return whole;
  return cut;
}

}  // namespace vennelcore::experiment
