/*
 * Turns a gene's transformer output into its share of the union's result: columns get the gene's
 * id as prefix, listed columns are removed, and descriptions move to the new names.
 * genify_fix_X_munged comes first, because set_feature_desc pairs the names it returns with the
 * transformer's descriptions by position. Both apply the same drop rule, which keeps columns and
 * descriptions in step. A separate debug check looks for output that is constant throughout and
 * saves its inputs to disk for a replay. Nothing is kept here between calls; results go to the
 * caller, or into the description map it passes.
 */
#include "vennelcore/evolution/union/gene_output.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

namespace {

// An unset drop type allows removal, as does any positive one; 0 and negative values turn it off.
bool drops_enabled(std::optional<std::int64_t> drop_type) {
  return !drop_type || *drop_type > 0;
}

bool debug_print_on() {
  return config::config().get_bool("debug_print");
}

// Missing entries count as one more value, so a column holding 5, 5 and a missing entry has two
// values and is not constant.
bool is_constant(const framekit::Frame& X, const std::string& col) {
  return count_column_uniques(X, col) == 1;
}

// Whether the single column of X is close to the target in every row
// (|a - b| <= 1e-8 + 1e-5 |b|; a missing value is close to nothing). A text
// column or no target is never close.
bool close_to_target(const framekit::Frame& X, const transformers::Target& y) {
  if (!y || X.ncols() != 1) return false;
  const framekit::Column& a = X.column(0);
  const framekit::Column& b = *y;
  auto numeric = [](const framekit::Column& c) {
    const auto lt = c.ltype();
    return lt == framekit::LType::bool_ || lt == framekit::LType::int_ || lt == framekit::LType::real;
  };
  if (!numeric(a) || !numeric(b) || a.nrows() != b.nrows()) return false;
  // A single missing or distant row settles the answer as false. With no rows the loop does not
  // run and the answer is true.
  for (size_t i = 0; i < a.nrows(); ++i) {
    if (a.is_na(i) || b.is_na(i)) return false;
    const double x = a.get(i).as_double(), t = b.get(i).as_double();
    // Infinities need exact equality. The tolerance for an infinite target is itself infinite, so
    // the test below would accept any number, even the opposite infinity.
    if (std::isinf(x) || std::isinf(t)) {
      if (x != t) return false;
      continue;
    }
    // The tolerance grows with the target, not with the input: for a target of 100 it is
    // 0.00100001, so 100.0005 is close and 100.002 is not.
    if (std::fabs(x - t) > 1e-8 + 1e-5 * std::fabs(t)) return false;
  }
  return true;
}

}  // namespace

std::string names_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += core::py_repr_string(names[i]);
  }
  return out + "]";
}

namespace {

// genify_fix_X_munged's work; the renamed names taken before the removal
// are kept in `renamed` when one is given.
framekit::Frame genify_frame(std::string_view operation, std::string_view action,
                             std::optional<std::int64_t> drop_type, framekit::Frame X_munged,
                             const std::vector<std::string>& drops, std::vector<std::string>* renamed) {
  // Lines print_debug would drop (its gate is the logging settings') are
  // not built.
  const bool debug = logging::logging_settings()->debug_print;
  // This message needs both switches, the logging setting and the configuration's debug_print; the
  // removal message below asks only for the first.
  if (debug && debug_print_on()) {
    logging::print_debug(
        fmt::format(fmt::runtime(union_messages::kPostDropped), action, names_text(X_munged.names())));
  }
  std::vector<std::string> names;
  names.reserve(X_munged.ncols());
  for (const std::string& n : X_munged.names()) {
    // Gene "12" turns column "x" into "12", the postfix character and "x". The order of the
    // columns is kept, which the pairing in set_feature_desc relies on.
    std::string& r = names.emplace_back();
    r.reserve(action.size() + 1 + n.size());
    r.append(action).append(1, utils::gene_id_postfix).append(n);
  }
  // The copy has to be taken here, since the next statement moves the names into the frame.
  if (renamed) *renamed = names;
  if (X_munged.ncols() > 0) X_munged.set_names(std::move(names));
  if (drops_enabled(drop_type)) {
    // Every column now starts with the gene's id: a name that does not is
    // none of its columns (the union's list names every gene's).
    const std::string prefix = std::string(action) + utils::gene_id_postfix;
    for (const std::string& name : drops) {
      // The prefix ends with the postfix character, so gene "1" does not claim a column of gene
      // "12". The has_column test also covers names listed twice: after the first removal the
      // second finds nothing to delete.
      if (!name.starts_with(prefix) || !X_munged.has_column(name)) continue;
      if (debug)
        logging::print_debug(fmt::format(fmt::runtime(union_messages::kDroppingName), name, operation));
      X_munged.delete_column(name);
    }
  }
  return X_munged;
}

}  // namespace

// The returned names include those of columns that were then removed, so they can be longer than
// the frame's own list. That is intended: the transformer's descriptions also cover the removed
// columns, and shortening the list would shift every later description by one.
std::pair<framekit::Frame, std::vector<std::string>> genify_fix_X_munged(
    std::string_view operation, std::string_view action, std::optional<std::int64_t> drop_type,
    framekit::Frame X_munged, const std::vector<std::string>& drops) {
  std::vector<std::string> renamed;
  framekit::Frame out = genify_frame(operation, action, drop_type, std::move(X_munged), drops, &renamed);
  return {std::move(out), std::move(renamed)};
}

// The same renaming and removal for callers that need no names, without the copy of the list.
framekit::Frame genify_fix_X_munged_frame(std::string_view operation, std::string_view action,
                                          std::optional<std::int64_t> drop_type, framekit::Frame X_munged,
                                          const std::vector<std::string>& drops) {
  return genify_frame(operation, action, drop_type, std::move(X_munged), drops, nullptr);
}

