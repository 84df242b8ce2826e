#include "vennelcore/report/dependence/pd_cache.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"

namespace vennelcore::report {

namespace {

constexpr std::string_view kGridPrefix = "feature_";

std::optional<ReportTable> cache_miss(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::string pd_frame_json(const ReportTable& frame, const Value& key) {
  if (frame.num_columns() == 0) throw ValueError("a partial-dependence frame without its grid");
  ValueMap doc;
  for (std::size_t j = 0; j < frame.num_columns(); ++j) {
    ValueMap cells;
    for (std::size_t i = 0; i < frame.num_rows(); ++i) {
      const Value& v = frame.cell(i, j);
      // A missing number is null, as a data frame's JSON writes it.
      cells.set(Value(std::to_string(i)),
                v.is_number() && !v.is_integral() && std::isnan(v.as_double()) ? Value() : v);
    }
    doc.set(Value(j == 0 ? std::string(kGridPrefix) + frame.names()[0] : frame.names()[j]),
            Value::dict(std::move(cells)));
  }
  doc.set(Value(std::string(kPdCacheKey)), key);
  return core::py_json_dumps(Value::dict(std::move(doc)));
}

std::optional<ReportTable> read_pd_frame(std::string_view text, const std::string& feature, const Value& key,
                                         const std::vector<std::string>& required, std::string* why) {
  Value doc;
  try {
    doc = core::parse_py_json(std::string(text));
  } catch (const std::exception& e) {
    return cache_miss(why, e.what());
  }
  if (!doc.is_dict() || doc.empty()) return cache_miss(why, "not a JSON object");
  const Value* stored = doc.find(Value(std::string(kPdCacheKey)));
  if (!stored || !core::py_equal(*stored, key)) return cache_miss(why, "made for other settings");
  std::vector<ReportTable::Column> columns;
  std::optional<std::size_t> rows;
  for (const auto& [name, cells] : doc.as_dict()) {
    if (!name.is_string() || name.as_string() == kPdCacheKey) continue;
    if (!cells.is_dict()) return cache_miss(why, "column " + name.as_string() + " is not a map");
    if (rows && cells.size() != *rows) return cache_miss(why, "columns of different lengths");
    rows = cells.size();
    std::vector<Value> values;
    values.reserve(*rows);
    for (std::size_t i = 0; i < *rows; ++i) {
      const Value* v = cells.find(Value(std::to_string(i)));
      if (!v) return cache_miss(why, "column " + name.as_string() + " lacks row " + std::to_string(i));
      values.push_back(*v);
    }
    std::string col = name.as_string();
    if (columns.empty()) {
      if (!col.starts_with(kGridPrefix) || col.substr(kGridPrefix.size()) != feature)
        return cache_miss(why, "made for another feature");
      col = feature;
    }
    columns.emplace_back(std::move(col), std::move(values));
  }
  if (columns.empty()) return cache_miss(why, "no grid");
  for (const std::string& r : required)
    if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == r; }))
      return cache_miss(why, "no column " + r);
  return sort_by_grid(ReportTable(std::move(columns)));
}

ReportTable sort_by_grid(const ReportTable& frame) {
  if (frame.num_columns() == 0) return frame;
  const std::vector<Value>& grid = frame.column(0);
  std::vector<std::size_t> order(grid.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Value &x = grid[a], &y = grid[b];
    if (x.is_null() || y.is_null()) return !x.is_null() && y.is_null();
    return py_less(x, y);
  });
  std::vector<ReportTable::Column> out;
  for (std::size_t j = 0; j < frame.num_columns(); ++j) {
    std::vector<Value> cells;
    cells.reserve(order.size());
    for (std::size_t i : order) cells.push_back(frame.cell(i, j));
    out.emplace_back(frame.names()[j], std::move(cells));
  }
  return ReportTable(std::move(out));
}

}  // namespace vennelcore::report
