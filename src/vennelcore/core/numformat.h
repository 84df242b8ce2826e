#pragma once
// Python's `format()` number forms that the report tables print, beside the
// `%`-style forms of pyformat.h: "{:,}", ",.Nf", `round(x, n)` then repr,
// NumPy's `round` and two forms for ratios and small quantities.

#include <cstdint>
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

// "{:,}": an int (or bool) in decimal with a comma between groups of three
// digits; a float in its repr with the integer digits grouped (1,234.5;
// 1e+16 stays as it is). Anything else is Python's ValueError.
std::string format_thousands(const Value& v);
std::string format_thousands(std::int64_t v);

// "{:,.Nf}" (grouped) or "{:.Nf}": fixed point rounded from the exact binary
// value, an exact tie to the even digit; nan, inf and -inf as Python writes them.
std::string format_fixed(double x, int decimals, bool grouped = true);

// Python's round(x, n) for floats: the nearest float to the correctly
// rounded decimal (ties to even on the exact value); non-finite unchanged.
double py_round(double x, int n);
// repr(round(x, n)).
std::string round_repr(double x, int n);

// NumPy's round(x, decimals): rint(x * 10**decimals) / 10**decimals, which
// differs from py_round where the product is inexact.
double numpy_round(double x, int decimals);

// "{0:.0%}" of a float: x * 100 with no decimals, then "%".
std::string format_percent0(double x);

// "{0:.2E}" of Decimal(x), the exact decimal of the float: three significant
// digits (ties to even) and an unpadded signed exponent ("1.23E+4",
// "5.00E-1"); zero is "0.00E+2", nan "NaN", infinities "Infinity".
std::string format_decimal_sci2(double x);

}  // namespace vennelcore::core
