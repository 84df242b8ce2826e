/*
 * Reproduces pandas column operations on framekit columns: reading text as numbers, printing
 * values as text, numbering distinct values and cutting numbers at quantiles. Fixed-width columns
 * go through visit_fixed, which picks the C++ element type, while text columns take a path of
 * their own. The qcut overloads meet in the one that takes a list of quantiles: linspace01 spaces
 * the quantiles, quantile_edges turns them into edges, unique_edges deals with repeats, and each
 * value is then looked up among the edges. The functions share no state between calls.
 */
#include "framekit/pandas/pandas_compat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "framekit/base/errors.h"
#include "framekit/text/text_format.h"

namespace framekit::pandas {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string_view strip(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// pandas reads "inf" and "infinity" but not "nan": a literal NaN word is
// unparsable text to it, unlike an empty field.
bool is_nan_word(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    // Setting bit 0x20 lower-cases an ASCII letter, so "NaN", "nan" and "-NAN" all match.
    return s.size() == 3 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'n';
}

// Calls f(tag) with the element type of a fixed-width stype.
template <class F>
decltype(auto) visit_fixed(SType s, F&& f) {
    // bool8 shares int8_t with int8, and time64 shares int64_t with int64, so a callback that
    // treats them differently must look at the stype as well as the tag.
    switch (s) {
        case SType::bool8:
        case SType::int8: return f(int8_t{});
        case SType::int16: return f(int16_t{});
        case SType::int32: return f(int32_t{});
        case SType::int64:
        case SType::time64: return f(int64_t{});
        case SType::float32: return f(float{});
        case SType::float64: return f(double{});
        default: break;
    }
    throw TypeError("not a fixed-width column");
}

std::string time_text(int64_t ms) {
    std::string t = format_time_ms(ms);
    if (auto pos = t.find('T'); pos != std::string::npos) t[pos] = ' ';
    // Timestamps print their fraction in microseconds.
    if (t.find('.') != std::string::npos) t += "000";
    return t;
}

}  // namespace

Column to_numeric(const Column& column, Errors errors) {
    if (column.stype() == SType::time64) return column.cast(SType::int64);
    if (!is_string(column.stype())) return column;
    const size_t n = column.nrows();
    // Both vectors are filled side by side because the result type is known only after the last
    // row: "1", "2" gives int64, while "1", "2.5" gives float64 with 1.0 in row 0. With no rows,
    // all_int stays true and the result is an empty int64 column.
    std::vector<int64_t> ints(n);
    std::vector<double> reals(n);
    bool all_int = true;
    for (size_t i = 0; i < n; ++i) {
        if (column.is_na(i)) {
            all_int = false;
            reals[i] = kNaN;
            continue;
        }
        std::string_view raw = column.str(i);
        // Tested before trimming: an empty field is a missing value, but a field of blanks only
        // becomes empty in strip and is handled as unparsable text below.
        if (raw.empty()) {
            all_int = false;
            reals[i] = kNaN;
            continue;
        }
        std::string_view s = strip(raw);
        // The NaN word is kept away from the parsers, so its treatment does not depend on whether
        // parse_double would read it.
        if (!s.empty() && !is_nan_word(s)) {
            if (auto v = parse_int64(s)) {
                ints[i] = *v;
                reals[i] = static_cast<double>(*v);
                continue;
            }
            all_int = false;
            if (auto d = parse_double(s)) {
                reals[i] = *d;
                continue;
            }
        }
        all_int = false;
        if (errors == Errors::raise)
            throw ValueError("Unable to parse string \"" + std::string(raw) + "\" at position " + std::to_string(i));
        reals[i] = kNaN;
    }
    if (all_int) return Column::from_vector(ints);
    return Column::from_vector(reals);
}

Column astype_str(const Column& column) {
    const size_t n = column.nrows();
    // Matters for integer columns only: one missing value changes the text of all the others. {1,
    // 2} prints as "1", "2", but {1, missing} as "1.0", "nan".
    const bool has_na = column.count_na() > 0;
    StringColumnBuilder out(n);
    const SType st = column.stype();
    if (is_string(st)) {
        for (size_t i = 0; i < n; ++i) out.append(column.is_na(i) ? std::string_view("None") : column.str(i));
        return std::move(out).finish();
    }
    visit_fixed(st, [&](auto tag) {
        using T = decltype(tag);
        const T* p = column.values<T>();
        for (size_t i = 0; i < n; ++i) {
            const T v = p[i];
            // The stype tests come before the tests on T because bool8 and time64 values arrive as
            // plain int8_t and int64_t and would otherwise print as numbers.
            if (st == SType::bool8) {
                out.append(is_na(v) ? "None" : (v ? "True" : "False"));
            } else if (st == SType::time64) {
                out.append(is_na(v) ? std::string("NaT") : time_text(static_cast<int64_t>(v)));
            } else if constexpr (std::is_same_v<T, float>) {
                // Neither float branch tests for missing values; a NaN goes to the formatter like
                // any other value.
                out.append(py_float32_str(v));
            } else if constexpr (std::is_same_v<T, double>) {
                out.append(py_float_str(v));
            } else if (has_na) {
                // pandas holds an int column with missing values as float64.
                out.append(is_na(v) ? std::string("nan") : py_float_str(static_cast<double>(v)));
            } else {
                out.append(std::to_string(static_cast<int64_t>(v)));
            }
        }
    });
    return std::move(out).finish();
}

Factorized factorize(const Column& column, bool sort) {
    const size_t n = column.nrows();
    Factorized r;
    // Rows start at -1, so the loops can simply skip missing values.
    r.codes.assign(n, -1);
    // first_row[k]: the row where unique k first appears.
    std::vector<size_t> first_row;
    if (is_string(column.stype())) {
        std::unordered_map<std::string_view, int64_t> seen;
        for (size_t i = 0; i < n; ++i) {
            if (column.is_na(i)) continue;
            // The candidate code is the number of uniques found so far, and a row is pushed only
            // when the key is new. This keeps code k and first_row[k] in step. The keys are views,
            // so the text they point at must outlive the map.
            auto [it, inserted] = seen.try_emplace(column.str(i), static_cast<int64_t>(first_row.size()));
            if (inserted) first_row.push_back(i);
            r.codes[i] = it->second;
        }
    } else {
        visit_fixed(column.stype(), [&](auto tag) {
            using T = decltype(tag);
            const T* p = column.values<T>();
            std::unordered_map<T, int64_t> seen;
            for (size_t i = 0; i < n; ++i) {
                if (is_na(p[i])) continue;
                T key = p[i];
                if constexpr (std::is_floating_point_v<T>)
                    if (key == T(0)) key = T(0);  // -0.0 and 0.0 are one value
                auto [it, inserted] = seen.try_emplace(key, static_cast<int64_t>(first_row.size()));
                if (inserted) first_row.push_back(i);
                r.codes[i] = it->second;
            }
        });
    }
    std::vector<int64_t> rows(first_row.begin(), first_row.end());
    // Uniques are copied from the rows where they first appear, not from the map keys, so a column
    // that starts with -0.0 keeps -0.0 as its unique even though the key was 0.0.
    Column uniques = column.take(std::span<const int64_t>(rows));
    if (sort && !rows.empty()) {
        // order lists the old codes in sorted order and new_code is its inverse. For b, a, b the
        // codes are 0, 1, 0 and the uniques b, a; order becomes {1, 0}, new_code {1, 0}, and the
        // result is codes 1, 0, 1 with uniques a, b.
        std::vector<size_t> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        if (is_string(column.stype())) {
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return uniques.str(a) < uniques.str(b); });
        } else {
            visit_fixed(column.stype(), [&](auto tag) {
                using T = decltype(tag);
                const T* p = uniques.values<T>();
                std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
            });
        }
        std::vector<int64_t> new_code(order.size());
        std::vector<int64_t> sorted_rows(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            new_code[order[k]] = static_cast<int64_t>(k);
            sorted_rows[k] = static_cast<int64_t>(order[k]);
        }
        // Missing rows stay at -1, which must not be used as an index.
        for (auto& c : r.codes)
            if (c >= 0) c = new_code[static_cast<size_t>(c)];
        uniques = uniques.take(std::span<const int64_t>(sorted_rows));
    }
    r.uniques = std::move(uniques);
    return r;
}

