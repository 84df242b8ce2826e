#pragma once
// The gene kinds one experiment may use: a base list with the experiment's
// knobs, model family, time-series record and training shape, restricted
// under them; the library, defaults and minimal pools; and the choice of a
// kind per column type, at random by weight or as a default.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/genes/gene_class.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::genes {

// The registry's kinds that suit a problem with `nclasses` target classes
// (1: regression), in registry order.
GeneClassList library_gene_classes(std::int64_t nclasses);

class GenePool {
 public:
  // AssertionError without a training shape.
  GenePool(GeneClassList gcs, std::optional<int> accuracy, std::optional<int> time_tolerance,
           std::optional<int> interpretability, std::optional<std::string> booster,
           std::shared_ptr<const TimeSeriesGeneInfo> tsgi, bool do_te, std::optional<TrainShape> train_shape);

  struct MakeArgs {
    std::int64_t nclasses = 1;
    bool with_defaults = false;
    bool dummy = false;
    std::optional<int> accuracy = std::nullopt;
    std::optional<int> time_tolerance = std::nullopt;
    std::optional<int> interpretability = std::nullopt;
    std::optional<std::string> booster = std::nullopt;
    std::shared_ptr<const TimeSeriesGeneInfo> tsgi = nullptr;
    bool do_te = true;
    std::optional<ColumnMap> col_dict = std::nullopt;
    std::optional<TrainShape> train_shape = std::nullopt;
    logging::LoggerArg logger = nullptr;
  };
  // The library (whole catalogue fitted to the problem), the defaults pool
  // (`with_defaults`) or the minimal pool (`dummy`).
  static GenePool make(const MakeArgs& args);

  void restrict_classes(std::optional<int> interpretability = std::nullopt,
                        std::optional<std::string> booster = std::nullopt);
  void set_booster(std::optional<std::string> booster) { booster_ = std::move(booster); }
  GenePool filter(const std::function<bool(const GeneClass&)>& fn) const;

  std::size_t size() const { return restricted_.size(); }
  explicit operator bool() const { return !restricted_.empty(); }
  GeneClassList::const_iterator begin() const { return restricted_.begin(); }
  GeneClassList::const_iterator end() const { return restricted_.end(); }
  const GeneClassList& restricted_geneclasses() const { return restricted_; }
  const GeneClassList& geneclasses() const { return geneclasses_; }

  // A kind drawn by weight (`_prob` times the factor in `p`) among the
  // allowed kinds sorted by transformer name, of column type `tcol` when
  // given; nullptr when none qualifies. One draw of `rnd` per answer.
  GeneClassRef get_random_gene_class(core::RandomState& rnd, const std::vector<double>* p = nullptr,
                                     const std::optional<std::string>& tcol = std::nullopt,
                                     bool fail = false) const;
  // A default kind of column type `tcol`, drawn by `_prob` on the
  // process-wide generator; nullptr when none qualifies.
  GeneClassRef get_default_gene_class(const std::string& tcol,
                                      std::optional<TrainShape> train_shape = std::nullopt,
                                      bool fail = false) const;

  // The stored form: every field, kinds by name. The time-series record is
  // not part of it; `from_value` takes the holder's record.
  core::Value to_value() const;
  static GenePool from_value(const core::Value& stored,
                             std::shared_ptr<const TimeSeriesGeneInfo> tsgi = nullptr);

  const std::optional<int>& accuracy() const { return accuracy_; }
  const std::optional<int>& time_tolerance() const { return time_tolerance_; }
  const std::optional<int>& interpretability() const { return interpretability_; }
  const std::optional<std::string>& booster() const { return booster_; }
  const std::shared_ptr<const TimeSeriesGeneInfo>& tsgi() const { return tsgi_; }
  bool do_te() const { return do_te_; }
  const TrainShape& train_shape() const { return train_shape_; }

 private:
  GeneClassList geneclasses_;
  std::optional<int> accuracy_;
  std::optional<int> time_tolerance_;
  std::optional<int> interpretability_;
  std::optional<std::string> booster_;
  std::shared_ptr<const TimeSeriesGeneInfo> tsgi_;
  bool do_te_ = true;
  TrainShape train_shape_{};
  GeneClassList restricted_;

  GenePool() = default;
};

}  // namespace vennelcore::genes
