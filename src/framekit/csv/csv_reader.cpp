#include "framekit/csv/csv_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"
#include "framekit/base/warnings.h"
#include "framekit/csv/csv_assemble.h"
#include "framekit/csv/csv_chunk.h"
#include "framekit/csv/csv_messages.h"
#include "framekit/csv/csv_sniff.h"
#include "framekit/input/compressed_input.h"
#include "framekit/input/text_sniff.h"

namespace framekit {
namespace {

using csv::ChunkError;
using csv::ChunkResult;
using csv::CType;
using csv::Field;
using csv::RowStatus;

std::atomic<bool> g_anonymize{false};

constexpr size_t kSampleRows = 100;
// Bytes per chunk of a parallel read; smaller inputs are parsed on the
// calling thread.
constexpr size_t kChunkTarget = size_t(4) << 20;
constexpr size_t kSmallInput = size_t(64) << 10;

struct ByteCounts {
    size_t quotes = 0;
    size_t lf = 0;
    size_t cr = 0;
};

// Double quotes, LFs and CRs in [p, e), in one pass.
ByteCounts count_bytes(const char* p, const char* e) {
    ByteCounts n;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i vq = _mm_set1_epi8('"');
    const __m128i vn = _mm_set1_epi8('\n');
    const __m128i vr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    auto total = [&](__m128i acc) {
        __m128i s = _mm_sad_epu8(acc, zero);
        return static_cast<size_t>(_mm_cvtsi128_si64(s)) +
               static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    };
    while (e - p >= 16) {
        // Byte counters take at most 255 blocks before they are summed.
        size_t blocks = std::min<size_t>(static_cast<size_t>(e - p) / 16, 255);
        __m128i aq = zero, an = zero, ar = zero;
        for (size_t b = 0; b < blocks; ++b, p += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            aq = _mm_sub_epi8(aq, _mm_cmpeq_epi8(x, vq));
            an = _mm_sub_epi8(an, _mm_cmpeq_epi8(x, vn));
            ar = _mm_sub_epi8(ar, _mm_cmpeq_epi8(x, vr));
        }
        n.quotes += total(aq);
        n.lf += total(an);
        n.cr += total(ar);
    }
#endif
    for (; p < e; ++p) {
        n.quotes += *p == '"';
        n.lf += *p == '\n';
        n.cr += *p == '\r';
    }
    return n;
}

std::string sep_name(char c) {
    switch (c) {
        case '\t':
            return "'\\t'";
        case '\n':
            return "none (one column)";
        default:
            return std::string("'") + c + "'";
    }
}

class Reader {
  public:
    Reader(const InputSource& src, const CsvOptions& o)
        : name_(src.name), o_(o), na_(o.na_strings), anonymize_(o.anonymize || g_anonymize.load()) {
        begin_ = src.bytes.data();
        end_ = begin_ + src.bytes.size();
        if (!begin_) begin_ = end_ = "";
    }

