/*
 * Checks a file's digest by running an outside digest program and comparing the first piece of its
 * output with an expected value. Make resolves the program in this process's PATH and stores the
 * argument vector and a fixed environment in cmd_. Output then spawns that prepared child with
 * standard input and error output on /dev/null, reads its standard output through a pipe to the
 * end and reaps it. sum ties the two together for each digest type, and DigestMatches judges the
 * result.
 */
#include "ExCmd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Built once on first use; every child gets exactly these entries and nothing from this process's
// environment.
const std::vector<std::string>& fixedEnv() {
    static const std::vector<std::string> env = {
        "USER=root",
        "HOME=/home/root",
        "SHELL=/bin/sh",
        "SHLVL=1",
        "LOGNAME=root",
        "XDG_RUNTIME_DIR=/run/user/0",
        "PATH=/usr/local/bin:/usr/bin:/bin:/xt/scripts:/usr/local/sbin:/usr/sbin:/sbin:/xt/scripts",
    };
    return env;
}

// True only for an existing regular file that this process may execute; directories are rejected
// even when they carry execute bits.
bool isExecutable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name containing a slash is taken as a path and only checked; otherwise each PATH entry is
// tried in order, so with PATH /usr/bin::/bin the candidates are /usr/bin/x, ./x, /bin/x. An unset
// PATH acts as one empty entry and tries only ./x.
std::string lookPath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutable(name) ? name : std::string();
    const char* pathEnv = std::getenv("PATH");
    std::string path = pathEnv ? pathEnv : "";
    size_t start = 0;
    while (true) {
        size_t end = path.find(':', start);
        size_t len = (end == std::string::npos ? path.size() : end) - start;
        // An empty entry names the current directory.
        std::string candidate(len == 0 ? std::string_view(".") : std::string_view(path).substr(start, len));
        candidate.append("/").append(name);
        if (isExecutable(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// The pointers point into v's strings, so v must outlive the result; the trailing nullptr ends the
// array as the spawn call requires.
std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

void ExCmd::Make(const std::string& name, const std::vector<std::string>& args) {
    cmd_.path = lookPath(name);
    cmd_.argv.clear();
    cmd_.argv.push_back(name);
    cmd_.argv.insert(cmd_.argv.end(), args.begin(), args.end());
    cmd_.env = fixedEnv();
}

std::string ExCmd::Output() {
    std::string out;
    if (cmd_.path.empty()) return out;

    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child; only the copy that dup2 places
    // on descriptor 1 survives.
    if (pipe2(fds, O_CLOEXEC) != 0) return out;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

    // Local copies give cStrings mutable strings without touching cmd_.
    std::vector<std::string> argv = cmd_.argv;
    std::vector<std::string> env = cmd_.env;
    auto cArgv = cStrings(argv);
    auto cEnv = cStrings(env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, cmd_.path.c_str(), &fa, nullptr, cArgv.data(), cEnv.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its write end so the read loop sees end of file once the child and anything
    // inheriting its output have closed it.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return out;
    }

    char buf[65536];
    while (true) {
        // Reads until end of file or a real error; a read interrupted by a signal is retried.
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(fds[0]);
    // Reaps the child so it does not stay a zombie; the exit status is discarded.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return out;
}

bool DigestMatches(const std::string& output, const std::string& exp) {
    // Only the first piece matters, and there must be at least one blank after it.
    size_t blank = output.find(' ');
    if (blank == std::string::npos) return false;
    // For output "abc  file", exp "abc" matches, while "ab" does not, because the piece before the
    // blank is compared whole.
    return output.compare(0, blank, exp) == 0 && blank == exp.size();
}

bool ExCmd::sum(const std::string& program, const std::string& file, const std::string& exp) {
    // "--" keeps a name starting with a dash a file name; a lone "-" would still
    // mean standard input to the digest program, so name it as a path.
    Make(program, {"--", file == "-" ? "./-" : file});
    return DigestMatches(Output(), exp);
}

// Each digest type maps to the program of that name, found through PATH.
bool ExCmd::Md5Sum(const std::string& file, const std::string& exp) { return sum("md5sum", file, exp); }
bool ExCmd::Sha224Sum(const std::string& file, const std::string& exp) { return sum("sha224sum", file, exp); }
bool ExCmd::Sha256Sum(const std::string& file, const std::string& exp) { return sum("sha256sum", file, exp); }
bool ExCmd::Sha384Sum(const std::string& file, const std::string& exp) { return sum("sha384sum", file, exp); }
bool ExCmd::Sha512Sum(const std::string& file, const std::string& exp) { return sum("sha512sum", file, exp); }
