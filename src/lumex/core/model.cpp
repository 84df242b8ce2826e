#include "lumex/core/model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lumex/messages.h"
#include "lumex/utils/qirobridge.h"
#include "lumex/utils/typechecks.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::core {

using vennelcore::TypeError;
using vennelcore::ValueError;
using vennelcore::core::Value;

namespace {

bool is_location(const Data& d) {
  return std::holds_alternative<std::string>(d) || std::holds_alternative<PersistedData>(d);
}

// The frame with missing rows added at its end up to `nrows` rows.
framekit::Frame padded(const framekit::Frame& f, std::size_t nrows) {
  if (f.nrows() >= nrows) return f;
  std::vector<int64_t> idx(nrows, -1);
  for (std::size_t i = 0; i < f.nrows(); ++i) idx[i] = static_cast<int64_t>(i);
  std::vector<framekit::Column> cols;
  for (const auto& c : f.columns()) cols.push_back(c.take(idx));
  return framekit::Frame(std::move(cols), f.names());
}

// The data's columns, then the predictions', matched by row position: a
// row that one side lacks holds missing values in that side's columns.
framekit::Frame concat(std::optional<framekit::Frame> data, std::optional<framekit::Frame> predictions) {
  if (!predictions) return *data;
  const std::size_t nrows = std::max(data->nrows(), predictions->nrows());
  framekit::Frame out = padded(*data, nrows);
  out.cbind_inplace({padded(*predictions, nrows)});
  return out;
}

}  // namespace

PredTable ModelObject::predict(const framekit::Frame&) const {
  throw vennelcore::NotImplementedError(std::string(messages::kModelNoPredict));
}

InterpretableModel::InterpretableModel(std::shared_ptr<LUMEX> lumex, std::string name,
                                       PredictMethod predict_method)
    : lumex(std::move(lumex)), name(std::move(name)), predict_method(std::move(predict_method)) {}

InterpretableModel::InterpretableModel(std::shared_ptr<LUMEX> lumex_, std::string name_, ModelArgs args) {
  if (!lumex_) throw TypeError(std::string(messages::kNoLumex));
  if (!has_data(args.data) && has_data(args.predictions)) {
    throw ValueError(std::string(messages::kPredictionsWithoutData));
  }
  if (has_data(args.data) && has_data(args.predictions) && args.data.index() != args.predictions.index()) {
    throw ValueError(std::string(messages::kDataPredictionsType));
  }
  lumex = std::move(lumex_);
  name = std::move(name_);
  delete_data_as_model = false;
  data_as_model = framekit::Frame();
  _set_data(args.data, args.predictions, args.data_backend, lumex->config);
  model = args.model;
  if (args.predict_method) {
    predict_method = *args.predict_method;
  } else {
    // The model's own predict, bound to the model: explainers call a
    // predict method with the rows alone.
    predict_method = [m = args.model](const framekit::Frame& rows) {
      if (!m) throw ValueError(std::string(messages::kNoModelToPredict));
      return m->predict(rows);
    };
  }
  activation_method = args.activation_method ? args.activation_method : [](const Value& v) { return v; };
  fit_method = args.fit_method;
  data_backend = args.data_backend;
}

bool InterpretableModel::empty() const {
  if (const auto* f = std::get_if<framekit::Frame>(&data_as_model)) return f->nrows() == 0;
  if (const auto* q = std::get_if<qiro::QiroFrame>(&data_as_model)) return q->nrows() == 0;
  return !has_data(data_as_model);
}

std::vector<std::string> InterpretableModel::columns() const {
  if (const auto* f = std::get_if<framekit::Frame>(&data_as_model)) return f->names();
  if (const auto* q = std::get_if<qiro::QiroFrame>(&data_as_model)) return q->columns();
  return {};
}

// --- data loading ----------------------------------------------------------

