/*
 * Turns frames into JSON text in several layouts and reads such text back. For writing,
 * cell_writers checks the precision and makes one CellWriter per column, label_texts turns the row
 * labels into text, and to_json or to_json_table appends punctuation, labels and cells to one
 * string. For reading, read_json_indexed checks the nesting depth and parses, parse_table gathers
 * the values column by column in a Table, and column_of turns each list of values into a typed
 * column.
 */
#include "framekit/pandas/frame_json.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "framekit/text/text_format.h"

namespace framekit {

namespace {

using OJson = nlohmann::ordered_json;

constexpr const char* kJsonHex = "0123456789abcdef";

void append_u16(std::string& out, unsigned v) {
    out += "\\u";
    out += kJsonHex[(v >> 12) & 0xf];
    out += kJsonHex[(v >> 8) & 0xf];
    out += kJsonHex[(v >> 4) & 0xf];
    out += kJsonHex[v & 0xf];
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes are not valid UTF-8.
size_t decode_utf8(std::string_view s, size_t i, uint32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xc3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0x80 fits no pattern and gives 0.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) return 0;
        // Each continuation byte adds six bits: for c3 a9, cp starts as 3 and becomes (3 << 6) |
        // 0x29 = 0xe9.
        cp = (cp << 6) | (c & 0x3f);
    }
    // Smallest code point that needs each length, indexed by length. This refuses overlong forms:
    // c0 af decodes to 0x2f, below the 0x80 that two bytes require. Surrogates and values above
    // 0x10ffff are refused too.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

// Writes s as a quoted JSON string. Only with ensure_ascii are bytes from 0x80 up decoded, so
// invalid UTF-8 throws in that mode; without it those bytes are copied as they are.
void append_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // Each continue here belongs to the for loop, so a handled byte skips the code below the
        // switch. Every path must advance i itself, because the loop header does not.
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '/':
                out += "\\/";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            append_u16(out, c);
            ++i;
            continue;
        }
        if (c < 0x80 || !ensure_ascii) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = decode_utf8(s, i, cp);
        if (len == 0)
            throw ValueError("Cannot write text as JSON: invalid UTF-8 at byte " + std::to_string(i));
        // Above U+FFFF a character takes two units: 0x1f600 less 0x10000 is 0xf600, whose top ten
        // bits 0x3d give d83d and low ten bits 0x200 give de00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u16(out, 0xd800 + (cp >> 10));
            append_u16(out, 0xdc00 + (cp & 0x3ff));
        } else {
            append_u16(out, cp);
        }
        i += len;
    }
    out += '"';
}

void append_int(std::string& out, int64_t v) {
    out += std::to_string(v);
}

