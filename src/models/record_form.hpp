#pragma once
// Records described once: a record's description lists its members in JSON key order, each with
// its JSON name, and from it come both the record's JSON form (record_form::write) and its shape
// as the command table describes it (record_form::shape). A description is a specialisation of
// Describe, e.g.
//
//   template <>
//   struct record_form::Describe<UserInfo> {
//     static constexpr auto form = record<UserInfo>("UserInfo", member("id", &UserInfo::id),
//                                                  member("phone", &UserInfo::phone), ...);
//   };
//
// Kinds follow from the members' C++ types: std::string is "text", int32_t and int64_t are
// "integer", double is "number", bool is "boolean", std::vector<uint8_t> is "bytes" (base64
// text), Unit is "null"; std::optional<X> is {"optional": X} (null when absent), std::vector<X>
// is {"list": X}, and a described record is {"record": NAME}.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "util/result.hpp"

using ojson = nlohmann::ordered_json;

namespace record_form {

template <class R>
struct Describe;

template <class T>
concept Described = requires {
  Describe<T>::form;
};

// A member stored in the record.
template <class R, class M>
struct Member {
  using value_type = M;
  const char* key;
  M R::*ptr;
  const M& get(const R& r) const { return r.*ptr; }
};

// A member worked out from the record (an enumeration written as its name, a nested value).
template <class R, class M>
struct Derived {
  using value_type = M;
  const char* key;
  M (*fn)(const R&);
  M get(const R& r) const { return fn(r); }
};

template <class R, class... Fields>
struct Form {
  const char* name;
  std::tuple<Fields...> fields;
};

template <class R, class M>
constexpr Member<R, M> member(const char* key, M R::*ptr) {
  return {key, ptr};
}
template <class R, class M>
constexpr Derived<R, M> derived(const char* key, M (*fn)(const R&)) {
  return {key, fn};
}
template <class R, class... Fields>
constexpr Form<R, Fields...> record(const char* name, Fields... fields) {
  return {name, std::tuple<Fields...>{fields...}};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// A kind this header does not know (such as a wiped text) names itself here.
template <class T>
struct KindName;

// The JSON form of a value.
template <class T>
ojson write(const T& v) {
  if constexpr (Described<T>) {
    ojson j = ojson::object();
    std::apply([&](const auto&... f) { ((j[f.key] = write(f.get(v))), ...); },
               Describe<T>::form.fields);
    return j;
  } else if constexpr (std::is_same_v<T, Unit>) {
    return ojson(nullptr);
  } else if constexpr (is_optional<T>::value) {
    return v ? write(*v) : ojson(nullptr);
  } else if constexpr (is_vector<T>::value && !std::is_same_v<T, std::vector<uint8_t>>) {
    ojson out = ojson::array();
    for (const auto& item : v) out.push_back(write(item));
    return out;
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                      std::is_same_v<T, bool>,
                  "no JSON form for this kind");
    return ojson(v);
  }
}

// The records met while describing shapes, by name, each as its list of members.
using Records = ojson;

template <class T>
ojson shape(Records& records);

template <class R>
ojson describe_record(Records& records) {
  ojson members = ojson::array();
  std::apply(
      [&](const auto&... f) {
        ((members.push_back(
             ojson{{"name", f.key},
                   {"kind", shape<typename std::decay_t<decltype(f)>::value_type>(records)}})),
         ...);
      },
      Describe<R>::form.fields);
  return members;
}

// The kind of T, adding every record it names (and theirs) to `records`.
template <class T>
ojson shape(Records& records) {
  if constexpr (Described<T>) {
    const char* name = Describe<T>::form.name;
    if (!records.contains(name)) {
      records[name] = nullptr;  // taken, so a record naming itself ends
      records[name] = describe_record<T>(records);
    }
    return ojson{{"record", name}};
  } else if constexpr (is_optional<T>::value) {
    return ojson{{"optional", shape<typename T::value_type>(records)}};
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return "bytes";
  } else if constexpr (is_vector<T>::value) {
    return ojson{{"list", shape<typename T::value_type>(records)}};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
    return "integer";
  } else if constexpr (std::is_same_v<T, double>) {
    return "number";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, Unit>) {
    return "null";
  } else {
    return KindName<T>::name;
  }
}

}  // namespace record_form
