#pragma once

#include <string>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>

// The logger's levels: 0 panic ... 6 trace. An entry is written when its number
// is at most the logger's level.
enum LogLevel : int {
    LOG_LEVEL_PANIC = 0,
    LOG_LEVEL_FATAL = 1,
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_WARNING = 3,
    LOG_LEVEL_INFO = 4,
    LOG_LEVEL_DEBUG = 5,
    LOG_LEVEL_TRACE = 6,
};

// spdlog has one level fewer than we do, so ours map onto its scale in reverse
// and panic takes the top value ("off"), which spdlog still delivers when the
// logger's own threshold is trace.
spdlog::level::level_enum ToSpdLevel(int level);
int FromSpdLevel(spdlog::level::level_enum level);
// "panic", "fatal", "error", "warning", "info", "debug", "trace".
const char* LevelWord(int level);

// Builds one line: "[level] [YYYY/MM/DD HH:MM:SS.mmm] [file:line] message\n".
class MyFormatter final : public spdlog::formatter {
public:
    // Line of one entry; never fails.
    static std::string Format(const spdlog::details::log_msg& msg);
    static void FormatTo(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest);

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;
};
