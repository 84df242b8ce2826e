#include "framekit/csv/csv_block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace framekit::csv {
namespace {

// Bit i set when b[i] is the separator, a line end or a double quote, for
// the 64 bytes at b (fewer at the end of the input).
inline uint64_t structural_mask(const char* b, const char* end, char sep, uint64_t& high) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (end - b >= 64) {
        const __m128i vs = _mm_set1_epi8(sep);
        const __m128i vn = _mm_set1_epi8('\n');
        const __m128i vr = _mm_set1_epi8('\r');
        const __m128i vq = _mm_set1_epi8('"');
        uint64_t bits = 0;
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
            any = _mm_or_si128(any, x);
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vs), _mm_cmpeq_epi8(x, vn)),
                                           _mm_or_si128(_mm_cmpeq_epi8(x, vr), _mm_cmpeq_epi8(x, vq)));
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
        }
        if (_mm_movemask_epi8(any)) high |= 0x80;
        return bits;
    }
#endif
    uint64_t bits = 0;
    const size_t n = static_cast<size_t>(std::min<ptrdiff_t>(end - b, 64));
    for (size_t i = 0; i < n; ++i) {
        const char c = b[i];
        high |= static_cast<uint8_t>(c);
        if (c == sep || c == '\n' || c == '\r' || c == '"') bits |= uint64_t(1) << i;
    }
    return bits;
}

// Finds the fields of the rows starting at p before `stop`, at most `room`
// of them: row r's fields at fields[r * (ncols + 1)], its start at
// row_start[r], and the end of the last row found at row_start[rows].
// Stops before the first row that is not plain: one of another width, or
// with a quote inside a field, a quoted field not followed right away by a
// separator or a line end, or a quote that is never closed.
size_t scan_rows(const ParseSpec& spec, const char* p, const char* stop, size_t room, BlockState& st) {
    const char* const end = spec.data_end;
    const char sep = spec.tok.sep();
    // A file of one column reads with a line end as its separator.
    const bool eol_sep = sep == '\n' || sep == '\r';
    const size_t nc = spec.ncols;
    const size_t stride = nc + 1;
    PackedField* rowf = st.fields.data();
    const char** starts = st.row_start.data();
    size_t rows = 0;
    size_t nf = 0;
    starts[0] = p;
    st.ascii = false;
    st.stopped = true;
    const char* fstart = p;
    // The current field is already recorded (a quoted one).
    bool have = false;
    // High bits of the bytes gone over: all ASCII when none is set.
    uint64_t high = 0;
    const char* base = p;
    uint64_t mask = structural_mask(base, end, sep, high);
    const char* next = end;
    auto add = [&](const char* from, const char* to, uint32_t flags) {
        if (nf == stride || to - p > PackedField::kMaxLen) return false;
        rowf[nf++] = PackedField{static_cast<uint32_t>(from - p), static_cast<uint32_t>(to - from) | flags};
        return true;
    };
    // Closes the row ending at `next`; false when it is not plain.
    auto close_row = [&]() {
        if (nf == stride && rowf[nc].len == 0) nf = nc;  // a trailing separator
        if (nf != nc) return false;
        ++rows;
        starts[rows] = next;
        rowf += stride;
        nf = 0;
        fstart = next;
        have = false;
        return true;
    };

    while (true) {
        while (mask == 0) {
            base += 64;
            if (base >= end) goto at_end;
            mask = structural_mask(base, end, sep, high);
        }
        {
            const char* x = base + std::countr_zero(mask);
            mask &= mask - 1;
            const char c = *x;
            if (c == sep && !eol_sep) {
                if (!have && !add(fstart, x, 0)) return rows;
                have = false;
                fstart = x + 1;
                continue;
            }
            if (c == '"') {
                if (x != fstart || have) return rows;
                const char* q = x + 1;
                bool escaped = false;
                while (true) {
                    q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
                    if (!q) return rows;
                    if (q + 1 < end && q[1] == '"') {
                        escaped = true;
                        q += 2;
                        continue;
                    }
                    break;
                }
                const char* after = q + 1;
                if (after < end && *after != sep && *after != '\n' && *after != '\r') return rows;
                if (!add(x + 1, q, PackedField::kQuoted | (escaped ? PackedField::kEscaped : 0))) return rows;
                if (!is_ascii(std::string_view(x + 1, static_cast<size_t>(q - x - 1)))) high |= 0x80;
                have = true;
                if (after >= end) goto at_end;
                base = after;
                mask = structural_mask(base, end, sep, high);
                continue;
            }
            // A line end: LF, CRLF or a lone CR.
            if (!have && !add(fstart, x, 0)) return rows;
            next = x + 1;
            if (c == '\r' && next < end && *next == '\n') {
                const size_t off = static_cast<size_t>(next - base);
                if (off < 64) mask &= ~(uint64_t(1) << off);
                ++next;
            }
            if (!close_row()) return rows;
            if (rows == room || next >= stop) break;
        }
    }
    st.ascii = (high & 0x8080808080808080ULL) == 0;
    st.stopped = false;
    return rows;
at_end:
    // The last line, without a line end.
    if (!have && !add(fstart, end, 0)) return rows;
    next = end;
    if (!close_row()) return rows;
    st.ascii = (high & 0x8080808080808080ULL) == 0;
    st.stopped = false;
    return rows;
}

