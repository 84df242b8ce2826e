/*
 * Owns one XGBoost C handle and turns the library's calls into methods on ordinary C++ values.
 * Beside the handle it keeps what was last given or read: parameter texts, the tree count per
 * round, the feature names and the binary model, so that repeated predictions and tree readings
 * skip library work. A method that changes the handle has to drop the kept values it outdates:
 * set_param drops the tree count, set_feature_names the names, and load_model all of them. Text
 * and arrays the library returns live in its own buffers, so they are copied out before the handle
 * is used again.
 */
#include "vennelcore/models/xgboost/booster.h"

#include <xgboost/c_api.h>

#include <nlohmann/json.hpp>

#include "vennelcore/core/pytext.h"
#include "vennelcore/models/xgboost/dmatrix.h"
#include "vennelcore/models/xgboost/params.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::models {

using detail::xgb_check;

namespace {

// A length of 0 means the field was never set or was cleared, and gives no value rather than an
// empty list.
std::optional<std::vector<std::string>> get_str_info(BoosterHandle h, const char* field) {
  bst_ulong len = 0;
  const char** out = nullptr;
  xgb_check(XGBoosterGetStrFeatureInfo(h, field, &len, &out));
  if (len == 0) return std::nullopt;
  return std::vector<std::string>(out, out + len);
}

// No value and an empty list both pass a null pointer with length 0, which clears the field, so
// get_str_info then gives no value. The pointers borrow from `v` and are needed only during the
// call.
void set_str_info(BoosterHandle h, const char* field, const std::optional<std::vector<std::string>>& v) {
  std::vector<const char*> ptrs;
  if (v) {
    for (const auto& s : *v) ptrs.push_back(s.c_str());
  }
  xgb_check(XGBoosterSetStrFeatureInfo(h, field, ptrs.empty() ? nullptr : ptrs.data(), ptrs.size()));
}

}  // namespace

XgbBooster::XgbBooster() {
  // The pools' guards answer from this record which library a process holds.
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  xgb_check(XGBoosterCreate(nullptr, 0, &handle_));
}

XgbBooster::XgbBooster(void* handle) : handle_(handle) {}

// The handle is null after a move, and then there is nothing to free.
XgbBooster::~XgbBooster() {
  if (handle_) XGBoosterFree(handle_);
}

// The mutex cannot move, so the new booster has its own. The names are taken without locking the
// other's mutex, so no other thread may be using `other` during a move.
XgbBooster::XgbBooster(XgbBooster&& other) noexcept
    : handle_(other.handle_),
      last_ubj_(std::move(other.last_ubj_)),
      given_(std::move(other.given_)),
      parallel_trees_(other.parallel_trees_.load()),
      names_(std::move(other.names_)) {
  // Without this both objects would free the same handle.
  other.handle_ = nullptr;
  other.parallel_trees_ = -1;
}

