/*
 * Cuts a wide per-class table into one JSON text per label and packs those texts into a single
 * JSON object. The labels are walked in order with a moving start column; each block is selected,
 * renamed, and handed to split_json, whose text is then quoted again as a string member. The
 * K-LIME row answer also ends in split_json, so a change to its form reaches both answers.
 */
#include "vennelcore/interpretation/ondemand/multinomial_split.h"

#include <cmath>
#include <utility>
#include <vector>

#include "framekit/pandas/frame_json.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::interpretation {

std::string split_json(const framekit::Frame& frame, std::size_t nrows) {
  // The row count matters only when there are no columns. A count of 2 then gives
  // {"columns":[],"index":[0,1],"data":[[],[]]}.
  if (frame.ncols() > 0) return framekit::to_json(frame, {.orient = framekit::JsonOrient::split, .index = std::nullopt});
  std::string index, data;
  for (std::size_t i = 0; i < nrows; ++i) {
    if (i) {
      index += ',';
      data += ',';
    }
    index += std::to_string(i);
    data += "[]";
  }
  return "{\"columns\":[],\"index\":[" + index + "],\"data\":[" + data + "]}";
}

std::string split_frame_multinomial(const Value& labels, const framekit::Frame& frame,
                                    double num_transformed_features) {
  // The added 1 is the bias column: 4.0 gives a block width of 5, and 4.9 does too, since the
  // fraction is cut off.
  const auto k = static_cast<std::int64_t>(std::trunc(num_transformed_features)) + 1;
  const auto ncols = static_cast<std::int64_t>(frame.ncols());
  std::vector<std::pair<std::string, std::string>> members;
  std::int64_t start = 0;
  for (const Value& label : labels.as_sequence()) {
    const std::string text = core::py_str(label);
    const std::string suffix = "." + text;
    std::vector<std::int64_t> positions;
    std::vector<std::string> names;
    // The second bound lets a block come out short or empty: with k at 5 and 7 columns, the second
    // label gets columns 5 and 6 and a third label gets none.
    for (std::int64_t j = start; j < start + k && j < ncols; ++j) {
      positions.push_back(j);
      std::string name = frame.names()[static_cast<std::size_t>(j)];
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
      names.push_back(std::move(name));
    }
    framekit::Frame block = frame.select(std::span<const std::int64_t>(positions));
    if (block.ncols() > 0) block.set_names(names);
    std::string table = split_json(block, frame.nrows());
    bool replaced = false;
    for (auto& [key, value] : members) {
      if (key == text) {
        value = std::move(table);
        replaced = true;
        break;
      }
    }
    if (!replaced) members.emplace_back(text, std::move(table));
    // This advances for a repeated label too, because blocks are matched to positions in the label
    // list and not to distinct labels.
    start += k;
  }
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out += ", ";
    // The value is already JSON text, so quoting it makes a string that a reader has to parse a
    // second time.
    out += core::py_json_quote(members[i].first) + ": " + core::py_json_quote(members[i].second);
  }
  return out + "}";
}

}  // namespace vennelcore::interpretation