void InterpretableModel::_set_data(const Data& data, const Data& predictions, LumexDataBackend backend,
                                   const Value& config) {
  if (!has_data(data) && !has_data(predictions)) return;
  const Value c = config.is_null() ? Value::dict() : config;
  if (backend == LumexDataBackend::PANDAS || backend == LumexDataBackend::FRAMEKIT) {
    // Both in-memory backends hold a frame: pandas tables are frames here.
    _set_as_pandas(data, predictions);
  } else if (backend == LumexDataBackend::QIRO) {
    _set_as_qiroframe(c, data, predictions);
  }
}

void InterpretableModel::_set_as_qiroframe(const Value& config, const Data& data, const Data& predictions) {
  if (const auto* frame = std::get_if<qiro::QiroFrame>(&data)) {
    if (!has_data(predictions)) {
      data_as_model = *frame;
      return;
    }
    const auto* pred = std::get_if<qiro::QiroFrame>(&predictions);
    if (!pred) throw ValueError(std::string(messages::kQiroDataPredictionType));
    data_as_model = frame->cbind(*pred);
    delete_data_as_model = true;
    return;
  }
  if (has_data(predictions)) {
    if (std::holds_alternative<PersistedData>(data))
      throw ValueError(std::string(messages::kLocationWithPredictions));
    if (data.index() != predictions.index())
      throw ValueError(std::string(messages::kDataPredictionsSameType));
  }
  if (is_location(data)) {
    auto [frame, created] = to_qiro_frame(data, config);
    data_as_model = *frame;
    delete_data_as_model = created;
    return;
  }
  const auto joined = concat(to_pandas(data), to_pandas(predictions, "p"));
  auto [frame, created] = to_qiro_frame(joined, config);
  data_as_model = *frame;
  delete_data_as_model = created;
}

void InterpretableModel::_set_as_pandas(const Data& data, const Data& predictions) {
  if (std::holds_alternative<std::string>(data)) throw ValueError(std::string(messages::kPandasPath));
  data_as_model = concat(to_pandas(data), to_pandas(predictions));
}

std::optional<PreparedData> InterpretableModel::prepare_data(const Data& data, const Value& config,
                                                             LumexDataBackend data_backend) {
  if (!has_data(data)) return std::nullopt;
  if (data_backend == LumexDataBackend::QIRO) return PreparedData(to_qiro_frame(data, config));
  if (data_backend == LumexDataBackend::PANDAS) {
    return PreparedData(std::pair<std::optional<framekit::Frame>, bool>(to_pandas(data), false));
  }
  throw ValueError(std::string(messages::kUnsupportedBackend));
}

// --- conversions -----------------------------------------------------------

std::optional<framekit::Frame> InterpretableModel::to_pandas(const Data& data,
                                                             const std::string& column_prefix) {
  if (!has_data(data)) return std::nullopt;
  if (const auto* f = std::get_if<framekit::Frame>(&data)) return *f;
  if (const auto* q = std::get_if<qiro::QiroFrame>(&data)) return q->as_data_frame();
  const auto* a = std::get_if<framekit::NdArray>(&data);
  // A path is a single value: no second dimension to take columns from.
  if (!a || a->ndim() == 0 || a->ndim() > 2) {
    throw ValueError(fmt::format(fmt::runtime(messages::kHeaderlessShape), a ? a->ndim() : 0));
  }
  // Each column keeps the array's element type (integers, booleans, text).
  std::vector<std::string> names;
  for (std::size_t j = 0; j < a->cols(); ++j) names.push_back(column_prefix + std::to_string(j));
  return framekit::to_frame(*a, std::move(names));
}

QiroFramePair InterpretableModel::to_qiro_frame(const Data& data, const Value& config) {
  utils::assert_is_type(config, "config", {utils::ArgKind::None, utils::ArgKind::Dict});
  if (!has_data(data)) return {std::nullopt, false};
  if (const auto* q = std::get_if<qiro::QiroFrame>(&data)) return {*q, false};
  utils::qiro_init(config);
  if (is_location(data)) return utils::to_qiroframe(data);
  return utils::to_qiroframe(Data(*to_pandas(data)));
}

// --- column queries ----------------------------------------------------------

