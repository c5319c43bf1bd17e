/*
 * Writes formatted log entries straight to a file with write(2) and tracks its size. When an entry
 * would overflow the limit, the file is first renamed to a timestamped backup and a fresh one is
 * opened. The first write decides whether an existing file can be appended to. Each rotation then
 * prunes backups beyond the configured count, oldest first by name. Errors travel back as text and
 * are printed to standard error rather than thrown.
 */
#include "RotatingFileSink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace {

constexpr mode_t kDirMode = 0744;
constexpr mode_t kFileMode = 0644;
// "-YYYY-MM-DDTHH-MM-SS.mmm"
constexpr size_t kStampLen = 24;

std::string errnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

std::string dirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // A name directly under the root keeps "/" as its directory, and a bare name uses ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits a file name into the part before its extension and the extension.
std::pair<std::string, std::string> splitExt(const std::string& base) {
    const size_t dot = base.rfind('.');
    // A leading dot is not an extension: ".log" stays whole with an empty extension.
    if (dot == std::string::npos || dot == 0) {
        return {base, ""};
    }
    return {base.substr(0, dot), base.substr(dot)};
}

// mkdir -p; returns an error text, empty on success.
std::string makeDirs(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? "" : "can't make directories for new logfile: " + dir + " is not a directory";
    }
    const std::string parent = dirOf(dir);
    if (parent != dir) {
        std::string err = makeDirs(parent);
        if (!err.empty()) {
            return err;
        }
    }
    // EEXIST is accepted because another process may create the directory between the stat and the
    // mkdir.
    if (mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) {
        return errnoText("can't make directories for new logfile: mkdir " + dir, errno);
    }
    return "";
}

