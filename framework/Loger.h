#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "MyFormatter.h"

#if FMT_VERSION < 100000
// Error values are logged as their message text.
template <>
struct fmt::formatter<std::error_code> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const std::error_code& ec, Ctx& ctx) const -> decltype(ctx.out()) {
        const std::string text = ec.message();
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};

template <class T>
struct fmt::formatter<T, char, std::enable_if_t<std::is_base_of_v<std::exception, T>>>
    : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const std::exception& ex, Ctx& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<std::string_view>::format(ex.what(), ctx);
    }
};
#endif

// A format string that also records where the logging call was made.
template <class... Args>
struct LogFormat {
    template <class S>
    consteval LogFormat(const S& s, std::source_location l = std::source_location::current()) : fmt(s), loc(l) {}
    fmt::format_string<Args...> fmt;
    std::source_location loc;
};

// The process logger: leveled, one line per entry in MyFormatter's format, to
// standard error or to a size-rotated file.
class Loger {
public:
    // mode 1: rotating file; any other mode: standard error. With dir empty the
    // file comes from the directory layout (log_storage/<name>/<program>.log),
    // otherwise it is dir/<name>.log.
    Loger* Init(int mode, int level, const std::string& dir, const std::string& name);

    void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }
    int GetLevel() const { return level_.load(std::memory_order_relaxed); }
    bool Enabled(int level) const { return level <= GetLevel(); }
    // Turns off the logger's own lock around formatting and writing.
    void SetNoLock() { noLock_.store(true); }
    // The file written in mode 1, empty for standard error.
    const std::string& FilePath() const { return path_; }

    // One entry with an already built message; file may be null (no caller).
    void Log(int level, const char* file, int line, std::string_view msg);

    template <class... A>
    void Logf(int level, const char* file, int line, fmt::format_string<A...> f, A&&... args) {
        if (Enabled(level)) {
            Log(level, file, line, fmt::format(f, std::forward<A>(args)...));
        }
    }

    template <class... A>
    void Tracef(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_TRACE, f, std::forward<A>(a)...); }
    template <class... A>
    void Debugf(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_DEBUG, f, std::forward<A>(a)...); }
    template <class... A>
    void Infof(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_INFO, f, std::forward<A>(a)...); }
    template <class... A>
    void Printf(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_INFO, f, std::forward<A>(a)...); }
    template <class... A>
    void Warnf(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_WARNING, f, std::forward<A>(a)...); }
    template <class... A>
    void Warningf(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_WARNING, f, std::forward<A>(a)...); }
    template <class... A>
    void Errorf(LogFormat<std::type_identity_t<A>...> f, A&&... a) { at(LOG_LEVEL_ERROR, f, std::forward<A>(a)...); }
    // Logs at level 1, then ends the process with status 1.
    template <class... A>
    [[noreturn]] void Fatalf(LogFormat<std::type_identity_t<A>...> f, A&&... a) {
        at(LOG_LEVEL_FATAL, f, std::forward<A>(a)...);
        Exit(1);
    }
    // Logs at level 0, then aborts.
    template <class... A>
    [[noreturn]] void Panicf(LogFormat<std::type_identity_t<A>...> f, A&&... a) {
        at(LOG_LEVEL_PANIC, f, std::forward<A>(a)...);
        Abort();
    }

    // Ends the process with the given status, without running destructors of
    // objects other threads may still use.
    [[noreturn]] static void Exit(int code);
    [[noreturn]] static void Abort();

private:
    template <class... A>
    void at(int level, const LogFormat<std::type_identity_t<A>...>& f, A&&... a) {
        if (Enabled(level)) {
            Log(level, f.loc.file_name(), static_cast<int>(f.loc.line()), fmt::format(f.fmt, std::forward<A>(a)...));
        }
    }

    std::shared_ptr<spdlog::logger> logger_;
    std::atomic<int> level_{LOG_LEVEL_INFO};
    std::atomic<bool> noLock_{false};
    std::mutex mu_;
    std::string path_;
};

// The process-wide logger. Set once at start-up; never released.
void SetGlobalLoger(Loger* l);
Loger* GlobalLoger();

// Writes one entry through the global logger, or straight to standard error in
// the same line format when none is set.
void LogEntry(int level, const char* file, int line, std::string_view msg);

template <class... A>
void LogAt(int level, const char* file, int line, fmt::format_string<A...> f, A&&... args) {
    Loger* l = GlobalLoger();
    if (l != nullptr && !l->Enabled(level)) {
        return;
    }
    LogEntry(level, file, line, fmt::format(f, std::forward<A>(args)...));
}

#define LOG_TRACE(...) LogAt(LOG_LEVEL_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_DEBUG(...) LogAt(LOG_LEVEL_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_INFO(...) LogAt(LOG_LEVEL_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_WARN(...) LogAt(LOG_LEVEL_WARNING, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_ERROR(...) LogAt(LOG_LEVEL_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_FATAL(...)                                              \
    do {                                                            \
        LogAt(LOG_LEVEL_FATAL, __FILE__, __LINE__, __VA_ARGS__);    \
        Loger::Exit(1);                                             \
    } while (0)
#define LOG_PANIC(...)                                              \
    do {                                                            \
        LogAt(LOG_LEVEL_PANIC, __FILE__, __LINE__, __VA_ARGS__);    \
        Loger::Abort();                                             \
    } while (0)
