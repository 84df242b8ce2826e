#include "vennelcore/evolution/scoring/fit_repeats.h"

#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {

using core::Value;

std::string FitRepeats::key(const Value& job, const std::string& data_generation) {
  // Top-level copies: the job's own dictionaries stay as they are.
  Value k = Value::dict(job.as_dict());
  k.erase(Value("indiv_id"));
  if (const Value* param = job.find(Value("param")); param != nullptr && param->is_dict()) {
    Value p = Value::dict(param->as_dict());
    p.erase(Value("model_origin"));
    k.set("param", p);
  }
  k.set("data_generation", data_generation);
  return storage::dumps_obj(k);
}

const FitRepeats::Fit* FitRepeats::find(const std::string& key) const {
  const auto it = fits_.find(key);
  return it == fits_.end() ? nullptr : &it->second;
}

void FitRepeats::keep(const std::string& key, std::string results, const Value& record) {
  const std::size_t size = key.size() + results.size();
  if (fits_.count(key) != 0 || bytes_ + size > max_bytes_) return;
  bytes_ += size;
  fits_.emplace(key, Fit{.results = std::move(results), .record = Value::list(record.as_sequence())});
}

}  // namespace vennelcore::evolution