bool isStamp(std::string_view s) {
    // -YYYY-MM-DDTHH-MM-SS.mmm
    static const char pattern[] = "-dddd-dd-ddTdd-dd-dd.ddd";
    // Each 'd' in the pattern must be an ASCII digit and every other character must match exactly.
    if (s.size() != kStampLen) {
        return false;
    }
    for (size_t i = 0; i < kStampLen; ++i) {
        if (pattern[i] == 'd') {
            if (s[i] < '0' || s[i] > '9') {
                return false;
            }
        } else if (s[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

void reportFailure(const std::string& err) {
    std::string line = "Failed to write to log, " + err + "\n";
    // Uses write(2) on descriptor 2 directly; a failed report is ignored.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::string path, int64_t maxSize, int maxBackups)
    : path_(std::move(path)), maxSize_(maxSize), maxBackups_(maxBackups) {}

RotatingFileSink::~RotatingFileSink() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string RotatingFileSink::BackupName(const std::string& path, std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const std::time_t secs = system_clock::to_time_t(t);
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    if (ms < 0) {
        ms += 1000;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    auto [prefix, ext] = splitExt(baseOf(path));
    // The stamp goes between name and extension: "app.log" gives "app", then the 24-character
    // stamp with its leading dash, then ".log", kept in the original directory.
    std::string name = fmt::format("{}-{:04d}-{:02d}-{:02d}T{:02d}-{:02d}-{:02d}.{:03d}{}", prefix, tm.tm_year + 1900,
                                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms), ext);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::string err = write(buf.data(), buf.size());
    if (!err.empty()) {
        reportFailure(err);
    }
}

void RotatingFileSink::flush_() {
    // Every entry goes straight to the file with write(2); nothing is buffered here.
}

std::string RotatingFileSink::write(const char* data, size_t len) {
    // An entry bigger than the whole limit could never fit, so it is refused instead of rotating
    // on every attempt.
    if (static_cast<int64_t>(len) > maxSize_) {
        return fmt::format("write length {} exceeds maximum file size {}", len, maxSize_);
    }
    if (fd_ < 0) {
        std::string err = openExistingOrNew(len);
        if (!err.empty()) {
            return err;
        }
    }
    // With the default limit 1048576, size 1048500 and an entry of 100 bytes, 1048600 exceeds it,
    // so the file is rotated before writing.
    if (size_ + static_cast<int64_t>(len) > maxSize_) {
        std::string err = openNew();
        if (!err.empty()) {
            return err;
        }
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd_, data + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes already written still count, so the next size check stays accurate.
            size_ += static_cast<int64_t>(done);
            return errnoText("write " + path_, errno);
        }
        done += static_cast<size_t>(n);
    }
    size_ += static_cast<int64_t>(len);
    return "";
}

std::string RotatingFileSink::openExistingOrNew(size_t len) {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return openNew();
        }
        return errnoText("error getting log file info", errno);
    }
    // An existing file that cannot take this entry is rotated at once rather than appended to.
    if (st.st_size + static_cast<int64_t>(len) > maxSize_) {
        return openNew();
    }
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // An existing file we cannot append to is rotated away.
        return openNew();
    }
    fd_ = fd;
    size_ = st.st_size;
    return "";
}

std::string RotatingFileSink::openNew() {
    std::string err = makeDirs(dirOf(path_));
    if (!err.empty()) {
        return err;
    }
    mode_t mode = kFileMode;
    bool replaced = false;
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        // Two rotations within one millisecond: move the stamp on rather than
        // overwrite the earlier copy, so both stay and still sort by age. The
        // stamp never goes back to one already used, even if that copy has been
        // deleted since, or the new copy would sort as the oldest.
        using std::chrono::milliseconds;
        auto when = std::chrono::time_point_cast<milliseconds>(std::chrono::system_clock::now());
        // Stamps are kept at millisecond precision and strictly increase across rotations.
        if (lastStamp_ && when <= *lastStamp_) {
            when = *lastStamp_ + milliseconds(1);
        }
        for (int attempt = 0;; ++attempt) {
            const std::string backup = BackupName(path_, when);
            // RENAME_NOREPLACE refuses to overwrite an existing backup and fails with EEXIST,
            // which moves the stamp on by one millisecond and retries.
            if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
                lastStamp_ = when;
                break;
            }
            // Without renameat2 support the code checks for the backup itself and falls back to
            // stat then rename; an existing backup name moves the stamp on as with EEXIST.
            if (errno == EINVAL || errno == ENOSYS) {
                struct stat bst {};
                if (stat(backup.c_str(), &bst) != 0) {
                    if (::rename(path_.c_str(), backup.c_str()) == 0) {
                        lastStamp_ = when;
                        break;
                    }
                    return errnoText("can't rename log file", errno);
                }
            } else if (errno != EEXIST) {
                return errnoText("can't rename log file", errno);
            }
            if (attempt > 100000) {
                return "can't rename log file: no free backup name";
            }
            when += std::chrono::milliseconds(1);
        }
        replaced = true;
    }
    // The old descriptor is closed only after the rename succeeded, so on a rename failure the
    // sink keeps the file it already has open.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // A replaced file's permission bits carry over to the new one; otherwise 0644 applies, subject
    // to the umask.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return errnoText("can't open new logfile", errno);
    }
    fd_ = fd;
    size_ = 0;
    // Pruning runs only when a copy was actually made.
    if (replaced) {
        removeOldBackups();
    }
    return "";
}

void RotatingFileSink::removeOldBackups() {
    // A count of zero or less keeps every backup.
    if (maxBackups_ <= 0) {
        return;
    }
    const std::string dir = dirOf(path_);
    auto [prefix, ext] = splitExt(baseOf(path_));
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> copies;
    while (dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        // Only names of the exact shape prefix, stamp, extension count: for "app.log" that is 3 +
        // 24 + 4 = 31 characters.
        if (n.size() != prefix.size() + kStampLen + ext.size() || n.substr(0, prefix.size()) != prefix ||
            n.substr(n.size() - ext.size()) != ext || !isStamp(n.substr(prefix.size(), kStampLen))) {
            continue;
        }
        copies.emplace_back(n);
    }
    closedir(d);
    if (copies.size() <= static_cast<size_t>(maxBackups_)) {
        return;
    }
    // The stamp is fixed-width, so name order is age order.
    std::sort(copies.begin(), copies.end());
    // With 12 copies and maxBackups_ 10, the two lowest names, which are the oldest, are removed.
    const size_t excess = copies.size() - static_cast<size_t>(maxBackups_);
    for (size_t i = 0; i < excess; ++i) {
        const std::string p = dir + "/" + copies[i];
        // A copy already gone counts as removed; other failures are reported and the rest are
        // still processed.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
            reportFailure(errnoText("failed to remove " + p, errno));
        }
    }
}
