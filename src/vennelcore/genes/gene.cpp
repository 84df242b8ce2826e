/*
 * Turns a gene kind and a parameter map into a validated gene, and a gene into identity keys, a
 * stored record or a transformer. The constructor sorts set-like values, refuses names and column
 * lists the kind does not allow and demands its valid parameters; from_value and copy go through
 * it too. Later writes by mutate, make_transformer and clear_output_features_to_drop reach params_
 * without those checks. Keys and equality are computed afresh from params_, so they follow such
 * writes for the parameters the kind lists.
 */
#include "vennelcore/genes/gene.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/messages.h"
#include "vennelcore/transformers/base/catalogue.h"

namespace vennelcore::genes {

using core::Value;
using core::ValueMap;

namespace {

// The template is only parsed at run time, so a text with more placeholders than arguments
// compiles and then throws when the message is needed.
template <class... Args>
std::string fill(const char* text, Args&&... args) {
  return fmt::format(fmt::runtime(text), std::forward<Args>(args)...);
}

// Parameters whose list values are sets of names or sizes: stored sorted, so
// two genes given the same columns in any order are the same gene. Ordered
// lists (network layer factors, date-part and aggregate lists, lag
// interactions) keep the order they were given in.
bool sorted_param(std::string_view name) {
  // The transparent comparator lets a string_view be looked up without building a std::string.
  static const std::set<std::string, std::less<>> names = {
      "num_cols",  "cat_cols", "dt_cols", "txt_cols", "time_column", "tgc", "output_features_to_drop",
      "lag_sizes", "orders"};
  return names.contains(name);
}

// A new ascending list of the value's elements (a dict gives its keys), or
// the value itself when it is text, not a container, or not comparable.
Value sorted_or_same(const Value& v) {
  if (v.is_string()) return v;
  Value::List items;
  if (v.is_sequence())
    items = v.as_sequence();
  else if (v.is_dict())
    items = v.as_dict().keys();
  else
    return v;
  // Sorting works on the copied items, so when two elements cannot be compared the caller still
  // gets the original value in its original order. Duplicates are kept: ["b", "a", "b"] becomes
  // ["a", "b", "b"].
  try {
    std::stable_sort(items.begin(), items.end(),
                     [](const Value& a, const Value& b) { return core::py_less(a, b); });
  } catch (const TypeError&) {
    return v;
  }
  return Value::list(std::move(items));
}

// An empty list passes, since all_of holds for no elements; the constructor's column count check
// deals with that case separately.
bool is_list_of_text(const Value& v) {
  if (!v.is_list()) return false;
  return std::all_of(v.as_list().begin(), v.as_list().end(), [](const Value& e) { return e.is_string(); });
}

std::string element_text(const Value& v) {
  return v.is_string() ? v.as_string() : py_str(v);
}

// The size test has to come first: for a shorter text the subtraction would wrap around and substr
// would throw.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The directory a gene's transformer gets by default: the data directory as
// it stood when genes were first used.
const std::filesystem::path& default_tmp_dir() {
  static const std::filesystem::path dir = config::load_time().temporary_files_path;
  return dir;
}

// Walks the kind's valid_params rather than the map, so the order in which parameters were set
// cannot change the key, and a stored parameter the kind does not list stays out of it. A listed
// parameter without a value is shown as none. With `converted`, the number 5 is turned into text
// first and appears as num_folds='5', so it matches the text "5"; without it, it appears as
// num_folds=5 and the two differ.
std::string build_key(const GeneClass& cls, const ValueMap& params,
                      std::initializer_list<std::string_view> left_out, bool converted) {
  std::string items;
  for (const std::string& name : cls.valid_params) {
    if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
    const Value* v = params.find(Value(name));
    const Value value = v ? *v : Value::none();
    Value shown;
    if (converted)
      shown = list2str(value);
    else
      shown = value.is_callable() ? Value(value.as_callable()) : value;
    if (!items.empty()) items += ", ";
    items += name + "=" + py_repr(shown);
  }
  return cls.name + "(" + items + ")";
}

}  // namespace

// Converts one level only: [1, "a"] becomes ["1", "a"], while a list nested inside becomes a
// single text.
Value list2str(const Value& value) {
  auto one = [](const Value& v) { return v.is_callable() ? Value(v.as_callable()) : Value(py_str(v)); };
  if (!value.is_list()) return one(value);
  Value::List out;
  for (const Value& e : value.as_list()) out.push_back(one(e));
  return Value::list(std::move(out));
}

Gene::Gene(const GeneClass& cls, const ValueMap& params, bool active, std::int64_t idx)
    : cls_(&cls), active_(active), idx_(idx) {
  // Names are checked as they arrive, so the first bad one raises and no gene is made.
  for (const auto& [key, raw] : params) {
    const std::string name = key.is_string() ? key.as_string() : py_str(key);
    const Value value = sorted_param(name) ? sorted_or_same(raw) : raw;
    if (cls.accepts(name)) {
      // A filter transformer's kind may not list random_state, yet make_transformer stores one in
      // the gene. Dropping it here lets such a gene be copied or reloaded from its record.
      params_.set(Value(name), value);
    } else if (name == "random_state" && cls.transformer_name == "FilterTransformer") {
      continue;
    } else {
      raise<ValueError>(fill(messages::kInvalidParameter, name, py_repr(value), cls.name));
    }
    // Matches num_cols, cat_cols, dt_cols and txt_cols by their ending; time_column does not end
    // this way and is not checked. With a minimum of 1, an empty list passes the text test and is
    // then refused as too few columns.
    if (ends_with(name, "_cols")) {
      VZ_ASSERT(is_list_of_text(value), fill(messages::kNotListOfText, py_str(value)));
      if (static_cast<std::int64_t>(value.size()) < cls.min_ncols())
        raise<ValueError>(fill(messages::kTooFewColumns, py_str(value), cls.min_ncols()));
    }
  }
  // Filled in before the completeness check below, so callers may omit the drop list without an
  // error.
  if (!params.contains(Value("output_features_to_drop")))
    params_.set(Value("output_features_to_drop"), Value::list());
  // Looks in the given map as well as in params_, which also holds the default drop list. Apart
  // from that list nothing is defaulted, so a kind that lists random_state must be given one.
  for (const std::string& name : cls.valid_params) {
    if (!params.contains(Value(name)) && !params_.contains(Value(name)))
      raise<ValueError>(
          fill(messages::kMissingParameter, name, py_repr(Value(params)), py_repr_string(cls.name)));
  }
}

std::vector<std::string> Gene::input_feature_names() {
  std::vector<std::string> names;
  for (const auto& [key, value] : params_) {
    if (!key.is_string() ||
        std::find(kColumnParams.begin(), kColumnParams.end(), key.as_string()) == kColumnParams.end())
      continue;
    if (value.is_sequence())
      for (const Value& e : value.as_sequence()) names.push_back(element_text(e));
  }
  // Time-series kinds also read columns named outside kColumnParams, so they are added by hand.
  if (cls_->coltype == "time_column") {
    if (const Value* tgc = params_.find(Value("tgc")); tgc && tgc->is_sequence())
      for (const Value& e : tgc->as_sequence()) names.push_back(element_text(e));
    if (const Value* lag = params_.find(Value("lag_feature"))) names.push_back(element_text(*lag));
  }
  // Compared as sets, so order and repeats do not matter. The gene must be active here, because
  // make_transformer asserts it.
  if (config::config().get_bool("hard_asserts")) {
    const std::vector<std::string> built = make_transformer()->input_feature_names();
    const std::set<std::string> mine(names.begin(), names.end()), theirs(built.begin(), built.end());
    VZ_ASSERT(mine == theirs, str());
  }
  // Keeps the first occurrence of each name, so ["a", "b", "a"] gives ["a", "b"] and not a sorted
  // list.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (std::string& n : names)
    if (seen.insert(n).second) unique.push_back(std::move(n));
  return unique;
}

// The test is on the current index, so a gene copied after it got its index cannot be given
// another.
void Gene::set_index(std::int64_t idx) {
  VZ_ASSERT(idx_ == -1, messages::kIndexAssigned);
  idx_ = idx;
}

// Without a value the flag flips; with one it is set to that value, whatever it was.
void Gene::toggle_active(std::optional<bool> v) {
  active_ = v ? *v : !active_;
}

// Clearing in place is seen by every holder of the same list value, which is why keys are not
// cached.
void Gene::clear_output_features_to_drop() {
  Value* v = params_.find(Value("output_features_to_drop"));
  if (v && v->is_list())
    v->as_list().clear();
  else
    set_param("output_features_to_drop", Value::list());
}

void Gene::set_param(const std::string& name, Value value) {
  params_.set(Value(name), std::move(value));
}

void Gene::mutate(core::RandomState& rnd) {
  const auto& mutations = cls_->mutations;
  const std::int64_t n = static_cast<std::int64_t>(mutations.size());
  // These describe the learning problem rather than a tunable choice, so a draw must not alter
  // them. They are saved before the draw and put back after it.
  static const char* const kProblemParams[] = {"multi_class", "classification", "num_classes"};
  Value saved[3];
  for (int i = 0; i < 3; ++i)
    if (const Value* v = params_.find(Value(kProblemParams[i]))) saved[i] = *v;
  if (active_ && n > 0) {
    // The two draws must stay in this order, parameter first and value second, or the same seed
    // would give other mutations.
    const Mutation& m = mutations[static_cast<std::size_t>(rnd.randint(0, n))];
    const std::int64_t pick = rnd.choice_one(static_cast<std::int64_t>(m.values.size()));
    set_param(m.name, m.values[static_cast<std::size_t>(pick)]);
  }
  // Only truthy values are restored: a saved true survives a draw of false, but a saved false,
  // zero or none leaves the drawn value in place.
  for (int i = 0; i < 3; ++i)
    if (saved[i].truthy()) set_param(kProblemParams[i], saved[i]);
  ++count_perturb_;
}

// Changes the gene as well as building from it: the seed and a given drop list stay in params_ and
// can alter later keys. The seed argument counts only while the gene has none, so calls with 42
// and then 7 both build with 42.
std::shared_ptr<transformers::Transformer> Gene::make_transformer(
    std::int64_t random_state, bool copy, std::optional<std::vector<std::string>> output_features_to_drop,
    std::optional<std::filesystem::path> tmp_dir) {
  VZ_ASSERT(active_, messages::kInactiveTransformer);
  if (!params_.contains(Value("random_state"))) set_param("random_state", Value(random_state));
  if (output_features_to_drop) {
    Value::List drop(output_features_to_drop->begin(), output_features_to_drop->end());
    set_param("output_features_to_drop", Value::list(std::move(drop)));
  }
  const transformers::TransformerClassInfo* info =
      transformers::find_transformer_class(cls_->transformer_name);
  // A catalogue row can exist without a factory, and both cases end in the same error.
  if (info == nullptr || info->factory == nullptr)
    raise<NotImplementedError>(fill(messages::kTransformerNotBuilt, cls_->transformer_name, cls_->name));
  ValueMap kwargs = params_;
  // tmp_dir and copy are passed only to transformers that declare them. They go into kwargs and
  // not through set_param, as they belong to one build and not to the gene's identity.
  for (const transformers::ParamSpec& p : info->params) {
    if (p.name == "tmp_dir") {
      // Made absolute first so that both sides can be compared, then relative to the working
      // directory: from /work, /work/tmp/x becomes tmp/x and /data/x becomes ../data/x.
      const std::filesystem::path dir = tmp_dir.value_or(default_tmp_dir());
      kwargs.set(
          Value("tmp_dir"),
          Value(std::filesystem::absolute(dir).lexically_relative(std::filesystem::current_path()).string()));
    } else if (p.name == "copy") {
      kwargs.set(Value("copy"), Value(copy));
    }
  }
  return transformers::make_transformer(cls_->transformer_name, kwargs);
}

std::string Gene::key() const {
  return build_key(*cls_, params_, {}, true);
}

std::string Gene::key_no_random_state() const {
  return build_key(*cls_, params_, {"random_state", "encoder"}, true);
}

// Keeps random_state, unlike the two keys around it, so genes differing only in their drop list or
// encoder share this key.
std::string Gene::key_matches_predropped_data() const {
  return build_key(*cls_, params_, {"output_features_to_drop", "encoder"}, true);
}

// The one key built from unconverted values, so a number and its text form count as different
// here.
std::string Gene::key_no_random_state_or_output_features_to_drop() const {
  return build_key(*cls_, params_, {"output_features_to_drop", "random_state", "encoder"}, false);
}

// Index, active flag and mutation count take no part, so an active and a disabled gene can be
// equal.
bool Gene::operator==(const Gene& other) const {
  return cls_ == other.cls_ && key() == other.key();
}

bool Gene::equal_except_random_state(const Gene& other) const {
  return cls_ == other.cls_ && key_no_random_state() == other.key_no_random_state();
}

bool Gene::equal_except_random_state_and_output_features_to_drop(const Gene& other) const {
  return cls_ == other.cls_ && key_no_random_state_or_output_features_to_drop() ==
                                   other.key_no_random_state_or_output_features_to_drop();
}

std::string Gene::str() const {
  return key() + ":" + (active_ ? "active" : "disabled");
}

Value Gene::to_value() const {
  return Value::dict({{Value("class"), Value(cls_->name)},
                      {Value("params"), Value(params_)},
                      {Value("active"), Value(active_)},
                      {Value("idx"), Value(idx_)}});
}

// Only the presence of the four keys is tested here; the parameters are checked by the
// constructor.
Gene Gene::from_value(const Value& stored) {
  if (!stored.is_dict() || !stored.contains(Value("class")) || !stored.contains(Value("params")) ||
      !stored.contains(Value("active")) || !stored.contains(Value("idx")))
    raise<ValueError>(fill(messages::kBadRecord, py_repr(stored)));
  return Gene(genes::gene_class(stored.get(Value("class")).as_string()),
              stored.get(Value("params")).as_dict(), stored.get(Value("active")).as_bool(),
              stored.get(Value("idx")).as_int());
}

// The deep copy keeps the new gene's lists apart from this one's, so clearing a drop list in place
// affects one gene only. The active flag and index carry over.
Gene Gene::copy() const {
  return Gene(*cls_, Value(params_).deep_copy().as_dict(), active_, idx_);
}

}  // namespace vennelcore::genes
