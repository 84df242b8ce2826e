#pragma once
// The clean-up of a fitted k-means: centres that own no row and centres
// closer than 1e-6 to another remaining centre are removed (examined from
// the last to the first), a removed duplicate's count moving onto the
// lowest-positioned close centre; `n_clusters` is lowered to the centres
// left.
#include <functional>
#include <vector>

#include <Eigen/Dense>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

inline constexpr double kCloseCentres = 1e-6;

// Per row of `matrix`: strictly closer than 1e-6 to `vector` (Euclidean).
// AssertionError for rows of another width.
std::vector<bool> is_close(const Eigen::RowVectorXd& vector, const RowMatrix& matrix);

struct CentreCleanup {
  std::vector<int> keep;  // surviving positions in the fit's numbering, descending
  int before = 0;         // centres of the fit
  int after = 0;          // centres left
};

// AssertionError "kmeans left with no clusters after cleanup" when no centre
// is left, and the two consistency checks of the counts. A failed check
// leaves the estimator as far as the clean-up got: the removed centres and
// counts stay removed and `n_clusters` is the number left (0 when none is).
// `fewer` (after, before), when given, is told of a lowered count before the
// checks run.
CentreCleanup clean_up_centres(MiniBatchKMeans& km, const std::function<void(int, int)>& fewer = {});

// What CPUKMeans's fit tells of a clean-up that leaves fewer centres
// (after, before); start-up installs the debug line, none is told before.
void set_fewer_centres_report(std::function<void(int, int)> report);
const std::function<void(int, int)>& fewer_centres_report();

}  // namespace vennelcore::learnkit