    Frame read() {
        auto t0 = std::chrono::steady_clock::now();
        const char* p = begin_;
        if (end_ - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        if (end_ - p >= 2 && (std::memcmp(p, "\xFF\xFE", 2) == 0 || std::memcmp(p, "\xFE\xFF", 2) == 0))
            throw IOError(fmt::format(fmt::runtime(csv::msg::kUtf16), fmt::arg("file", name_)));
        if (o_.skip_lines > 0) p = skip_lines(p, static_cast<size_t>(o_.skip_lines));
        if (std::all_of(p, end_, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
            throw IOError(fmt::format(fmt::runtime(csv::msg::kEmpty), fmt::arg("file", name_)));
        if (o_.sep && (*o_.sep == '"' || *o_.sep == '\n' || *o_.sep == '\r'))
            throw std::invalid_argument(
                fmt::format(fmt::runtime(csv::msg::kBadSeparator), fmt::arg("sep", sep_name(*o_.sep))));
        char sep = o_.sep ? *o_.sep : csv::sniff_separator(p, end_);
        spec_.tok = csv::Tokenizer(sep);
        spec_.na = &na_;
        spec_.fill = o_.fill.value_or(o_.lenient);
        spec_.lenient = o_.lenient;
        spec_.quote_to_end = o_.unclosed_quote_to_end;
        spec_.data_end = end_;
        spec_.fast = !o_.lenient && sep != ' ';
        spec_.value_na = std::any_of(o_.na_strings.begin(), o_.na_strings.end(), [](const std::string& m) {
            int64_t i;
            double d;
            return csv::parse_int64(m, i) || csv::parse_double(m, d);
        });
        log("separator " + sep_name(sep));

        // The first lines that are not blank: where the table starts, its
        // header, and a sample for the first types (no more than a row limit
        // reads, so that lines it leaves out change nothing).
        const size_t max_rows = o_.max_nrows < 0 ? SIZE_MAX : static_cast<size_t>(o_.max_nrows);
        const size_t head_rows = std::min(kSampleRows, max_rows) + 1;
        std::vector<Field> fields;
        head_.clear();
        head_at_.clear();
        head_next_.clear();
        // (Long runs of blank lines end the sample early.)
        for (size_t scanned = 0; head_.size() < head_rows && (head_.empty() || scanned < kSampleRows * 100);
             ++scanned) {
            const char* row = p;
            const char* quote_at = nullptr;
            RowStatus st = spec_.tok.next_row(p, end_, fields, quote_at);
            if (st == RowStatus::unbalanced_quote && head_.empty())
                fail_at(ChunkError{ChunkError::Kind::unbalanced_quote, quote_at, 0});
            if (st != RowStatus::ok) break;
            if (csv::is_blank_row(fields)) continue;
            head_.push_back(fields);
            head_at_.push_back(row);
            head_next_.push_back(p);
        }
        if (head_.empty())
            throw IOError(fmt::format(fmt::runtime(csv::msg::kEmpty), fmt::arg("file", name_)));
        layout_ = plan_layout();
        const size_t h0 = layout_.first;
        const std::vector<Field>& first_fields = head_[h0];
        const char* first = head_at_[h0];
        const char* after_first = head_next_[h0];
        // The sample's line length sizes each chunk's buffers up front, so
        // that they rarely grow (and copy) while a chunk is parsed.
        if (head_.size() > h0 + 1)
            spec_.bytes_per_row = static_cast<double>(head_next_.back() - after_first) /
                                  static_cast<double>(head_.size() - h0 - 1);

        size_t width = 0;
        for (size_t k = h0; k < head_.size(); ++k) width = std::max(width, head_[k].size());
        bool header = layout_.header;
        log(std::string("header ") + (header ? "yes" : "no"));
        if (layout_.unnamed_first) log("the header names all columns but the first");

        size_t ncols = layout_.unnamed_first   ? first_fields.size() + 1
                       : header || !spec_.fill ? first_fields.size()
                                               : width;
        if (h0 > 0) {
            size_t last = line_of(head_at_[h0]) - 1;
            warn_of_read(fmt::format(fmt::runtime(csv::msg::kPreambleSkipped), fmt::arg("lines", line_range(1, last)),
                             fmt::arg("file", name_), fmt::arg("start", last + 1),
                             fmt::arg("columns", ncols)));
        }
        std::vector<std::string> names(ncols);
        // Lines whose bytes that are not UTF-8 were read as U+FFFD.
        csv::RowTally repaired;
        if (header) {
            // Without a name for the first column, it stays empty (C1).
            const size_t shift = layout_.unnamed_first ? 1 : 0;
            std::string scratch;
            for (size_t j = 0; j < first_fields.size(); ++j) {
                std::string_view t = csv::field_text(first_fields[j], scratch);
                if (!csv::valid_utf8(t)) {
                    if (!o_.lenient) fail_at(ChunkError{ChunkError::Kind::bad_utf8, first, 0});
                    if (repaired.count == 0) repaired.add(first);
                    names[j + shift] = csv::repair_utf8(t);
                } else {
                    names[j + shift] = std::string(t);
                }
            }
        }
        names = dedup_names(std::move(names));
        spec_.ncols = ncols;
        // A layout judged from the rows, not given, moves every name one
        // column to the right of its place in the header: said.
        if (layout_.unnamed_first && !o_.header_names_all_but_first)
            warn_of_read(fmt::format(fmt::runtime(csv::msg::kUnnamedFirst), fmt::arg("line", line_of(first)),
                             fmt::arg("file", name_), fmt::arg("name", names[0])));

        // Column selection.
        spec_.out_index.assign(ncols, -1);
        std::vector<std::string> out_names;
        std::vector<size_t> out_src;
        if (o_.columns.empty()) {
            for (size_t j = 0; j < ncols; ++j) spec_.out_index[j] = static_cast<int>(j);
            out_names = names;
            for (size_t j = 0; j < ncols; ++j) out_src.push_back(j);
        } else {
            for (const auto& want : o_.columns) {
                auto it = std::find(names.begin(), names.end(), want);
                if (it == names.end())
                    throw KeyError(fmt::format(fmt::runtime(csv::msg::kNoColumn), fmt::arg("name", want),
                                               fmt::arg("file", name_)));
                size_t j = static_cast<size_t>(it - names.begin());
                if (spec_.out_index[j] >= 0) continue;
                spec_.out_index[j] = static_cast<int>(out_names.size());
                out_names.push_back(want);
                out_src.push_back(j);
            }
        }
        spec_.nout = out_names.size();

        // The sample's field lengths size the text columns' characters.
        {
            size_t from = header ? h0 + 1 : h0;
            spec_.field_bytes.assign(spec_.nout, 0);
            for (size_t k = from; k < head_.size(); ++k)
                for (size_t j = 0; j < std::min(ncols, head_[k].size()); ++j)
                    if (spec_.out_index[j] >= 0)
                        spec_.field_bytes[static_cast<size_t>(spec_.out_index[j])] += head_[k][j].n;
            if (head_.size() > from)
                for (double& b : spec_.field_bytes) b /= static_cast<double>(head_.size() - from);
        }

        // Starting types: what the sample's data rows read as.
        std::vector<CType> start_types(spec_.nout, CType::void_);
        if (!o_.lenient) {
            size_t from = header ? h0 + 1 : h0;
            // (Without a header, the first row gives types even to a read
            // of no rows.)
            size_t take = std::min(head_.size() - from, max_rows);
            size_t to = from + (header ? take : std::max<size_t>(take, 1));
            std::vector<char> wide;
            std::vector<CType> t = sample_types(head_, ncols, from, to, &wide);
            start_wide_.assign(spec_.nout, 0);
            for (size_t j = 0; j < ncols; ++j) {
                if (spec_.out_index[j] < 0) continue;
                start_types[static_cast<size_t>(spec_.out_index[j])] = t[j];
                start_wide_[static_cast<size_t>(spec_.out_index[j])] = wide[j];
            }
        } else {
            std::fill(start_types.begin(), start_types.end(), CType::str);
        }

        const char* body = header ? after_first : first;
        auto tp = std::chrono::steady_clock::now();
        std::vector<ChunkResult> chunks = parse_body(body, start_types, max_rows);
        for (const auto& c : chunks) {
            if (!c.open_quote) continue;
            size_t line = line_of(c.open_quote);
            warn_of_read(fmt::format(fmt::runtime(csv::msg::kQuoteRunsToEnd), fmt::arg("line", line),
                             fmt::arg("file", name_),
                             fmt::arg("lines", line_range(line, line_of(end_ - 1)))));
        }
        // Rows read other than as written are named, never passed over.
        csv::RowTally filled;
        for (const auto& c : chunks) {
            tally(filled, c.filled);
            tally(repaired, c.repaired);
        }
        if (filled.count)
            warn_of_read(fmt::format(fmt::runtime(csv::msg::kShortLinesFilled), fmt::arg("lines", lines(filled.count)),
                             fmt::arg("file", name_), fmt::arg("expected", spec_.ncols),
                             fmt::arg("line", line_of(filled.first))));
        if (repaired.count)
            warn_of_read(fmt::format(fmt::runtime(csv::msg::kUtf8Replaced), fmt::arg("lines", lines(repaired.count)),
                             fmt::arg("file", name_), fmt::arg("line", line_of(repaired.first))));
        auto ta = std::chrono::steady_clock::now();
        // A small input (a row or a few being scored) is put together on
        // the caller's thread: waking workers costs more than its columns.
        const size_t assemble_threads =
            static_cast<size_t>(end_ - begin_) < kSmallInput ? 1 : effective_threads();
        Frame f = csv::assemble_frame(chunks, out_names, plan_.bufs.empty() ? nullptr : &plan_, assemble_threads);
        plan_ = csv::DirectPlan{};
        auto t1 = std::chrono::steady_clock::now();
        auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
        log(fmt::format(
            "read {} rows x {} columns from {} in {:.3f} s (setup {:.3f} s, parse {:.3f} s in {} chunks, assembly {:.3f} s)",
            f.nrows(), f.ncols(), name_, secs(t0, t1), secs(t0, tp), secs(tp, ta), chunks.size(),
            secs(ta, t1)));
        return f;
    }

  private:
    // A row read other than as written is told to the caller's logger too,
    // verbose or not: the log of the run that read the file keeps it, not
    // only the console.
    void warn_of_read(const std::string& m) const {
        if (o_.logger) o_.logger(m);
        warn(m);
    }

    void log(const std::string& m) const {
        if (!o_.verbose) return;
        if (o_.logger)
            o_.logger(m);
        else
            core_log(m);
    }

    // The 1-based line at `at`, lines ending at LF, CRLF or a lone CR.
    size_t line_of(const char* at) const {
        const char* e = std::min(at, end_);
        size_t lines = 1 + static_cast<size_t>(std::count(begin_, e, '\n'));
        for (const char* q = begin_;
             (q = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(e - q))));) {
            if (++q >= end_ || *q != '\n') ++lines;
            if (q >= e) break;
        }
        return o_.line_number ? o_.line_number(lines) : lines;
    }

    [[noreturn]] void fail_at(const ChunkError& e) const {
        std::string line = std::to_string(line_of(e.at));
        std::string m;
        auto expected = std::to_string(spec_.ncols);
        auto found = std::to_string(e.found);
        switch (e.kind) {
            case ChunkError::Kind::too_many:
                m = fmt::format(fmt::runtime(csv::msg::kTooMany), fmt::arg("line", line),
                                fmt::arg("file", name_), fmt::arg("expected", expected),
                                fmt::arg("found", found));
                if (layout_.block_at && e.at <= layout_.block_at) {
                    size_t start = line_of(layout_.block_at);
                    m += fmt::format(fmt::runtime(csv::msg::kPreambleHint), fmt::arg("start", start),
                                     fmt::arg("fields", layout_.block_fields), fmt::arg("skip", start - 1));
                }
                break;
            case ChunkError::Kind::too_few:
                m = fmt::format(fmt::runtime(csv::msg::kTooFew), fmt::arg("line", line),
                                fmt::arg("file", name_), fmt::arg("expected", expected),
                                fmt::arg("found", found));
                // A caller that turned filling off has its reason: no hint.
                if (!o_.fill.has_value()) m += csv::msg::kTooFewHint;
                break;
            case ChunkError::Kind::unbalanced_quote:
                m = fmt::format(fmt::runtime(csv::msg::kUnbalancedQuote), fmt::arg("line", line),
                                fmt::arg("file", name_));
                break;
            case ChunkError::Kind::bad_utf8:
            case ChunkError::Kind::none:
                m = fmt::format(fmt::runtime(csv::msg::kBadUtf8), fmt::arg("line", line),
                                fmt::arg("file", name_));
                break;
        }
        if (!anonymize_ && e.kind != ChunkError::Kind::bad_utf8) {
            // Show the start of the line to help find it.
            const char* ls = e.at;
            while (ls > begin_ && ls[-1] != '\n' && ls[-1] != '\r') --ls;
            const char* le = ls;
            while (le < end_ && *le != '\n' && *le != '\r' && le - ls < 80) ++le;
            std::string_view text(ls, static_cast<size_t>(le - ls));
            if (csv::valid_utf8(text))
                m += fmt::format(": <<{}{}>>", text, le < end_ && *le != '\n' && *le != '\r' ? "..." : "");
        }
        if (e.kind == ChunkError::Kind::too_few) throw ShortLineError(m);
        throw IOError(m);
    }

    // The types the rows read as, per column; `beyond_int32` (when given)
    // flags the columns holding an integer that int32 cannot hold.
    std::vector<CType> sample_types(const std::vector<std::vector<Field>>& rows, size_t width, size_t from,
                                    size_t to, std::vector<char>* beyond_int32 = nullptr) const {
        std::vector<CType> types(width, CType::void_);
        if (beyond_int32) beyond_int32->assign(width, 0);
        std::string scratch;
        for (size_t k = from; k < to; ++k) {
            const auto& r = rows[k];
            for (size_t j = 0; j < std::min(width, r.size()); ++j) {
                if (types[j] == CType::str) continue;
                std::string_view t = csv::field_text(r[j], scratch);
                if ((t.empty() && !r[j].quoted) || na_.contains(t)) continue;
                CType v;
                int64_t i;
                double d;
                if (csv::parse_bool(t) >= 0)
                    v = CType::bool_;
                else if (csv::parse_int64(t, i)) {
                    v = CType::int_;
                    if (beyond_int32 && (i <= INT32_MIN || i > INT32_MAX)) (*beyond_int32)[j] = 1;
                } else if (csv::parse_double(t, d))
                    v = CType::real;
                else
                    v = CType::str;
                types[j] = csv::combine(types[j], v);
            }
        }
        return types;
    }

    // The first line is a header when none of its non-empty fields reads as
    // data of its column: a number, or true/false above a bool column.
    bool detect_header(const std::vector<Field>& first, const std::vector<CType>& below) const {
        std::string scratch;
        bool any_text = false;
        for (size_t j = 0; j < first.size(); ++j) {
            std::string_view t = csv::field_text(first[j], scratch);
            if ((t.empty() && !first[j].quoted) || na_.contains(t)) continue;
            int64_t i;
            double d;
            if (csv::parse_int64(t, i) || csv::parse_double(t, d)) return false;
            if (csv::parse_bool(t) >= 0 && j < below.size() &&
                (below[j] == CType::bool_ || below[j] == CType::void_))
                return false;
            any_text = true;
        }
        return any_text;
    }

    size_t effective_threads() const {
        int pool = get_nthreads();
        int n = o_.nthreads > 0 ? std::min(o_.nthreads, pool) : pool;
        return static_cast<size_t>(std::max(n, 1));
    }

    std::vector<ChunkResult> parse_body(const char* body, const std::vector<CType>& start_types,
                                        size_t max_rows) {
        size_t size = static_cast<size_t>(end_ - body);
        size_t nthreads = effective_threads();
        std::vector<ChunkResult> out;
        const size_t chunk_bytes = o_.chunk_bytes > 0 ? o_.chunk_bytes : kChunkTarget;
        if (max_rows != SIZE_MAX) {
            out.push_back(csv::parse_chunk(spec_, body, end_, start_types, max_rows));
            if (out.back().error.kind != ChunkError::Kind::none) fail_at(out.back().error);
            if (o_.progress_fn) o_.progress_fn(1.0);
            return out;
        }
        // Tasks run on at most the threads the options allow.
        auto tasks = [nthreads](size_t n, const std::function<void(size_t)>& fn) {
            parallel_tasks(n, fn, nthreads);
        };

        // A small input, or a read on one thread, is one chunk, parsed
        // straight into the final columns as the chunks of a parallel read
        // are.
        size_t nchunks = size < chunk_bytes || nthreads == 1
                             ? 1
                             : std::clamp<size_t>(size / chunk_bytes, nthreads, nthreads * 32);
        // Nominal boundaries, then the quote parity at each, so that a
        // boundary inside a quoted field moves past the field's end.
        std::vector<const char*> nominal(nchunks + 1);
        for (size_t k = 0; k <= nchunks; ++k) nominal[k] = body + size * k / nchunks;
        // The same pass counts line ends, which bound each chunk's rows.
        std::vector<ByteCounts> counts(nchunks);
        tasks(nchunks, [&](size_t k) { counts[k] = count_bytes(nominal[k], nominal[k + 1]); });
        std::vector<const char*> starts(nchunks + 1);
        starts[0] = body;
        starts[nchunks] = end_;
        // LFs and CRs before each chunk's start.
        std::vector<size_t> lf_before(nchunks + 1, 0), cr_before(nchunks + 1, 0);
        size_t parity = 0, lf_nominal = 0, cr_nominal = 0;
        for (size_t k = 1; k < nchunks; ++k) {
            parity += counts[k - 1].quotes;
            lf_nominal += counts[k - 1].lf;
            cr_nominal += counts[k - 1].cr;
            bool in_quote = parity & 1;
            const char* q = nominal[k];
            while (q < end_) {
                char c = *q++;
                if (c == '"')
                    in_quote = !in_quote;
                else if ((c == '\n' || c == '\r') && !in_quote) {
                    if (c == '\r' && q < end_ && *q == '\n') ++q;
                    break;
                }
            }
            starts[k] = std::max(q, starts[k - 1]);
            ByteCounts skipped = count_bytes(nominal[k], starts[k]);
            lf_before[k] = lf_nominal + skipped.lf;
            cr_before[k] = cr_nominal + skipped.cr;
        }
        lf_before[nchunks] = lf_nominal + counts[nchunks - 1].lf;
        cr_before[nchunks] = cr_nominal + counts[nchunks - 1].cr;

        // Each chunk has a slot of rows in the final buffers, as many as its
        // line ends (LF, CRLF or CR; the last chunk may end without one).
        // Rows are parsed straight into their place; blank lines, quoted line
        // breaks or a wrong guess only cost a copy when the frame is put
        // together.
        std::vector<csv::RowSlot> slots(nchunks);
        plan_.slot0.assign(nchunks + 1, 0);
        for (size_t k = 0; k < nchunks; ++k) {
            size_t lf = lf_before[k + 1] - lf_before[k];
            size_t cr = cr_before[k + 1] - cr_before[k];
            slots[k].row0 = plan_.slot0[k];
            slots[k].cap = std::max(lf, cr) + (k + 1 == nchunks ? 1 : 0);
            plan_.slot0[k + 1] = plan_.slot0[k] + slots[k].cap;
        }
        size_t capacity = plan_.slot0[nchunks];
        plan_.sinks.assign(spec_.nout, csv::Sink::part);
        plan_.bufs.assign(spec_.nout, nullptr);
        spec_.direct_sink.assign(spec_.nout, csv::Sink::part);
        spec_.direct_base.assign(spec_.nout, nullptr);
        for (size_t j = 0; j < spec_.nout; ++j) {
            csv::Sink s = csv::Sink::part;
            switch (start_types[j]) {
                case CType::bool_:
                    s = csv::Sink::bool8;
                    break;
                case CType::int_:
                    s = j < start_wide_.size() && start_wide_[j] ? csv::Sink::int64 : csv::Sink::int32;
                    break;
                case CType::real:
                    s = csv::Sink::float64;
                    break;
                default:
                    break;
            }
            if (s == csv::Sink::part) continue;
            plan_.sinks[j] = s;
            plan_.bufs[j] = Buffer::allocate(capacity * csv::sink_size(s));
            spec_.direct_sink[j] = s;
            spec_.direct_base[j] = plan_.bufs[j]->mutable_data();
        }

        // Text columns get one buffer each, a region of it per chunk sized
        // from the chunk's line count and the column's mean field length in
        // the sample, with room to spare: a chunk's text lands in its place
        // and the column is closed up afterwards without a copy. Space a
        // chunk leaves unused costs address space only; a chunk that
        // outgrows its region keeps its text apart, to be copied.
        plan_.text_bufs.assign(spec_.nout, nullptr);
        plan_.text_at.assign(spec_.nout, {});
        spec_.text_base.assign(spec_.nout, nullptr);
        for (size_t j = 0; j < spec_.nout; ++j) {
            if (start_types[j] != CType::str || j >= spec_.field_bytes.size()) continue;
            std::vector<size_t>& at = plan_.text_at[j];
            at.assign(nchunks + 1, 0);
            for (size_t k = 0; k < nchunks; ++k) {
                // A column's text within a chunk is never longer than the
                // chunk's bytes, whatever the sample suggests, so the room
                // to spare stops there: a short read (one row to score)
                // then asks for a small block, not one past the allocator's
                // small sizes for every text column.
                const size_t guess =
                    static_cast<size_t>(static_cast<double>(slots[k].cap) * spec_.field_bytes[j] * 1.5);
                const size_t cap = std::min(guess + 4096, static_cast<size_t>(starts[k + 1] - starts[k]));
                slots[k].text_at.resize(spec_.nout, 0);
                slots[k].text_cap.resize(spec_.nout, 0);
                slots[k].text_at[j] = at[k];
                slots[k].text_cap[j] = cap;
                at[k + 1] = at[k] + cap;
            }
            plan_.text_bufs[j] = Buffer::allocate(at[nchunks]);
            spec_.text_base[j] = plan_.text_bufs[j]->mutable_as<char>();
        }

        std::unique_ptr<std::atomic<uint8_t>[]> shared(new std::atomic<uint8_t>[spec_.nout]);
        for (size_t j = 0; j < spec_.nout; ++j) shared[j].store(static_cast<uint8_t>(start_types[j]));
        spec_.shared_types = shared.get();

        // With a progress callback, parse in waves so that progress is
        // reported from this thread; otherwise in one go, as a barrier per
        // wave leaves threads idle behind the slowest chunk of each. Chunks
        // after one that failed are skipped (start stays null) and, should
        // that failure prove spurious, parsed again below.
        out.resize(nchunks);
        size_t wave = o_.progress_fn ? nthreads * 2 : nchunks;
        const char* expect = body;
        for (size_t w0 = 0; w0 < nchunks; w0 += wave) {
            size_t w1 = std::min(nchunks, w0 + wave);
            std::atomic<size_t> first_error{SIZE_MAX};
            tasks(w1 - w0, [&](size_t i) {
                size_t k = w0 + i;
                if (k > first_error.load(std::memory_order_relaxed)) return;
                out[k] = csv::parse_chunk(spec_, starts[k], starts[k + 1], start_types, SIZE_MAX, &slots[k]);
                if (out[k].error.kind != ChunkError::Kind::none) {
                    size_t cur = first_error.load(std::memory_order_relaxed);
                    while (k < cur && !first_error.compare_exchange_weak(cur, k, std::memory_order_relaxed)) {
                    }
                }
            });
            // A chunk counts only if it starts where the previous one ended;
            // otherwise its start was a guess inside a quoted field and it is
            // parsed again from the true start.
            for (size_t k = w0; k < w1; ++k) {
                if (out[k].start != expect)
                    out[k] = csv::parse_chunk(spec_, expect, std::max(expect, starts[k + 1]), start_types,
                                              SIZE_MAX, &slots[k]);
                if (out[k].error.kind != ChunkError::Kind::none) fail_at(out[k].error);
                expect = out[k].end;
            }
            if (o_.progress_fn)
                o_.progress_fn(static_cast<double>(expect - body) / static_cast<double>(size));
        }
        spec_.shared_types = nullptr;
        spec_.direct_sink.clear();
        spec_.direct_base.clear();
        spec_.text_base.clear();

        // Chunks whose values a later chunk turned into text are read again
        // as text (their numbers' original spelling is needed).
        std::vector<CType> final_types(spec_.nout, CType::void_);
        for (const auto& c : out)
            for (size_t j = 0; j < spec_.nout; ++j)
                final_types[j] = csv::combine(final_types[j], c.cols[j].type);
        // Only the columns concerned are parsed again.
        std::vector<size_t> redo;
        std::vector<std::vector<int>> redo_cols;
        for (size_t k = 0; k < out.size(); ++k) {
            std::vector<int> cols;
            for (size_t j = 0; j < spec_.nout; ++j) {
                CType t = out[k].cols[j].type;
                if (final_types[j] == CType::str && t != CType::str && t != CType::void_)
                    cols.push_back(static_cast<int>(j));
            }
            if (!cols.empty()) {
                redo.push_back(k);
                redo_cols.push_back(std::move(cols));
            }
        }
        tasks(redo.size(), [&](size_t i) {
            size_t k = redo[i];
            csv::ParseSpec spec = spec_;
            for (auto& slot : spec.out_index)
                if (slot >= 0 &&
                    std::find(redo_cols[i].begin(), redo_cols[i].end(), slot) == redo_cols[i].end())
                    slot = -1;
            const char* stop = k + 1 < out.size() ? out[k + 1].start : end_;
            ChunkResult again = csv::parse_chunk(spec, out[k].start, stop, final_types, SIZE_MAX);
            for (int j : redo_cols[i])
                out[k].cols[static_cast<size_t>(j)] = std::move(again.cols[static_cast<size_t>(j)]);
        });
        return out;
    }

    // Where the table starts among the head rows, and how its first line
    // reads.
    struct Layout {
        size_t first = 0;  // head row of the header (or the first data row)
        bool header = false;
        // The header holds no name for the first column (it has one field
        // fewer than the rows, as tables with row names are written).
        bool unnamed_first = false;
        // A block of wider rows starts here, after lines that might be a
        // preamble but were kept: a "too many fields" error up to there
        // says how to skip them.
        const char* block_at = nullptr;
        size_t block_fields = 0;
    };

    static bool is_number(const Field& f, std::string& scratch) {
        std::string_view t = csv::field_text(f, scratch);
        int64_t i;
        double d;
        return csv::parse_int64(t, i) || csv::parse_double(t, d);
    }

    // The head rows [from, to) hold a number.
    bool head_holds_number(size_t from, size_t to) const {
        std::string scratch;
        for (size_t k = from; k < to; ++k)
            for (const Field& f : head_[k])
                if (is_number(f, scratch)) return true;
        return false;
    }

    // Whether head row k reads as a header over the head rows below it (by
    // its looks, or as the caller says).
    bool looks_like_header(size_t k, size_t width) const {
        return detect_header(head_[k], sample_types(head_, width, k + 1, head_.size()));
    }
    bool head_is_header(size_t k, size_t width) const {
        return o_.header ? *o_.header : looks_like_header(k, width);
    }

    // Only inputs whose first line is narrower than a line below it, which
    // would otherwise fail, are read differently from their first line:
    //  - when every widest row ends in an empty field (a trailing
    //    separator), those rows are one field narrower;
    //  - a header line directly above rows of one field more, which do not
    //    look like a header, names all columns but the first (as tables
    //    with row names are written);
    //  - lines above the first widest row are a preamble, skipped, when the
    //    widest rows are most of the head and either that row (or a header
    //    one field narrower right above it) is a header or the lines above
    //    hold no number.
    Layout plan_layout() const {
        Layout L;
        if (o_.header_names_all_but_first && o_.header.value_or(false)) {
            L.header = true;
            L.unnamed_first = *o_.header_names_all_but_first;
            return L;
        }
        const bool find_start = o_.skip_lines < 0;
        for (int pass = 0;; ++pass) {
            const size_t n = head_.size() - L.first;
            auto row = [&](size_t i) -> const std::vector<Field>& { return head_[L.first + i]; };
            size_t w = 0;
            for (size_t i = 0; i < n; ++i) w = std::max(w, row(i).size());
            L.header = head_is_header(L.first, w);
            const size_t c0 = row(0).size();
            if (c0 >= w || (!L.header && spec_.fill)) return L;
            bool trailing = w > 1;
            for (size_t i = 0; i < n && trailing; ++i) {
                const auto& r = row(i);
                trailing = r.size() < w || (r.back().n == 0 && !r.back().quoted);
            }
            const size_t wide_raw = w;
            if (trailing && --w <= c0) return L;
            auto count = [&](size_t i) {
                return row(i).size() - (trailing && row(i).size() == wide_raw ? 1 : 0);
            };
            // A header one name short right above row i.
            auto short_header_above = [&](size_t i) {
                return i > 0 && count(i - 1) + 1 == w && head_is_header(L.first + i - 1, w) &&
                       !looks_like_header(L.first + i, w);
            };
            size_t s = 0;
            while (count(s) != w) ++s;
            if (s == 1 && short_header_above(1)) {
                L.header = true;
                L.unnamed_first = true;
                return L;
            }
            if (pass > 0 || !find_start) return L;
            size_t wide = 0;
            for (size_t i = s; i < n; ++i) wide += count(i) == w;
            if (2 * wide <= n) return L;
            const size_t start = short_header_above(s) ? s - 1 : s;
            if (start < s || head_is_header(L.first + s, w) || !head_holds_number(L.first, L.first + s)) {
                L.first += start;
                continue;
            }
            L.block_at = head_at_[L.first + s];
            L.block_fields = w;
            return L;
        }
    }

    // Moves p past n lines (LF, CRLF or CR each end one).
    const char* skip_lines(const char* p, size_t n) const {
        for (; n > 0 && p < end_; --n) {
            while (p < end_ && *p != '\n' && *p != '\r') ++p;
            if (p < end_ && *p++ == '\r' && p < end_ && *p == '\n') ++p;
        }
        return p;
    }

    static std::string lines(size_t n) { return fmt::format("{} line{}", n, n == 1 ? "" : "s"); }

    // Adds a chunk's tally to the read's (chunks come in input order).
    static void tally(csv::RowTally& all, const csv::RowTally& chunk) {
        if (!all.count) all.first = chunk.first;
        all.count += chunk.count;
    }

    static std::string line_range(size_t from, size_t to) {
        return from == to ? fmt::format("line {}", from) : fmt::format("lines {} to {}", from, to);
    }

    std::string name_;
    const CsvOptions& o_;
    csv::NaSet na_;
    bool anonymize_;
    const char* begin_;
    const char* end_;
    csv::ParseSpec spec_;
    // Per output column: the sample holds an integer beyond int32.
    std::vector<char> start_wide_;
    csv::DirectPlan plan_;
    // The first lines that are not blank: their fields, starts and ends.
    std::vector<std::vector<Field>> head_;
    std::vector<const char*> head_at_;
    std::vector<const char*> head_next_;
    Layout layout_;
};

// UTF-16 without a byte-order mark is refused as UTF-16 with one is: read
// byte by byte it would give names and values with NULs between letters.
Frame read_one(const InputSource& s, const CsvOptions& o) {
    if (looks_like_bomless_utf16(s.bytes.substr(0, kSniffBytes)))
        throw IOError(fmt::format(fmt::runtime(csv::msg::kUtf16), fmt::arg("file", s.name)));
    Reader r(s, o);
    return r.read();
}

}  // namespace

void set_csv_anonymize(bool on) {
    g_anonymize.store(on);
}
bool csv_anonymize() {
    return g_anonymize.load();
}

Frame read_csv(const std::string& path, const CsvOptions& options) {
    // Only the source read is decoded.
    // A large file is read on the threads the read may use.
    const int pool = get_nthreads();
    InputLimits limits;
    limits.read_threads =
        static_cast<size_t>(std::max(options.nthreads > 0 ? std::min(options.nthreads, pool) : pool, 1));
    const Input in = Input::open(path, limits);
    if (in.size() > 1)
        warn(fmt::format("{} holds {} data sources; reading the first, {}", path, in.size(),
                         in.source_names().front()));
    return read_one(in.source(0), options);
}

Frame read_csv_text(std::string_view text, const CsvOptions& options) {
    return read_one(InputSource{"<text>", text, nullptr}, options);
}

namespace {

// `read` with these options, then with every column as text when a column
// named in `text_columns` was typed otherwise: that column taken from the
// second read.
template <typename Read>
Frame typed_but_text(std::string_view name, const CsvOptions& options, const TextColumnPick& pick, Read read) {
    Frame typed = read(options);
    std::vector<std::string> redo;
    for (const std::string& name : pick(typed.names())) {
        if (!typed.has_column(name)) continue;
        const LType t = typed.column(name).ltype();
        if (t != LType::str && t != LType::obj) redo.push_back(name);
    }
    if (redo.empty()) return typed;
    CsvOptions as_text = options;
    as_text.lenient = true;
    const Frame texts = read(as_text);
    if (texts.nrows() != typed.nrows() || texts.names() != typed.names())
        throw ValueError(fmt::format(fmt::runtime(csv::msg::kTextReadMisaligned), fmt::arg("file", name),
                                     fmt::arg("columns", fmt::join(redo, ", "))));
    for (const std::string& name : redo) typed.set_column(name, texts.column(name));
    return typed;
}

}  // namespace

Frame read_csv_with_text(const std::string& path, const CsvOptions& options, const TextColumnPick& pick) {
    return typed_but_text(path, options, pick, [&](const CsvOptions& o) { return read_csv(path, o); });
}

Frame read_csv_with_text(const std::string& path, const CsvOptions& options,
                         const std::vector<std::string>& text_columns) {
    return read_csv_with_text(path, options, [&](const std::vector<std::string>&) { return text_columns; });
}

Frame read_csv_text_with_text(std::string_view text, const CsvOptions& options,
                              const std::vector<std::string>& text_columns) {
    return typed_but_text("<text>", options, [&](const std::vector<std::string>&) { return text_columns; },
                          [&](const CsvOptions& o) { return read_csv_text(text, o); });
}

Frame read_csv_source(const InputSource& source, const CsvOptions& options) {
    return read_one(source, options);
}

std::vector<std::pair<std::string, Frame>> read_csv_sources(const std::string& path,
                                                            const CsvOptions& options) {
    std::vector<std::pair<std::string, Frame>> out;
    for (auto& s : open_input(path)) out.emplace_back(s.name, read_one(s, options));
    return out;
}

}  // namespace framekit
