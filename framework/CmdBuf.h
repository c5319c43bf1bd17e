#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Locked byte buffer that collects one output stream of a child process while
// other threads may read it.
class CmdBuf {
public:
    // Appends the bytes; returns the count taken and an error text when the
    // append failed (out of memory).
    std::pair<std::size_t, std::optional<std::string>> Write(std::string_view bytes);
    // Takes everything collected so far and leaves the buffer empty.
    std::string TruncateString();
    void Reset();

private:
    std::string buf;
    std::mutex lck;
};
