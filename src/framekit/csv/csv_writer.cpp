#include "framekit/csv/csv_writer.h"

#include <fmt/compile.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "framekit/base/errors.h"
#include "framekit/base/temp_file.h"
#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_messages.h"
#include "framekit/text/text_format.h"

namespace framekit {
namespace {

constexpr size_t kRowsPerChunk = 32768;

// The text of a run of rows, in memory that is neither cleared before use
// (as a std::string's is when it grows) nor given back between runs.
class Piece {
  public:
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    void reserve(size_t n) {
        if (n > cap_) grow(n);
    }
    // At least n writable bytes after the text.
    char* room(size_t n) {
        if (size_ + n > cap_) [[unlikely]]
            grow(std::max(cap_ * 2, size_ + n + 4096));
        return data_.get() + size_;
    }
    void advance(size_t n) { size_ += n; }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void put(std::string_view v) {
        std::memcpy(room(v.size()), v.data(), v.size());
        size_ += v.size();
    }

  private:
    void grow(size_t cap) {
        auto d = std::make_unique_for_overwrite<char[]>(cap);
        if (size_) std::memcpy(d.get(), data_.get(), size_);
        data_ = std::move(d);
        cap_ = cap;
    }

    std::unique_ptr<char[]> data_;
    size_t cap_ = 0;
    size_t size_ = 0;
};

// Shortest round-trip digits in Python's str() layout: fixed notation for
// exponents in [-4, 16), else d.ddde+XX; whole numbers end in ".0". fmt's
// shortest form has that layout but for the ".0", which is owed exactly by
// the whole numbers it writes in fixed notation: those below 1e16.
template <class F>
size_t format_real(char* out, F v) {
    if (std::isinf(v)) {
        const char* s = v > 0 ? "inf" : "-inf";
        size_t n = std::strlen(s);
        std::memcpy(out, s, n);
        return n;
    }
    char* e = fmt::format_to(out, FMT_COMPILE("{}"), v);
    const size_t n = static_cast<size_t>(e - out);
    if (!(std::fabs(v) < F(1e16) && v == std::trunc(v))) return n;
    e[0] = '.';
    e[1] = '0';
    return n + 2;
}

// Accepts exactly one conversion: %[flags][width][.precision](e|E|f|F|g|G),
// width and precision of at most two digits.
bool valid_float_format(const std::string& f) {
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
    return i + 1 == f.size() && std::strchr("eEfFgG", f[i]);
}

class Formatter {
  public:
    Formatter(const Frame& f, const CsvWriteOptions& o) : f_(f), o_(o) {
        if (o.sep == '"' || o.sep == '\n' || o.sep == '\r')
            throw std::invalid_argument(fmt::format(fmt::runtime(csv::msg::kBadSeparator),
                                                    fmt::arg("sep", std::string("'") + o.sep + "'")));
        if (!o.float_format.empty() && !valid_float_format(o.float_format))
            throw std::invalid_argument(
                fmt::format(fmt::runtime(csv::msg::kBadFloatFormat), fmt::arg("format", o.float_format)));
        special_.fill(0);
        for (char c : {o.sep, '"', '\n', '\r'}) special_[static_cast<uint8_t>(c)] = 1;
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
                    row_bytes_ += 3 + (c.nrows() ? c.strdata()->size() / c.nrows() : 0);
                    break;
            }
        }
    }

    void header(Piece& out) const {
        for (size_t j = 0; j < f_.ncols(); ++j) {
            if (j) out.put(o_.sep);
            append_text(out, f_.names()[j], false);
        }
        out.put(o_.line_terminator);
    }

    // Appends rows [r0, r1) to `out`.
    void rows(size_t r0, size_t r1, Piece& out) const {
        size_t nc = f_.ncols();
        const auto& cols = f_.columns();
        out.reserve(out.view().size() + (r1 - r0) * row_bytes_ + 64);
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
    // Whether s holds the separator, a quote, CR or LF: sixteen bytes at a
    // time.
    bool has_special(std::string_view s) const {
        const char* p = s.data();
        const char* e = p + s.size();
#if defined(__SSE2__) && defined(__x86_64__)
        const __m128i vs = _mm_set1_epi8(o_.sep);
        const __m128i vq = _mm_set1_epi8('"');
        const __m128i vn = _mm_set1_epi8('\n');
        const __m128i vr = _mm_set1_epi8('\r');
        for (; e - p >= 16; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vs), _mm_cmpeq_epi8(x, vq)),
                                           _mm_or_si128(_mm_cmpeq_epi8(x, vn), _mm_cmpeq_epi8(x, vr)));
            if (_mm_movemask_epi8(m)) return true;
        }
