// Delimited text in memory through read_csv_text, with the option sets the
// engine uses: sniffed separator and header, a given separator and header,
// the lenient all-text fall-back, and short lines filled with a row limit.
// Any framekit::Error is a clean refusal; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framekit/base/errors.h"
#include "framekit/base/warnings.h"
#include "framekit/csv/csv_reader.h"

namespace {

void touch(const framekit::Frame& f) {
    // Read every cell, so that a column pointing outside its buffers shows.
    size_t sum = 0;
    for (const auto& col : f.columns()) {
        for (size_t i = 0; i < col.nrows(); ++i) sum += col.get(i).to_string().size();
    }
    volatile size_t sink = sum;
    (void)sink;
}

void read_with(std::string_view text, const framekit::CsvOptions& o) {
    try {
        touch(framekit::read_csv_text(text, o));
    } catch (const framekit::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    framekit::set_warning_handler([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    framekit::CsvOptions sniff;
    sniff.nthreads = 1;
    read_with(text, sniff);

    framekit::CsvOptions given = sniff;
    given.sep = ',';
    given.header = true;
    given.na_strings = {"NA", "", "?"};
    read_with(text, given);

    framekit::CsvOptions lenient = sniff;
    lenient.lenient = true;
    read_with(text, lenient);

    framekit::CsvOptions filled = sniff;
    filled.fill = true;
    filled.header = false;
    filled.max_nrows = 3;
    filled.sep = ' ';
    read_with(text, filled);
    return 0;
}
