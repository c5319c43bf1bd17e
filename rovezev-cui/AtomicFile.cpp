/*
 * WriteFileAtomic resolves a link, checks the target and creates a uniquely named temporary file
 * beside it. It copies the owner and mode, writes and flushes, runs the optional test hook,
 * renames over the target and flushes the directory. Each failure after the temporary file exists
 * goes through fail, which closes the file if still open and unlinks it. ReadWholeFile reads in 8
 * KiB chunks until end of file.
 */
#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

AtomicWriteHook& hookSlot() {
    // The single hook shared by every thread; an empty function means no hook.
    static AtomicWriteHook hook;
    return hook;
}

std::string errText(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// A name nobody else is likely to pick: the process id, a counter and a random number.
std::string tempName(const std::string& dir, const std::string& base) {
    static std::atomic<unsigned> counter{0};
    // The counter is shared and atomic while each thread seeds its own generator once, so two
    // writers in one process still get different names.
    static thread_local std::mt19937 rng{std::random_device{}()};
    // For example, dir "/etc" and base "cfg.json" give "/etc/.cfg.json.tmp1234-0-567890".
    return dir + "/." + base + ".tmp" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // A short write removes only the n bytes written, and the loop sends the rest.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void syncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // makes the rename itself durable; best effort
    ::close(fd);
}

}  // namespace

void SetAtomicWriteHook(AtomicWriteHook hook) { hookSlot() = std::move(hook); }

std::optional<std::string> WriteFileAtomic(const std::string& path, std::string_view data,
                                           mode_t newFileMode) {
    std::string target = path;
    struct stat lst {};
    // Only a link at path itself is resolved. If realpath fails, as for a dangling link, target
    // stays path and the rename replaces the link.
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf) != nullptr) target = buf;
    }

    struct stat old {};
    const bool haveOld = ::stat(target.c_str(), &old) == 0;
    // A missing target is accepted as a new file, but an existing directory or device is refused.
    if (haveOld && !S_ISREG(old.st_mode)) return target + " is not a regular file";

    const auto slash = target.rfind('/');
    // For example, "a.json" gives dir "." and "/a.json" gives "/"; base is the part after the last
    // slash.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = tempName(dir, base);
        // O_EXCL refuses an existing name. A replacement starts as 0600 until fchmod copies the
        // old bits, while a new file gets newFileMode less the process mask.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, haveOld ? 0600 : newFileMode);
        // Only a name clash is retried, up to 16 times; any other error ends the write.
        if (fd < 0 && errno != EEXIST) return errText("create", tmp, errno);
    }
    if (fd < 0) return errText("create", tmp, EEXIST);

    auto fail = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return std::optional<std::string>(errText(what, tmp, err));
    };

    if (haveOld) {
        // Other modules may read the file under another account: keep owner and bits.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* only root may; keep going */ }
        // The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions.
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail("chmod", errno);
    }
    if (!writeAll(fd, data)) return fail("write", errno);
    if (::fsync(fd) != 0) return fail("fsync", errno);
    const int rc = ::close(fd);
    // fd is cleared before checking rc so that fail does not close it a second time.
    fd = -1;
    if (rc != 0) return fail("close", errno);

    if (const auto& hook = hookSlot(); hook && !hook(target, tmp)) return fail("interrupted", EINTR);

    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename", errno);
    // A failed directory flush is ignored, and the write still succeeds.
    syncDir(dir);
    return std::nullopt;
}

// An empty file gives an empty text, not none; err is left untouched on success.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errText("open", path, errno);
        return std::nullopt;
    }
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errText("read", path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}