// Reals as the data-frame library's JSON writer gives them: rounded to
// `prec` decimal places (ties: up when the last kept digit is odd or the
// kept fraction is 0), trailing zeros dropped, at least one digit after the
// point; the printf %g form outside [1e-15, 1e16).
void append_real(std::string& out, double v, int prec) {
    // JSON has no form for NaN or infinity. Leaving here also keeps them away from the integer
    // casts below, which need a finite value in range.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Rounding works on the magnitude, so 2.5 and -2.5 round alike. A small negative that rounds
    // to zero keeps its sign and is written as -0.0.
    bool neg = v < 0;
    double a = neg ? -v : v;
    // The upper bound keeps a small enough for the cast to unsigned long long; zero is exempt from
    // the lower one. In this form prec counts significant digits, not decimals.
    if (a > 1e16 - 1 || (a != 0.0 && a < 1e-15)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        out += buf;
        return;
    }
    static constexpr double kPow10[] = {1,   10,  100,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double pow10 = kPow10[prec];
    auto whole = static_cast<unsigned long long>(a);
    // The whole part and the scaled fraction are handled as separate integers. With prec 2, 0.125
    // gives tmp 12.5 and the even 12 stays, for 0.12; 0.375 gives 37.5 and the odd 37 goes up, for
    // 0.38.
    double tmp = (a - static_cast<double>(whole)) * pow10;
    auto frac = static_cast<unsigned long long>(tmp);
    double diff = tmp - static_cast<double>(frac);
    if (diff > 0.5 || (diff == 0.5 && (frac == 0 || (frac & 1)))) ++frac;
    // Rounding can overflow the fraction: 1.96 at prec 1 gives frac 10, so whole becomes 2 and the
    // text 2.0. At prec 0 pow10 is 1, so 2.5 carries to 3.
    if (static_cast<double>(frac) >= pow10) {
        frac = 0;
        ++whole;
    }
    std::string digits;
    if (prec == 0) {
        double d = a - static_cast<double>(whole);
        if (d > 0.5 || (d == 0.5 && (whole & 1))) ++whole;
        digits = std::to_string(whole);
    } else if (frac) {
        // count is the number of decimals left once trailing zeros go. 1.0625 at prec 5 has frac
        // 6250, which becomes 625 with count 4, so one leading zero is put back. A frac of 0 would
        // loop without end, hence the test above.
        int count = prec;
        while (frac % 10 == 0) {
            --count;
            frac /= 10;
        }
        std::string f = std::to_string(frac);
        digits = std::to_string(whole) + "." + std::string(static_cast<size_t>(count) - f.size(), '0') + f;
    } else {
        digits = std::to_string(whole) + ".0";
    }
    if (neg) out += '-';
    out += digits;
}

// Does for a lone value what CellWriter does for a cell, but with no column to consult, so an
// integer is always written as an integer.
void append_scalar(std::string& out, const Scalar& v, int prec, bool ascii) {
    if (v.is_na()) {
        out += "null";
        return;
    }
    switch (v.kind()) {
        case Scalar::Kind::bool_:
            out += v.as_bool() ? "true" : "false";
            return;
        case Scalar::Kind::int_:
        case Scalar::Kind::time:
            append_int(out, v.as_int());
            return;
        case Scalar::Kind::real:
            append_real(out, v.as_double(), prec);
            return;
        case Scalar::Kind::str:
            append_string(out, v.as_string(), ascii);
            return;
        case Scalar::Kind::na:
            break;
    }
    out += "null";
}

// Writes the cells of one column, as the data-frame library holds it.
class CellWriter {
  public:
    // The column is held by reference and must outlive the writer. Missing values are counted once
    // here, so the choice to write integers as reals holds for the whole column, not cell by cell.
    CellWriter(const Column& c, int prec, bool ascii)
        : col_(c), prec_(prec), ascii_(ascii), int_as_real_(c.ltype() == LType::int_ && c.count_na() > 0) {}

    void write(std::string& out, size_t i) const {
        if (col_.is_na(i)) {
            out += "null";
            return;
        }
        switch (col_.stype()) {
            case SType::bool8:
                out += col_.values<int8_t>()[i] ? "true" : "false";
                return;
            case SType::int8:
                return write_int(out, col_.values<int8_t>()[i]);
            case SType::int16:
                return write_int(out, col_.values<int16_t>()[i]);
            case SType::int32:
                return write_int(out, col_.values<int32_t>()[i]);
            case SType::int64:
                return write_int(out, col_.values<int64_t>()[i]);
            case SType::time64:
                return append_int(out, col_.values<int64_t>()[i]);
            case SType::float32:
                return append_real(out, static_cast<double>(col_.values<float>()[i]), prec_);
            case SType::float64:
                return append_real(out, col_.values<double>()[i], prec_);
            case SType::str32:
            case SType::str64:
                return append_string(out, col_.str(i), ascii_);
        }
    }

  private:
    // In an int column with missing values 7 is written as 7.0, or as 7 at precision 0. Times do
    // not pass through here and stay integers.
    void write_int(std::string& out, int64_t v) const {
        if (int_as_real_)
            append_real(out, static_cast<double>(v), prec_);
        else
            append_int(out, v);
    }
    const Column& col_;
    int prec_;
    bool ascii_;
    bool int_as_real_;
};

// Gives one label per row as raw text; the callers add quotes and escapes where needed. A wrong
// label count throws ValueError, a wrong column type TypeError.
std::vector<std::string> label_texts(const JsonWriteOptions& o, size_t nrows) {
    std::vector<std::string> labels;
    labels.reserve(nrows);
    if (!o.index) {
        for (size_t i = 0; i < nrows; ++i) labels.push_back(std::to_string(i));
        return labels;
    }
    const Column& ix = *o.index;
    if (ix.nrows() != nrows)
        throw ValueError("JSON index has " + std::to_string(ix.nrows()) + " labels for a frame of " +
                         std::to_string(nrows) + " rows");
    if (ix.ltype() != LType::int_ && ix.ltype() != LType::str)
        throw TypeError("JSON index labels must be integers or texts, not " +
                        std::string(stype_name(ix.stype())));
    for (size_t i = 0; i < nrows; ++i) labels.push_back(ix.get(i).to_string());
    return labels;
}

// Labels become object keys in these orientations, so a repeat would give two rows the same key.
// The set holds views into labels, which must stay unchanged meanwhile.
void check_unique(const std::vector<std::string>& labels, JsonOrient orient) {
    std::unordered_set<std::string_view> seen;
    for (const auto& l : labels)
        if (!seen.insert(l).second)
            throw ValueError("DataFrame index must be unique for orient='" +
                             std::string(json_orient_name(orient)) + "' (label " + l + " repeats)");
}

// --- reading -------------------------------------------------------------

Scalar scalar_of(const OJson& v) {
    switch (v.type()) {
        case OJson::value_t::null:
            return Scalar();
        case OJson::value_t::boolean:
            return Scalar(v.get<bool>());
        case OJson::value_t::number_integer:
            return Scalar(v.get<int64_t>());
        // nlohmann parses integers without a minus sign as unsigned, so 5 comes through here.
        // Values above INT64_MAX, such as 9223372036854775808, become reals, which can lose low
        // digits.
        case OJson::value_t::number_unsigned: {
            auto u = v.get<uint64_t>();
            if (u <= static_cast<uint64_t>(INT64_MAX)) return Scalar(static_cast<int64_t>(u));
            return Scalar(static_cast<double>(u));
        }
        case OJson::value_t::number_float:
            return Scalar(v.get<double>());
        case OJson::value_t::string:
            return Scalar(v.get<std::string>());
        default:
            // From parsed text only arrays and objects get here; [1, 2] is kept as the text [1,2].
            return Scalar(v.dump());
    }
}

// A column from the values of one JSON column; mixing texts with other
// kinds keeps every value as text.
Column column_of(std::vector<Scalar>& values) {
    // A first pass finds which kinds occur, as values are changed in place only when texts meet
    // others: 1, "a", null becomes "1", "a", NA, while 1, null stays numeric. NA counts as neither
    // kind.
    bool has_str = false, has_other = false;
    for (const auto& v : values) {
        if (v.is_str())
            has_str = true;
        else if (!v.is_na())
            has_other = true;
    }
    if (has_str && has_other)
        for (auto& v : values)
            if (!v.is_na() && !v.is_str())
                v = Scalar(v.is_bool() ? (v.as_bool() ? "True" : "False") : v.to_string());
    return Column::from_scalars(values);
}

// Requires an object when the flag is true, else an array, and hands v back so that a call can
// stand directly in a loop's range.
const OJson& expect(const OJson& v, bool object, const char* what) {
    if (object ? !v.is_object() : !v.is_array())
        throw ValueError(std::string("JSON: ") + what + " must be " + (object ? "an object" : "an array") +
                         ", not " + v.type_name());
    return v;
}

// Columns under construction. names and cols run in parallel and pos maps a name to its place in
// both; index stays empty when the text gives no row labels.
struct Table {
    std::vector<std::string> names;
    std::vector<std::vector<Scalar>> cols;
    std::vector<std::string> index;
    std::unordered_map<std::string, size_t> pos;

    // Finds or adds a column. A new one starts with nrows_so_far NA values to line up with the
    // rows already read; a repeated name gives the existing column.
    size_t col(const std::string& name, size_t nrows_so_far) {
        auto [it, fresh] = pos.emplace(name, names.size());
        if (fresh) {
            names.push_back(name);
            cols.emplace_back(nrows_so_far);
        }
        return it->second;
    }
    void pad(size_t n) {
        for (auto& c : cols) c.resize(n);
    }
};

std::string key_text(const OJson& v) {
    return v.is_string() ? v.get<std::string>() : scalar_of(v).to_string();
}

// Each layout fills the same Table. On return all columns must have equal length, because
// read_json_indexed takes the row count from the first one.
Table parse_table(const OJson& doc, JsonOrient orient) {
    Table t;
    switch (orient) {
        case JsonOrient::split: {
            expect(doc, true, "a frame in split orientation");
            for (auto it = doc.begin(); it != doc.end(); ++it)
                if (it.key() != "columns" && it.key() != "index" && it.key() != "data")
                    throw ValueError("JSON: unexpected key '" + it.key() +
                                     "' in a frame in split orientation");
            // The contains test is needed because operator[] on a const nlohmann object requires
            // the key to exist.
            if (doc.contains("columns"))
                for (const auto& n : expect(doc["columns"], false, "\"columns\"")) t.col(key_text(n), 0);
            size_t nrows = 0;
            if (doc.contains("data")) {
                for (const auto& row : expect(doc["data"], false, "\"data\"")) {
                    expect(row, false, "each row of \"data\"");
                    // Without "columns" the names are positions, "0", "1" and so on. A longer row
                    // adds columns, with NA for the earlier rows; a shorter one fails the size
                    // check below.
                    if (!doc.contains("columns"))
                        for (size_t j = t.names.size(); j < row.size(); ++j) t.col(std::to_string(j), nrows);
                    if (row.size() != t.names.size())
                        throw ValueError("JSON: row " + std::to_string(nrows) + " of \"data\" has " +
                                         std::to_string(row.size()) + " values for " +
                                         std::to_string(t.names.size()) + " columns");
                    for (size_t j = 0; j < row.size(); ++j) t.cols[j].push_back(scalar_of(row[j]));
                    ++nrows;
                }
            }
            // Labels are checked against the rows just counted. Without "data" that count is 0, so
            // a non-empty index throws.
            if (doc.contains("index")) {
                for (const auto& l : expect(doc["index"], false, "\"index\"")) t.index.push_back(key_text(l));
                if (t.index.size() != nrows)
                    throw ValueError("JSON: \"index\" has " + std::to_string(t.index.size()) +
                                     " labels for " + std::to_string(nrows) + " rows");
            }
            return t;
        }
        case JsonOrient::records:
        case JsonOrient::index: {
            bool rec = orient == JsonOrient::records;
            expect(doc, !rec, rec ? "a frame in records orientation" : "a frame in index orientation");
            size_t nrows = 0;
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const OJson& row = expect(*it, true, rec ? "each record" : "each row");
                if (!rec) t.index.push_back(it.key());
                for (auto c = row.begin(); c != row.end(); ++c) {
                    // In [{"a":1},{"b":2}], b is new in row 1 and starts with one NA before 2 is
                    // added; pad(2) then gives a its NA.
                    size_t j = t.col(c.key(), nrows);
                    t.cols[j].push_back(scalar_of(*c));
                }
                ++nrows;
                // Must run after each row, since push_back in the next row relies on each column
                // holding exactly nrows values.
                t.pad(nrows);
            }
            return t;
        }
        case JsonOrient::columns: {
            expect(doc, true, "a frame in columns orientation");
            // Maps a label to its row, as columns may name different rows or list them in another
            // order: {"a":{"0":1},"b":{"1":5}} makes two rows, with a = 1, NA and b = NA, 5.
            std::unordered_map<std::string, size_t> row_of;
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const OJson& col = expect(*it, true, "each column");
                size_t j = t.col(it.key(), t.index.size());
                for (auto c = col.begin(); c != col.end(); ++c) {
                    // The next free row number is stored only if the label is new; pad then makes
                    // the slot in every column before the value is written.
                    auto [r, fresh] = row_of.emplace(c.key(), t.index.size());
                    if (fresh) {
                        t.index.push_back(c.key());
                        t.pad(t.index.size());
                    }
                    t.cols[j][r->second] = scalar_of(*c);
                }
            }
            t.pad(t.index.size());
            return t;
        }
        case JsonOrient::values: {
            expect(doc, false, "a frame in values orientation");
            size_t nrows = 0;
            for (const auto& row : doc) {
                expect(row, false, "each row");
                for (size_t j = t.names.size(); j < row.size(); ++j) t.col(std::to_string(j), nrows);
                for (size_t j = 0; j < row.size(); ++j) t.cols[j].push_back(scalar_of(row[j]));
                ++nrows;
                // Fills short rows with NA, so rows may differ in length here, unlike in the split
                // layout with named columns.
                t.pad(nrows);
            }
            return t;
        }
    }
    return t;
}

}  // namespace

