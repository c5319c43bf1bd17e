#pragma once
// The record layer: every bus record and every configuration file record is a plain struct that
// lists its fields once (key and member) in a static Fields() function. Encoding and decoding are
// written here, once, with the rules the peers and the other modules rely on:
//  - keys in declaration order, every field present, compact output (or two-space indentation
//    for files);
//  - a list or optional that holds nothing is written as null, an empty list as [];
//  - bytes are standard Base64 with padding;
//  - "<", ">" and "&" inside texts are written as \u003c, \u003e and \u0026;
//  - on reading, keys match without regard to case (an exact match wins), unknown keys are
//    ignored, missing or null values leave the field as it is (zero for a fresh record), and a
//    value of the wrong JSON type is skipped while the other fields are still taken; the first
//    such problem is returned as the error.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
// An error text, or none.
using Error = std::optional<std::string>;

// Raw bytes, written as a Base64 text. No value is written as null.
struct Bytes {
    std::optional<std::string> Data;

    Bytes() = default;
    Bytes(std::string data) : Data(std::move(data)) {}
    bool operator==(const Bytes&) const = default;
};

template <class C, class M>
struct FieldDesc {
    const char* key;
    M C::*member;
};

// Declares one field of a record: Field("cmd_id", &STStdRsp::CmdId).
template <class C, class M>
constexpr FieldDesc<C, M> Field(const char* key, M C::*member) {
    return {key, member};
}

template <class T>
concept IsRecord = requires { T::Fields(); };

