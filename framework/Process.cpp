#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Closes a descriptor once.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

std::vector<char*> cVector(std::vector<std::string>& v)
{
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Process::Process(std::string path, std::vector<std::string> argv, std::vector<std::string> env,
                 Sink out, Sink err)
    : path_(std::move(path)), argv_(std::move(argv)), env_(std::move(env)),
      out_(std::move(out)), err_(std::move(err))
{
}

std::string Process::LookPath(const std::string& name, const std::string& path)
{
    if (name.empty())
        return "";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty())
            continue;
        std::string cand = dir + "/" + name;
        struct stat st {};
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0)
            return cand;
    }
    return "";
}

pid_t Process::Pid()
{
    std::lock_guard<std::mutex> g(mu_);
    return running_ ? pid_ : 0;
}

void Process::Kill()
{
    std::lock_guard<std::mutex> g(mu_);
    killed_ = true;
    // The child is reaped only under mu_, so pid_ cannot have been reused here.
    if (running_)
        ::kill(pid_, SIGKILL);
}

ProcessResult Process::Run()
{
    ProcessResult res;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (ran_) {
            res.spawnError = EALREADY;
            return res;
        }
        ran_ = true;
    }

    // O_CLOEXEC: other threads may spawn at the same time and must not inherit these.
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        res.spawnError = errno;
        return res;
    }
    Fd outR(outPipe[0]), outW(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        res.spawnError = errno;
        return res;
    }
    Fd errR(errPipe[0]), errW(errPipe[1]);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outW.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, errW.fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    // The child starts with no blocked signals and default dispositions, even
    // if this process ignores SIGPIPE or blocks signals in its threads.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = cVector(argv_);
    std::vector<char*> envp = cVector(env_);
    pid_t pid = 0;
    int rc;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (killed_) {
            rc = ECANCELED;
        } else {
            // posix_spawn, not posix_spawnp: the caller decides where the program is.
            rc = ::posix_spawn(&pid, path_.c_str(), &fa, &attr, argv.data(), envp.data());
            if (rc == 0) {
                pid_ = pid;
                running_ = true;
            }
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        res.spawnError = rc;
        return res;
    }
    res.started = true;

    // Our copies of the write ends must go, or the pipes never report the end.
    outW.reset();
    errW.reset();
    pump(outR.fd, errR.fd);
    outR.reset();
    errR.reset();

    // Wait without reaping first, so Kill never signals a reused pid.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int status = 0;
    pid_t reaped;
    {
        std::lock_guard<std::mutex> g(mu_);
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        running_ = false;
        pid_ = 0;
    }
    if (reaped != pid) {
        // Reaped elsewhere (SIGCHLD ignored, say): the outcome is unknown, so not a success.
        res.signal = -1;
    } else if (WIFEXITED(status)) {
        res.exited = true;
        res.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        res.signal = WTERMSIG(status);
    }
    return res;
}

void Process::pump(int outFd, int errFd)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    const Sink* sinks[2] = {&out_, &err_};
    int open = 2;
    std::string chunk(64 * 1024, '\0');
    while (open > 0) {
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t r = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (r > 0) {
                if (*sinks[i])
                    (*sinks[i])(std::string_view(chunk.data(), static_cast<std::size_t>(r)));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open;
            }
        }
    }
}
