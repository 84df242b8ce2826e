#include "framekit/csv/csv_batches.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "framekit/base/errors.h"
#include "framekit/csv/csv_tokenizer.h"
#include "framekit/input/compressed_input.h"
#include "framekit/input/input_messages.h"

namespace framekit {
namespace {

// Line ends in [p, e): LF, CRLF and a lone CR each end one.
size_t line_ends(const char* p, const char* e) {
    size_t n = 0;
    for (; p < e; ++p) n += *p == '\n' || (*p == '\r' && (p + 1 == e || p[1] != '\n'));
    return n;
}

}  // namespace

struct CsvBatchReader::State {
    std::string path;
    CsvOptions o;
    size_t batch_rows = 0;
    size_t block = 0;
    size_t max_line = 0;
    // Bytes read since the last line end (a line feed or a carriage return).
    size_t line_bytes = 0;
    csv::Tokenizer tok{','};
    // A regular, uncompressed file is read a block at a time into `buf`;
    // any other input is held whole in `input` and viewed by `whole`.
    int fd = -1;
    std::string buf;
    std::optional<Input> input;
    InputSource source;
    bool eof = false;
    // Where the rows not yet given start, and the file line there.
    size_t pos = 0;
    size_t line = 1;
    bool header_read = false, given = false, done = false;
    std::string header;  // the header line with the blank lines above it
    size_t header_lines = 0;
    size_t header_fields = 0;
    // How the first run of rows read the header, kept for the later runs.
    std::optional<bool> all_but_first;
    std::vector<csv::Field> fields;

    ~State() {
        if (fd >= 0) ::close(fd);
    }

    std::string_view data() const { return fd >= 0 ? std::string_view(buf) : source.bytes; }

    // Reads the next block; false at the end of the file.
    bool more() {
        if (eof) return false;
        const size_t old = buf.size();
        buf.resize(old + block);
        ssize_t r;
        do r = ::read(fd, buf.data() + old, block);
        while (r < 0 && errno == EINTR);
        if (r < 0) throw IOError(fmt::format("{}: {}", path, std::strerror(errno)));
        buf.resize(old + static_cast<size_t>(r));
        if (r == 0) eof = true;
        watch_line(old);
        return r > 0;
    }

    // The bytes of `buf` from `from` on were just read: no line in them may
    // pass the bound, the one under way included, however far it goes on.
    void watch_line(size_t from) {
        if (!max_line) return;
        const char* b = buf.data();
        for (size_t i = from, n = buf.size(); i < n;) {
            const void* nl = std::memchr(b + i, '\n', n - i);
            const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - b) : n;
            // A carriage return alone ends a line too.
            for (size_t k = i; k <= end;) {
                const void* cr = k < end ? std::memchr(b + k, '\r', end - k) : nullptr;
                const size_t stop = cr ? static_cast<size_t>(static_cast<const char*>(cr) - b) : end;
                line_bytes += stop - k;
                if (line_bytes > max_line) fail_line();
                if (!cr) break;
                line_bytes = 0;
                k = stop + 1;
            }
            if (!nl) break;
            line_bytes = 0;
            i = end + 1;
        }
    }

    [[noreturn]] void fail_line() const {
        const std::string reason =
            fmt::format(fmt::runtime(input_msg::kLineLimit), fmt::arg("limit", max_line));
        throw InputLimitError(InputLimit::line,
                              fmt::format(fmt::runtime(input_msg::kCannotRead), fmt::arg("file", path),
                                          fmt::arg("reason", reason)));
    }