void InterpretableModel::_valid_col_name(const Value& column, const std::vector<std::string>& columns) {
  if (column.is_null() || (column.is_string() && column.as_string().empty())) {
    throw ValueError(std::string(messages::kColumnEmpty));
  }
  if (column.is_string() && std::find(columns.begin(), columns.end(), column.as_string()) == columns.end()) {
    throw ValueError(fmt::format(fmt::runtime(messages::kColumnNotInData), column.as_string()));
  }
}

std::string InterpretableModel::_idx2col(const std::vector<std::string>& columns, const Value& column) {
  utils::assert_is_type(column, "column", {utils::ArgKind::Int});
  const auto n = static_cast<std::int64_t>(columns.size());
  std::int64_t i = column.as_int();
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw vennelcore::IndexError(std::string(messages::kColumnIndexRange));
  return columns[static_cast<std::size_t>(i)];
}

namespace {

// The label a reference names: a label first, then a position below the
// column count.
std::string resolve(const std::vector<std::string>& columns, const Value& column) {
  if (column.is_string() && std::find(columns.begin(), columns.end(), column.as_string()) != columns.end()) {
    return column.as_string();
  }
  if (column.is_int() && static_cast<std::int64_t>(columns.size()) - column.as_int() > 0) {
    return InterpretableModel::_idx2col(columns, column);
  }
  throw ValueError(
      fmt::format(fmt::runtime(messages::kResponseNotInModel), vennelcore::core::py_str(column)));
}

std::size_t label_position_in(const std::vector<std::string>& columns, const std::string& label) {
  return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), label) - columns.begin());
}

}  // namespace

ColumnObject InterpretableModel::find_column(const Value& column) const {
  const std::string label = resolve(columns(), column);
  if (const auto* f = std::get_if<framekit::Frame>(&data_as_model)) return f->column(label);
  // A new one-column backend frame, which the caller owns.
  return std::get<qiro::QiroFrame>(data_as_model)[label];
}

std::string InterpretableModel::col_type(const Value& column) const {
  const auto cols = columns();
  _valid_col_name(column, cols);
  const std::string label = resolve(cols, column);
  if (const auto* f = std::get_if<framekit::Frame>(&data_as_model)) {
    return std::string(framekit::ltype_repr(f->column(label).ltype()));
  }
  if (const auto* q = std::get_if<qiro::QiroFrame>(&data_as_model))
    return q->type(label_position_in(cols, label));
  throw ValueError(std::string(messages::kUnsupportedDataType));
}

double InterpretableModel::col_variance(const Value& column, const ColumnFilter& col_filter) const {
  const auto cols = columns();
  _valid_col_name(column, cols);
  const std::string label = resolve(cols, column);
  framekit::Frame table;
  if (const auto* f = std::get_if<framekit::Frame>(&data_as_model)) {
    table = *f;
  } else if (const auto* q = std::get_if<qiro::QiroFrame>(&data_as_model)) {
    table = q->as_data_frame();
  } else {
    throw ValueError(std::string(messages::kUnsupportedDataType));
  }
  const auto& c = table.column(label);
  if (c.ltype() == framekit::LType::str || c.ltype() == framekit::LType::obj) {
    throw TypeError("could not compute the variance of the text column " + label);
  }
  std::vector<bool> keep(table.nrows(), true);
  if (col_filter) {
    keep = col_filter(table);
    if (keep.size() != table.nrows()) {
      throw ValueError(
          fmt::format("the column filter gave {} rows for a table of {}", keep.size(), table.nrows()));
    }
  }
  double sum = 0;
  std::size_t n = 0;
  std::vector<double> values;
  for (std::size_t i = 0; i < table.nrows(); ++i) {
    if (!keep[i] || c.is_na(i)) continue;
    values.push_back(c.get(i).as_double());
    sum += values.back();
    ++n;
  }
  if (n < 2) return std::nan("");
  const double mean = sum / static_cast<double>(n);
  double ss = 0;
  for (const double v : values) ss += (v - mean) * (v - mean);
  return ss / static_cast<double>(n - 1);
}

}  // namespace lumex::core