namespace {

// Returns one edge per quantile, in the order of qs; NaN values are left out, and if nothing
// remains every edge is NaN. Quantiles are expected within 0 to 1, since the position is cast to
// an unsigned index.
std::vector<double> quantile_edges(std::span<const double> values, const std::vector<double>& qs) {
    std::vector<double> v;
    v.reserve(values.size());
    for (double x : values)
        if (!std::isnan(x)) v.push_back(x);
    std::sort(v.begin(), v.end());
    std::vector<double> edges;
    edges.reserve(qs.size());
    for (double at : qs) {
        if (v.empty()) {
            edges.push_back(kNaN);
            continue;
        }
        // Position in the sorted values, counted from 0. For 1, 2, 3, 4 and the quantile 0.25 it
        // is 0.75, between 1 and 2; the fraction is at least 0.5, so the edge is 2 - 1 * 0.25 =
        // 1.75.
        double idx = at * static_cast<double>(v.size() - 1);
        double frac = idx - std::floor(idx);
        size_t k = static_cast<size_t>(idx);
        // An exact hit needs no interpolation, and the second test keeps v[k + 1] within the
        // vector.
        if (frac == 0 || k + 1 >= v.size()) {
            edges.push_back(v[std::min(k, v.size() - 1)]);
        } else {
            // NumPy's quantile (which pandas' qcut calls) interpolates from
            // the nearer end: the upper one from a fraction of 0.5 on.
            double diff = v[k + 1] - v[k];
            edges.push_back(frac >= 0.5 ? v[k + 1] - diff * (1 - frac) : v[k] + diff * frac);
        }
    }
    return edges;
}

std::vector<double> linspace01(int q) {
    if (q < 1) throw ValueError("q must be a positive number of quantiles, not " + std::to_string(q));
    std::vector<double> qs(static_cast<size_t>(q) + 1);
    const double step = 1.0 / q;
    // Multiplying by the step can differ from j / q in the last bit: 3 * 0.1 is
    // 0.30000000000000004. Edges depend on these bits, so the form of the expression matters.
    for (int j = 0; j <= q; ++j) qs[static_cast<size_t>(j)] = j * step;
    // q * (1.0 / q) can fall just short of 1, as it does for 49. The last edge would then lie
    // below the largest value, which would get code -1 instead of the last bin.
    qs.back() = 1.0;
    return qs;
}

std::string edges_repr(const std::vector<double>& e) {
    std::string s = "array([";
    for (size_t i = 0; i < e.size(); ++i) s += (i ? ", " : "") + py_float_str(e[i]);
    return s + "])";
}

// Keeps the first of each repeated edge, in order. NaN edges count as equal to each other, so
// input without values raises for q of 2 or more unless duplicates are dropped.
std::vector<double> unique_edges(std::vector<double> bins, bool drop_duplicates) {
    std::vector<double> uniq;
    for (double b : bins) {
        bool dup = std::any_of(uniq.begin(), uniq.end(),
                               [&](double u) { return u == b || (std::isnan(u) && std::isnan(b)); });
        if (!dup) uniq.push_back(b);
    }
    // Two edges are kept even when equal: {5, 5} still makes one bin, and qcut gives the value 5
    // code 0. {5, 5, 5} reduced to {5} leaves no bin, and every value gets -1.
    if (uniq.size() < bins.size() && bins.size() != 2) {
        if (!drop_duplicates)
            throw ValueError("Bin edges must be unique: " + edges_repr(bins) +
                             ".\nYou can drop duplicate edges by setting the 'duplicates' kwarg");
        return uniq;
    }
    return bins;
}

}  // namespace