namespace record {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class>
inline constexpr bool kUnsupported = false;

std::string Base64Encode(std::string_view raw);
// Standard alphabet; padding required when the length needs it; line breaks are ignored.
std::optional<std::string> Base64Decode(std::string_view text);

// Compact text of a JSON value with the escaping rules above.
std::string Dump(const Json& value);
// Same, with two-space indentation and no final line feed.
std::string DumpIndent(const Json& value);
// Compact text with object keys in sorted order (used when content is written again).
std::string DumpSorted(const nlohmann::json& value);

bool EqualFold(std::string_view a, std::string_view b);
std::string TypeName(const Json& value);

// Collects the first decoding problem; decoding goes on after it.
struct DecodeCtx {
    Error first;
    void Fail(std::string_view where, const Json& got, std::string_view want) {
        if (!first) {
            first = "cannot unmarshal " + TypeName(got) + " into field " + std::string(where) +
                    " of type " + std::string(want);
        }
    }
};

template <class T>
Json Encode(const T& v) {
    if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return Json::parse(v.dump());
    } else if constexpr (std::is_same_v<T, bool>) {
        return Json(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Json(v);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return v.Data ? Json(Base64Encode(*v.Data)) : Json(nullptr);
    } else if constexpr (std::is_floating_point_v<T>) {
        // Whole numbers are written without a fraction, as the other modules write them.
        if (v == static_cast<double>(static_cast<int64_t>(v)) && v < 1e21 && v > -1e21) {
            return Json(static_cast<int64_t>(v));
        }
        return Json(static_cast<double>(v));
    } else if constexpr (std::is_integral_v<T>) {
        return Json(v);
    } else if constexpr (IsOptional<T>::value) {
        return v ? Encode(*v) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json arr = Json::array();
        for (const auto& e : v) arr.push_back(Encode(e));
        return arr;
    } else if constexpr (IsRecord<T>) {
        Json obj = Json::object();
        std::apply([&](const auto&... f) { (obj.emplace(f.key, Encode(v.*(f.member))), ...); },
                   T::Fields());
        return obj;
    } else {
        static_assert(kUnsupported<T>, "field type has no JSON form");
    }
}

template <class T>
void Decode(const Json& j, T& v, DecodeCtx& ctx, std::string_view where);

// Finds the field for one key (an exact match first, then one that differs only in case) and
// decodes the value into it.
template <class T>
void DecodeMember(const std::string& key, const Json& val, T& rec, DecodeCtx& ctx) {
    constexpr auto fields = T::Fields();
    bool done = false;
    std::apply(
        [&](const auto&... f) {
            ((!done && key == f.key ? (Decode(val, rec.*(f.member), ctx, f.key), done = true)
                                    : false),
             ...);
        },
        fields);
    if (done) return;
    std::apply(
        [&](const auto&... f) {
            ((!done && EqualFold(key, f.key) ? (Decode(val, rec.*(f.member), ctx, f.key), done = true)
                                             : false),
             ...);
        },
        fields);
}

template <class T>
void Decode(const Json& j, T& v, DecodeCtx& ctx, std::string_view where) {
    if constexpr (std::is_same_v<T, Json>) {
        v = j;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        v = nlohmann::json::parse(j.dump());
    } else if (j.is_null()) {
        // null clears what can be absent and leaves everything else untouched
        if constexpr (IsOptional<T>::value) {
            v.reset();
        } else if constexpr (IsVector<T>::value) {
            v.clear();
        } else if constexpr (std::is_same_v<T, Bytes>) {
            v.Data.reset();
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        if (j.is_boolean()) v = j.get<bool>();
        else ctx.Fail(where, j, "bool");
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_string()) v = j.get<std::string>();
        else ctx.Fail(where, j, "string");
    } else if constexpr (std::is_same_v<T, Bytes>) {
        if (!j.is_string()) {
            ctx.Fail(where, j, "bytes");
            return;
        }
        auto raw = Base64Decode(j.get_ref<const std::string&>());
        if (raw) v.Data = std::move(*raw);
        else if (!ctx.first) ctx.first = "illegal base64 data in field " + std::string(where);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (j.is_number()) v = j.get<T>();
        else ctx.Fail(where, j, "float64");
    } else if constexpr (std::is_integral_v<T>) {
        constexpr const char* want = std::is_signed_v<T> ? "int64" : "uint64";
        if (j.is_number_unsigned()) {
            auto u = j.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) ctx.Fail(where, j, want);
            else v = static_cast<T>(u);
        } else if (j.is_number_integer()) {
            auto s = j.get<int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (s < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                    s > static_cast<int64_t>(std::numeric_limits<T>::max()))
                    ctx.Fail(where, j, want);
                else v = static_cast<T>(s);
            } else {
                ctx.Fail(where, j, want);  // negative into unsigned
            }
        } else {
            ctx.Fail(where, j, want);
        }
    } else if constexpr (IsOptional<T>::value) {
        if (!v) v.emplace();
        Decode(j, *v, ctx, where);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) {
            ctx.Fail(where, j, "array");
            return;
        }
        v.clear();
        v.reserve(j.size());
        for (const auto& e : j) {
            typename T::value_type item{};
            Decode(e, item, ctx, where);
            v.push_back(std::move(item));
        }
    } else if constexpr (IsRecord<T>) {
        if (!j.is_object()) {
            ctx.Fail(where, j, "object");
            return;
        }
        for (auto it = j.begin(); it != j.end(); ++it) DecodeMember(it.key(), it.value(), v, ctx);
    } else {
        static_assert(kUnsupported<T>, "field type has no JSON form");
    }
}

}  // namespace record

template <class T>
Json ToJson(const T& v) {
    return record::Encode(v);
}

// Compact wire form.
template <class T>
std::string Marshal(const T& v) {
    return record::Dump(record::Encode(v));
}

// File form: two-space indentation, no line feed after the closing brace.
template <class T>
std::string MarshalIndent(const T& v) {
    return record::DumpIndent(record::Encode(v));
}

// Decodes an already parsed value into v. Every field that can be taken is taken; the first
// problem is returned.
template <class T>
Error FromJson(const Json& j, T& v) {
    record::DecodeCtx ctx;
    record::Decode(j, v, ctx, "");
    return ctx.first;
}

// Parses text and decodes it into v. Text that is not JSON leaves v untouched.
Error ParseJson(std::string_view text, Json& out);

template <class T>
Error Unmarshal(std::string_view text, T& v) {
    Json j;
    if (auto err = ParseJson(text, j)) return err;
    return FromJson(j, v);
}
