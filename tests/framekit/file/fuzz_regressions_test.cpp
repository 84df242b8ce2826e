// Inputs found by fuzzing the readers (fuzz/): each one once crashed, read
// outside its buffers or ran out of stack, and must now be refused with an
// error that names what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framekit/file/frame_file.h"
#include "framekit/pandas/frame_json.h"
#include "framekit/text/text_format.h"

namespace fs = std::filesystem;

namespace framekit {
namespace {

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(FrameJsonFuzzRegressions, RefusesWhatTheParserCannotHold) {
    struct Case {
        const char* label;
        std::string text;
        JsonOrient orient;
        const char* what;
    };
    const std::vector<Case> cases{
        // A number beyond double's range escaped the reader as the JSON
        // library's own out_of_range exception.
        {"huge exponent", R"([{"a":6E666661}])", JsonOrient::records, "number overflow"},
        {"huge exponent in split", R"({"columns":["a"],"data":[[-1e999]]})", JsonOrient::split,
         "number overflow"},
        // A deeply nested value overflowed the stack when kept as its text.
        {"deep value", "[" + nested(50000) + "]", JsonOrient::values, "nested more than 1000 levels"},
        {"deep record", R"([{"a":)" + nested(1001) + "}]", JsonOrient::records,
         "nested more than 1000 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            read_json(c.text, c.orient);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid JSON text"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
    // Up to the limit (here 2 + 998 levels) a nested value is kept as its
    // text; brackets inside strings do not count.
    Frame f = read_json(R"([{"a":)" + nested(998) + R"(,"b":")" + std::string(2000, '[') + "\"}]",
                        JsonOrient::records);
    EXPECT_EQ(f.column("a").str(0), nested(998));
    EXPECT_EQ(f.column("b").str(0), std::string(2000, '['));
}

// A time64 cell near the low end of the int64 range (from a damaged frame
// file) overflowed in the day count before it was printed.
TEST(TimeTextFuzzRegressions, PrintsTimesAtTheEndsOfTheRange) {
    const std::vector<std::pair<int64_t, std::string>> cases{
        {-9223372036854755626, "-292275055-05-16T16:47:24.374"},  // the fuzzer's cell
        {INT64_MIN + 1, "-292275055-05-16T16:47:04.193"},
        {INT64_MAX, "292278994-08-17T07:12:55.807"},
        {-1, "1969-12-31T23:59:59.999"},
        {-86400000, "1969-12-31T00:00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_time_ms(ms), text) << ms;
}

class FrameFileFuzzRegressions : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("framekit_ffz_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A string column whose offsets are out of order passed the open (which
// checked only the first and the last offset), and reading its cells then
// went outside the file's mapping. They are refused at the column's first
// use. The offsets buffer of the only column starts right after the 64-byte
// header.
TEST_F(FrameFileFuzzRegressions, RefusesStringOffsetsOutOfOrderAtFirstUse) {
    struct Case {
        const char* label;
        SType stype;
        size_t row;      // offset to damage
        uint64_t value;  // its new value
    };
    // Offsets of {"ab", NA, "", "xyz"}: 0, 2, 2|NA, 2, 5.
    const std::vector<Case> cases{
        {"beyond the bytes (fuzzer's input)", SType::str32, 1, 0x60},
        {"going back", SType::str32, 3, 1},
        {"going back behind an NA", SType::str64, 2, 1 | (uint64_t(1) << 63)},
        {"beyond the bytes, wide", SType::str64, 1, uint64_t(1) << 40},
    };
    const fs::path p = dir_ / "s.jay";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Frame f(
            {{"s", Column::from_strings(
                       std::vector<std::optional<std::string>>{"ab", std::nullopt, "", "xyz"}, c.stype)}});
        write_frame_file(f, p);
        std::string bytes;
        {
            std::ifstream in(p, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t width = c.stype == SType::str32 ? 4 : 8;
        std::memcpy(bytes.data() + 64 + c.row * width, &c.value, width);
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        for (bool verify : {false, true}) {
            try {
                if (verify)
                    verify_frame_file(p);
                else
                    (void)open_frame_file(p).column("s").str(0);
                ADD_FAILURE() << "accepted";
            } catch (const FrameFileError& e) {
                EXPECT_EQ(e.problem(), FrameFileProblem::corrupt);
                std::string m = e.what();
                EXPECT_NE(m.find(p.string()), std::string::npos) << m;
                EXPECT_NE(m.find("column `s`"), std::string::npos) << m;
            }
        }
    }
}

}  // namespace
}  // namespace framekit
