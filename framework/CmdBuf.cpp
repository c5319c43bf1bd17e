/*
 * Thread-safe byte collector: every member takes the same mutex, and allocation failures during an
 * append become an error text instead of an exception.
 */
#include "CmdBuf.h"

#include <new>

std::pair<std::size_t, std::optional<std::string>> CmdBuf::Write(std::string_view bytes)
{
    std::lock_guard<std::mutex> g(lck);
    // A throwing std::string append has no effect, so the buffer keeps its earlier content and the
    // count reported is 0.
    try {
        buf.append(bytes);
    } catch (const std::bad_alloc&) {
        return {0, std::string("out of memory")};
    } catch (const std::length_error&) {
        return {0, std::string("buffer too large")};
    }
    return {bytes.size(), std::nullopt};
}

std::string CmdBuf::TruncateString()
{
    std::lock_guard<std::mutex> g(lck);
    std::string out;
    // Swapping hands over the storage without copying and leaves buf empty.
    out.swap(buf);
    return out;
}

void CmdBuf::Reset()
{
    std::lock_guard<std::mutex> g(lck);
    buf.clear();
}
