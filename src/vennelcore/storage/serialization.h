#pragma once
// What a class needs to be saved in an object file (save_obj / load_obj).
//
// Plain types give cereal a `serialize` (or `save` / `load`) member or free
// function. Polymorphic classes that are saved through a pointer to their
// base (transformers, genes, models, ...) are also registered for loading
// under the class name the rest of the system uses, and versioned:
//
//   struct XGBoostModel : Model {
//     template <class A> void serialize(A& ar, std::uint32_t version) {
//       ar(cereal::base_class<Model>(this), params_);   // fields only appended
//     }
//   };
//   VZ_REGISTER_TYPE(vennelcore::models::XGBoostModel, "XGBoostModel")
//   VZ_CLASS_VERSION(vennelcore::models::XGBoostModel, 1)
//
// Both macros go at global scope, in the .cpp of the class. Registration is
// a name lookup for loading only: its order does not matter, and the ordered
// catalogues of the engine are separate (a catalogue's contract test checks
// that each of its entries is registered here with `is_registered_type`).
//
// An object file names the root type it holds; a loader builds only
// registered polymorphic types, and a plain type only when the stored name
// is the one it expects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/array.hpp>
#include <cereal/types/base_class.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/set.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/tuple.hpp>
#include <cereal/types/unordered_map.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/variant.hpp>
#include <cereal/types/vector.hpp>

namespace vennelcore::storage {

// The name a polymorphic type was registered under, looked up by its dynamic
// type; none for a type that was never registered.
std::optional<std::string> registered_type_name(const std::type_info& type);
// True when objects stored under `name` can be loaded.
bool is_registered_type(std::string_view name);
// Every registered name, ascending.
std::vector<std::string> registered_type_names();

namespace detail {
// Records (type, name) for the lookups above. Two types under one name, or one
// type under two names, is a programming error: std::logic_error at start-up.
struct TypeNameRegistrar {
  TypeNameRegistrar(const std::type_info& type, const char* name);
};
}  // namespace detail

}  // namespace vennelcore::storage

#define VZ_SERIALIZATION_CONCAT_INNER(a, b) a##b
#define VZ_SERIALIZATION_CONCAT(a, b) VZ_SERIALIZATION_CONCAT_INNER(a, b)

// Registers polymorphic type T for saving and loading under NAME (a string
// literal: the system's class name). Use at global scope.
#define VZ_REGISTER_TYPE(T, NAME)                                                                         \
  CEREAL_REGISTER_TYPE_WITH_NAME(T, NAME)                                                                 \
  namespace {                                                                                             \
  const ::vennelcore::storage::detail::TypeNameRegistrar VZ_SERIALIZATION_CONCAT(vz_type_name_registrar_, \
                                                                                 __COUNTER__){typeid(T),  \
                                                                                              NAME};      \
  }

// The version a class writes; its serialize receives the version stored in
// the file, so that files of older versions still load.
#define VZ_CLASS_VERSION(T, VERSION) CEREAL_CLASS_VERSION(T, VERSION)

// Declares that Derived is saved through Base when Derived's serialize does
// not name its base with cereal::base_class.
#define VZ_REGISTER_RELATION(Base, Derived) CEREAL_REGISTER_POLYMORPHIC_RELATION(Base, Derived)
