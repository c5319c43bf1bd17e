/*
 * Helpers shared by the logging tests. They provide a temporary directory that deletes itself,
 * whole-file reading, and splitting text into lines. They also build a local time point with
 * milliseconds, so that formatted timestamps can be predicted exactly.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed with everything in it.
class LogTempDir {
public:
    LogTempDir() {
        // mkdtemp rewrites the six X characters in place, so the template must be a writable
        // array, and the created path is read back from it.
        char tmpl[] = "/tmp/logtest-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) {
            path_ = std::filesystem::canonical(tmpl).string();
        }
    }
    ~LogTempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline strips each newline, so a trailing newline adds no empty last element.
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

// A point in local time, to the millisecond.
inline std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int min, int sec,
                                                       int ms) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // A value of -1 lets mktime decide whether daylight saving applies to that moment.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}