    void open() {
        // Only a regular file is opened here: a pipe opened and closed again
        // would lose what its writer put in it meanwhile, and opening a
        // device may act on it (Input::open refuses one unopened).
        struct stat named {};
        const int f = ::stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)
                          ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                          : -1;
        struct stat st {};
        if (f >= 0 && ::fstat(f, &st) == 0 && S_ISREG(st.st_mode)) {
            fd = f;
            // The first bytes tell a compressed file.
            while (buf.size() < 8 && more()) {
            }
            if (detect_compression(buf) == Compression::none) return;
            ::close(fd);
            fd = -1;
            buf.clear();
        } else if (f >= 0) {
            ::close(f);
        }
        // The reader's own opening: its refusals and its decoding.
        InputLimits limits;
        limits.max_line_bytes = max_line;
        input = Input::open(path, limits);
        source = input->source(0);
        eof = true;
    }

    // Moves `end` past up to `want` rows from it (blank lines count as
    // rows), reading more of the file while a row may go on past what is
    // read; returns the rows passed.
    size_t pass_rows(size_t& end, size_t want) {
        size_t n = 0;
        while (n < want) {
            const std::string_view d = data();
            const char* b = d.data();
            const char* e = b + d.size();
            const char* p = b + end;
            if (p >= e) {
                if (more()) continue;
                break;
            }
            const char* quote_at = nullptr;
            const csv::RowStatus status = tok.next_row(p, e, fields, quote_at);
            // A row that reaches the end of what is read may go on after
            // it (an open quote, a CR before its LF).
            if ((status == csv::RowStatus::unbalanced_quote || p >= e) && more()) continue;
            if (status == csv::RowStatus::unbalanced_quote) p = e;
            end = static_cast<size_t>(p - b);
            ++n;
            if (n == 1 && !header_read && csv::is_blank_row(fields)) n = 0;
        }
        return n;
    }

    void read_header() {
        if (header_read) return;
        size_t end = 0;
        pass_rows(end, 1);
        header_fields = fields.size();
        header.assign(data().substr(0, end));
        header_lines = line_ends(header.data(), header.data() + header.size());
        line = 1 + header_lines;
        pos = end;
        header_read = true;
    }

    Frame read(std::string_view rows) {
        std::string text = header;
        text.append(rows);
        CsvOptions o2 = o;
        o2.header = true;
        o2.skip_lines = 0;
        const size_t h = header_lines, first = line;
        o2.line_number = [h, first](size_t k) { return k <= h ? k : first + (k - h - 1); };
        o2.header_names_all_but_first = all_but_first;
        Frame f = read_csv_source(InputSource{.name = source.name, .bytes = text, .owner = nullptr}, o2);
        if (!all_but_first) all_but_first = f.ncols() == header_fields + 1;
        return f;
    }
};

CsvBatchReader::CsvBatchReader(const std::string& path, CsvOptions options, size_t batch_rows,
                               size_t block_bytes, size_t max_line_bytes)
    : s_(std::make_unique<State>()) {
    if (!options.sep) throw std::invalid_argument("CsvBatchReader needs the separator");
    s_->path = path;
    s_->o = std::move(options);
    s_->batch_rows = batch_rows;
    s_->block = std::max<size_t>(block_bytes, 1);
    s_->max_line = max_line_bytes;
    s_->tok = csv::Tokenizer(*s_->o.sep);
    s_->all_but_first = s_->o.header_names_all_but_first;
    s_->source.name = path;
    s_->open();
}

CsvBatchReader::CsvBatchReader(CsvBatchReader&&) noexcept = default;
CsvBatchReader::~CsvBatchReader() = default;

std::optional<Frame> CsvBatchReader::next() {
    State& s = *s_;
    if (s.done) return std::nullopt;
    s.read_header();
    size_t end = s.pos;
    const size_t n = s.pass_rows(end, s.batch_rows ? s.batch_rows : SIZE_MAX);
    if (n == 0 && s.given) {
        s.done = true;
        return std::nullopt;
    }
    const std::string_view d = s.data();
    Frame f = s.read(d.substr(s.pos, end - s.pos));
    s.line += line_ends(d.data() + s.pos, d.data() + end);
    s.pos = end;
    if (s.fd >= 0) {
        s.buf.erase(0, s.pos);
        s.pos = 0;
    }
    s.given = true;
    return f;
}

std::vector<std::string> CsvBatchReader::header_names() {
    State& s = *s_;
    s.read_header();
    std::string_view h = s.header;
    if (h.starts_with("\xEF\xBB\xBF")) h.remove_prefix(3);
    const char* p = h.data();
    const char* const e = p + h.size();
    std::vector<csv::Field> fields;
    std::vector<std::string> names;
    const char* quote_at = nullptr;
    while (s.tok.next_row(p, e, fields, quote_at) == csv::RowStatus::ok && csv::is_blank_row(fields)) {
    }
    std::string scratch;
    for (const csv::Field& f : fields) names.emplace_back(csv::field_text(f, scratch));
    return names;
}

}  // namespace framekit
