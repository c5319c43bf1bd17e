/*
 * Implements the non-template helpers of the record layer: padded Base64 in both directions, JSON
 * text output that escapes HTML characters and the two line separators after the library has
 * dumped it, ASCII case folding for key matching, the type names used in decode errors, and
 * parsing that turns a library exception into an Error. Every dump goes through the library's
 * replace handler, so invalid UTF-8 inside a string is replaced instead of throwing.
 */
#include "Record.h"

#include <array>

namespace record {

namespace {

// The index of each symbol is its 6-bit value; Base64Decode builds its reverse table from this
// same string, so both directions always agree.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// HTML-significant characters and the two line separators that some JavaScript parsers reject
// are escaped; they can only occur inside strings of the dumped text.
std::string EscapeWire(const std::string& in) {
    std::string out;
    out.reserve(in.size() + 16);
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < in.size() && in[i + 1] == '\x80' &&
                   (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
            // The three-byte UTF-8 forms of U+2028 and U+2029 each become one six-character
            // escape; the bounds check lets a truncated sequence at the end be copied byte by
            // byte.
            out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes already consumed by the escape.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string Base64Encode(std::string_view raw) {
    std::string out;
    // Four symbols per started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((raw.size() + 2) / 3 * 4);
    size_t i = 0;
    // Only whole three-byte groups are handled here; the loop stops with 0, 1 or 2 bytes left
    // over.
    for (; i + 2 < raw.size(); i += 3) {
        const uint32_t n = (uint8_t(raw[i]) << 16) | (uint8_t(raw[i + 1]) << 8) | uint8_t(raw[i + 2]);
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += kB64[n & 63];
    }
    // One leftover byte gives two symbols and two pads, e.g. "M" (0x4D) gives groups 19 and 16, so
    // "TQ==".
    if (i + 1 == raw.size()) {
        const uint32_t n = uint8_t(raw[i]) << 16;
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == raw.size()) {
        const uint32_t n = (uint8_t(raw[i]) << 16) | (uint8_t(raw[i + 1]) << 8);
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Built once on first use; -1 marks every byte outside the alphabet, '=' included.
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[uint8_t(kB64[i])] = int8_t(i);
        return t;
    }();
    std::string clean;
    clean.reserve(text.size());
    // Only CR and LF are dropped; spaces or any other stray character make the input fail.
    for (char c : text) {
        if (c != '\r' && c != '\n') clean += c;
    }
    // The stripped text must be whole quads, so unpadded "TQ" is rejected.
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = clean[i + k];
            // '=' is accepted only in the last two positions of the final quad, and once padding
            // has started any later symbol fails through pad > 0, so "TQ=A" is rejected.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad > 0 || table[uint8_t(c)] < 0) {
                return std::nullopt;
            } else {
                v[k] = table[uint8_t(c)];
            }
        }
        // Padded positions add zero bits and each '=' drops one trailing byte, so "TQ==" yields
        // only 0x4D.
        const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += char((n >> 16) & 0xFF);
        if (pad < 2) out += char((n >> 8) & 0xFF);
        if (pad < 1) out += char(n & 0xFF);
    }
    return out;
}

std::string Dump(const Json& value) {
    return EscapeWire(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string DumpIndent(const Json& value) {
    return EscapeWire(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// nlohmann::json keeps objects in a std::map, so its dump lists keys alphabetically, unlike the
// insertion-ordered Json.
std::string DumpSorted(const nlohmann::json& value) {
    return EscapeWire(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Folds ASCII only; any other byte must match exactly, so non-ASCII letters that differ in case do
// not match.
bool EqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// These names appear in DecodeCtx::Fail messages; all three numeric kinds report "number", and
// kinds such as binary fall to "value".
std::string TypeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "object";
        case Json::value_t::array: return "array";
        case Json::value_t::string: return "string";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "number";
        default: return "value";
    }
}

}  // namespace record

// The result is assigned only when parsing succeeds, so on an error out keeps its previous content
// and the library's message is returned.
Error ParseJson(std::string_view text, Json& out) {
    try {
        out = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}