#endif
        for (; p < e; ++p)
            if (special_[static_cast<uint8_t>(*p)]) return true;
        return false;
    }

    void append_text(Piece& out, std::string_view s, bool quote_all) const {
        bool q = quote_all || s.empty() || s.front() == ' ' || s.front() == '\t' || s.back() == ' ' ||
                 s.back() == '\t';
        if (!q && !has_special(s)) {
            out.put(s);
            return;
        }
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

    void cell(const Column& c, size_t r, Piece& out) const {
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
    void str_cell(const Column& c, size_t r, Piece& out) const {
        const Off* off = c.values<Off>();
        Off e = off[r + 1];
        if (e & kStrNaBit<Off>) {
            out.put(o_.na_rep);
            return;
        }
        Off s = off[r] & ~kStrNaBit<Off>;
        append_text(out, std::string_view(c.chars() + s, static_cast<size_t>(e - s)), o_.quote_all);
    }

    template <class T>
    void int_cell(T v, Piece& out) const {
        if (v == std::numeric_limits<T>::min()) {
            out.put(o_.na_rep);
            return;
        }
        char* buf = out.room(24);
        out.advance(static_cast<size_t>(std::to_chars(buf, buf + 24, v).ptr - buf));
    }

    template <class F>
    void real_cell(F v, Piece& out) const {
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
        out.advance(format_real(out.room(48), v));
    }

    const Frame& f_;
    const CsvWriteOptions& o_;
    std::array<uint8_t, 256> special_;
    size_t row_bytes_ = 0;
};

// Formats the rows in chunks and hands each chunk's text, in order, to
// `sink`. On several threads, the threads take the next chunk as they come
// free and format it into one of a ring of pieces (two per thread), while a
// thread of its own hands the finished pieces over in order: no thread waits
// for a whole wave of chunks, only for the piece it would overwrite to be
// handed over.
template <class Sink>
void write_rows(const Frame& f, const CsvWriteOptions& o, Sink&& sink) {
    Formatter fm(f, o);
    Piece head;
    if (o.header && f.ncols() > 0) {
        fm.header(head);
        sink(head.view());
    }
    size_t n = f.nrows();
    if (f.ncols() == 0 || n == 0) return;
    size_t nchunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    const size_t pool = static_cast<size_t>(std::max(get_nthreads(), 1));
    const size_t threads = o.nthreads > 0 ? std::min(static_cast<size_t>(o.nthreads), pool) : pool;
    if (threads == 1 || nchunks == 1) {
        Piece buf;
        for (size_t k = 0; k < nchunks; ++k) {
            buf.clear();
            fm.rows(k * kRowsPerChunk, std::min(n, (k + 1) * kRowsPerChunk), buf);
            sink(buf.view());
        }
        return;
    }
    const size_t ring = std::min(nchunks, 2 * threads);
    std::vector<Piece> pieces(ring);
    // Per piece, the chunk it holds once formatted (SIZE_MAX: none yet).
    std::vector<size_t> holds(ring, SIZE_MAX);
    std::mutex m;
    std::condition_variable formatted, handed;
    size_t next_hand = 0;  // chunks handed over so far
    bool stop = false;
    std::exception_ptr failed;
    auto fail = [&] {
        std::lock_guard lock(m);
        if (!failed) failed = std::current_exception();
        stop = true;
        formatted.notify_all();
        handed.notify_all();
    };
    std::atomic<size_t> next_chunk{0};
    // Declared after what it uses, so that it is joined before they go.
    std::jthread handing([&] {
        try {
            for (size_t k = 0; k < nchunks; ++k) {
                Piece& p = pieces[k % ring];
                {
                    std::unique_lock lock(m);
                    formatted.wait(lock, [&] { return stop || holds[k % ring] == k; });
                    if (stop) return;
                }
                sink(p.view());
                {
                    std::lock_guard lock(m);
                    next_hand = k + 1;
                }
                handed.notify_all();
            }
        } catch (...) {
            fail();
        }
    });
    // A worker's failure stops the others and the handing thread; so does
    // a failure to start the workers at all.
    auto work = [&](size_t) {
        try {
            for (size_t k; (k = next_chunk.fetch_add(1, std::memory_order_relaxed)) < nchunks;) {
                {
                    std::unique_lock lock(m);
                    handed.wait(lock, [&] { return stop || k < next_hand + ring; });
                    if (stop) return;
                }
                Piece& p = pieces[k % ring];
                p.clear();
                fm.rows(k * kRowsPerChunk, std::min(n, (k + 1) * kRowsPerChunk), p);
                {
                    std::lock_guard lock(m);
                    holds[k % ring] = k;
                }
                formatted.notify_all();
            }
        } catch (...) {
            fail();
        }
    };
    try {
        parallel_tasks(threads, work, threads);
    } catch (...) {
        fail();
    }
    handing.join();
    if (failed) std::rethrow_exception(failed);
}

[[noreturn]] void write_failed(const std::string& path, const std::string& reason) {
    throw IOError(fmt::format(fmt::runtime(csv::msg::kWriteFailed), fmt::arg("file", path),
                              fmt::arg("reason", reason)));
}

}  // namespace

void write_csv(const Frame& frame, std::ostream& out, const CsvWriteOptions& options) {
    write_rows(frame, options,
               [&](std::string_view s) { out.write(s.data(), static_cast<std::streamsize>(s.size())); });
    if (!out) throw IOError("Cannot write CSV: the output stream failed");
}

std::string to_csv_string(const Frame& frame, const CsvWriteOptions& options) {
    std::string out;
    write_rows(frame, options, [&](std::string_view s) { out += s; });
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
    write_rows(frame, options, [&](std::string_view s) {
        const char* p = s.data();
        size_t left = s.size();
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
    if (err == 0) err = tmp.commit(/*sync=*/false);
    if (err != 0) write_failed(path, std::strerror(err));
}

}  // namespace framekit
