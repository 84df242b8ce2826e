#pragma once
// Output names an encoder-wrapping transformer makes from its encoder's
// names: kept from one transform to the next (never stored), so a scored
// row's transform converts them again only when the encoder's names or the
// transformer's own output names changed since they were made.
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::transformers {

class ConvertedNames {
 public:
  // Sets `out` to convert(from), unless `out` still holds what the last
  // call made from these same names.
  template <class Convert>
  void update(std::optional<std::vector<std::string>>& out, const std::vector<std::string>& from,
              const Convert& convert) {
    if (out && from == from_ && *out == made_) return;
    out = convert(from);
    from_ = from;
    made_ = *out;
  }

 private:
  std::vector<std::string> from_;
  std::vector<std::string> made_;
};

}  // namespace vennelcore::transformers
