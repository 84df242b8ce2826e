// Frame::replace: value-for-value replacement in every column.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "framekit/base/dispatch.h"
#include "framekit/frame/frame.h"

namespace framekit {

namespace {

// The limit of 9.2e18 lies just below 2^63 (about 9.223e18), so a double that passes converts to
// int64_t without overflow. 3.0 passes; 3.5, NaN and infinity do not.
bool integral(double d) { return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18; }

// The caller's scalars, not copies: a frame of many columns pairs them
// again for each.
struct Pair {
    // Both scalars must outlive the pair; Frame::replace keeps its pairs in a local vector that
    // ends before its arguments do.
    const Scalar& from;
    const Scalar& to;
};

// Does a to-replace value apply to a column of this logical type?
bool from_matches(const Scalar& v, LType lt) {
    // NA applies to a column of every logical type, so it is answered before the type is looked
    // at.
    if (v.is_na()) return true;
    switch (lt) {
        case LType::bool_: return v.is_bool();
        // A real with a whole value, such as 3.0, can equal an integer cell. 3.5 can equal none,
        // so its pair is dropped for this column.
        case LType::int_: return v.is_int() || (v.is_real() && integral(v.as_double()));
        case LType::real: return v.is_int() || v.is_real();
        case LType::str: return v.is_str();
        case LType::time: return v.is_time();
        case LType::obj: return false;
    }
    return false;
}

// Tells whether a replacement can be stored in a column of this logical type. Numeric kinds mix
// freely here because widened() picks the storage type afterwards; a pair that fails is left out
// for the column and raises no error.
bool to_fits(const Scalar& v, LType lt) {
    if (v.is_na()) return true;
    switch (lt) {
        case LType::bool_:
        case LType::int_:
        case LType::real: return v.is_numeric();
        case LType::str: return v.is_str();
        case LType::time: return v.is_time();
        case LType::obj: return false;
    }
    return false;
}

// The stype a numeric column needs so that every replacement value fits.
SType widened(SType st, const std::vector<Pair>& pairs) {
    // st carries over from pair to pair, so the result has room for all the replacements together
    // and not just for the last one.
    for (const auto& p : pairs) {
        if (p.to.is_na()) continue;
        SType need = st;
        if (p.to.is_real()) {
            if (ltype_of(st) != LType::real) need = SType::float64;
        } else if (p.to.is_int() || p.to.is_bool()) {
            int64_t x = p.to.as_int();
            // 0, 1, true and false can stay in a bool8 column; any other integer moves it to int32
            // first.
            if (st == SType::bool8 && p.to.is_int() && x != 0 && x != 1) need = SType::int32;
            if (ltype_of(need) == LType::int_) {
                // Each lower bound is exclusive because the smallest value of an integer type is
                // kept for NA. For an int8 column, 127 stays int8, while 300 and -128 both step up
                // to int16. The stepping adds one to the enumerator, so it relies on the integer
                // stypes being declared next to each other from narrow to wide.
                auto fits = [&](SType s) {
                    switch (s) {
                        case SType::int8: return x > INT8_MIN && x <= INT8_MAX;
                        case SType::int16: return x > INT16_MIN && x <= INT16_MAX;
                        case SType::int32: return x > INT32_MIN && x <= INT32_MAX;
                        default: return true;
                    }
                };
                while (!fits(need)) need = static_cast<SType>(static_cast<int>(need) + 1);
            }
        }
        // When the two types have no common type, st stays as it was.
        if (auto c = common_stype(st, need)) st = *c;
    }
    return st;
}

// Expects a column whose cells are already stored as T, which the caller ensures by casting first.
// Pairs are tried in order and the first match wins. Each row is compared by its old value, so the
// pairs 1 to 2 and 2 to 3 turn a 1 into 2, not 3.
template <class T>
Column replace_fixed(const Column& c, const std::vector<Pair>& pairs) {
    bool has_na_from = false;
    T na_to = na_value<T>();
    std::vector<std::pair<T, T>> map;
    for (const auto& p : pairs) {
        T to = p.to.is_na() ? na_value<T>() : static_cast<T>(std::is_floating_point_v<T> ? p.to.as_double() : p.to.as_int());
        // A bool8 cell holds just 0 or 1, so the replacement is reduced to that.
        if (c.stype() == SType::bool8 && !p.to.is_na()) to = static_cast<T>(p.to.as_int() != 0);
        if (p.from.is_na()) {
            // Of several pairs that replace NA the first counts, the same rule as for ordinary
            // values.
            if (!has_na_from) {
                has_na_from = true;
                na_to = to;
            }
            continue;
        }
        if constexpr (std::is_integral_v<T>) {
            // A value outside the column's range equals none of its values
            // (narrowing it would match another one).
            int64_t x = p.from.as_int();
            // In an int8 column a from value of 300 would narrow to 44 and replace the wrong
            // cells. The comparison with na_value also drops the NA marker itself, which is no
            // ordinary value.
            if (x <= static_cast<int64_t>(na_value<T>()) || x > static_cast<int64_t>(std::numeric_limits<T>::max())) continue;
        }
        T from = static_cast<T>(std::is_floating_point_v<T> ? p.from.as_double() : p.from.as_int());
        map.emplace_back(from, to);
    }
    const T* src = c.values<T>();
    size_t n = c.nrows();
    // Must agree with the replacing loop below about which rows a pair applies to, or rows before
    // `first` would miss their replacement.
    const auto touched = [&](T v) {
        if (is_na(v)) return has_na_from;
        for (const auto& [f, t] : map)
            if (v == f) return true;
        return false;
    };
    // The rows before the first one a pair applies to are copied as they
    // are; a column none applies to is kept (a scored row's usual case).
    size_t first = 0;
    while (first < n && !touched(src[first])) ++first;
    // The column comes back with the type it was passed in, so one the caller has widened stays
    // widened even if no row matches. A column without rows also leaves here.
    if (first == n) return c;
    auto buf = Buffer::allocate(n * sizeof(T));
    T* dst = buf->mutable_as<T>();
    std::copy(src, src + first, dst);
    for (size_t i = first; i < n; ++i) {
        T v = src[i];
        if (is_na(v)) {
            // NA rows are settled before the map is searched, since only a pair that replaces NA
            // may change them.
            dst[i] = has_na_from ? na_to : v;
            continue;
        }
        T out = v;
        for (const auto& [f, t] : map)
            if (v == f) {
                out = t;
                break;
            }
        dst[i] = out;
    }
    return Column(c.stype(), n, buf);
}

// Works like replace_fixed, but looks each cell up in a hash map and builds a new column, as the
// new strings may differ in length. The keys are string_views, so the strings of the scalars must
// stay alive during the call.
Column replace_str(const Column& c, const std::vector<Pair>& pairs) {
    std::unordered_map<std::string_view, const Scalar*> map;
    const Scalar* na_to = nullptr;
    for (const auto& p : pairs) {
        if (p.from.is_na()) {
            if (!na_to) na_to = &p.to;
        } else {
            // emplace does nothing for a key already present, so the first of several pairs for
            // one string wins.
            map.emplace(p.from.as_string(), &p.to);
        }
    }
    size_t n = c.nrows();
    // As for fixed-width columns: the rows before the first one a pair
    // applies to are copied, and a column none applies to is kept.
    const auto touched = [&](size_t i) { return c.is_na(i) ? na_to != nullptr : map.contains(c.str(i)); };
    size_t first = 0;
    while (first < n && !touched(first)) ++first;
    if (first == n) return c;
    StringColumnBuilder b(n, c.strdata()->size());
    for (size_t i = 0; i < first; ++i) {
        if (c.is_na(i))
            b.append_na();
        else
            b.append(c.str(i));
    }
    for (size_t i = first; i < n; ++i) {
        const Scalar* to = nullptr;
        if (c.is_na(i)) {
            to = na_to;
            if (!to) {
                b.append_na();
                continue;
            }
        } else {
            auto it = map.find(c.str(i));
            if (it == map.end()) {
                b.append(c.str(i));
                continue;
            }
            to = it->second;
        }
        if (to->is_na()) b.append_na();
        else b.append(to->as_string());
    }
    // A str64 column keeps its type; otherwise no particular type is asked of the builder.
    return std::move(b).finish(c.stype() == SType::str64 ? std::optional(SType::str64) : std::nullopt);
}

}  // namespace

// Each column gets its own list of the pairs that suit its type, then is replaced as a whole. A
// single value serves for everything in to_replace: three values to replace accept one or three
// replacements, and two throw before any column has changed.
void Frame::replace(const std::vector<Scalar>& to_replace, const std::vector<Scalar>& values) {
    if (values.size() != to_replace.size() && values.size() != 1)
        throw ValueError("replace: " + std::to_string(to_replace.size()) + " values to replace but " +
                         std::to_string(values.size()) + " replacements");
    std::vector<Pair> pairs;
    pairs.reserve(to_replace.size());
    for (size_t j = 0; j < columns_.size(); ++j) {
        Column& c = columns_[j];
        LType lt = c.ltype();
        pairs.clear();
        for (size_t k = 0; k < to_replace.size(); ++k) {
            const Scalar& to = values.size() == 1 ? values[0] : values[k];
            // The pair 1 to "a" reaches no column: an integer column cannot hold the text, and a
            // string column cannot contain the 1.
            if (from_matches(to_replace[k], lt) && to_fits(to, lt)) pairs.push_back({to_replace[k], to});
        }
        if (pairs.empty()) continue;
        if (lt == LType::str) {
            c = replace_str(c, pairs);
            continue;
        }
        SType st = is_numeric(c.stype()) ? widened(c.stype(), pairs) : c.stype();
        // The cast comes before the replacement so that old cells and new values share one type T.
        // Columns that are not numeric keep their type.
        Column src = st == c.stype() ? c : c.cast(st);
        c = dispatch_fixed(st, [&](auto tag) {
            using T = typename decltype(tag)::type;
            return replace_fixed<T>(src, pairs);
        });
    }
}

}  // namespace framekit
