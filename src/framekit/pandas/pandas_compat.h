#pragma once
// The few rules of the pandas data-frame library that the engine relies on,
// kept in one place: numeric parsing of text columns (to_numeric), text
// forms of values (astype(str)), factorisation, quantile cuts and dtype
// names. Each function takes framekit columns and follows what pandas 1.x
// does to the column the frame library's to_pandas would give it (so an int
// column with missing values behaves as pandas' float64 column it becomes).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/column.h"

namespace framekit::pandas {

enum class Errors : uint8_t { raise, coerce };

// pandas.to_numeric. Text is parsed after trimming blanks: integers, decimal
// and exponent forms, "inf", "-inf", "infinity" (any case); an empty field
// and a missing value become NaN. Anything else (a blank-only field, "nan",
// "1,5", "True") raises ValueError 'Unable to parse string "x" at position N'
// (N the row), or becomes NaN with Errors::coerce. The result is int64 when
// every value is written as an integer and none is missing, else float64.
// Numeric columns come back unchanged; time columns as int64.
Column to_numeric(const Column& column, Errors errors = Errors::raise);

// Series.astype(str): every value as Python's str() prints it ("1", "1.0",
// "nan", "inf", "True"). Missing values follow pandas: NaN in float columns
// (and in int columns, which pandas holds as float64 when they have missing
// values, so their numbers print as "1.0") gives "nan"; a missing text or
// bool gives "None"; a missing time "NaT". The result has no missing values.
Column astype_str(const Column& column);

// pandas.factorize: codes numbered from 0 in order of first appearance,
// missing values coded -1 and never among the uniques. With `sort`, the
// uniques are in ascending order and the codes follow them. Floats that
// compare equal (0.0 and -0.0) share one code.
struct Factorized {
    std::vector<int64_t> codes;
    Column uniques;  // same stype as the input
};
Factorized factorize(const Column& column, bool sort = false);

// pandas.qcut with labels=False and retbins=True. Edges are the linear
// quantiles (j / q for j = 0..q) of the non-missing values, interpolated as
// pandas' own quantile does; codes are the 0-based bin of each value (bins
// closed on the right, the lowest edge included), -1 for a missing value.
// Repeated edges raise ValueError unless `drop_duplicates` (pandas'
// duplicates='drop'), which keeps each edge once; with q = 1 both edges stay.
struct QCut {
    std::vector<int64_t> codes;
    std::vector<double> bins;
};
QCut qcut(std::span<const double> values, int q, bool drop_duplicates = false);
QCut qcut(std::span<const double> values, const std::vector<double>& quantiles, bool drop_duplicates = false);
QCut qcut(const Column& column, int q, bool drop_duplicates = false);
// Just the edges (the first step of qcut), for callers that bin themselves.
std::vector<double> qcut_edges(std::span<const double> values, int q, bool drop_duplicates = false);

// The interval edges pandas.qcut labels its bins with at `precision`: each
// edge rounded as pandas' `_round_frac` does (to `precision` decimals, or
// to that many significant decimals for |x| < 1), the precision raised
// until the rounded edges are distinct, and the lowest edge lowered by
// 10^-precision (the lowest value is included in the first bin).
std::vector<double> qcut_label_edges(const std::vector<double>& bins, int precision);
// numpy.around(x, decimals) for decimals >= 0.
double np_around(double x, int decimals);

// The dtype name pandas shows for the column after to_pandas: "bool",
// "int32", "float64", "object" for text, "datetime64[ns]" for time; an int
// column with missing values shows "float64", a bool one "object".
std::string_view dtype_name(const Column& column);

}  // namespace framekit::pandas
