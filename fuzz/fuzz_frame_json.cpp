// JSON text through the frame JSON reader in every orientation. A
// framekit::Error is a clean refusal; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framekit/base/errors.h"
#include "framekit/pandas/frame_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    using framekit::JsonOrient;
    for (JsonOrient orient :
         {JsonOrient::split, JsonOrient::records, JsonOrient::columns, JsonOrient::index, JsonOrient::values}) {
        try {
            framekit::JsonFrame jf = framekit::read_json_indexed(text, orient);
            size_t sum = jf.index.size();
            for (const auto& col : jf.frame.columns()) {
                for (size_t i = 0; i < col.nrows(); ++i) sum += col.get(i).to_string().size();
            }
            // What was read must write back.
            sum += framekit::to_json(jf.frame, {.orient = orient}).size();
            volatile size_t sink = sum;
            (void)sink;
        } catch (const framekit::Error&) {
        }
    }
    return 0;
}
