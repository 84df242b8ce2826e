/*
 * Rebuilds text in one pass, copying valid UTF-8 sequences and substituting U+FFFD for each byte
 * that starts none.
 */
#include "framekit/csv/csv_values.h"

namespace framekit::csv {

std::string repair_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        if (len && i + len <= s.size() && valid_utf8(s.substr(i, len))) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Advancing a single byte keeps what follows: E2 82 41 becomes two U+FFFD and then the
            // letter A.
            ++i;
        }
    }
    return out;
}

}  // namespace framekit::csv