// Compares with json_orient_name, so the spellings live in one place. A new orientation must also
// be added to this list and to the message. The match is exact, case included.
JsonOrient json_orient_from_name(std::string_view name) {
    for (auto o :
         {JsonOrient::split, JsonOrient::records, JsonOrient::columns, JsonOrient::index, JsonOrient::values})
        if (json_orient_name(o) == name) return o;
    throw ValueError("Invalid JSON orientation '" + std::string(name) +
                     "': expected 'split', 'records', 'columns', 'index' or 'values'");
}

std::string_view json_orient_name(JsonOrient orient) {
    switch (orient) {
        case JsonOrient::split:
            return "split";
        case JsonOrient::records:
            return "records";
        case JsonOrient::columns:
            return "columns";
        case JsonOrient::index:
            return "index";
        case JsonOrient::values:
            return "values";
    }
    return "?";
}

// double_precision must be 0 to 15, the range of the powers table in append_real.
std::string json_value(const Scalar& value, int double_precision, bool ensure_ascii) {
    std::string out;
    append_scalar(out, value, double_precision, ensure_ascii);
    return out;
}

namespace {

std::string_view table_field_type(LType t) {
    switch (t) {
        case LType::bool_: return "boolean";
        case LType::int_: return "integer";
        case LType::real: return "number";
        case LType::time: return "datetime";
        case LType::str:
        case LType::obj: break;
    }
    return "string";
}

// Milliseconds since the epoch as "YYYY-MM-DDTHH:MM:SS.mmm".
void append_iso_millis(std::string& out, int64_t ms) {
    // Division truncates towards zero, so times before the epoch need a borrow: -1 gives days 0
    // and rest -1, which become -1 and 86399999, that is 1969-12-31T23:59:59.999.
    int64_t days = ms / 86400000, rest = ms % 86400000;
    if (rest < 0) rest += 86400000, days -= 1;
    // Civil date from a day number (Howard Hinnant's algorithm).
    const int64_t z = days + 719468;
    // z counts days from 0000-03-01 and an era is 400 years, or 146097 days. Subtracting 146096
    // from a negative z makes the division round down, so doe is never negative.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days to get the year within the era, 0 to 399, with years starting on 1
    // March.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March. For days = 0, doe is 135080, yoe 369, doy 306 and mp 10, so d
    // and m are both 1; January and February belong to the next civil year, which turns 1969 into
    // 1970.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[96];
    std::snprintf(buf, sizeof buf, "\"%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lld\"", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600000),
                  static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                  static_cast<long long>(rest % 1000));
    out += buf;
}