std::vector<double> qcut_edges(std::span<const double> values, int q, bool drop_duplicates) {
    return unique_edges(quantile_edges(values, linspace01(q)), drop_duplicates);
}

// The other overloads end here. The quantiles must ascend, because the binary search below needs
// sorted edges. If they do not span 0 to 1, values outside the outer edges get code -1.
QCut qcut(std::span<const double> values, const std::vector<double>& quantiles, bool drop_duplicates) {
    QCut r;
    r.bins = unique_edges(quantile_edges(values, quantiles), drop_duplicates);
    const auto& b = r.bins;
    r.codes.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        double x = values[i];
        if (std::isnan(x)) {
            r.codes[i] = -1;
            continue;
        }
        // Right-closed bins: the first edge not below x (searchsorted left);
        // a value equal to the lowest edge belongs to the first bin.
        size_t id = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), x) - b.begin());
        if (!b.empty() && x == b[0]) id = 1;
        r.codes[i] = (id == 0 || id == b.size()) ? -1 : static_cast<int64_t>(id) - 1;
    }
    return r;
}

QCut qcut(std::span<const double> values, int q, bool drop_duplicates) {
    return qcut(values, linspace01(q), drop_duplicates);
}

QCut qcut(const Column& column, int q, bool drop_duplicates) {
    if (!is_numeric(column.stype()))
        throw TypeError("qcut needs a numeric column, not " + std::string(stype_name(column.stype())));
    // d must stay in scope during the call, as the span only views its values; the returned QCut
    // holds its own vectors.
    Column d = column.cast(SType::float64);
    return qcut(d.span<double>(), q, drop_duplicates);
}

