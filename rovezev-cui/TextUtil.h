#pragma once
// Small text helpers shared by the console's models.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits at every sep; n separators give n+1 pieces, empty ones included.
std::vector<std::string> SplitText(std::string_view text, char sep);

// A decimal integer with an optional sign that fits 64 bits, else none.
std::optional<int64_t> ParseDecimal(std::string_view text);

// The current local time as "YYYY-MM-DD hh:mm:ss".
std::string NowLocalText();
