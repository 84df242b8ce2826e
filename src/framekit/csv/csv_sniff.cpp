/*
 * Parses the same sample once per candidate separator with the reader's own Tokenizer, scores how
 * regular the field counts come out, and keeps the best score.
 */
#include "framekit/csv/csv_sniff.h"

#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "framekit/csv/csv_tokenizer.h"

namespace framekit::csv {

char sniff_separator(const char* p, const char* end) {
    constexpr std::array<char, 5> candidates{',', '\t', ';', '|', ' '};
    constexpr size_t kSampleRows = 100;
    // (splits lines, share of lines with the usual count, not a blank,
    // usual count, earlier in the list)
    using Score = std::tuple<bool, double, bool, size_t, int>;
    // Tuples compare left to right, so regularity outranks the field count, and the negated list
    // position only settles full ties.
    Score best{false, 0.0, false, 0, 0};
    char best_sep = '\n';
    std::vector<Field> fields;
    for (size_t k = 0; k < candidates.size(); ++k) {
        char sep = candidates[k];
        Tokenizer tok(sep);
        std::map<size_t, size_t> counts;
        size_t rows = 0;
        const char* q = p;
        while (rows < kSampleRows) {
            const char* quote_at = nullptr;
            RowStatus st = tok.next_row(q, end, fields, quote_at);
            // The end of input or an unbalanced quote ends the sample; rows counted before it
            // still score.
            if (st != RowStatus::ok) break;
            if (is_blank_row(fields)) continue;
            ++counts[fields.size()];
            ++rows;
        }
        if (rows == 0) continue;
        size_t mode = 0, freq = 0;
        for (auto [n, f] : counts) {
            // On equal frequency the larger count wins: 50 lines of 1 field and 50 of 3 give mode
            // 3, share 0.5.
            if (f > freq || (f == freq && n > mode)) mode = n, freq = f;
        }
        Score s{mode > 1, static_cast<double>(freq) / static_cast<double>(rows), sep != ' ', mode,
                -static_cast<int>(k)};
        if (mode > 1 && s > best) {
            best = s;
            best_sep = sep;
        }
    }
    return best_sep;
}

}  // namespace framekit::csv