void set_feature_desc(std::string_view operation, transformers::Transformer& transformer,
                      const std::vector<std::string>& X_munged_features,
                      transformers::DescMap& full_feature_desc, std::optional<std::int64_t> drop_type,
                      const std::vector<std::string>& drops) {
  // Other operations leave the map as the last fit filled it.
  if (operation != "fit_transform") return;
  const transformers::DescMap& own = transformer.full_feature_desc();
  transformers::DescMap fresh;
  size_t i = 0;
  for (const auto& [name, desc] : own) {
    // Pairing is by position and ends with the shorter side: three descriptions against two names
    // use the first two.
    if (i >= X_munged_features.size()) break;
    fresh.set(X_munged_features[i++], desc);
  }
  // Removed names are collected and skipped in the final loop, leaving `fresh` unchanged while the
  // drop list is walked. The set also keeps a name listed twice from being logged twice.
  std::set<std::string> removed;
  if (drops_enabled(drop_type)) {
    for (const std::string& name : drops) {
      if (!fresh.find(name) || removed.count(name)) continue;
      logging::print_debug(fmt::format(fmt::runtime(union_messages::kDroppingDesc), name, operation));
      removed.insert(name);
    }
  }
  // Adds to the caller's map without clearing it, so descriptions of other genes already there
  // remain.
  for (const auto& [name, desc] : fresh) {
    if (!removed.count(name)) full_feature_desc.set(name, desc);
  }
}

std::size_t count_column_uniques(const framekit::Frame& X, std::string_view col) {
  const framekit::Column& c = X.column(col);
  bool any_na = false;
  // The scan stops at the first missing entry; all missing entries together add one, so 1, 1,
  // missing, missing counts as 2.
  for (size_t i = 0; i < c.nrows() && !any_na; ++i) any_na = c.is_na(i);
  return c.nunique() + (any_na ? 1 : 0);
}

// Reports a transformer whose output columns are all constant although its input was not. Each
// early return is a case with nothing to report, and a single varying output column is enough for
// one.
void check_transformer_output(const std::optional<std::string>& gene_text,
                              const std::shared_ptr<transformers::FrameTransformer>& transformer,
                              const framekit::Frame& train_X, const framekit::Frame& train_X_t,
                              const std::optional<framekit::Frame>& valid_X,
                              const transformers::Target& train_y, const transformers::FitParams& kwargs,
                              const std::filesystem::path& tmp_dir) {
  auto& cfg = config::config();
  if (!cfg.get_bool("debug_feature_cache_files")) return;
  // Without this test a frame without columns would pass the loop below and be reported as
  // constant.
  if (train_X_t.ncols() == 0) return;
  for (const std::string& c : train_X_t.names())
    if (!is_constant(train_X_t, c)) return;
  size_t const_in = 0;
  for (const std::string& c : train_X.names()) const_in += is_constant(train_X, c) ? 1 : 0;
  // Constant input explains constant output. An input without columns also ends here, since 0
  // equals 0.
  if (const_in == train_X.ncols()) return;
  // A lone input column that nearly equals the target is exempt from the report.
  if (train_X.ncols() < 2 && close_to_target(train_X, train_y)) return;
  // The files are written before the message is built, because the message names them, and before
  // the possible throw, so they exist when the error reaches the caller.
  const auto [pkl, script] = pickle_trans(gene_text, transformer, train_X, valid_X, train_y, kwargs, tmp_dir);
  const std::string msg =
      fmt::format(fmt::runtime(union_messages::kAllConstant), gene_text ? *gene_text : std::string("None"),
                  transformer ? std::string(transformer->class_name()) : std::string("None"), pkl.string(),
                  script.string());
  logging::print_debug(msg);
  // Without hard_asserts the finding is only printed and the run goes on.
  if (cfg.get_bool("hard_asserts")) throw RuntimeError(msg);
}

std::pair<std::filesystem::path, std::filesystem::path> pickle_trans(
    const std::optional<std::string>& gene_text,
    const std::shared_ptr<transformers::FrameTransformer>& transformer, const framekit::Frame& train_X,
    const std::optional<framekit::Frame>& valid_X, const transformers::Target& train_y,
    const transformers::FitParams& kwargs, const std::filesystem::path& tmp_dir) {
  // One random id names both files, which ties the pair together and keeps calls sharing a
  // directory apart.
  const std::string id = logging::uuid4_text();
  // Absolute paths keep the printed message and the script usable from another working directory.
  const std::filesystem::path dir = std::filesystem::absolute(tmp_dir);
  const std::filesystem::path pkl = dir / fmt::format("cache_{}.pkl", id);
  const std::filesystem::path script = dir / fmt::format("cache_{}.txt", id);
  logging::print_debug(fmt::format(fmt::runtime(union_messages::kCachePickle), pkl.string()));
  TransformerReproducer rep{.gene = gene_text,
                            .transformer = transformer,
                            .train_X = train_X,
                            .valid_X = valid_X,
                            .train_y = train_y,
                            .kwargs = Value::dict(kwargs)};
  // The reproducer holds user data: storage's writers create both files
  // private to the owner (no process-wide umask change, which would reach
  // the files other threads create meanwhile).
  storage::save_obj(rep, pkl.string());
  // Written after the pickle, so the script appears only once the object it refers to has been
  // saved.
  storage::write_file_replace(script.string(),
                              fmt::format(fmt::runtime(union_messages::kReproducerText), pkl.string()));
  return {pkl, script};
}

}  // namespace vennelcore::evolution