inline bool is_pad(char c) {
    return c == ' ' || c == '\t';
}

// An unquoted field, not empty, that is a missing-value marker as the row
// path sees it (which trims blanks first: a field with blanks at its ends
// is left to that path).
enum class Na : uint8_t { yes, no, unsure };
inline Na unquoted_na(const BlockField& f, const NaSet& na) {
    if (is_pad(f.p[0]) || is_pad(f.p[f.n - 1])) return Na::unsure;
    const std::string_view t(f.p, f.n);
    return na.may_contain(t) && na.contains(t) ? Na::yes : Na::no;
}

// An optional sign and at most 18 digits filling the field: the digits'
// value in v. Eight digits or fewer are read in one word where the input
// has eight bytes from the first digit on.
inline bool read_int(const BlockField& f, const char* data_end, uint64_t& v, bool& neg) {
    const char* q = f.p;
    const char* const e = f.p + f.n;
    neg = *q == '-';
    if (neg || *q == '+') ++q;
    const size_t n = static_cast<size_t>(e - q);
    if (n == 0) return false;
    if (n <= 8 && data_end - q >= 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        // The field's bytes to the top, '0's shifted in below them.
        if (n < 8) w = (w << (8 * (8 - n))) | (0x3030303030303030ULL >> (8 * n));
        const uint64_t d = w - 0x3030303030303030ULL;
        if ((d | (w + 0x4646464646464646ULL)) & 0x8080808080808080ULL) return false;
        v = eight_digits(d);
        return true;
    }
    return scan_digits(q, e, v) == e;
}

// A field read as a number that is also a missing-value marker (only
// looked up when some marker reads as a number: `value_na`).
inline bool value_is_na(const BlockField& f, const NaSet& na, bool value_na) {
    const std::string_view t(f.p, f.n);
    return value_na && na.may_contain(t) && na.contains(t);
}

// Each loop below reads column fields f[0], f[stride], ... of n rows into
// c and returns how many it took: all, or up to the first that the row path
// must read.

