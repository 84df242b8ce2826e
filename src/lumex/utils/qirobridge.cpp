#include "lumex/utils/qirobridge.h"

#include <filesystem>

#include <fmt/format.h>

#include "lumex/core/lumex.h"
#include "lumex/messages.h"
#include "lumex/utils/typechecks.h"
#include "vennelcore/core/errors.h"

namespace lumex::utils {

namespace fs = std::filesystem;
using vennelcore::ValueError;
using vennelcore::core::Value;

namespace {

// A lookup with a default that applies only when the key is absent.
Value setting(const Value& config, std::string_view key, const Value& fallback) {
  const Value* v = config.find(Value(std::string(key)));
  return v ? *v : fallback;
}

std::size_t length_of(const core::Data& d) {
  if (const auto* f = std::get_if<framekit::Frame>(&d)) return f->nrows();
  if (const auto* a = std::get_if<framekit::NdArray>(&d)) return a->ndim() == 0 ? 0 : a->rows();
  return 0;
}

bool labels_empty(const core::Data& labels) {
  if (std::holds_alternative<std::monostate>(labels)) return true;
  if (const auto* f = std::get_if<framekit::Frame>(&labels)) return f->nrows() == 0 || f->ncols() == 0;
  if (const auto* a = std::get_if<framekit::NdArray>(&labels)) return a->size() == 0;
  return false;
}

// The table a backend frame is built from.
framekit::Frame table_of(const core::Data& d) {
  if (const auto* f = std::get_if<framekit::Frame>(&d)) return *f;
  const auto& a = std::get<framekit::NdArray>(d);
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < a.cols(); ++j) {
    std::vector<double> v(a.rows());
    for (std::size_t i = 0; i < a.rows(); ++i) v[i] = a.ndim() == 1 ? a.get(i) : a.get(i, j);
    cols.push_back(framekit::Column::from_vector(v));
  }
  return framekit::Frame(std::move(cols));
}

}  // namespace

void qiro_init(const Value& config) {
  const Value c = config.is_null() ? Value::dict() : config;
  assert_is_type(c, "config", {ArgKind::Dict});
  qiro::init(setting(c, core::LumexConfig::QIRO_URL, Value("localhost")),
             setting(c, core::LumexConfig::QIRO_PORT, Value(54321)), true,
             setting(c, core::LumexConfig::QIRO_MIN_MEM_SIZE, Value()),
             setting(c, core::LumexConfig::QIRO_MAX_MEM_SIZE, Value()));
}

qiro::QiroFrame upload_data(const core::Data& data) {
  if (const auto* f = std::get_if<qiro::QiroFrame>(&data)) return *f;
  std::string location;
  Value options = Value::dict();
  if (const auto* p = std::get_if<std::string>(&data)) {
    location = *p;
  } else if (const auto* d = std::get_if<core::PersistedData>(&data)) {
    location = d->data_location;
    options = d->upload_config;  // shared: "header" added below stays in it
    assert_is_type(options, "upload_config", {ArgKind::Dict});
  } else {
    throw vennelcore::TypeError(
        "Argument `data` should be a str, a PersistedData or a QiroFrame, got a table in memory");
  }
  if (!options.contains(Value("header"))) options.set(Value("header"), Value(1));
  qiro::Options opts;
  for (const auto& [k, v] : options.as_dict()) {
    if (!k.is_string()) throw vennelcore::TypeError("upload_config keys must be texts");
    if (k.as_string() == "path" || k.as_string() == "parse") {
      throw vennelcore::TypeError("import_file() got multiple values for keyword argument '" + k.as_string() + "'");
    }
    opts.emplace_back(k.as_string(), v);
  }
  return qiro::import_file(location, true, opts);
}

core::QiroFramePair to_qiroframe(const core::Data& data, const core::Data& labels) {
  if (std::holds_alternative<std::string>(data) || std::holds_alternative<core::PersistedData>(data)) {
    return {upload_data(data), true};
  }
  if (const auto* f = std::get_if<qiro::QiroFrame>(&data)) {
    if (core::has_data(labels)) throw ValueError(std::string(messages::kQiroFrameAndLabels));
    return {*f, false};
  }
  if (std::holds_alternative<std::monostate>(data)) {
    throw vennelcore::TypeError("Argument `data` should be data to upload, got None");
  }
  const bool empty = labels_empty(labels);
  if (!empty && (data.index() != labels.index() || length_of(data) != length_of(labels))) {
    throw ValueError(std::string(messages::kDataLabels));
  }
  qiro::QiroFrame frame(table_of(data));
  if (empty) return {frame, true};
  // The bound frame is the caller's to remove; the data and label frames it
  // is built from stay on the backend as they are.
  const qiro::QiroFrame label_frame(table_of(labels));
  return {frame.cbind(label_frame), true};
}

std::string find_locally(const std::string& path) {
  // The prefixes go in front of the path's text as it is, an absolute one too.
  for (const std::string prefix : {"", "../", "../../"}) {
    const std::string candidate = prefix + path;
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  throw ValueError(fmt::format(fmt::runtime(messages::kPathNotFound), path));
}

}  // namespace lumex::utils
