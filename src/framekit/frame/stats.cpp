// Column reductions. NA values are skipped; an empty result is NA.
#include <cmath>
#include <string>
#include <unordered_set>

#include "framekit/base/dispatch.h"
#include "framekit/base/errors.h"
#include "framekit/frame/column.h"

namespace framekit {

namespace {

// Smallest or largest value that is not NA, with the direction fixed at compile time. Strings
// compare by their bytes, not by any locale.
template <bool Max>
Scalar extreme(const Column& c) {
    if (is_string(c.stype())) {
        bool found = false;
        std::string_view best;
        for (size_t i = 0; i < c.nrows(); ++i) {
            if (c.is_na(i)) continue;
            std::string_view s = c.str(i);
            if (!found || (Max ? s > best : s < best)) best = s;
            found = true;
        }
        return found ? Scalar(best) : Scalar();
    }
    return dispatch_fixed(c.stype(), [&](auto tag) -> Scalar {
        using T = typename decltype(tag)::type;
        const T* d = c.values<T>();
        // best starts at zero, which is not a value of the column. Without the flag, the maximum
        // of -3 and -5 would come out as 0.
        bool found = false;
        T best{};
        for (size_t i = 0; i < c.nrows(); ++i) {
            T v = d[i];
            if (is_na(v)) continue;
            if (!found || (Max ? v > best : v < best)) best = v;
            found = true;
        }
        if (!found) return Scalar();
        // The scalar's kind follows the logical type, as booleans and times are stored as integers
        // and would otherwise be returned as plain numbers.
        if constexpr (std::is_floating_point_v<T>) return Scalar(static_cast<double>(best));
        else if (c.ltype() == LType::bool_) return Scalar(best != 0);
        else if (c.ltype() == LType::time) return Scalar::time_ms(static_cast<int64_t>(best));
        else return Scalar(static_cast<int64_t>(best));
    });
}

void require_numeric(const Column& c, const char* what) {
    if (!is_numeric(c.stype()))
        throw TypeError(std::string("Unable to apply ") + what + " to a column of type " + std::string(stype_name(c.stype())));
}

// Count, mean and sum of squared deviations (Welford), skipping NA.
struct Moments {
    size_t n = 0;
    double mean = 0, m2 = 0;
};

// One pass, without a large running sum. For 2, 4, 9 the mean goes 2, 3, 5 and m2 goes 0, 2, 26,
// which equals 9 + 1 + 16, the squared distances from 5.
Moments moments(const Column& c) {
    return dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* d = c.values<T>();
        Moments m;
        for (size_t i = 0; i < c.nrows(); ++i) {
            if (is_na(d[i])) continue;
            double x = static_cast<double>(d[i]);
            ++m.n;
            double delta = x - m.mean;
            m.mean += delta / static_cast<double>(m.n);
            // Uses delta from before the mean was updated and the distance from the mean after it;
            // moving this line above the update would give a wrong m2.
            m.m2 += delta * (x - m.mean);
        }
        return m;
    });
}

}  // namespace

Scalar Column::min() const { return extreme<false>(*this); }
Scalar Column::max() const { return extreme<true>(*this); }

// With no values to add the result is 0, not NA, unlike mean and sd. Floating-point columns give a
// real, the others an integer, so a boolean column yields its count of true cells.
Scalar Column::sum() const {
    require_numeric(*this, "sum");
    return dispatch_fixed(stype_, [&](auto tag) -> Scalar {
        using T = typename decltype(tag)::type;
        const T* d = values<T>();
        if constexpr (std::is_floating_point_v<T>) {
            double s = 0;
            for (size_t i = 0; i < nrows_; ++i)
                if (!framekit::is_na(d[i])) s += d[i];
            return Scalar(s);
        } else {
            // Sums that leave int64 wrap around (two's complement) instead
            // of overflowing a signed accumulator.
            uint64_t s = 0;
            // Negative values work through the same wrapping: -1 becomes 2^64 - 1, and adding that
            // to 5 leaves 4.
            for (size_t i = 0; i < nrows_; ++i)
                if (!framekit::is_na(d[i])) s += static_cast<uint64_t>(static_cast<int64_t>(d[i]));
            return Scalar(static_cast<int64_t>(s));
        }
    });
}

Scalar Column::mean() const {
    require_numeric(*this, "mean");
    Moments m = moments(*this);
    return m.n ? Scalar(m.mean) : Scalar();
}

Scalar Column::sd() const {
    require_numeric(*this, "sd");
    Moments m = moments(*this);
    // Divides by n - 1, the sample form, so fewer than two values give NA. For 2, 4, 9 it is the
    // root of 26 / 2, about 3.61.
    return m.n > 1 ? Scalar(std::sqrt(m.m2 / static_cast<double>(m.n - 1))) : Scalar();
}

// NA is not counted as a value, so a column of nothing but NA gives 0. For strings the set holds
// views, not copies of the text.
size_t Column::nunique() const {
    if (is_string(stype_)) {
        std::unordered_set<std::string_view> seen;
        for (size_t i = 0; i < nrows_; ++i)
            if (!is_na(i)) seen.insert(str(i));
        return seen.size();
    }
    return dispatch_fixed(stype_, [&](auto tag) {
        using T = typename decltype(tag)::type;
        std::unordered_set<T> seen;
        const T* d = values<T>();
        for (size_t i = 0; i < nrows_; ++i)
            if (!framekit::is_na(d[i])) seen.insert(d[i]);
        return seen.size();
    });
}

}  // namespace framekit
