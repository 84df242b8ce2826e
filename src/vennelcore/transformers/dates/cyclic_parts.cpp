/*
 * Places date-time stamps on circles in two steps: a date part turns each stamp into a number, and
 * a polar embedding turns that number into a point. One constant table pairs the two for each
 * cycle. Callers reach its rows as a span, by name lookup or through the get_ functions, which all
 * end in the same call operator.
 */
#include "vennelcore/transformers/dates/cyclic_parts.h"

namespace vennelcore::transformers {
namespace {

// The order is fixed: the get_ functions below pick their row by position, so moving or inserting
// a row means changing their indexes too. Each date_part must be a name that find_date_part knows,
// since the call operator dereferences the result without a test.
constexpr CyclicPartFunction kFunctions[] = {
    {.name = "get_hour_in_day", .date_part = "get_hour", .embedding = &hour_in_day},
    {.name = "get_minute_in_hour", .date_part = "get_minute", .embedding = &minute_in_hour},
    {.name = "get_day_in_month", .date_part = "get_day", .embedding = &day_in_month},
    {.name = "get_day_in_year", .date_part = "get_dayofyear", .embedding = &day_in_year},
    {.name = "get_quarter_in_year", .date_part = "get_quarter", .embedding = &quarter_in_year},
    {.name = "get_month_in_year", .date_part = "get_month", .embedding = &month_in_year},
    {.name = "get_week_in_year", .date_part = "get_week", .embedding = &week_in_year},
    {.name = "get_weekday_in_week", .date_part = "get_weekday", .embedding = &weekday_in_week},
};

}  // namespace

CyclicPoints CyclicPartFunction::operator()(std::span<const std::optional<std::int64_t>> x) const {
  const std::vector<double> parts = apply_date_part(*find_date_part(date_part), x);
  CyclicPoints out;
  out.reserve(parts.size());
  // A missing stamp arrives here as NaN and is not dropped, so point i still belongs to stamp i.
  for (double t : parts) out.push_back(embedding->embed(t));
  return out;
}

std::span<const CyclicPartFunction> cyclic_part_functions() {
  return kFunctions;
}

const CyclicPartFunction* find_cyclic_part(std::string_view name) {
  for (const CyclicPartFunction& f : kFunctions)
    if (f.name == name) return &f;
  return nullptr;
}

CyclicPoints get_hour_in_day(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[0](x);
}
CyclicPoints get_minute_in_hour(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[1](x);
}
CyclicPoints get_day_in_month(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[2](x);
}
CyclicPoints get_day_in_year(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[3](x);
}
CyclicPoints get_quarter_in_year(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[4](x);
}
CyclicPoints get_month_in_year(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[5](x);
}
CyclicPoints get_week_in_year(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[6](x);
}
CyclicPoints get_weekday_in_week(std::span<const std::optional<std::int64_t>> x) {
  return kFunctions[7](x);
}

}  // namespace vennelcore::transformers
