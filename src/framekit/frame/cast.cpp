// Column::cast: conversions between storage types.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "framekit/base/dispatch.h"
#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"
#include "framekit/frame/column.h"
#include "framekit/text/text_format.h"

namespace framekit {

namespace {

[[noreturn]] void cast_failure(const std::string& value, size_t row, SType from, SType to) {
    throw ValueError("Cannot cast value " + value + " in row " + std::to_string(row) + " of a " +
                     std::string(stype_name(from)) + " column to " + std::string(stype_name(to)));
}

// For int8 this accepts -127 to 127, so -128 is refused although its bits would fit.
template <class D>
constexpr bool in_range_int(int64_t v) {
    // The type's minimum is its NA marker, so it is not a value.
    return v > static_cast<int64_t>(std::numeric_limits<D>::min()) && v <= static_cast<int64_t>(std::numeric_limits<D>::max());
}

// One element of a numeric or time cast. Returns false when the value does
// not fit (the caller decides between NA and an error).
template <class S, class D>
bool convert_one(S v, SType to, D& out) {
    // A floating destination refuses nothing. Large integers are rounded instead: 2^53 + 1 becomes
    // 2^53 in float64.
    if constexpr (std::is_floating_point_v<D>) {
        out = static_cast<D>(v);
        return true;
    } else if (to == SType::bool8) {
        // bool8 is stored as int8_t, just like int8, so D cannot tell them apart and `to` is
        // tested at run time. This comes before the truncation below, so 0.5 becomes true and not
        // 0.
        out = static_cast<D>(v != 0);
        return true;
    } else if constexpr (std::is_floating_point_v<S>) {
        if (!std::isfinite(v)) return false;
        // The fraction is dropped toward zero before the range test, so 127.9 fits int8 as 127.
        double t = std::trunc(static_cast<double>(v));
        // Exact bounds: [-2^63, 2^63) for int64, inclusive ranges below.
        if (t <= -9223372036854775808.0 || t >= 9223372036854775808.0) return false;
        // Converting a double outside the int64 range is undefined in C++, so the bounds test has
        // to come first.
        int64_t iv = static_cast<int64_t>(t);
        if (!in_range_int<D>(iv)) return false;
        out = static_cast<D>(iv);
        return true;
    } else {
        int64_t iv = static_cast<int64_t>(v);
        if (!in_range_int<D>(iv)) return false;
        out = static_cast<D>(iv);
        return true;
    }
}

// Dispatches on the source type and then on the target type, so the loop is compiled for each pair
// and does no type lookup per row. NA is mapped from the source's marker to the target's before
// convert_one is asked, because the markers differ between types.
Column cast_fixed(const Column& c, SType to, CastMode mode) {
    size_t n = c.nrows();
    SType from = c.stype();
    return dispatch_fixed(from, [&](auto stag) {
        using S = typename decltype(stag)::type;
        return dispatch_fixed(to, [&](auto dtag) {
            using D = typename decltype(dtag)::type;
            const S* src = c.values<S>();
            auto buf = Buffer::allocate(n * sizeof(D));
            D* dst = buf->mutable_as<D>();
            const auto convert = [&](size_t b, size_t e) {
                for (size_t i = b; i < e; ++i) {
                    S v = src[i];
                    if (is_na(v)) {
                        dst[i] = na_value<D>();
                    } else if (!convert_one<S, D>(v, to, dst[i])) {
                        if (mode == CastMode::strict) {
                            // Integer-backed values, times included, are shown as plain integers.
                            // With several chunks running, the row reported is the first bad one
                            // of its own chunk, not necessarily of the column.
                            std::string txt = std::is_floating_point_v<S> ? py_float_str(static_cast<double>(v))
                                                                         : std::to_string(static_cast<int64_t>(v));
                            cast_failure(txt, i, from, to);
                        }
                        dst[i] = na_value<D>();
                    }
                }
            };
            // A column of one chunk (a scored row's) is converted here,
            // without the callable the threads would share.
            constexpr size_t kChunk = size_t(1) << 16;
            if (n <= kChunk)
                convert(0, n);
            else
                parallel_for(0, n, convert, kChunk);
            return Column(to, n, buf);
        });
    });
}

// Takes no cast mode, since each value has a text form. It can still throw: finish() raises
// ValueError when the text is too long for str32. Rows are appended in order on one thread because
// each offset depends on all the text before it; n * 8 is only a size to reserve.
Column cast_to_str(const Column& c, SType to) {
    size_t n = c.nrows();
    StringColumnBuilder b(n, n * 8);
    if (is_string(c.stype())) {
        // cast() returns early for equal types, so this only changes the offset width. NA is
        // tested first because str() gives an empty view for it, which would turn NA into "".
        for (size_t i = 0; i < n; ++i) {
            if (c.is_na(i)) b.append_na();
            else b.append(c.str(i));
        }
        return std::move(b).finish(to);
    }
    SType from = c.stype();
    dispatch_fixed(from, [&](auto tag) {
        using S = typename decltype(tag)::type;
        const S* src = c.values<S>();
        // An int64 takes at most 20 characters, sign included, so to_chars cannot run out of room
        // and its error code is not examined.
        char buf[32];
        for (size_t i = 0; i < n; ++i) {
            S v = src[i];
            if (is_na(v)) {
                b.append_na();
            } else if (from == SType::bool8) {
                b.append(v ? "True" : "False");
            } else if (from == SType::time64) {
                b.append(format_time_ms(static_cast<int64_t>(v)));
            } else if constexpr (std::is_same_v<S, float>) {
                // Widening to double first would expose digits the float never had: 0.1f is
                // 0.10000000149 as a double.
                b.append(py_float32_str(v));
            } else if constexpr (std::is_same_v<S, double>) {
                b.append(py_float_str(v));
            } else {
                auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
                b.append(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
            }
        }
        return 0;
    });
    return std::move(b).finish(to);
}

Column cast_from_str(const Column& c, SType to, CastMode mode) {
    size_t n = c.nrows();
    SType from = c.stype();
    return dispatch_fixed(to, [&](auto tag) {
        using D = typename decltype(tag)::type;
        auto buf = Buffer::allocate(n * sizeof(D));
        D* dst = buf->mutable_as<D>();
        // Each row is parsed on its own and written to its own slot, so chunks need no locking.
        parallel_for(0, n, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                if (c.is_na(i)) {
                    dst[i] = na_value<D>();
                    continue;
                }
                std::string_view s = c.str(i);
                bool ok = false;
                // bool8 and time64 are picked by `to` before the branches on D, because their
                // element types are also those of int8 and int64.
                if (to == SType::bool8) {
                    if (auto v = parse_bool(s)) {
                        dst[i] = static_cast<D>(*v);
                        ok = true;
                    }
                } else if (to == SType::time64) {
                    if (auto v = parse_time_ms(s)) {
                        dst[i] = static_cast<D>(*v);
                        ok = true;
                    }
                } else if constexpr (std::is_floating_point_v<D>) {
                    if (auto v = parse_double(s)) {
                        dst[i] = static_cast<D>(*v);
                        ok = true;
                    }
                } else {
                    // Integers are tried first to keep all their digits: "9007199254740993" read
                    // through a double would end in 2. A number that parses here but does not fit,
                    // such as "300" for int8, fails without trying the double path.
                    if (auto v = parse_int64(s)) {
                        ok = convert_one<int64_t, D>(*v, to, dst[i]);
                    } else if (auto d = parse_double(s)) {
                        // "3.0" reads as 3; a NaN text reads as NA.
                        if (std::isnan(*d)) {
                            dst[i] = na_value<D>();
                            ok = true;
                        } else if (*d == std::trunc(*d)) {
                            ok = convert_one<double, D>(*d, to, dst[i]);
                        } else if (mode == CastMode::coerce) {
                            // A fraction is accepted only when coercing: "2.5" becomes 2 there,
                            // while strict mode leaves `ok` false and throws below.
                            ok = convert_one<double, D>(*d, to, dst[i]);
                        }
                    }
                }
                if (!ok) {
                    if (mode == CastMode::strict) cast_failure(std::string("'").append(s).append("'"), i, from, to);
                    dst[i] = na_value<D>();
                }
            }
        }, 1 << 14);
        return Column(to, n, buf);
    });
}

}  // namespace

// The order of the tests matters: a string target is handled first, so cast_from_str never sees a
// string target and cast_fixed sees fixed-width types on both sides. A cast to the column's own
// type returns a copy of the column with no conversion.
Column Column::cast(SType to, CastMode mode) const {
    if (to == stype_) return *this;
    if (is_string(to)) return cast_to_str(*this, to);
    if (is_string(stype_)) return cast_from_str(*this, to, mode);
    return cast_fixed(*this, to, mode);
}

}  // namespace framekit
