// Python-literal text through parse_py_literal; what it builds must print.
// An engine error (vennelcore::Error) is a clean refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pytext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vennelcore::core::Value v = vennelcore::core::parse_py_literal(text);
        volatile size_t sink = vennelcore::core::py_repr(v).size();
        (void)sink;
    } catch (const vennelcore::Error&) {
    }
    return 0;
}
