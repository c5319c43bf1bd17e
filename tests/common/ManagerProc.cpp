/*
 * Manages one run of the manager program under a private temporary root. The constructor creates
 * the base directory and the manage directory inside it; Start forks a child that changes into
 * that directory, sends standard error to a file in the base and runs the program with the bus
 * address in its environment; Stop kills and reaps it. The log helpers re-read the file on every
 * call, so WaitLog sees lines written since its last check.
 */
#include "ManagerProc.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

std::string ManagerProc::Program() { return std::string(TEST_BINARY_DIR) + "/manager/manager"; }

ManagerProc::ManagerProc() {
    std::string templ = (fs::temp_directory_path() / "mgrtest-XXXXXX").string();
    // When mkdtemp fails base_ stays empty and the destructor skips removal.
    if (mkdtemp(templ.data()) != nullptr) base_ = templ;
    root_ = base_ + "/qorvan_iot";
    fs::create_directories(root_ + "/service_manage/manage");
}

ManagerProc::~ManagerProc() {
    Stop();
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
}

bool ManagerProc::Start(const std::string& server) {
    const std::string dir = root_ + "/service_manage/manage";
    const std::string err = base_ + "/stderr.txt";
    const std::string prog = Program();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // Any failure before exec ends the child through _exit with status 127, skipping the
        // parent's exit handlers.
        if (chdir(dir.c_str()) != 0) _exit(127);
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
        int nul = open("/dev/null", O_RDWR);
        if (nul >= 0) {
            dup2(nul, 0);
            dup2(nul, 1);
            close(nul);
        }
        setenv("QV_NATS_SERVER", server.c_str(), 1);
        execl(prog.c_str(), "manager", static_cast<char*>(nullptr));
        _exit(127);
    }
    return true;
}

void ManagerProc::Stop() {
    if (pid_ > 0) {
        // SIGKILL allows no shutdown; pid_ -1 makes a later Stop do nothing.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string ManagerProc::LogPath() const { return root_ + "/service_manage/ftp/log_storage/manager.log"; }

std::vector<std::string> ManagerProc::LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(LogPath());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string ManagerProc::Stderr() const {
    std::ifstream in(base_ + "/stderr.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ManagerProc::WaitLog(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        for (const auto& l : LogLines())
            if (l.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}
