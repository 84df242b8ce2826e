#pragma once
// Splitting delimited text into rows and fields (internal to the CSV
// reader). Inline because it is the innermost loop of every read.
//
// Rules: a field that starts (after blanks) with a double quote runs to the
// matching closing quote, "" inside standing for one quote; separators and
// line breaks inside it are data. A quote inside that was not doubled
// (`"he said "hi"",x`) is kept as text when the field still ends, on the
// same line, at a quote followed by the separator or the line end; the
// field then runs to the first such quote. Otherwise text after a closing
// quote and before the next separator makes the whole field literal text
// (quotes included), as other readers do with such malformed input.
// Unquoted fields lose the blanks around them (and tabs, unless the
// separator is a tab). Lines end at LF, CRLF or a lone CR. With a blank
// separator, runs of blanks separate fields and blanks at the line ends are
// ignored.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace framekit::csv {

struct Field {
    const char* p = nullptr;
    uint32_t n = 0;
    bool quoted = false;
    // The content still holds "" pairs, to be collapsed by field_text().
    bool escaped = false;
    std::string_view raw() const { return {p, n}; }
};

enum class RowStatus : uint8_t { ok, end, unbalanced_quote };

class Tokenizer {
  public:
    explicit Tokenizer(char sep) : sep_(sep), blank_sep_(sep == ' ') {
        special_.fill(0);
        special_[static_cast<uint8_t>(sep)] = 1;
        special_[static_cast<uint8_t>('\n')] = 1;
        special_[static_cast<uint8_t>('\r')] = 1;
    }
    char sep() const { return sep_; }
    // Whether c ends an unquoted field (separator, CR, LF).
    bool is_special(char c) const { return special_[static_cast<uint8_t>(c)] != 0; }

    // The first separator, CR or LF in [p, end), or end: sixteen bytes at a
    // time.
    const char* find_special(const char* p, const char* end) const {
#if defined(__SSE2__) && defined(__x86_64__)
        const __m128i vs = _mm_set1_epi8(sep_);
        const __m128i vn = _mm_set1_epi8('\n');
        const __m128i vr = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vs), _mm_cmpeq_epi8(x, vn)),
                                           _mm_cmpeq_epi8(x, vr));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
            if (bits) return p + std::countr_zero(bits);
            p += 16;
        }
#endif
        while (p < end && !special_[static_cast<uint8_t>(*p)]) ++p;
        return p;
    }

    // Parses the row starting at p, replacing `fields`, and moves p past its
    // line end. `end` when p is at the end of the input. On an unbalanced
    // quote, `quote_at` is set to the opening quote.
    RowStatus next_row(const char*& p, const char* end, std::vector<Field>& fields,
                       const char*& quote_at) const {
        fields.clear();
        if (p >= end) return RowStatus::end;
        Stretch searched{nullptr, nullptr};
        if (blank_sep_) {
            while (p < end && *p == ' ') ++p;
        }
        while (true) {
            Field f;
            const char* s = p;
            while (p < end && is_pad(*p)) ++p;
            if (p < end && *p == '"') {
                const char* open = p;
                const char* q = p + 1;
                bool escaped = false;
                const char* close = nullptr;
                while (true) {
                    const void* hit = std::memchr(q, '"', static_cast<size_t>(end - q));
                    if (!hit) {
                        quote_at = open;
                        return RowStatus::unbalanced_quote;
                    }
                    const char* h = static_cast<const char*>(hit);
                    if (h + 1 < end && h[1] == '"') {
                        escaped = true;
                        q = h + 2;
                        continue;
                    }
                    close = h;
                    break;
                }
                const char* after = close + 1;
                while (after < end && is_pad(*after)) ++after;
                if (after >= end || special_[static_cast<uint8_t>(*after)]) {
                    f.p = open + 1;
                    f.n = static_cast<uint32_t>(close - open - 1);
                    f.quoted = true;
                    f.escaped = escaped;
                    p = after;
                } else if (const char* last = stray_quote_end(open, close, end, searched)) {
                    // Quotes inside the field were not doubled, but the
                    // field still ends at a quote before the separator or
                    // the line end: its content is kept as written.
                    f.p = open + 1;
                    f.n = static_cast<uint32_t>(last - open - 1);
                    f.quoted = true;
                    p = last + 1;
                    while (p < end && is_pad(*p)) ++p;
                } else {
                    // Malformed: treat the field as literal text.
                    p = s;
                    while (p < end && is_pad(*p)) ++p;
                    scan_unquoted(p, end, f);
                }
            } else {
                scan_unquoted(p, end, f);
            }
            fields.push_back(f);
            if (p >= end) return RowStatus::ok;
            char c = *p;
            if (c == '\n') {
                ++p;
                return RowStatus::ok;
            }
            if (c == '\r') {
                ++p;
                if (p < end && *p == '\n') ++p;
                return RowStatus::ok;
            }
            // c is the separator
            ++p;
            if (blank_sep_) {
                while (p < end && *p == ' ') ++p;
                if (p >= end) return RowStatus::ok;
                if (*p == '\n' || *p == '\r') {
                    ++p;
                    if (p[-1] == '\r' && p < end && *p == '\n') ++p;
                    return RowStatus::ok;
                }
            }
        }
    }

  private:
    bool is_pad(char c) const {
        return c != sep_ && (c == ' ' || c == '\t');
    }

    // For a quoted field opening at `open` whose first lone quote, at
    // `stray`, is followed by more text: the quote that closes the field
    // instead, the first one after `stray` on the same line that is
    // followed (after blanks) by a separator, a line end or the end of the
    // input; null when there is none (and for fields that span lines, which
    // stay RFC 4180's). `searched` carries, within
    // one row, a stretch up to a line end already searched in vain, so that
    // a line of many such fields is searched once.
    using Stretch = std::pair<const char*, const char*>;
    const char* stray_quote_end(const char* open, const char* stray, const char* end,
                                Stretch& searched) const {
        for (const char* q = open + 1; q < stray; ++q)
            if (*q == '\n' || *q == '\r') return nullptr;
        if (searched.second && searched.first <= stray && stray < searched.second) return nullptr;
        for (const char* q = stray + 1; q < end; ++q) {
            if (*q == '\n' || *q == '\r') {
                searched = {stray, q};
                return nullptr;
            }
            if (*q != '"') continue;
            const char* a = q + 1;
            while (a < end && is_pad(*a)) ++a;
            if (a >= end || special_[static_cast<uint8_t>(*a)]) return q;
        }
        searched = {stray, end};
        return nullptr;
    }

    void scan_unquoted(const char*& p, const char* end, Field& f) const {
        const char* fs = p;
        p = find_special(p, end);
        const char* fe = p;
        while (fe > fs && is_pad(fe[-1])) --fe;
        f.p = fs;
        f.n = static_cast<uint32_t>(fe - fs);
        f.quoted = false;
        f.escaped = false;
    }

    char sep_;
    bool blank_sep_;
    std::array<uint8_t, 256> special_;
};

// The text of a field: its content with "" collapsed (into `scratch` when
// needed).
inline std::string_view field_text(const Field& f, std::string& scratch) {
    if (!f.escaped) return f.raw();
    scratch.clear();
    for (uint32_t i = 0; i < f.n; ++i) {
        scratch.push_back(f.p[i]);
        if (f.p[i] == '"') ++i;  // the second quote of a pair
    }
    return scratch;
}

inline bool is_blank_row(const std::vector<Field>& fields) {
    return fields.size() == 1 && !fields[0].quoted && fields[0].n == 0;
}

}  // namespace framekit::csv
