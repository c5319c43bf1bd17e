#pragma once
// The built manager program run under a temporary installation root, with its standard error
// captured and its log at hand.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ManagerProc {
public:
    // Lays out <tmp>/qorvan_iot/service_manage/manage; nothing runs yet.
    ManagerProc();
    ~ManagerProc();
    ManagerProc(const ManagerProc&) = delete;
    ManagerProc& operator=(const ManagerProc&) = delete;

    // Starts the program from the root's manage directory, with QV_NATS_SERVER set to server.
    bool Start(const std::string& server);
    void Stop();
    pid_t Pid() const { return pid_; }

    const std::string& Root() const { return root_; }
    std::string LogPath() const;
    std::vector<std::string> LogLines() const;
    std::string Stderr() const;
    // Waits until a log line contains text; true when found within timeout.
    bool WaitLog(const std::string& text, std::chrono::milliseconds timeout) const;

    // Where the built program is.
    static std::string Program();

private:
    std::string base_;
    std::string root_;
    pid_t pid_ = -1;
};
