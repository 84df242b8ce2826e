// JSON text through parse_py_json; what it reads must write back and read
// again to the same text. An engine error is a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vennelcore::core;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Value v;
    try {
        v = parse_py_json(text);
    } catch (const vennelcore::Error&) {
        return 0;
    }
    std::string once = py_json_dumps(v);
    std::string twice = py_json_dumps(parse_py_json(once));
    if (once != twice) std::abort();
    (void)py_json_dumps(v, {.indent = 2, .sort_keys = true, .ensure_ascii = false});
    return 0;
}