// One writer per column, after the precision check both orientations share.
std::vector<CellWriter> cell_writers(const Frame& frame, const JsonWriteOptions& o) {
    // append_real indexes its powers table with this value, so the check must come before any cell
    // is written.
    if (o.double_precision < 0 || o.double_precision > 15)
        throw ValueError("JSON double_precision must be between 0 and 15, not " +
                         std::to_string(o.double_precision));
    std::vector<CellWriter> cells;
    cells.reserve(frame.ncols());
    // cells[j] matches frame.column(j) and refers to it, so the frame must outlive the writers.
    for (const auto& c : frame.columns()) cells.emplace_back(c, o.double_precision, o.ensure_ascii);
    return cells;
}

}  // namespace

// Writes the schema from names and types, then one object per row. orient is not consulted, and
// labels may repeat, since each is a value under "index" and not a key.
std::string to_json_table(const Frame& frame, const JsonWriteOptions& o) {
    const size_t nrows = frame.nrows(), ncols = frame.ncols();
    std::vector<CellWriter> cells = cell_writers(frame, o);
    const auto labels = label_texts(o, nrows);
    const bool int_labels = !o.index || o.index->ltype() == LType::int_;
    std::string out = "{\"schema\":{\"fields\":[{\"name\":\"index\",\"type\":";
    out += int_labels ? "\"integer\"}" : "\"string\"}";
    for (size_t j = 0; j < ncols; ++j) {
        out += ",{\"name\":";
        append_string(out, frame.names()[j], o.ensure_ascii);
        out += ",\"type\":\"";
        const Column& c = frame.column(j);
        // With missing values an int column is a real column there, and a
        // bool column one of objects.
        if (c.count_na() > 0 && c.ltype() == LType::int_)
            out += "number";
        else if (c.count_na() > 0 && c.ltype() == LType::bool_)
            out += "string";
        else
            out += table_field_type(c.ltype());
        out += "\"}";
    }
    out += "],\"primaryKey\":[\"index\"],\"pandas_version\":\"1.4.0\"},\"data\":[";
    for (size_t i = 0; i < nrows; ++i) {
        if (i) out += ',';
        out += "{\"index\":";
        if (int_labels)
            out += labels[i];
        else
            append_string(out, labels[i], o.ensure_ascii);
        for (size_t j = 0; j < ncols; ++j) {
            out += ',';
            append_string(out, frame.names()[j], o.ensure_ascii);
            out += ':';
            const Column& c = frame.column(j);
            // Here times become ISO texts, where to_json writes the number of milliseconds. A
            // missing time goes to the CellWriter and comes out as null.
            if (c.stype() == SType::time64 && !c.is_na(i))
                append_iso_millis(out, c.values<int64_t>()[i]);
            else
                cells[j].write(out, i);
        }
        out += '}';
    }
    out += "]}";
    return out;
}

