/*
 * Plain text helpers: splitting at a character, strict decimal parsing and a local timestamp.
 */
#include "TextUtil.h"

#include <charconv>
#include <ctime>

// "a,,b" gives a, an empty piece and b; "" gives one empty piece, and "a," gives a and an empty
// piece.
std::vector<std::string> SplitText(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::optional<int64_t> ParseDecimal(std::string_view s) {
    const size_t signs = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (signs == s.size()) return std::nullopt;
    // Every character after the sign must be a digit, so " 5", "5x" or a lone "+" fail. from_chars
    // accepts no leading plus, which is why it is removed below.
    for (size_t i = signs; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    }
    if (s[0] == '+') s.remove_prefix(1);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 10);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;  // out of range
    return n;
}

std::string NowLocalText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The fixed format has 19 characters, well inside 32 bytes.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
