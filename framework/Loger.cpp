/*
 * Builds the process logger on spdlog and writes entries through it. Init assembles a logger with
 * a standard-error sink, or a rotating file sink in mode 1, and installs it under mu_. Log filters
 * by the Loger's own level, builds a spdlog message and writes it, formatting by hand to standard
 * error when no logger is installed. The free functions keep one global Loger pointer and fall
 * back to the same line format when it is null.
 */
#include "Loger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <spdlog/sinks/stdout_sinks.h>

#include "RotatingFileSink.h"
#include "StdFile.h"

namespace {

std::atomic<Loger*> gLoger{nullptr};

// A null file leaves the source location empty, so the entry carries no caller.
spdlog::details::log_msg makeMsg(int level, const char* file, int line, std::string_view msg) {
    spdlog::source_loc loc;
    if (file != nullptr) {
        loc = spdlog::source_loc(file, line, "");
    }
    return spdlog::details::log_msg(std::chrono::system_clock::now(), loc, "", ToSpdLevel(level),
                                    spdlog::string_view_t(msg.data(), msg.size()));
}

}  // namespace

Loger* Loger::Init(int mode, int level, const std::string& dir, const std::string& name) {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_level(spdlog::level::trace);  // our own level decides, see Enabled
    logger->set_formatter(std::make_unique<MyFormatter>());
    // Flushing at the lowest level writes every entry out as soon as it is logged.
    logger->flush_on(spdlog::level::trace);
    SetLevel(level);
    path_.clear();
    if (mode == 1) {
        if (!dir.empty()) {
            path_ = JoinPath({dir, name + ".log"});
        } else {
            StdFile layout;
            path_ = layout.Init()->GetLogFile(name);
        }
        auto sink = std::make_shared<RotatingFileSink>(path_);
        sink->set_formatter(std::make_unique<MyFormatter>());
        // The file sink replaces the standard-error sink rather than joining it.
        logger->sinks().clear();
        logger->sinks().push_back(sink);
    }
    std::lock_guard<std::mutex> g(mu_);
    logger_ = std::move(logger);
    return this;
}

void Loger::Log(int level, const char* file, int line, std::string_view msg) {
    // Lower numbers are more severe: with level 3 set, entries of levels 0 to 3 pass.
    if (!Enabled(level)) {
        return;
    }
    const auto entry = makeMsg(level, file, line, msg);
    if (noLock_.load(std::memory_order_relaxed)) {
        if (logger_) {
            logger_->log(entry.time, entry.source, entry.level, entry.payload);
        }
        return;
    }
    std::lock_guard<std::mutex> g(mu_);
    if (logger_) {
        logger_->log(entry.time, entry.source, entry.level, entry.payload);
    } else {
        // Not initialised: behave like the fallback of the LOG_ macros.
        spdlog::memory_buf_t buf;
        MyFormatter::FormatTo(entry, buf);
        std::fwrite(buf.data(), 1, buf.size(), stderr);
        std::fflush(stderr);
    }
}

// _Exit skips atexit handlers and static destructors, so buffered C streams are flushed by hand
// first.
void Loger::Exit(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

void Loger::Abort() {
    std::fflush(nullptr);
    std::abort();
}

void SetGlobalLoger(Loger* l) {
    gLoger.store(l);
}

Loger* GlobalLoger() {
    return gLoger.load();
}

void LogEntry(int level, const char* file, int line, std::string_view msg) {
    if (Loger* l = GlobalLoger()) {
        l->Log(level, file, line, msg);
        return;
    }
    // Serialises fallback writes so lines from different threads do not interleave.
    static std::mutex mu;
    const auto entry = makeMsg(level, file, line, msg);
    spdlog::memory_buf_t buf;
    MyFormatter::FormatTo(entry, buf);
    std::lock_guard<std::mutex> g(mu);
    std::fwrite(buf.data(), 1, buf.size(), stderr);
    std::fflush(stderr);
}
