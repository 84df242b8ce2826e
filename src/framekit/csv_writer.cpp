/*
 * Turns a frame into delimited text. The three public functions differ only in the sink they pass
 * to write_rows, which builds a Formatter, sends the header and then cuts the rows into chunks of
 * fixed size. Each chunk is formatted into its own string through an OutBuf, either one after
 * another or in parallel waves, and the sink receives the strings in row order on the calling
 * thread. The Formatter is not changed after construction, which lets the workers share it. It
 * keeps references to the frame and the options, so both must outlive it.
 */
#include "framekit/csv_writer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "framekit/csv_messages.h"
#include "framekit/errors.h"
#include "framekit/temp_file.h"
#include "framekit/text_format.h"
#include "framekit/thread_pool.h"

namespace framekit {
namespace {

constexpr size_t kRowsPerChunk = 32768;

// Output of one chunk: a string written through a raw cursor, grown ahead of
// each cell instead of on every character.
class OutBuf {
  public:
    // Starts at the string's present end, so text already there is kept and appended to.
    explicit OutBuf(std::string& s) : s_(s), pos_(s.size()) {}
    // While writing, the string is longer than its text, because room() resizes ahead. This cut
    // back to the cursor drops the surplus, so the string must not be read before the OutBuf is
    // gone.
    ~OutBuf() { s_.resize(pos_); }
    OutBuf(const OutBuf&) = delete;
    OutBuf& operator=(const OutBuf&) = delete;
    // At least n writable bytes at the cursor.
    char* room(size_t n) {
        // Growth at least doubles the size, which keeps the number of copies low over many small
        // cells. A resize may move the text, so a pointer from an earlier call is void after the
        // next one.
        if (pos_ + n > s_.size()) s_.resize(std::max(s_.size() * 2, pos_ + n + 4096));
        return s_.data() + pos_;
    }
    void advance(size_t n) { pos_ += n; }
    void put(char c) {
        *room(1) = c;
        ++pos_;
    }
    void put(std::string_view v) {
        std::memcpy(room(v.size()), v.data(), v.size());
        pos_ += v.size();
    }

