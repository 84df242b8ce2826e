#pragma once
// Explanations cache: what an explainer's last run computed, by kind, read
// back through explanations() and dropped by evict_explanations(). A mixin
// beside the explainer base; E is the shape of one kind's explanations.
#include <memory>
#include <optional>
#include <string>

#include "fmt/format.h"
#include "lumex/core/ordered_map.h"
#include "lumex/exceptions.h"
#include "lumex/messages.h"
#include "vennelcore/core/errors.h"

namespace lumex::explanation {

template <class E>
class CachingExplainer {
 public:
  virtual ~CachingExplainer() = default;

  // The default explanations (no kind), or those kept beside them under
  // "ice". LumexError while nothing is cached; ValueError for another kind.
  // The same object is returned on every call.
  const std::shared_ptr<E>& explanations(const std::optional<std::string>& kind = std::nullopt) const {
    if (!explanations_cache_)
      throw LumexError(std::string(messages::kNoExplanations),
                       std::string(messages::kNoExplanationsSuggestion));
    if (!kind) return explanations_cache_;
    if (*kind == "ice") {
      if (!extra_explanations_cache_) throw vennelcore::KeyError("ice");
      const auto* found = extra_explanations_cache_->find("ice");
      if (!found) throw vennelcore::KeyError("ice");
      return *found;
    }
    throw vennelcore::ValueError(fmt::format(fmt::runtime(messages::kUnknownKind), *kind));
  }

  void evict_explanations() {
    explanations_cache_.reset();
    extra_explanations_cache_.reset();
  }

 protected:
  std::shared_ptr<E> explanations_cache_;
  std::shared_ptr<core::OrderedMap<std::string, std::shared_ptr<E>>> extra_explanations_cache_;
};

}  // namespace lumex::explanation
