#pragma once
// The one protocol of learnkit's estimators, after the toolkit's
// conventions: fit / transform / predict_proba, parameters read and set by
// name as values (get_params / set_params), and clone(), an unfitted copy
// with the same parameters. Data between steps is documents, a sparse row
// matrix or a dense row matrix.
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

using Documents = std::vector<std::string>;
using Data = std::variant<Documents, SparseRowMatrix, RowMatrix>;

class Estimator {
 public:
  virtual ~Estimator() = default;

  // The toolkit's class name ("TfidfVectorizer", "LogisticRegression").
  virtual std::string_view class_name() const = 0;

  virtual void fit(const Data& x, const std::vector<double>& y) = 0;
  // TypeError for an estimator without a transform.
  virtual Data transform(const Data& x) const;
  virtual Data fit_transform(const Data& x, const std::vector<double>& y);
  // TypeError for an estimator without probabilities.
  virtual RowMatrix predict_proba(const Data& x) const;

  virtual core::ValueMap get_params() const = 0;
  // ValueError naming the parameter for one the estimator does not have, or
  // for a value of the wrong kind.
  virtual void set_params(const core::ValueMap& params) = 0;
  virtual std::shared_ptr<Estimator> clone() const = 0;
};

// The input as a sparse or dense matrix; TypeError naming `who` otherwise.
const SparseRowMatrix& sparse_input(const Data& x, std::string_view who);
const Documents& documents_input(const Data& x, std::string_view who);

namespace params {
// Readers of one parameter value; ValueError naming `key` and `who` for a
// value of another kind.
double number(const core::Value& v, std::string_view key, std::string_view who);
std::int64_t integer(const core::Value& v, std::string_view key, std::string_view who);
bool flag(const core::Value& v, std::string_view key, std::string_view who);
std::string text(const core::Value& v, std::string_view key, std::string_view who);
// ValueError for a parameter `who` does not have.
[[noreturn]] void unknown(const core::Value& key, std::string_view who);
}  // namespace params

}  // namespace vennelcore::learnkit