  private:
    std::string& s_;
    size_t pos_;
};

// Shortest round-trip digits in Python's str() layout: fixed notation for
// exponents in [-4, 16), else d.ddde+XX; whole numbers end in ".0".
template <class F>
size_t format_real(char* out, F v) {
    // NaN has no branch here; real_cell writes it as NA before calling.
    if (std::isinf(v)) {
        const char* s = v > 0 ? "inf" : "-inf";
        size_t n = std::strlen(s);
        std::memcpy(out, s, n);
        return n;
    }
    char sci[48];
    // The scientific form gives the shortest digits and the exponent separately, and the layout is
    // rebuilt from them: 1234.5 arrives as "1.2345e+03", giving digits 12345 and exp 3.
    auto r = std::to_chars(sci, sci + sizeof(sci), v, std::chars_format::scientific);
    const char* e = std::find(sci, r.ptr, 'e');
    int exp = 0;
    // Skips the 'e' and the sign, which to_chars writes for positive exponents too.
    for (const char* q = e + 2; q < r.ptr; ++q) exp = exp * 10 + (*q - '0');
    if (e[1] == '-') exp = -exp;
    char* o = out;
    const char* m = sci;
    if (*m == '-') *o++ = *m++;
    // mantissa digits without the point
    char digits[32] = {};
    size_t nd = 0;
    for (const char* q = m; q < e; ++q)
        if (*q != '.') digits[nd++] = *q;
    // 1e16 becomes "1e+16" and 0.00001 becomes "1e-05"; the exponent is padded to two digits.
    if (exp < -4 || exp >= 16) {
        *o++ = digits[0];
        if (nd > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, nd - 1);
            o += nd - 1;
        }
        *o++ = 'e';
        *o++ = exp < 0 ? '-' : '+';
        int a = exp < 0 ? -exp : exp;
        if (a < 10) *o++ = '0';
        o = std::to_chars(o, o + 4, a).ptr;
        return static_cast<size_t>(o - out);
    }
    if (exp < 0) {
        *o++ = '0';
        *o++ = '.';
        // The point is followed by -exp - 1 zeros: 0.00012 has exp -4, hence three zeros and then
        // "12".
        for (int z = 0; z < -exp - 1; ++z) *o++ = '0';
        std::memcpy(o, digits, nd);
        o += nd;
        return static_cast<size_t>(o - out);
    }
    size_t int_digits = static_cast<size_t>(exp) + 1;
    // Zeros fill in where the digits run out before the point: 100 has the single digit 1 and exp
    // 2, so it gives "100" and then ".0". For 1234.5 four digits go before the point and the 5
    // after it.
    for (size_t k = 0; k < int_digits; ++k) *o++ = k < nd ? digits[k] : '0';
    *o++ = '.';
    if (nd > int_digits) {
        std::memcpy(o, digits + int_digits, nd - int_digits);
        o += nd - int_digits;
    } else {
        *o++ = '0';
    }
    return static_cast<size_t>(o - out);
}

// Accepts exactly one conversion: %[flags][width][.precision](e|E|f|F|g|G),
// width and precision of at most two digits.
bool valid_float_format(const std::string& f) {
    // The string is later handed to snprintf with a single double, so a second conversion, a '*'
    // or a length modifier has to be refused. The digit limits also keep the result within
    // real_cell's fixed buffer.
    size_t i = 0;
    if (f.size() < 2 || f[i++] != '%') return false;
    while (i < f.size() && std::strchr("-+ #0", f[i])) ++i;
    size_t w = 0;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i, ++w;
    if (w > 2) return false;
    if (i < f.size() && f[i] == '.') {
        ++i;
        size_t p = 0;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i, ++p;
        if (p > 2) return false;
    }
    // The conversion letter must be the last character, so trailing text as in "%.2f%" fails.
    return i + 1 == f.size() && std::strchr("eEfFgG", f[i]);
}

class Formatter {
  public:
    Formatter(const Frame& f, const CsvWriteOptions& o) : f_(f), o_(o) {
        // These characters already have a meaning in the quoting and line rules, so a field
        // boundary could not be told apart from them.
        if (o.sep == '"' || o.sep == '\n' || o.sep == '\r')
            throw std::invalid_argument(fmt::format(fmt::runtime(csv::msg::kBadSeparator),
                                                    fmt::arg("sep", std::string("'") + o.sep + "'")));
        if (!o.float_format.empty() && !valid_float_format(o.float_format))
            throw std::invalid_argument(
                fmt::format(fmt::runtime(csv::msg::kBadFloatFormat), fmt::arg("format", o.float_format)));
        special_.fill(0);
        for (char c : {o.sep, '"', '\n', '\r'}) special_[static_cast<uint8_t>(c)] = 1;
        // An estimate of the bytes per row, used only to reserve memory; a low guess costs a
        // regrowth, not correctness. A bool and an integer column give 1 + 6 + 8 = 15, so a full
        // chunk reserves 15 * 32768 + 64 bytes.
        row_bytes_ = 1;
        for (const auto& c : f.columns()) {
            switch (ltype_of(c.stype())) {
                case LType::bool_:
                    row_bytes_ += 6;
                    break;
                case LType::int_:
                    row_bytes_ += 8;
                    break;
                case LType::real:
                    row_bytes_ += 19;
                    break;
                case LType::time:
                    row_bytes_ += 24;
                    break;
                default:
                    // Text columns count their mean length per row; the test avoids dividing by
                    // zero in an empty frame.
                    row_bytes_ += 3 + (c.nrows() ? c.strdata()->size() / c.nrows() : 0);
                    break;
            }
        }
    }

    std::string header() const {
        std::string text;
        {
            // The inner block ends the OutBuf's life before the return, so that its destructor has
            // trimmed the text by then.
            OutBuf out(text);
            for (size_t j = 0; j < f_.ncols(); ++j) {
                if (j) out.put(o_.sep);
                append_text(out, f_.names()[j], false);
            }
            out.put(o_.line_terminator);
        }
        return text;
    }

