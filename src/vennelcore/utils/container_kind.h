#pragma once
// Which kind of data container a value is, for code that branches on it
// (feature assembly, munging, curves, blenders). The engine's containers are
// framekit's numeric array and frame; a caller that carries a container
// without its static type (in a variant, behind a tag) records its kind here.
//
// There is no pandas in this engine: framekit's Frame serves wherever a data
// frame is meant, so `is_pandas` is true only for a value explicitly tagged
// `ContainerKind::pandas` (kept so that branches written for it have a name).

#include <type_traits>

namespace framekit {
class Frame;
class NdArray;
}  // namespace framekit

namespace vennelcore::utils {

enum class ContainerKind { other, numpy, pandas, framekit };

constexpr bool is_numpy(ContainerKind k) noexcept {
  return k == ContainerKind::numpy;
}
constexpr bool is_pandas(ContainerKind k) noexcept {
  return k == ContainerKind::pandas;
}
constexpr bool is_framekit(ContainerKind k) noexcept {
  return k == ContainerKind::framekit;
}

// The kind of a statically typed value; classes derived from NdArray or
// Frame count as those. Works with the two classes only declared.
template <class T>
constexpr ContainerKind container_kind_of() noexcept {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, ContainerKind>) {
    return ContainerKind::other;  // use the ContainerKind overloads for a recorded kind
  } else if constexpr (std::is_same_v<U, framekit::NdArray> ||
                       (std::is_class_v<U> && std::is_base_of_v<framekit::NdArray, U>)) {
    return ContainerKind::numpy;
  } else if constexpr (std::is_same_v<U, framekit::Frame> ||
                       (std::is_class_v<U> && std::is_base_of_v<framekit::Frame, U>)) {
    return ContainerKind::framekit;
  } else {
    return ContainerKind::other;
  }
}

template <class T>
requires(!std::is_same_v<std::remove_cvref_t<T>, ContainerKind>) constexpr bool is_numpy(const T&) noexcept {
  return container_kind_of<T>() == ContainerKind::numpy;
}
template <class T>
requires(!std::is_same_v<std::remove_cvref_t<T>, ContainerKind>) constexpr bool is_pandas(const T&) noexcept {
  return false;
}
template <class T>
requires(!std::is_same_v<std::remove_cvref_t<T>, ContainerKind>) constexpr bool is_framekit(
    const T&) noexcept {
  return container_kind_of<T>() == ContainerKind::framekit;
}

}  // namespace vennelcore::utils