std::string_view dtype_name(const Column& column) {
    const SType s = column.stype();
    if (is_string(s)) return "object";
    if (s == SType::time64) return "datetime64[ns]";
    // Settled before the integer test, so that a bool column with missing values is "object" and
    // not "float64".
    if (s == SType::bool8) return column.count_na() ? "object" : "bool";
    if (is_integer(s) && column.count_na()) return "float64";
    return numpy_dtype_name(s);
}

double np_around(double x, int decimals) {
    // numpy scales by a power of ten built by repeated multiplication.
    double f = 1.0;
    for (int i = 0; i < decimals; ++i) f *= 10.0;
    // In the default rounding mode nearbyint sends ties to the even neighbour: 0.125 at two
    // decimals becomes 12.5, then 12, then 0.12.
    const double y = std::nearbyint(x * f);
    return y / f;
}

namespace {

double round_frac(double x, int precision) {
    if (!std::isfinite(x) || x == 0) return x;
    double whole = 0;
    const double frac = std::modf(x, &whole);
    // Below 1 the leading zeros after the point are not counted towards the precision. For
    // 0.001234 at precision 3, floor(log10) is -3, so digits is 3 - 1 + 3 = 5 and the result is
    // 0.00123; 12.3456 simply becomes 12.346. Zero has returned above, so the logarithm is finite.
    const int digits = whole == 0 ? -static_cast<int>(std::floor(std::log10(std::abs(frac)))) - 1 + precision
                                  : precision;
    return digits >= 0 ? np_around(x, digits) : x;
}

}  // namespace

std::vector<double> qcut_label_edges(const std::vector<double>& bins, int precision) {
    int p = precision;
    // Edges 1.0001, 1.0002 and 2 collide at precision 3 and differ at 4, so p becomes 4. If no
    // precision up to 19 separates them, as with two equal edges, p stays at the requested one.
    for (int cand = precision; cand < 20; ++cand) {
        std::vector<double> levels;
        for (const double b : bins) levels.push_back(round_frac(b, cand));
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        if (std::unique(sorted.begin(), sorted.end()) == sorted.end()) {
            p = cand;
            break;
        }
    }
    std::vector<double> out;
    for (const double b : bins) out.push_back(round_frac(b, p));
    // The step follows the raised precision p, not the argument: 1.0001 at p = 4 is lowered to
    // 1.0.
    if (!out.empty()) out[0] -= std::pow(10.0, -p);
    return out;
}

}  // namespace framekit::pandas