    void rows(size_t r0, size_t r1, std::string& text) const {
        size_t nc = f_.ncols();
        const auto& cols = f_.columns();
        text.reserve(text.size() + (r1 - r0) * row_bytes_ + 64);
        OutBuf out(text);
        for (size_t r = r0; r < r1; ++r) {
            for (size_t j = 0; j < nc; ++j) {
                if (j) out.put(o_.sep);
                cell(cols[j], r, out);
            }
            if (nc == 0) continue;
            out.put(o_.line_terminator);
        }
    }

  private:
    void append_text(OutBuf& out, std::string_view s, bool quote_all) const {
        // The empty test must stay ahead of front() and back(), which are undefined on an empty
        // view.
        bool q = quote_all || s.empty() || s.front() == ' ' || s.front() == '\t' || s.back() == ' ' ||
                 s.back() == '\t';
        if (!q) {
            for (char c : s) {
                if (special_[static_cast<uint8_t>(c)]) {
                    q = true;
                    break;
                }
            }
        }
        if (!q) {
            out.put(s);
            return;
        }
        // Worst case: every character is a quote and doubles, plus the two outer quotes. The text
        // a"b reserves 8 bytes and uses 6.
        char* o = out.room(2 * s.size() + 2);
        char* start = o;
        *o++ = '"';
        for (char c : s) {
            if (c == '"') *o++ = '"';
            *o++ = c;
        }
        *o++ = '"';
        out.advance(static_cast<size_t>(o - start));
    }

    void cell(const Column& c, size_t r, OutBuf& out) const {
        switch (c.stype()) {
            case SType::bool8: {
                int8_t v = c.values<int8_t>()[r];
                if (v == INT8_MIN)
                    out.put(o_.na_rep);
                else
                    out.put(v ? std::string_view("True") : std::string_view("False"));
                return;
            }
            case SType::int8:
                return int_cell(c.values<int8_t>()[r], out);
            case SType::int16:
                return int_cell(c.values<int16_t>()[r], out);
            case SType::int32:
                return int_cell(c.values<int32_t>()[r], out);
            case SType::int64:
                return int_cell(c.values<int64_t>()[r], out);
            case SType::float32:
                return real_cell(c.values<float>()[r], out);
            case SType::float64:
                return real_cell(c.values<double>()[r], out);
            case SType::str32:
                return str_cell<uint32_t>(c, r, out);
            case SType::str64:
                return str_cell<uint64_t>(c, r, out);
            case SType::time64: {
                int64_t v = c.values<int64_t>()[r];
                if (v == INT64_MIN)
                    out.put(o_.na_rep);
                else
                    out.put(format_time_ms(v));
                return;
            }
        }
    }

    template <class Off>
    void str_cell(const Column& c, size_t r, OutBuf& out) const {
        const Off* off = c.values<Off>();
        Off e = off[r + 1];
        if (e & kStrNaBit<Off>) {
            out.put(o_.na_rep);
            return;
        }
        // The start is the previous row's end, which carries the NA bit when that row is missing;
        // unmasked, it would point far outside the text.
        Off s = off[r] & ~kStrNaBit<Off>;
        append_text(out, std::string_view(c.chars() + s, static_cast<size_t>(e - s)), o_.quote_all);
    }

    template <class T>
    void int_cell(T v, OutBuf& out) const {
        // The lowest value of each integer type stands for NA. The longest other number,
        // -9223372036854775807, takes 20 of the 24 bytes.
        if (v == std::numeric_limits<T>::min()) {
            out.put(o_.na_rep);
            return;
        }
        char* buf = out.room(24);
        out.advance(static_cast<size_t>(std::to_chars(buf, buf + 24, v).ptr - buf));
    }

    template <class F>
    void real_cell(F v, OutBuf& out) const {
        if (std::isnan(v)) {
            out.put(o_.na_rep);
            return;
        }
        if (!o_.float_format.empty()) {
            // Width and precision are at most two digits each: 512 bytes hold
            // any result ("%99.99f" of 1e308 included).
            char* buf = out.room(512);
            int n = std::snprintf(buf, 512, o_.float_format.c_str(), static_cast<double>(v));
            out.advance(static_cast<size_t>(std::clamp(n, 0, 511)));
            return;
        }
        // v keeps its own type, so a float gets the shortest digits for a float: 0.1f prints as
        // 0.1, where the same value as a double would need many more.
        out.advance(format_real(out.room(48), v));
    }

