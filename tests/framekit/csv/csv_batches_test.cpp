// Reading a file a run of rows at a time gives the rows of one whole read,
// whatever the run length and wherever the file's blocks end (inside a
// quoted line break, between a CR and its LF), and its messages name the
// file's own lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framekit/base/errors.h"
#include "framekit/csv/csv_batches.h"
#include "framekit/input/compressed_input.h"

namespace framekit::batches_test {
namespace {

namespace fs = std::filesystem;

using Cells = std::vector<std::vector<std::optional<std::string>>>;

CsvOptions text_options() {
    CsvOptions o;
    o.sep = ',';
    o.header = true;
    o.skip_lines = 0;
    o.lenient = true;
    o.fill = false;
    o.na_strings = {};
    return o;
}

void append_rows(const Frame& f, Cells& rows, std::vector<std::string>& names) {
    if (names.empty()) names = f.names();
    EXPECT_EQ(f.names(), names);
    for (size_t i = 0; i < f.nrows(); ++i) {
        std::vector<std::optional<std::string>> row;
        for (size_t j = 0; j < f.ncols(); ++j) {
            const Column& c = f.column(j);
            if (c.is_na(i))
                row.emplace_back();
            else
                row.emplace_back(is_string(c.stype()) ? std::string(c.str(i)) : c.get(i).to_string());
        }
        rows.push_back(std::move(row));
    }
}

class CsvBatches : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vennel_csv_batches_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& text) {
        const std::string path = (dir_ / "in.csv").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path dir_;
};

TEST_F(CsvBatches, RunsOfRowsJoinToTheWholeRead) {
    const std::vector<std::string> files{
        // A quoted line break, a doubled quote, CRLF, a lone CR, no last line end.
        "a,b\n1,x\n2,\"multi\nline\"\n3,\"q\"\"uote\"\r\n4,y\r5,z",
        // One column: a blank line is a missing value.
        "d\nx\n\n\ny\n\n",
        // Blank lines above the header and between rows.
        "\n\na,b\n1,2\n\n3,4\n",
        "a,b\n",
        "a,b",
        // A quote never closed runs to the end of the file.
        "a,b\n1,\"open\n2,3\n",
        "\xEF\xBB\xBF"
        "a,b\n1,2\n",
        // Quotes not doubled inside a field that still ends at a quote.
        "a,b\n\"he said \"hi\"\",x\n2,y\n",
        // A header naming every column but the first, as the first rows show.
        "x,y\n1,a,b\n2,c,d\n3,e,f\n",
    };
    for (const std::string& text : files) {
        const std::string path = write(text);
        Cells whole;
        std::vector<std::string> names;
        append_rows(read_csv(path, text_options()), whole, names);
        for (const size_t batch : {1, 2, 3, 0}) {
            for (const size_t block : {1, 3, 7, 1 << 20}) {
                SCOPED_TRACE(::testing::Message() << text << " batch " << batch << " block " << block);
                CsvBatchReader reader(path, text_options(), batch, block);
                Cells rows;
                std::vector<std::string> got_names;
                size_t frames = 0;
                while (const auto f = reader.next()) {
                    if (batch) {
                        EXPECT_LE(f->nrows(), batch);
                    }
                    append_rows(*f, rows, got_names);
                    ++frames;
                }
                EXPECT_GE(frames, 1u);
                EXPECT_EQ(got_names, names);
                EXPECT_EQ(rows, whole);
            }
        }
    }
}

TEST_F(CsvBatches, MessagesNameTheFileAndItsLine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a,b\n1,2\n3,4\n5,6,7\n", "Too many fields on line 4"},
        // The line after a quoted line break.
        {"a,b\n1,\"x\ny\"\n2\n", "Too few fields on line 4"},
        {"a,b\r\n1,2\r\n3,4\r\n5\r\n", "Too few fields on line 4"},
    };
    for (const auto& [text, message] : cases) {
        const std::string path = write(text);
        for (const size_t batch : {1, 2, 0}) {
            SCOPED_TRACE(::testing::Message() << text << " batch " << batch);
            CsvBatchReader reader(path, text_options(), batch, 2);
            try {
                while (reader.next()) {
                }
                ADD_FAILURE() << "no error";
            } catch (const IOError& e) {
                EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_THROW(CsvBatchReader(write(""), text_options(), 1).next(), IOError);
}

// The bound holds for every line (a line feed or a lone carriage return
// ends one), wherever the blocks end, and a line of exactly the bound passes.
TEST_F(CsvBatches, ALineOverTheBoundIsRefused) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"a,b\n12,34\n5,6\n", true},
        {"a,b\r\n12,34\r\n", true},
        {"a,b\n123,45\n", false},
        {"a,b\r123,45\r", false},
        {"a,b\n1,2\n3,\"4\n567890\"\n", false},
    };
    for (const auto& [text, passes] : cases) {
        const std::string path = write(text);
        for (const size_t block : {1, 3, 1 << 20}) {
            SCOPED_TRACE(::testing::Message() << text << " block " << block);
            try {
                CsvBatchReader reader(path, text_options(), 1, block, 5);
                while (reader.next()) {
                }
                EXPECT_TRUE(passes);
            } catch (const InputLimitError& e) {
                EXPECT_FALSE(passes);
                EXPECT_EQ(e.limit(), InputLimit::line);
                EXPECT_EQ(std::string(e.what()),
                          "Cannot read " + path +
                              ": a line holds more than 5 bytes, the most that one line "
                              "of text may hold");
            }
        }
    }
}

}  // namespace
}  // namespace framekit::batches_test
