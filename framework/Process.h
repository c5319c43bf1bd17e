#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Outcome of one child process run.
struct ProcessResult {
    bool started = false;  // the child was created and its program loaded
    int spawnError = 0;    // errno of a failed start (ENOENT, ENOEXEC, ECANCELED...)
    bool exited = false;   // ended through exit (not by a signal)
    int exitCode = -1;     // exit status when exited
    int signal = 0;        // terminating signal otherwise (-1: end status lost)

    bool Ok() const { return started && exited && exitCode == 0; }
};

// One child process started with posix_spawn: an explicit argument vector and
// environment, standard input from /dev/null, standard output and error read
// through pipes into two sinks. No shell is involved, and no descriptor of
// this process other than 0, 1 and 2 reaches the child.
class Process {
public:
    using Sink = std::function<void(std::string_view)>;

    // path: the program file to execute (already resolved; not searched in PATH).
    // argv: the full argument vector including argv[0].
    Process(std::string path, std::vector<std::string> argv, std::vector<std::string> env,
            Sink out, Sink err);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the child, copies both output streams into the sinks until they
    // end (both are read together, so a child filling one pipe cannot block
    // while the other is being waited on), then reaps the child. Runs once.
    ProcessResult Run();

    // Ends the child with SIGKILL when it is running; a run that has not
    // started yet will not start. Safe from any thread.
    void Kill();

    // Pid of the running child, 0 when none.
    pid_t Pid();

    // Searches `name` in the colon-separated directory list `path` for an
    // executable regular file. Empty entries are skipped (no implicit current
    // directory). Returns "" when not found.
    static std::string LookPath(const std::string& name, const std::string& path);

private:
    void pump(int outFd, int errFd);

    std::string path_;
    std::vector<std::string> argv_;
    std::vector<std::string> env_;
    Sink out_;
    Sink err_;

    std::mutex mu_;         // guards pid_, running_, killed_, ran_
    pid_t pid_ = 0;
    bool running_ = false;  // child created and not yet reaped
    bool killed_ = false;
    bool ran_ = false;
};
