#pragma once
// The typed values that travel between peers: spawn data, state streams and call arguments
// are lists of them. Text is a byte string and travels unchanged, NUL and control bytes included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/math.h"

namespace quellmir::platform::net {

// The order of the alternatives is the wire tag of each type (codec.h); append only.
enum class ValueType : uint8_t { Null = 0, Bool = 1, Int32 = 2, Float32 = 3, String = 4, Vec3 = 5, Quat = 6 };

using Value = std::variant<std::monostate, bool, int32_t, float, std::string, Vec3, Quat>;
using Values = std::vector<Value>;

inline ValueType type_of(const Value& v) { return static_cast<ValueType>(v.index()); }
std::string_view type_name(ValueType t);  // "int32", "float32", ...

// The value as T when it holds exactly a T (no conversions: an int32 is not a float32).
template <class T>
std::optional<T> as(const Value& v) {
    if (auto* p = std::get_if<T>(&v)) return *p;
    return std::nullopt;
}
// Element i of a list as T; none when the list is shorter or the element has another type.
template <class T>
std::optional<T> element(const Values& vs, size_t i) {
    if (i >= vs.size()) return std::nullopt;
    return as<T>(vs[i]);
}

template <class T>
constexpr ValueType value_type_of() {
    if constexpr (std::is_same_v<T, bool>)
        return ValueType::Bool;
    else if constexpr (std::is_same_v<T, int32_t>)
        return ValueType::Int32;
    else if constexpr (std::is_same_v<T, float>)
        return ValueType::Float32;
    else if constexpr (std::is_same_v<T, std::string>)
        return ValueType::String;
    else if constexpr (std::is_same_v<T, Vec3>)
        return ValueType::Vec3;
    else if constexpr (std::is_same_v<T, Quat>)
        return ValueType::Quat;
    else
        static_assert(sizeof(T) == 0,
                      "not a network value type: use bool, int32_t, float, std::string, Vec3 or Quat");
}

}  // namespace quellmir::platform::net