size_t int_column(ColumnPart& c, const PackedField* f, const char* base, size_t stride, size_t n,
                  const NaSet& na, bool value_na, const char* data_end) {
    size_t r = 0;
    if (c.sink == Sink::int32) {
        int32_t* out = reinterpret_cast<int32_t*>(c.out) + c.nrows;
        for (; r < n; ++r, f += stride) {
            const BlockField fv = f->at(base);
            if (fv.quoted) break;
            if (fv.n == 0) {
                out[r] = INT32_MIN;
                continue;
            }
            uint64_t v;
            bool neg;
            if (read_int(fv, data_end, v, neg)) {
                if (value_is_na(fv, na, value_na)) {
                    out[r] = INT32_MIN;
                    continue;
                }
                if (v > INT32_MAX) break;
                const auto x = static_cast<int32_t>(v);
                out[r] = neg ? -x : x;
                continue;
            }
            if (unquoted_na(fv, na) != Na::yes) break;
            out[r] = INT32_MIN;
        }
        c.nrows += r;
    }
    // Other sinks, and what the loop above left (a value beyond int32, which
    // moves the column to a part).
    for (; r < n; ++r, f += stride) {
        const BlockField fv = f->at(base);
        if (fv.quoted) break;
        if (fv.n == 0) {
            c.push_na();
            continue;
        }
        uint64_t v;
        bool neg;
        if (read_int(fv, data_end, v, neg)) {
            if (value_is_na(fv, na, value_na))
                c.push_na();
            else
                c.put_int(neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
            continue;
        }
        if (unquoted_na(fv, na) != Na::yes) break;
        c.push_na();
    }
    return r;
}

size_t real_column(ColumnPart& c, const PackedField* f, const char* base, size_t stride, size_t n,
                   const NaSet& na, bool value_na) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    size_t r = 0;
    if (c.sink == Sink::float64) {
        double* out = reinterpret_cast<double*>(c.out) + c.nrows;
        for (; r < n; ++r, f += stride) {
            const BlockField fv = f->at(base);
            if (fv.quoted) break;
            if (fv.n == 0) {
                out[r] = kNaN;
                continue;
            }
            const char* e = fv.p + fv.n;
            auto res = fast_float::from_chars(fv.p, e, out[r]);
            if (res.ec == std::errc() && res.ptr == e) {
                if (value_is_na(fv, na, value_na)) out[r] = kNaN;
                continue;
            }
            if (unquoted_na(fv, na) != Na::yes) break;
            out[r] = kNaN;
        }
        c.nrows += r;
        return r;
    }
    for (; r < n; ++r, f += stride) {
        const BlockField fv = f->at(base);
        if (fv.quoted) break;
        if (fv.n == 0) {
            c.push_na();
            continue;
        }
        const char* e = fv.p + fv.n;
        double d;
        auto res = fast_float::from_chars(fv.p, e, d);
        if (res.ec == std::errc() && res.ptr == e) {
            if (value_is_na(fv, na, value_na))
                c.push_na();
            else
                c.put_real(d);
            continue;
        }
        if (unquoted_na(fv, na) != Na::yes) break;
        c.push_na();
    }
    return r;
}

size_t text_column(ColumnPart& c, const PackedField* f, const char* base, size_t stride, size_t n,
                   const NaSet& na, bool ascii, std::string& scratch) {
    size_t r = 0;
    for (; r < n; ++r, f += stride) {
        const BlockField fv = f->at(base);
        std::string_view t(fv.p, fv.n);
        if (fv.quoted) {
            if (fv.escaped) {
                // Each "" pair becomes one quote.
                scratch.resize(fv.n);
                char* d = scratch.data();
                const char* q = fv.p;
                const char* const e = fv.p + fv.n;
                while (q < e) {
                    const char* h = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(e - q)));
                    const char* to = h ? h + 1 : e;
                    std::memcpy(d, q, static_cast<size_t>(to - q));
                    d += to - q;
                    q = to + (h ? 1 : 0);
                }
                t = std::string_view(scratch.data(), static_cast<size_t>(d - scratch.data()));
            }
            if (na.contains(t)) {
                c.push_na();
                continue;
            }
        } else {
            if (fv.n == 0) {
                c.push_na();
                continue;
            }
            const Na m = unquoted_na(fv, na);
            if (m == Na::unsure) break;
            if (m == Na::yes) {
                c.push_na();
                continue;
            }
        }
        if (!ascii && !is_ascii(t) && !valid_utf8(t)) break;
        c.chars.append(t.data(), t.size());
        c.ends.push_back(c.chars.size());
        ++c.nrows;
    }
    return r;
}