std::string to_json(const Frame& frame, const JsonWriteOptions& o) {
    const size_t nrows = frame.nrows(), ncols = frame.ncols();
    std::vector<CellWriter> cells = cell_writers(frame, o);
    std::vector<std::string> names(frame.names());
    auto labels = label_texts(o, nrows);
    const bool int_labels = !o.index || o.index->ltype() == LType::int_;

    std::string out;
    // A starting estimate of 8 bytes per cell; longer text makes the string grow.
    out.reserve(16 + nrows * ncols * 8);
    auto row_values = [&](size_t i) {
        out += '[';
        for (size_t j = 0; j < ncols; ++j) {
            if (j) out += ',';
            cells[j].write(out, i);
        }
        out += ']';
    };
    switch (o.orient) {
        case JsonOrient::split:
            out += "{\"columns\":[";
            for (size_t j = 0; j < ncols; ++j) {
                if (j) out += ',';
                append_string(out, names[j], o.ensure_ascii);
            }
            out += "],\"index\":[";
            for (size_t i = 0; i < nrows; ++i) {
                if (i) out += ',';
                // In split the labels are array elements, so integers can stay bare.
                if (int_labels)
                    out += labels[i];
                else
                    append_string(out, labels[i], o.ensure_ascii);
            }
            out += "],\"data\":[";
            for (size_t i = 0; i < nrows; ++i) {
                if (i) out += ',';
                row_values(i);
            }
            out += "]}";
            break;
        case JsonOrient::records:
            out += '[';
            for (size_t i = 0; i < nrows; ++i) {
                if (i) out += ',';
                out += '{';
                for (size_t j = 0; j < ncols; ++j) {
                    if (j) out += ',';
                    append_string(out, names[j], o.ensure_ascii);
                    out += ':';
                    cells[j].write(out, i);
                }
                out += '}';
            }
            out += ']';
            break;
        case JsonOrient::columns:
            check_unique(labels, o.orient);
            out += '{';
            for (size_t j = 0; j < ncols; ++j) {
                if (j) out += ',';
                append_string(out, names[j], o.ensure_ascii);
                out += ":{";
                for (size_t i = 0; i < nrows; ++i) {
                    if (i) out += ',';
                    // Object keys must be strings in JSON, so even integer labels are quoted here:
                    // {"a":{"0":1}}.
                    append_string(out, labels[i], o.ensure_ascii);
                    out += ':';
                    cells[j].write(out, i);
                }
                out += '}';
            }
            out += '}';
            break;
        case JsonOrient::index:
            check_unique(labels, o.orient);
            out += '{';
            for (size_t i = 0; i < nrows; ++i) {
                if (i) out += ',';
                append_string(out, labels[i], o.ensure_ascii);
                out += ":{";
                for (size_t j = 0; j < ncols; ++j) {
                    if (j) out += ',';
                    append_string(out, names[j], o.ensure_ascii);
                    out += ':';
                    cells[j].write(out, i);
                }
                out += '}';
            }
            out += '}';
            break;
        case JsonOrient::values:
            out += '[';
            for (size_t i = 0; i < nrows; ++i) {
                if (i) out += ',';
                row_values(i);
            }
            out += ']';
            break;
    }
    return out;
}

