#pragma once
// Text for pandoc's Markdown reader (the DOCX report's input): escapes that
// make interpolated text literal, grid tables of the DOCX table records,
// and inline pictures with their width.

#include <filesystem>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::report::render {

// Every ASCII punctuation character gets a backslash; carriage returns go.
std::string pandoc_escape(std::string_view text);

// True for a map {"col_labels": [...], "tbl_contents": [{"cols": [...]}, ...]}.
bool is_docx_table(const core::Value& v);

// A grid table of escaped cells (line ends in cells become blanks).
std::string pandoc_grid_table(const core::Value& table);

// `![](abs){width=Nmm}` for a picture inside `report_dir` (canonical paths);
// ValueError otherwise.
std::string pandoc_image(const std::filesystem::path& picture, double width_mm,
                         const std::filesystem::path& report_dir);

}  // namespace vennelcore::report::render