    const Frame& f_;
    const CsvWriteOptions& o_;
    std::array<uint8_t, 256> special_;
    size_t row_bytes_ = 0;
};

// Formats the rows in waves of parallel chunks and hands each piece, in
// order, to `sink`.
template <class Sink>
void write_rows(const Frame& f, const CsvWriteOptions& o, Sink&& sink) {
    Formatter fm(f, o);
    if (o.header && f.ncols() > 0) sink(fm.header());
    size_t n = f.nrows();
    if (f.ncols() == 0 || n == 0) return;
    // Rounds up: 70000 rows make 3 chunks, the last holding rows 65536 to 69999.
    size_t nchunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    size_t threads = o.nthreads == 1 ? 1 : static_cast<size_t>(std::max(get_nthreads(), 1));
    if (threads == 1 || nchunks == 1) {
        std::string buf;
        for (size_t k = 0; k < nchunks; ++k) {
            buf.clear();
            fm.rows(k * kRowsPerChunk, std::min(n, (k + 1) * kRowsPerChunk), buf);
            sink(buf);
        }
        return;
    }
    // Waves bound the memory, as at most two formatted chunks per thread wait for the sink. With 4
    // threads, 8 strings are held and reused, and clear() generally leaves their capacity for the
    // next wave.
    size_t wave = threads * 2;
    std::vector<std::string> pieces(wave);
    for (size_t w0 = 0; w0 < nchunks; w0 += wave) {
        size_t w1 = std::min(nchunks, w0 + wave);
        parallel_tasks(w1 - w0, [&](size_t i) {
            size_t k = w0 + i;
            pieces[i].clear();
            fm.rows(k * kRowsPerChunk, std::min(n, (k + 1) * kRowsPerChunk), pieces[i]);
        });
        // Stops at w1 - w0 because a shorter last wave leaves text from the wave before in the
        // remaining strings.
        for (size_t i = 0; i < w1 - w0; ++i) sink(pieces[i]);
    }
}

[[noreturn]] void write_failed(const std::string& path, const std::string& reason) {
    throw IOError(fmt::format(fmt::runtime(csv::msg::kWriteFailed), fmt::arg("file", path),
                              fmt::arg("reason", reason)));
}

}  // namespace

void write_csv(const Frame& frame, std::ostream& out, const CsvWriteOptions& options) {
    write_rows(frame, options,
               [&](const std::string& s) { out.write(s.data(), static_cast<std::streamsize>(s.size())); });
    // A failed stream ignores further writes and stays failed, so one test after the last piece
    // also catches an early error.
    if (!out) throw IOError("Cannot write CSV: the output stream failed");
}

std::string to_csv_string(const Frame& frame, const CsvWriteOptions& options) {
    std::string out;
    write_rows(frame, options, [&](const std::string& s) { out += s; });
    return out;
}

void write_csv(const Frame& frame, const std::string& path, const CsvWriteOptions& options) {
    // Validate before anything touches the disk.
    Formatter check(frame, options);
    TempFile tmp;
    if (int err = tmp.create(path); err != 0) write_failed(path, std::strerror(err));
    // The sink gets the header, then chunks of many rows: each goes to the
    // file as it is.
    int err = 0;
    write_rows(frame, options, [&](const std::string& s) {
        const char* p = s.data();
        size_t left = s.size();
        // A write may take only part of the piece, so the loop goes on from where it stopped. An
        // interrupted call leaves err at 0 and is retried; another error ends the loop and makes
        // the sink skip all later pieces.
        while (left > 0 && err == 0) {
            const ssize_t n = ::write(tmp.fd(), p, left);
            if (n < 0) {
                if (errno != EINTR) err = errno;
                continue;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
    });
    // Only a complete file is committed to the path; after a write error this step is skipped and
    // the first error is the one reported.
    if (err == 0) err = tmp.commit(/*sync=*/false);
    if (err != 0) write_failed(path, std::strerror(err));
}

}  // namespace framekit