namespace {

// Arrays and objects nested deeper than this are refused before parsing: a
// nested value is kept as its JSON text, and writing that text back recurses
// once per level.
constexpr int kMaxJsonDepth = 1000;

// Counts open brackets outside strings in the raw text: 1000 levels pass, the next one returns
// true. Whether the text is valid is left to the parser.
bool nested_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string
            // and brackets after it still count as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

JsonFrame read_json_indexed(std::string_view text, JsonOrient orient) {
    if (nested_too_deep(text))
        throw ValueError("Invalid JSON text: arrays and objects nested more than " +
                         std::to_string(kMaxJsonDepth) + " levels deep");
    // OJson keeps object keys in text order, which gives columns and labels their order of first
    // appearance; plain nlohmann::json would sort them.
    OJson doc;
    try {
        doc = OJson::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // parse_error, and out_of_range for a number beyond double's range.
        throw ValueError(std::string("Invalid JSON text: ") + e.what());
    }
    Table t = parse_table(doc, orient);
    size_t nrows = t.cols.empty() ? t.index.size() : t.cols[0].size();
    // Records and values carry no labels and split may leave them out, so the rows are numbered
    // from 0.
    if (t.index.empty())
        for (size_t i = 0; i < nrows; ++i) t.index.push_back(std::to_string(i));
    std::vector<Column> cols;
    cols.reserve(t.cols.size());
    for (auto& c : t.cols) cols.push_back(column_of(c));
    JsonFrame r;
    // Without columns r.frame stays default-constructed, while labels found in the text are still
    // returned.
    if (!cols.empty()) r.frame = Frame(std::move(cols), t.names);
    r.index = std::move(t.index);
    return r;
}

Frame read_json(std::string_view text, JsonOrient orient) {
    return read_json_indexed(text, orient).frame;
}

}  // namespace framekit
