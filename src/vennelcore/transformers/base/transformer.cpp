/*
 * Implements the name and description handling that feature transformers inherit, and the traced
 * fit_transform. feature_desc walks the output names, leaves out the dropped ones and records the
 * description of each remaining name in a map, which full_feature_desc rebuilds and returns.
 * Names, descriptions and the drop list are optionals, so feature_desc can tell a list that was
 * never set, which raises once it is needed, from one that is merely empty.
 */
#include "vennelcore/transformers/base/transformer.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

bool ClassFlags::allows_booster(std::string_view booster) const {
  return std::find(allowed_boosters.begin(), allowed_boosters.end(), booster) != allowed_boosters.end();
}

std::string strip_transformer_word(std::string_view name) {
  static constexpr std::string_view word = "Transformer";
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    // substr stops at the end of the text, so a tail shorter than the word just compares unequal.
    // The scan does not look back over what it has already written: "TransTransformerformer" gives
    // "Transformer".
    if (name.substr(i, word.size()) == word) {
      i += word.size();
    } else {
      out.push_back(name[i++]);
    }
  }
  return out;
}

std::string TransformerClassInfo::display_name() const {
  return pretty_name.empty() ? strip_transformer_word(name) : std::string(pretty_name);
}

void DescMap::set(const std::string& name, std::string desc) {
  // try_emplace leaves an existing entry alone, so a repeated name gets its new description at its
  // first position: setting a, b, a keeps the order a, b.
  auto [it, inserted] = index_.try_emplace(name, items_.size());
  if (inserted) {
    items_.emplace_back(name, std::move(desc));
  } else {
    items_[it->second].second = std::move(desc);
  }
}

// The pointer leads into items_, so it must not be kept across a clear or a set that adds a name,
// which may move the items.
const std::string* DescMap::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

std::vector<std::string> Transformer::input_feature_names() const {
  if (!input_feature_names_) {
    throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), class_name(), "_input_feature_names"));
  }
  return *input_feature_names_;
}

std::vector<std::string> Transformer::output_feature_names() const {
  if (!output_feature_names_) {
    throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), class_name(), "_output_feature_names"));
  }
  return *output_feature_names_;
}

std::vector<std::string> Transformer::dropped_names() const {
  // An unset drop list reads as empty here, which is why feature_desc tests for it before calling
  // this.
  return output_features_to_drop_ ? strip_geneid(*output_features_to_drop_) : std::vector<std::string>{};
}

std::vector<std::string> Transformer::feature_desc(const FitParams& /*fit_params*/) {
  // Cleared before anything can throw, so a failed call leaves no descriptions from an earlier
  // one, though it may leave those added before the error.
  final_f_desc_g_.clear();
  std::vector<std::string> names;
  try {
    names = output_feature_names();
  } catch (const AttributeError&) {
    if (!output_names_start_as_none()) throw;
    throw TypeError(std::string(kNoneNotIterable));
  }
  // The drop list is first needed for the first name, the descriptions for
  // the first kept one: without outputs, or with all of them dropped, a
  // missing one is never looked at.
  if (!names.empty() && !output_features_to_drop_) {
    throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), class_name(), "output_features_to_drop"));
  }
  const std::vector<std::string> dropped = dropped_names();
  std::vector<std::string> out;
  for (size_t i = 0; i < names.size(); ++i) {
    // i counts the dropped outputs as well, because f_desc_ runs parallel to the full output list:
    // with outputs a, b, c and b dropped, c still takes f_desc_[2].
    if (std::find(dropped.begin(), dropped.end(), names[i]) != dropped.end()) continue;
    if (!f_desc_) throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), class_name(), "f_desc"));
    if (i >= f_desc_->size()) throw IndexError(std::string(kListIndex));
    std::string desc = (*f_desc_)[i];
    if (!f_desc_extra_.is_null()) {
      desc += kInternalOpen;
      desc += py_str(f_desc_extra_);
      desc += kInternalClose;
    }
    final_f_desc_g_.set(names[i], desc);
    out.push_back(std::move(desc));
  }
  return out;
}

TracedFields Transformer::traced_fields() const {
  auto names = [](const std::optional<std::vector<std::string>>& v) {
    // An unset list is shown as an empty value and an empty list as a list, so the trace tells the
    // two apart.
    if (!v) return core::Value();
    core::Value::List items(v->begin(), v->end());
    return core::Value::list(std::move(items));
  };
  return {{"_input_feature_names", names(input_feature_names_)},
          {"_output_feature_names", names(output_feature_names_)},
          {"output_features_to_drop", names(output_features_to_drop_)},
          {"f_desc_extra", f_desc_extra_}};
}

const DescMap& Transformer::full_feature_desc() {
  feature_desc();
  return final_f_desc_g_;
}

framekit::Frame FrameTransformer::fit_transform(const framekit::Frame& X, const Target& y,
                                                const FitParams& fit_params) {
  framekit::Frame out;
  // The fields are gathered before the body runs, so they show the transformer as it was before
  // this fit. The frame comes back through the captured `out`, since a trace body returns nothing.
  tracetrans(
      class_name(), "fit_transform",
      [&] {
        fit(X, y, fit_params);
        out = transform(X);
      },
      traced_fields(), fit_params);
  return out;
}

void FrameTransformer::update_history(const framekit::Frame&, const framekit::Column&, const FitParams&) {
  // The default refuses, so a class whose keeps_history returns true has to override this.
  throw NotImplementedError(fmt::format(fmt::runtime(kKeepsNoHistory), class_name()));
}

}  // namespace vennelcore::transformers