size_t bool_column(ColumnPart& c, const PackedField* f, const char* base, size_t stride, size_t n,
                   const NaSet& na) {
    size_t r = 0;
    for (; r < n; ++r, f += stride) {
        const BlockField fv = f->at(base);
        if (fv.quoted) break;
        if (fv.n == 0) {
            c.push_na();
            continue;
        }
        const Na m = unquoted_na(fv, na);
        if (m == Na::unsure) break;
        if (m == Na::yes) {
            c.push_na();
            continue;
        }
        const int b = parse_bool(std::string_view(fv.p, fv.n));
        if (b < 0) break;
        c.put_bool(static_cast<int8_t>(b));
    }
    return r;
}

// A column with nothing but missing values so far takes more of them only.
size_t void_column(ColumnPart& c, const PackedField* f, size_t stride, size_t n) {
    size_t r = 0;
    for (; r < n && f->len == 0; ++r, f += stride) c.push_na();
    return r;
}

// Cuts c back to its first n rows (n at most c.nrows).
void cut_to(ColumnPart& c, size_t n) {
    if (c.nrows <= n) return;
    c.nrows = n;
    if (c.sink != Sink::part) return;
    switch (c.type) {
        case CType::void_:
            break;
        case CType::bool_:
            c.bools.resize(n);
            break;
        case CType::int_:
            c.ints.resize(n);
            break;
        case CType::real:
            c.reals.resize(n);
            break;
        case CType::str:
            c.ends.resize(n);
            c.chars.shrink_to(n ? (c.ends.back() & ~ColumnPart::kNa) : 0);
            break;
    }
}

}  // namespace

size_t parse_block(const ParseSpec& spec, const char*& p, const char* stop, size_t room, size_t base,
                   std::vector<ColumnPart>& cols, BlockState& st) {
    const size_t stride = spec.ncols + 1;
    if (st.rows == 0) {
        // About 16 KiB of text and as much of field bounds per block.
        const double by_text = spec.bytes_per_row > 0 ? 16384 / spec.bytes_per_row : double(kBlockRows);
        const double by_fields = 16384.0 / (static_cast<double>(stride) * sizeof(PackedField));
        st.rows = static_cast<size_t>(std::clamp(std::min(by_text, by_fields), 16.0, double(kBlockRows)));
        st.fields.resize(st.rows * stride);
        st.row_start.resize(st.rows + 1);
    }
    room = std::min(room, st.rows);
    st.stopped = true;
    if (room == 0) return 0;
    const size_t n = scan_rows(spec, p, stop, room, st);
    if (n == 0) return 0;
    const NaSet& na = *spec.na;
    size_t limit = n;
    for (size_t j = 0; j < spec.ncols && limit > 0; ++j) {
        const int slot = spec.out_index[j];
        if (slot < 0) continue;
        ColumnPart& c = cols[static_cast<size_t>(slot)];
        const PackedField* f = st.fields.data() + j;
        size_t got = 0;
        switch (c.type) {
            case CType::int_:
                got = int_column(c, f, p, stride, limit, na, spec.value_na, spec.data_end);
                break;
            case CType::real:
                got = real_column(c, f, p, stride, limit, na, spec.value_na);
                break;
            case CType::str:
                got = text_column(c, f, p, stride, limit, na, st.ascii, st.scratch);
                break;
            case CType::bool_:
                got = bool_column(c, f, p, stride, limit, na);
                break;
            case CType::void_:
                got = void_column(c, f, stride, limit);
                break;
        }
        if (got < limit) {
            // The columns before this one give back their rows from the
            // first that this one did not take.
            for (size_t k = 0; k < j; ++k)
                if (spec.out_index[k] >= 0) cut_to(cols[static_cast<size_t>(spec.out_index[k])], base + got);
            limit = got;
            st.stopped = true;
        }
    }
    p = st.row_start[limit];
    return limit;
}

}  // namespace framekit::csv
