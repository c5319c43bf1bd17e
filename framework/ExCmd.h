#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CmdBuf.h"

class Process;

// Runs one outside program as a child process with a fixed six-variable
// environment, collects its standard output and error output, and reports the
// end of the run as "finished" or "failed" through a one-slot state queue.
// Usage: Init, Exec (or exec), WaitDone, then Output / Error as needed.
class ExCmd {
public:
    ExCmd();
    virtual ~ExCmd();  // waits for a running worker; Kill first to end it early
    ExCmd(const ExCmd&) = delete;
    ExCmd& operator=(const ExCmd&) = delete;

    // Prepares one run of `program` with `args`. A name without "/" is looked
    // up in this process's PATH now; when it cannot be found the run fails.
    ExCmd* Init(const std::string& program, const std::vector<std::string>& args);
    // Drops a state value left over from an earlier run, then runs the
    // prepared command on a worker thread and returns at once.
    void Exec();
    // The worker's run, on the calling thread: start, collect, wait, report.
    void exec();
    // Takes the outcome of the run, waiting as long as needed; true for "finished".
    bool WaitDone();
    // As WaitDone, but waits at most timeoutNs nanoseconds; false when no
    // outcome arrived (the outcome then stays queued for a later wait).
    bool WaitDoneTimeout(int64_t timeoutNs);
    // Standard output / error output collected so far; the buffer is emptied.
    std::string Output();
    std::string Error();
    void ClearOutput();
    void ClearError();
    // Ends a running child with SIGKILL; a prepared run that has not started
    // yet will not start. Either way the run ends "failed".
    void Kill();

    // What Init prepared: resolved program file ("" when not found), the full
    // argument vector (program name first) and the environment.
    const std::string& Path() const { return path_; }
    const std::vector<std::string>& Args() const { return argv_; }
    const std::vector<std::string>& Env() const { return env_; }

protected:
    // Makes the prepared run fail without starting anything.
    void Refuse();
    // Called on the running thread once the child has ended (or failed to
    // start), before the outcome is reported. Cleared by Init.
    void SetAfterRun(std::function<void()> fn);
    // Waits for the worker thread of the last Exec, if any.
    void JoinWorker();

private:
    struct StateSlot;
    static void runOnce(const std::shared_ptr<Process>& p, const std::shared_ptr<StateSlot>& st,
                        bool startable, const std::function<void()>& after);

    // The state queue: holds at most one outcome.
    struct StateSlot {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<std::string> value;
        void Put(std::string v);
        void Drain();
        std::optional<std::string> Take(const int64_t* timeoutNs);
    };

    std::shared_ptr<Process> cmd;
    std::shared_ptr<StateSlot> state;
    CmdBuf er;
    CmdBuf ou;

    std::mutex mu_;  // guards cmd against Kill from other threads
    std::string path_;
    std::vector<std::string> argv_;
    std::vector<std::string> env_;
    bool refused_ = false;
    std::function<void()> afterRun_;
    std::thread worker_;
};
