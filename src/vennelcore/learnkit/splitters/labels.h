#pragma once
// Labels as the splitters see them: one value per row of a flat (or n x 1)
// array, compared as NumPy compares the elements of one array. Numbers
// compare by value whatever their width (an int64 label keeps all its
// digits), NaN sorts after every number and equals itself (NumPy's unique
// keeps one NaN), texts compare by code point. A missing text cannot be
// ordered against a text, as in the host language.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::learnkit {

class LabelKey {
 public:
  static LabelKey integer(std::int64_t v);
  static LabelKey real(double v);
  static LabelKey text(std::string s);
  static LabelKey absent();

  bool is_text() const { return kind_ == Kind::text; }
  bool is_absent() const { return kind_ == Kind::absent; }
  bool is_nan() const;
  bool is_inf() const;
  // Python's repr of the label, for messages.
  std::string repr() const;

  // TypeError when one side is a text and the other is not.
  friend bool label_less(const LabelKey& a, const LabelKey& b);
  friend bool label_equal(const LabelKey& a, const LabelKey& b);

 private:
  enum class Kind { integer, real, text, absent };
  Kind kind_ = Kind::absent;
  std::int64_t i_ = 0;
  double d_ = 0.0;
  std::string s_;
};

bool label_less(const LabelKey& a, const LabelKey& b);
bool label_equal(const LabelKey& a, const LabelKey& b);

// The labels of `y`, one per row. ValueError "y should be a 1d array, got an
// array of shape (n, m) instead." for a matrix of more than one column.
std::vector<LabelKey> label_keys(const framekit::NdArray& y);

// The finiteness check of the reference splitters' inputs: ValueError "Input
// <name> contains NaN." when any label is NaN, else "Input <name> contains
// infinity or a value too large for dtype('<type>')." when any is infinite.
// Only floating-point labels are looked at.
void check_all_finite(const framekit::NdArray& y, std::string_view input_name);
// The same over labels already read (their element type given).
void check_all_finite(const std::vector<LabelKey>& keys, std::string_view input_name,
                      std::string_view dtype_name = "float64");

// np.unique(y, return_index=True, return_inverse=True) with the counts:
// distinct labels in ascending order, each row's position among them, the
// first row of each label and how many rows carry it.
struct UniqueLabels {
  std::vector<LabelKey> classes;
  std::vector<std::int64_t> inverse;
  std::vector<std::size_t> first_index;
  std::vector<std::int64_t> counts;
  std::size_t size() const { return classes.size(); }
};
UniqueLabels unique_labels(const std::vector<LabelKey>& keys);
inline UniqueLabels unique_labels(const framekit::NdArray& y) {
  return unique_labels(label_keys(y));
}

}  // namespace vennelcore::learnkit
