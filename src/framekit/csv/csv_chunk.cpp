/*
 * Parses one stretch of the input into a column part per output column, finding column types as it
 * goes. parse_chunk tries three readers on the rows in turn: parse_block for a run of plain rows,
 * fast_row for a single plain row, then the tokenizer with add_field, which reports errors and
 * widens types. A column's values go to a caller's buffer (its sink) or to the part's own vectors,
 * and detach moves them from the first to the second. A value that only text can hold makes the
 * chunk start over with that column as text, and the types found are merged into an array shared
 * between chunks.
 */
#include "framekit/csv/csv_chunk.h"

#include <algorithm>
#include <cstring>

#include "framekit/csv/csv_block.h"

namespace framekit::csv {

// The range starts out empty (imin at the top, imax at the bottom), so the first value stored
// narrows both. clear() keeps the vectors' capacity, which a second pass over the chunk uses
// again.
void ColumnPart::reset(CType t) {
    type = t;
    nrows = 0;
    sink = Sink::part;
    out = nullptr;
    bools.clear();
    ints.clear();
    reals.clear();
    ends.clear();
    chars.clear();
    imin = INT64_MAX;
    imax = INT64_MIN;
}

// For text only the end offsets are reserved here. The characters' space is set up separately in
// parse_chunk, from the mean field length or the chunk's region of a shared buffer.
void ColumnPart::reserve(size_t n) {
    switch (type) {
        case CType::void_:
            break;
        case CType::bool_:
            bools.reserve(n);
            break;
        case CType::int_:
            ints.reserve(n);
            break;
        case CType::real:
            reals.reserve(n);
            break;
        case CType::str:
            ends.reserve(n);
            break;
    }
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void ColumnPart::release() {
    std::vector<int8_t>().swap(bools);
    std::vector<int64_t>().swap(ints);
    std::vector<double>().swap(reals);
    std::vector<uint64_t>().swap(ends);
    chars.release();
}

// Copies the nrows values written so far from the sink into the part's own vector, after which
// rows are appended there. It must run before the column outgrows its slot or changes type, as the
// sink has a fixed size and element type. A column that already is a part is left alone.
void ColumnPart::detach() {
    switch (sink) {
        case Sink::part:
            return;
        case Sink::bool8: {
            const auto* s = reinterpret_cast<const int8_t*>(out);
            bools.assign(s, s + nrows);
            break;
        }
        case Sink::int32: {
            const auto* s = reinterpret_cast<const int32_t*>(out);
            ints.resize(nrows);
            for (size_t k = 0; k < nrows; ++k) {
                // The missing-value mark differs by width: INT32_MIN in the sink must become
                // INT64_MIN, or it would turn into the ordinary number -2147483648.
                if (s[k] == INT32_MIN) {
                    ints[k] = INT64_MIN;
                    continue;
                }
                ints[k] = s[k];
                // The int32 loops store straight into the sink without touching imin and imax, so
                // the range is rebuilt here from the values, missing ones left out.
                if (s[k] < imin) imin = s[k];
                if (s[k] > imax) imax = s[k];
            }
            break;
        }
        case Sink::int64: {
            const auto* s = reinterpret_cast<const int64_t*>(out);
            ints.assign(s, s + nrows);
            break;
        }
        case Sink::float64: {
            const auto* s = reinterpret_cast<const double*>(out);
            reals.assign(s, s + nrows);
            break;
        }
    }
    sink = Sink::part;
    out = nullptr;
}

// A missing value takes a row like any other, as a mark within the column's type: the smallest
// integer, a NaN, or a flag on the text end. A void column stores nothing but the row count.
void ColumnPart::push_na() {
    switch (type) {
        case CType::void_:
            break;
        case CType::bool_:
            if (sink == Sink::bool8)
                reinterpret_cast<int8_t*>(out)[nrows] = INT8_MIN;
            else
                bools.push_back(INT8_MIN);
            break;
        case CType::int_:
            if (sink == Sink::int32)
                reinterpret_cast<int32_t*>(out)[nrows] = INT32_MIN;
            else if (sink == Sink::int64)
                reinterpret_cast<int64_t*>(out)[nrows] = INT64_MIN;
            else
                ints.push_back(INT64_MIN);
            break;
        case CType::real:
            if (sink == Sink::float64)
                reinterpret_cast<double*>(out)[nrows] = std::numeric_limits<double>::quiet_NaN();
            else
                reals.push_back(std::numeric_limits<double>::quiet_NaN());
            break;
        case CType::str:
            // The end offset is kept beside the flag, as the next text starts there. With 5
            // characters stored the entry is 5 | kNa, and masking kNa off gives 5 again.
            ends.push_back(chars.size() | kNa);
            break;
    }
    ++nrows;
}

// Changes the type without rereading the input, which works in two cases: from void, where each
// earlier row is missing, and from int to real, where each integer can be converted. nrows stays
// as it is in both.
void ColumnPart::widen(CType t) {
    if (t == type) return;
    detach();
    if (type == CType::void_) {
        type = t;
        switch (t) {
            case CType::bool_:
                bools.assign(nrows, INT8_MIN);
                break;
            case CType::int_:
                ints.assign(nrows, INT64_MIN);
                break;
            case CType::real:
                reals.assign(nrows, std::numeric_limits<double>::quiet_NaN());
                break;
            case CType::str:
                // No characters were stored while the column was void, so each earlier row ends at
                // offset 0 with the flag set.
                ends.assign(nrows, kNa);
                break;
            case CType::void_:
                break;
        }
        return;
    }
    if (type == CType::int_ && t == CType::real) {
        // INT64_MIN has to be mapped to NaN by hand, since a plain cast would give about -9.2e18.
        // Integers beyond 2^53 may be rounded by the cast.
        reals.resize(ints.size());
        for (size_t k = 0; k < ints.size(); ++k)
            reals[k] = ints[k] == INT64_MIN ? std::numeric_limits<double>::quiet_NaN()
                                            : static_cast<double>(ints[k]);
        std::vector<int64_t>().swap(ints);
        type = t;
        return;
    }
    // Other widenings need the original text; the caller re-parses.
}

namespace {

// `repaired`: read, with the bytes that are not UTF-8 as U+FFFD (lenient).
enum class Add : uint8_t { ok, repaired, needs_text, bad_utf8 };

// The type a first value reads as.
inline CType type_of(std::string_view t) {
    // The order decides the type: integers are tried before reals, as 12 would otherwise make the
    // column real, and text is what remains when nothing else reads.
    if (parse_bool(t) >= 0) return CType::bool_;
    int64_t i;
    if (parse_int64(t, i)) return CType::int_;
    double d;
    if (parse_double(t, d)) return CType::real;
    return CType::str;
}

// With bad_utf8 nothing is stored, so the column is then one row behind those already filled for
// the same row. Both other results add exactly one row.
inline Add push_text(ColumnPart& c, std::string_view t, bool lenient) {
    if (!is_ascii(t) && !valid_utf8(t)) {
        if (!lenient) return Add::bad_utf8;
        c.chars.append(repair_utf8(t));
        c.ends.push_back(c.chars.size());
        ++c.nrows;
        return Add::repaired;
    }
    c.chars.append(t.data(), t.size());
    c.ends.push_back(c.chars.size());
    ++c.nrows;
    return Add::ok;
}

inline Add add_field(ColumnPart& c, const Field& f, const NaSet& na, bool lenient, std::string& scratch) {
    std::string_view t = f.escaped ? field_text(f, scratch) : f.raw();
    // An empty field is missing only when unquoted. A quoted empty one is a value unless the
    // marker set holds the empty text.
    if ((t.empty() && !f.quoted) || na.contains(t)) {
        c.push_na();
        return Add::ok;
    }
    // This comes after the missing-value test, so a marker never settles the type of a void
    // column.
    if (c.type == CType::void_) c.widen(type_of(t));
    switch (c.type) {
        case CType::int_: {
            int64_t v;
            if (parse_int64(t, v)) {
                c.put_int(v);
                return Add::ok;
            }
            double d;
            if (!parse_double(t, d)) return Add::needs_text;
            // Integers turn into reals in place, with no restart: 1, 2 and then 2.5 become 1.0,
            // 2.0, 2.5. Going to text is different, as 007 was kept as 7 and its zeros are gone,
            // hence needs_text.
            c.widen(CType::real);
            c.put_real(d);
            return Add::ok;
        }
        case CType::real: {
            double d;
            if (!parse_double(t, d)) return Add::needs_text;
            c.put_real(d);
            return Add::ok;
        }
        case CType::bool_: {
            int b = parse_bool(t);
            if (b < 0) return Add::needs_text;
            c.put_bool(static_cast<int8_t>(b));
            return Add::ok;
        }
        case CType::str:
            return push_text(c, t, lenient);
        case CType::void_:
            break;
    }
    return Add::ok;
}

void publish_types(const ParseSpec& spec, const std::vector<CType>& types) {
    if (!spec.shared_types) return;
    for (size_t j = 0; j < types.size(); ++j) {
        auto& slot = spec.shared_types[j];
        // A failed exchange reloads cur, so the merge is worked out again from what another thread
        // stored, and no thread's type is lost. Relaxed order is enough because the type byte is
        // the only thing passed on.
        uint8_t cur = slot.load(std::memory_order_relaxed);
        while (true) {
            uint8_t want = static_cast<uint8_t>(combine(static_cast<CType>(cur), types[j]));
            if (want == cur || slot.compare_exchange_weak(cur, want, std::memory_order_relaxed)) break;
        }
    }
}

// Takes back the values of one partly parsed row.
void undo_row(std::vector<ColumnPart>& cols, const int* slots, size_t n) {
    // The slots name the columns that took a value in this row, one value each. In a sink,
    // lowering nrows is enough, as the next value overwrites the old one.
    for (size_t k = 0; k < n; ++k) {
        ColumnPart& c = cols[static_cast<size_t>(slots[k])];
        --c.nrows;
        if (c.sink != Sink::part) continue;
        switch (c.type) {
            case CType::void_:
                break;
            case CType::bool_:
                c.bools.pop_back();
                break;
            case CType::int_:
                c.ints.pop_back();
                break;
            case CType::real:
                c.reals.pop_back();
                break;
            case CType::str:
                c.ends.pop_back();
                // The row before may be missing, so its flag is masked off first. With ends 3, 3 |
                // kNa, 8, dropping the last leaves 3 | kNa, and the characters are cut back to 3.
                c.chars.shrink_to(c.ends.empty() ? 0 : (c.ends.back() & ~ColumnPart::kNa));
                break;
        }
    }
}

// A plain field that is a missing-value marker: pushes NA and moves p past
// it.
inline bool na_field(const Tokenizer& tok, const char*& p, const char* end, const NaSet& na, ColumnPart& c) {
    // The callers have checked that p is before the end and not on a special character, so the
    // field has at least one byte and q[-1] lies inside it.
    const char* q = tok.find_special(p, end);
    if (q[-1] == ' ' || q[-1] == '\t' || !na.contains(std::string_view(p, static_cast<size_t>(q - p))))
        return false;
    c.push_na();
    p = q;
    return true;
}

// One pass over a row whose fields are all plain: unquoted, no blanks at the
// ends, values of their column's current type. Returns false, with nothing
// consumed or kept, for any other row, which then takes the general path
// (that also reports errors).
// A quoted field at p (*p is the quote) that ends at its closing quote,
// right before a separator, a line end or the end of the input: its text
// (with "" collapsed into `scratch`), and p moved past it. False for any
// other quoted field, which the general path reads.
inline bool quoted_field(const Tokenizer& tok, const char*& p, const char* end, std::string& scratch,
                         std::string_view& text) {
    const char* const open = p + 1;
    const char* q = open;
    bool escaped = false;
    while (true) {
        q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
        // No closing quote before the end of the input. p has not moved, so the general path meets
        // the same opening quote and deals with it.
        if (!q) return false;
        if (q + 1 < end && q[1] == '"') {
            escaped = true;
            q += 2;
            continue;
        }
        break;
    }
    if (q + 1 < end && !tok.is_special(q[1])) return false;
    text = std::string_view(open, static_cast<size_t>(q - open));
    if (escaped) {
        scratch.clear();
        // Copies a quote and steps over its partner, so a""b becomes a"b. The text then points
        // into scratch and has to be copied before the next quoted field reuses it.
        for (const char* c = open; c < q; ++c) {
            scratch.push_back(*c);
            if (*c == '"') ++c;
        }
        text = scratch;
    }
    p = q + 1;
    return true;
}

// A field [p, e) read as a number that is a missing-value marker too.
inline bool value_marker(const NaSet& na, const char* p, const char* e) {
    // With -999 among the markers, a field -999 in a number column becomes missing instead of a
    // value.
    const std::string_view t(p, static_cast<size_t>(e - p));
    return na.may_contain(t) && na.contains(t);
}

// Reads values straight from the bytes, with a local p. pp is written only once the whole row has
// been read, so after a false return the caller can tokenize the same row from its start.
inline bool fast_row(const ParseSpec& spec, const char*& pp, std::vector<ColumnPart>& cols, const NaSet& na,
                     std::vector<int>& pushed, std::string& scratch) {
    const Tokenizer& tok = spec.tok;
    const char* p = pp;
    const char* end = spec.data_end;
    const char sep = tok.sep();
    const size_t nc = spec.ncols;
    size_t npushed = 0;
    // Holds the columns filled so far in this row. A slot is entered only after its value is
    // stored, and every jump to fallback comes before the current column's store, so undo_row
    // takes back exactly what was added.
    int* slots = pushed.data();
    for (size_t j = 0; j < nc; ++j) {
        if (p < end && (*p == ' ' || *p == '\t')) goto fallback;
        if (p < end && *p == '"') {
            // Quoted text in a text column; anything else quoted takes the
            // general path.
            int slot = spec.out_index[j];
            if (slot < 0 || cols[static_cast<size_t>(slot)].type != CType::str) goto fallback;
            ColumnPart& c = cols[static_cast<size_t>(slot)];
            std::string_view t;
            if (!quoted_field(tok, p, end, scratch, t)) goto fallback;
            if (na.contains(t)) {
                c.push_na();
            } else {
                if (!is_ascii(t) && !valid_utf8(t)) goto fallback;
                c.chars.append(t.data(), t.size());
                c.ends.push_back(c.chars.size());
                ++c.nrows;
            }
            slots[npushed++] = slot;
        } else {
            int slot = spec.out_index[j];
            if (slot < 0) {
                p = tok.find_special(p, end);
            } else if (p >= end || tok.is_special(*p)) {
                cols[static_cast<size_t>(slot)].push_na();
                slots[npushed++] = slot;
            } else {
                ColumnPart& c = cols[static_cast<size_t>(slot)];
                switch (c.type) {
                    case CType::int_: {
                        const char* q = p;
                        bool neg = *q == '-';
                        if (neg || *q == '+') ++q;
                        const char* d0 = q;
                        uint64_t v;
                        q = scan_digits(q, end, v);
                        // The digits must fill the field. For 2.5 the scan stops at the point, the
                        // field is no marker either, and the general path then widens the column
                        // to real.
                        if (q == d0 || (q < end && !tok.is_special(*q))) {
                            if (!na_field(tok, p, end, na, c)) goto fallback;
                            break;
                        }
                        if (spec.value_na && value_marker(na, p, q)) {
                            c.push_na();
                            p = q;
                            break;
                        }
                        // The magnitude is compared before the sign is applied, so the smallest
                        // value stored here is -2147483647 and INT32_MIN stays free as the missing
                        // mark. -2147483648 goes through put_int.
                        if (c.sink == Sink::int32 && v <= INT32_MAX) {
                            int32_t x = static_cast<int32_t>(v);
                            reinterpret_cast<int32_t*>(c.out)[c.nrows++] = neg ? -x : x;
                        } else {
                            c.put_int(neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
                        }
                        p = q;
                        break;
                    }
                    case CType::real: {
                        double d;
                        auto r = fast_float::from_chars(p, end, d);
                        // A number that is only the start of the field does not count: 1.5kg stops
                        // at the k and is refused unless the whole field is a marker.
                        if (r.ec != std::errc() || (r.ptr < end && !tok.is_special(*r.ptr))) {
                            if (!na_field(tok, p, end, na, c)) goto fallback;
                            break;
                        }
                        if (spec.value_na && value_marker(na, p, r.ptr))
                            c.push_na();
                        else
                            c.put_real(d);
                        p = r.ptr;
                        break;
                    }
                    case CType::str:
                    case CType::bool_: {
                        const char* q = tok.find_special(p, end);
                        if (q[-1] == ' ' || q[-1] == '\t') goto fallback;
                        std::string_view t(p, static_cast<size_t>(q - p));
                        if (na.contains(t)) {
                            c.push_na();
                        } else if (c.type == CType::str) {
                            if (!is_ascii(t) && !valid_utf8(t)) goto fallback;
                            c.chars.append(t.data(), t.size());
                            c.ends.push_back(c.chars.size());
                            ++c.nrows;
                        } else {
                            int b = parse_bool(t);
                            if (b < 0) goto fallback;
                            c.put_bool(static_cast<int8_t>(b));
                        }
                        p = q;
                        break;
                    }
                    case CType::void_:
                        // The first value of a void column has to choose its type, which add_field
                        // does.
                        goto fallback;
                }
                slots[npushed++] = slot;
            }
        }
        if (j + 1 < nc) {
            if (p < end && *p == sep) {
                ++p;
                continue;
            }
            // The row has too few fields, or something follows a closing quote. The general path
            // counts the fields and fills the row or reports it.
            goto fallback;
        }
        if (p >= end) break;
        if (*p == '\n') {
            ++p;
            break;
        }
        if (*p == '\r') {
            ++p;
            if (p < end && *p == '\n') ++p;
            break;
        }
        // A trailing separator, then the line end.
        if (*p == sep && (p + 1 >= end || p[1] == '\n' || p[1] == '\r')) {
            ++p;
            // The increment steps over the line end's first byte, and an LF after a CR is taken as
            // well. With two columns, 1,2, and CRLF leaves p at the start of the next line.
            if (p < end && *p++ == '\r' && p < end && *p == '\n') ++p;
            break;
        }
        goto fallback;
    }
    pp = p;
    return true;
fallback:
    undo_row(cols, slots, npushed);
    return false;
}

}  // namespace

// Reads the rows that start before stop; the last may run on past it, up to data_end. Each turn of
// the outer loop is a full pass from start, repeated when a column has to become text. On an
// error, the rows before the failing one are kept and r.end is that row's start.
ChunkResult parse_chunk(const ParseSpec& spec, const char* start, const char* stop, std::vector<CType> types,
                        size_t max_rows, const RowSlot* slot) {
    ChunkResult r;
    r.start = start;
    r.cols.resize(spec.nout);
    std::vector<Field> fields;
    fields.reserve(spec.ncols + 1);
    std::string scratch;
    const NaSet& na = *spec.na;
    const char* data_end = spec.data_end;
    std::vector<int> pushed(spec.nout + 1);
    BlockState block;
    size_t expect_rows = 0;
    if (spec.bytes_per_row > 0) {
        double est = static_cast<double>(stop - start) / spec.bytes_per_row;
        // Five percent and 16 rows to spare: 1,000,000 bytes at 50 a row give 20,000 expected rows
        // and 21,016 reserved. It only sizes memory, so a poor estimate does not change the
        // result.
        expect_rows = static_cast<size_t>(std::min(est * 1.05 + 16, static_cast<double>(max_rows)));
    }

    while (true) {
        // Takes over types that other chunks have published, so this pass does not begin with one
        // already found too narrow elsewhere.
        if (spec.shared_types) {
            for (size_t j = 0; j < spec.nout; ++j)
                types[j] = combine(types[j],
                                   static_cast<CType>(spec.shared_types[j].load(std::memory_order_relaxed)));
        }
        bool direct = slot && !spec.direct_sink.empty();
        for (size_t j = 0; j < spec.nout; ++j) {
            ColumnPart& c = r.cols[j];
            c.reset(types[j]);
            if (direct && sink_takes(spec.direct_sink[j], types[j]))
                c.attach(spec.direct_sink[j],
                         spec.direct_base[j] + slot->row0 * sink_size(spec.direct_sink[j]));
            else
                c.reserve(expect_rows);
            // Text goes to the chunk's region of the column's text buffer
            // where the read has one; otherwise to memory of its own, sized
            // with room to spare (text lengths vary more than line
            // lengths), which costs address space only until it is used.
            if (c.type == CType::str && direct && j < slot->text_cap.size() && slot->text_cap[j] > 0 &&
                spec.text_base[j])
                c.chars.attach(spec.text_base[j] + slot->text_at[j], slot->text_cap[j]);
            else if (c.type == CType::str && j < spec.field_bytes.size())
                c.chars.reserve(
                    static_cast<size_t>(static_cast<double>(expect_rows) * spec.field_bytes[j] * 1.25) + 64);
        }
        // Past its slot, a chunk keeps the rest of its rows in the parts.
        size_t cap = direct ? slot->cap : SIZE_MAX;
        // A restarted pass reads every row again, so counts, errors and row notes of the pass
        // before must not carry over.
        r.nrows = 0;
        r.error = ChunkError{};
        r.open_quote = nullptr;
        r.filled = r.repaired = {};
        const char* p = start;
        bool restart = false;
        // Rows to read one by one before trying a block again, after blocks
        // that stopped early (rows the block path keeps leaving).
        size_t skip = 0;
        size_t backoff = 0;
        while (p < stop && r.nrows < max_rows) {
            // The slot is full. The columns move to their own vectors before another row is
            // written, as the next one would land beyond this chunk's rows in the shared buffer.
            if (r.nrows == cap) {
                for (auto& c : r.cols) c.detach();
                cap = SIZE_MAX;
            }
            if (spec.fast) {
                if (skip == 0) {
                    // The room is bounded by the slot as well as by max_rows, because the block
                    // loops write to the sink without checking its size.
                    const size_t got = parse_block(spec, p, stop, std::min(cap - r.nrows, max_rows - r.nrows),
                                                   r.nrows, r.cols, block);
                    r.nrows += got;
                    // When the block did stop early, p is at a row it refused, and control falls
                    // through to read that row on its own.
                    if (!block.stopped) continue;
                    if (got < 32) {
                        // The wait grows 1, 3, 7, 15 and so on up to 128 while blocks keep
                        // yielding fewer than 32 rows, so files full of such rows do not pay for a
                        // wasted scan at each one. A block of 32 or more sets it back to zero.
                        backoff = std::min<size_t>(2 * backoff + 1, 128);
                        skip = backoff;
                    } else {
                        backoff = 0;
                    }
                } else {
                    --skip;
                }
            }
            const char* row = p;
            if (spec.fast && fast_row(spec, p, r.cols, na, pushed, scratch)) {
                ++r.nrows;
                continue;
            }
            const char* quote_at = nullptr;
            RowStatus st = spec.tok.next_row(p, data_end, fields, quote_at);
            if (st == RowStatus::end) break;
            if (st == RowStatus::unbalanced_quote) {
                if (!spec.lenient || !spec.quote_to_end) {
                    r.error = {ChunkError::Kind::unbalanced_quote, quote_at, 0};
                    // Going back to the row's start makes r.end name the first row not read.
                    p = row;
                    break;
                }
                // Lenient: the rest of the input is the last field.
                p = data_end;
                Field last;
                last.p = quote_at + 1;
                last.n = static_cast<uint32_t>(data_end - quote_at - 1);
                // Marked as quoted, the field is neither dropped as a trailing separator nor taken
                // as missing merely for being empty.
                last.quoted = true;
                fields.push_back(last);
                r.open_quote = quote_at;
            }
            // With several columns a blank line is skipped and not counted. With one column it
            // stays a row, as it may be that column's missing value.
            if (is_blank_row(fields) && spec.ncols > 1) continue;
            size_t nf = fields.size();
            // A trailing separator adds an empty field: a,b, gives three for two columns and
            // counts as two. A quoted empty field at the end is a real one and makes the row too
            // long.
            if (nf == spec.ncols + 1 && fields.back().n == 0 && !fields.back().quoted) --nf;
            if (nf > spec.ncols) {
                r.error = {ChunkError::Kind::too_many, row, nf};
                p = row;
                break;
            }
            if (nf < spec.ncols) {
                if (!spec.fill) {
                    r.error = {ChunkError::Kind::too_few, row, nf};
                    p = row;
                    break;
                }
                // The missing fields at the end are pushed as NA in the loop below, and the row is
                // noted here.
                r.filled.add(row);
            }
            bool repaired = false;
            for (size_t j = 0; j < spec.ncols; ++j) {
                int slot = spec.out_index[j];
                if (slot < 0) continue;
                ColumnPart& c = r.cols[static_cast<size_t>(slot)];
                if (j >= nf) {
                    c.push_na();
                    continue;
                }
                Add a = add_field(c, fields[j], na, spec.lenient, scratch);
                if (a == Add::ok) continue;
                if (a == Add::repaired) {
                    repaired = true;
                    continue;
                }
                if (a == Add::needs_text) {
                    // The values stored so far no longer have their original text, so the whole
                    // chunk is read again. A text column never returns needs_text itself.
                    types[static_cast<size_t>(slot)] = CType::str;
                    restart = true;
                    break;
                }
                r.error = {ChunkError::Kind::bad_utf8, row, nf};
                break;
            }
            if (restart) break;
            if (r.error.kind != ChunkError::Kind::none) {
                p = row;
                break;
            }
            // Noted once per row, however many of its fields were repaired.
            if (repaired) r.repaired.add(row);
            ++r.nrows;
        }
        if (restart) {
            // Published before the new pass, so that chunks starting a pass from now on begin with
            // this column as text.
            publish_types(spec, types);
            continue;
        }
        r.end = p;
        break;
    }
    // All columns end with the same row count; a column that stopped
    // mid-row (bad UTF-8) is cut back.
    for (auto& c : r.cols) {
        if (c.nrows > r.nrows) {
            c.nrows = r.nrows;
            // Taking the smaller size keeps vectors the column does not use, such as those of a
            // column in a sink, from growing to r.nrows.
            c.bools.resize(std::min(c.bools.size(), r.nrows));
            c.ints.resize(std::min(c.ints.size(), r.nrows));
            c.reals.resize(std::min(c.reals.size(), r.nrows));
            if (c.ends.size() > r.nrows) {
                c.ends.resize(r.nrows);
                c.chars.shrink_to(r.nrows ? (c.ends.back() & ~ColumnPart::kNa) : 0);
            }
        }
    }
    // Picks up types settled without a restart, such as void to int or int to real, which are so
    // far known only to the column parts.
    for (size_t j = 0; j < spec.nout; ++j) types[j] = r.cols[j].type;
    publish_types(spec, types);
    return r;
}

}  // namespace framekit::csv
