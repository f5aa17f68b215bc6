/*
 * Builds a one-line text for described structs at compile time, without hand-written printing
 * code. ToString and the stream operator enter AppendRecord, which walks the public members and
 * hands each value to AppendValue; that one picks a format by static type and returns to
 * AppendRecord for nested records. Both append to a single string passed by reference. A member
 * marked by RecordSecret is masked before its value reaches AppendValue.
 */
#pragma once
// Records: plain structs with a compile-time member list. Their text form is
// "TypeName { Field = value, ... }".
#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "model/DateTimeOffset.h"
#include "model/Text.h"

// Describes `Type`'s members (in declaration order) and gives it a text form.
#define BRENMARK_RECORD(Type, Members)                                                    \
    BOOST_DESCRIBE_STRUCT(Type, (), Members)                                              \
    [[maybe_unused]] inline constexpr std::string_view RecordName(const Type*) noexcept { \
        return #Type;                                                                     \
    }

namespace brenmark {

// A record may keep the values of some members (tokens, passwords) out of its text form by
// declaring an overload of this function for a pointer to its type; the default hides nothing.
constexpr bool RecordSecret(const void*, std::string_view) {
    // An overload taking a pointer to the record's own type is an exact match and beats this
    // conversion to const void*. Declare it in the record's namespace so that argument-dependent
    // lookup finds it from the template.
    return false;
}

// A struct with a compile-time member list.
template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

// A described struct with a text form.
template <class T>
concept Record = Described<T> && requires(const T* p) {
    { RecordName(p) } -> std::convertible_to<std::string_view>;
};

namespace record_detail {

// These traits match the bare type only: a const or reference type falls to the false case, so
// callers strip qualifiers first.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class... R>
struct IsMap<std::map<K, V, R...>> : std::true_type {};
template <class K, class V, class... R>
struct IsMap<std::unordered_map<K, V, R...>> : std::true_type {};

// Declared ahead because AppendValue and AppendRecord call each other for nested records.
template <class T>
void AppendRecord(std::string& out, const T& value);

// The order of the branches matters: bool is also an integral type, so it must be tested first or
// it would print as 1 or 0.
template <class T>
void AppendValue(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        out += value;
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "True" : "False";
    } else if constexpr (std::is_enum_v<T>) {
        if constexpr (boost::describe::has_describe_enumerators<T>::value) {
            // A value with no described enumerator, such as a number cast to the enum, yields the
            // null default and is printed as its number.
            const char* name = boost::describe::enum_to_string(value, nullptr);
            out += name ? name : Text::Format(static_cast<std::int64_t>(value));
        } else {
            out += Text::Format(static_cast<std::int64_t>(value));
        }
    } else if constexpr (std::is_integral_v<T>) {
        out += Text::Format(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        out += Text::Format(static_cast<double>(value));
    } else if constexpr (IsDuration<T>::value) {
        out += Text::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(value));
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        out += value.ToString();
    } else if constexpr (IsOptional<T>::value) {
        // An empty optional adds nothing, leaving "Field = " with no value after it.
        if (value) AppendValue(out, *value);
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        // Only the size is printed, so a vector of three strings gives "[3 items]" and its
        // contents stay out of the text.
        out += "[" + Text::Format(static_cast<std::int64_t>(value.size())) + " items]";
    } else if constexpr (Record<T>) {
        AppendRecord(out, value);
    } else {
        out += "?";
    }
}

template <class T>
void AppendRecord(std::string& out, const T& value) {
    out += RecordName(static_cast<const T*>(nullptr));
    out += " { ";
    bool first = true;
    // The generic lambda is instantiated once per member descriptor, which lets the if constexpr
    // below depend on that member's type.
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        if (!first) out += ", ";
        first = false;
        out += d.name;
        out += " = ";
        const auto& member = value.*d.pointer;
        // The secret test runs at run time, so AppendValue must compile for hidden members too. It
        // covers this record's own members; a nested record is asked through its own overload.
        if (!RecordSecret(static_cast<const T*>(nullptr), d.name)) {
            AppendValue(out, member);
        } else if constexpr (IsOptional<std::remove_cvref_t<decltype(member)>>::value) {
            // A hidden optional shows the mask only when set, so the text still tells a missing
            // value from a present one.
            if (member) out += "***";
        } else {
            out += "***";
        }
    });
    // The opening " { " already ends in a space, so a record without members gives "Name { }" and
    // not a doubled space.
    out += first ? "}" : " }";
}

}  // namespace record_detail

template <Record T>
std::string ToString(const T& value) {
    std::string out;
    record_detail::AppendRecord(out, value);
    return out;
}

template <Record T>
std::ostream& operator<<(std::ostream& os, const T& value) {
    return os << ToString(value);
}

}  // namespace brenmark