XgbBooster& XgbBooster::operator=(XgbBooster&& other) noexcept {
  if (this != &other) {
    // The old handle is freed before the new one is taken, which is why assignment to itself is
    // ruled out first.
    if (handle_) XGBoosterFree(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
    last_ubj_ = std::move(other.last_ubj_);
    given_ = std::move(other.given_);
    parallel_trees_ = other.parallel_trees_.load();
    other.parallel_trees_ = -1;
    names_ = std::move(other.names_);
  }
  return *this;
}

// The serialized form holds the configuration as well as the model, unlike save_raw, which holds
// the model alone. The copy starts with no kept values, so its first set_param of each key reaches
// the library even if the source was given the same value.
XgbBooster XgbBooster::copy() const {
  bst_ulong len = 0;
  const char* buf = nullptr;
  xgb_check(XGBoosterSerializeToBuffer(handle_, &len, &buf));
  const std::string snapshot(buf, len);
  XgbBooster out;
  xgb_check(XGBoosterUnserializeFromBuffer(out.handle_, snapshot.data(), snapshot.size()));
  return out;
}

void XgbBooster::set_param(std::string_view key, const core::Value& value) {
  if (value.is_null() || xgb_is_gpu_only_key(key)) return;
  const std::string k(key);
  std::string text = core::py_str(value);
  if (value.is_string()) text = xgb_library_value(key, text);
  // The comparison is on the final text, after the translation for the library. Giving max_depth 6
  // twice stops here the second time; 6 and then 8 goes on to the library.
  if (const auto it = given_.find(k); it != given_.end() && it->second == text) return;
  // The record is erased before the call and written after it, so if the library refuses the
  // value, the next attempt is not mistaken for a repeat.
  given_.erase(k);
  parallel_trees_ = -1;
  xgb_check(XGBoosterSetParam(handle_, k.c_str(), text.c_str()));
  given_[k] = std::move(text);
}

std::optional<std::vector<std::string>> XgbBooster::feature_names() const {
  return *kept_feature_names();
}

// The lock is held across the library read, so threads predicting at once read the names a single
// time. The shared pointer lets a caller go on using the names it got even after they are set
// anew. A booster without names is kept too, as a non-null pointer to an empty optional.
std::shared_ptr<const std::optional<std::vector<std::string>>> XgbBooster::kept_feature_names() const {
  const std::lock_guard lock(names_mutex_);
  if (!names_)
    names_ = std::make_shared<const std::optional<std::vector<std::string>>>(
        get_str_info(handle_, "feature_name"));
  return names_;
}

void XgbBooster::set_feature_names(const std::optional<std::vector<std::string>>& names) {
  const std::lock_guard lock(names_mutex_);
  // Dropped before the library call, so that the next read asks the library whether or not the
  // call succeeds.
  names_.reset();
  set_str_info(handle_, "feature_name", names);
}

std::optional<std::vector<std::string>> XgbBooster::feature_types() const {
  return get_str_info(handle_, "feature_type");
}

void XgbBooster::set_feature_types(const std::optional<std::vector<std::string>>& types) {
  set_str_info(handle_, "feature_type", types);
}

std::optional<std::string> XgbBooster::attr(std::string_view key) const {
  const std::string k(key);
  const char* out = nullptr;
  int success = 0;
  xgb_check(XGBoosterGetAttr(handle_, k.c_str(), &out, &success));
  // The flag tells a missing attribute from one whose value is an empty text.
  if (!success) return std::nullopt;
  return std::string(out);
}

void XgbBooster::set_attr(std::string_view key, const std::optional<std::string>& value) {
  const std::string k(key);
  xgb_check(XGBoosterSetAttr(handle_, k.c_str(), value ? value->c_str() : nullptr));
}

size_t XgbBooster::num_features() const {
  bst_ulong n = 0;
  xgb_check(XGBoosterGetNumFeature(handle_, &n));
  return n;
}

int XgbBooster::num_boosted_rounds() const {
  int n = 0;
  xgb_check(XGBoosterBoostedRounds(handle_, &n));
  return n;
}

std::string XgbBooster::save_config() const {
  bst_ulong len = 0;
  const char* out = nullptr;
  xgb_check(XGBoosterSaveJsonConfig(handle_, &len, &out));
  return std::string(out, len);
}

// Saves and parses the whole configuration at each call and keeps nothing; num_parallel_tree has a
// kept value for frequent use.
std::string XgbBooster::booster_name() const {
  const auto config = nlohmann::json::parse(save_config());
  return config["learner"]["gradient_booster"]["name"].get<std::string>();
}

int XgbBooster::num_parallel_tree() const {
  // Any value from 0 up counts as read, so the linear booster's 0 is kept as well. Threads that
  // find -1 together each parse the configuration and store their result.
  if (const int kept = parallel_trees_; kept >= 0) return kept;
  const auto config = nlohmann::json::parse(save_config());
  const auto& gb = config["learner"]["gradient_booster"];
  const std::string name = gb["name"].get<std::string>();
  int n = 0;
  if (name != "gblinear") {
    // A dart booster nests its tree settings one level deeper, under "gbtree". The count then sits
    // in one of two parameter groups, and as text: "4" becomes 4.
    const auto& tree = name == "dart" ? gb["gbtree"] : gb;
    const auto& p =
        tree.contains("gbtree_model_param") ? tree["gbtree_model_param"] : tree["gbtree_train_param"];
    n = std::stoi(p["num_parallel_tree"].get<std::string>());
  }
  parallel_trees_ = n;
  return n;
}

std::string XgbBooster::save_raw(std::string_view format) const {
  const std::string config = "{\"format\": \"" + std::string(format) + "\"}";
  bst_ulong len = 0;
  const char* out = nullptr;
  xgb_check(XGBoosterSaveModelToBuffer(handle_, config.c_str(), &len, &out));
  std::string bytes(out, len);
  // Only the binary form is kept, as model_for_trees reads that one; a "json" save leaves the kept
  // bytes as they were.
  if (format == "ubj") last_ubj_ = std::make_shared<const std::string>(bytes);
  return bytes;
}

// The caller shares ownership of the bytes, so they stay valid after load_model drops them here.
std::shared_ptr<const std::string> XgbBooster::model_for_trees() const {
  if (!last_ubj_) save_raw("ubj");
  return last_ubj_;
}

XgbBooster XgbBooster::load_raw(std::string_view bytes) {
  XgbBooster out;
  xgb_check(XGBoosterLoadModelFromBuffer(out.handle_, bytes.data(), bytes.size()));
  return out;
}

void XgbBooster::save_model(const std::string& path) const {
  storage::write_file_replace(path, save_raw("ubj"));
}

void XgbBooster::load_model(const std::string& path) {
  // The file is read before the handle is touched, so a missing file leaves the booster as it was.
  const std::string bytes = storage::read_file_bytes(path);
  xgb_check(XGBoosterLoadModelFromBuffer(handle_, bytes.data(), bytes.size()));
  // What was read from the old model is read again from the new one, and
  // every parameter is given again: the load resets some of them.
  last_ubj_.reset();
  forget_params();
  const std::lock_guard lock(names_mutex_);
  names_.reset();
}

std::vector<std::string> XgbBooster::get_dump(bool with_stats, std::string_view format) const {
  const std::string fmt_text(format);
  bst_ulong len = 0;
  const char** out = nullptr;
  const auto names = feature_names();
  if (names) {
    auto types = feature_types();
    // The library takes names and types as parallel arrays of one length, so missing types are
    // filled with "q", the quantitative type: three names get {"q", "q", "q"}.
    if (!types) types = std::vector<std::string>(names->size(), "q");
    // These arrays only borrow the texts of `names` and `types`, which have to stay unchanged
    // until the dump call returns.
    std::vector<const char*> n, t;
    for (const auto& s : *names) n.push_back(s.c_str());
    for (const auto& s : *types) t.push_back(s.c_str());
    xgb_check(XGBoosterDumpModelExWithFeatures(handle_, static_cast<int>(n.size()), n.data(), t.data(),
                                               with_stats ? 1 : 0, fmt_text.c_str(), &len, &out));
  } else {
    xgb_check(XGBoosterDumpModelEx(handle_, "", with_stats ? 1 : 0, fmt_text.c_str(), &len, &out));
  }
  return std::vector<std::string>(out, out + len);
}

std::vector<std::pair<std::string, double>> XgbBooster::get_score(std::string_view importance_type) const {
  nlohmann::json config{{"importance_type", std::string(importance_type)}, {"feature_map", ""}};
  if (const auto names = feature_names()) config["feature_names"] = *names;
  const std::string text = config.dump();
  bst_ulong n_features = 0, dim = 0;
  const char** features = nullptr;
  const bst_ulong* shape = nullptr;
  const float* scores = nullptr;
  xgb_check(XGBoosterFeatureScore(handle_, text.c_str(), &n_features, &features, &dim, &shape, &scores));
  std::vector<std::pair<std::string, double>> out;
  // Takes one score per feature, the layout of a tree model's result; `dim` and `shape` are not
  // consulted.
  for (bst_ulong i = 0; i < n_features; ++i) out.emplace_back(features[i], scores[i]);
  return out;
}

}  // namespace vennelcore::models
