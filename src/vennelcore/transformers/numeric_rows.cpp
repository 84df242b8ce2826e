#include "vennelcore/transformers/numeric_rows.h"

#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

learnkit::RowMatrix numeric_rows(const framekit::Frame& sel, std::string_view owner) {
  learnkit::RowMatrix out(static_cast<Eigen::Index>(sel.nrows()), static_cast<Eigen::Index>(sel.ncols()));
  for (size_t j = 0; j < sel.ncols(); ++j) {
    const framekit::Column& col = sel.column(j);
    if (!framekit::is_numeric(col.stype())) {
      throw TypeError(pyformat(kColumnNotNumeric, std::string(owner), sel.names()[j],
                               std::string(framekit::stype_name(col.stype()))));
    }
    const framekit::Column f = col.cast(framekit::SType::float64);
    const std::span<const double> v = f.span<double>();
    for (size_t i = 0; i < v.size(); ++i)
      out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = v[i];
  }
  return out;
}

}  // namespace vennelcore::transformers
