/*
 * Runs a Python HTTP file server as a child process and learns its port from the child's output.
 * Start builds the argument list, optionally writes the password into a fresh temporary directory,
 * spawns python3 with standard output tied to a pipe, and reads up to the first newline to parse
 * the port. Stop undoes all of it: it terminates and reaps the child, closes the pipe, removes the
 * password directory and clears the port, and each failure after spawning calls it so no partial
 * setup stays behind. The destructor calls Stop as well.
 */
#include "HttpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace {

const char* serverScript()
{
    return TEST_SOURCE_DIR "/tests/common/http_server.py";
}

}  // namespace

HttpServer::HttpServer(Options opts) : opts_(std::move(opts)) {}

HttpServer::~HttpServer()
{
    Stop();
}

std::string HttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

bool HttpServer::Start()
{
    // A second Start on a running server does nothing and reports success.
    if (pid_ > 0)
        return true;
    std::vector<std::string> args = {"python3", serverScript(), "--dir", opts_.dir};
    if (opts_.user) {
        // The password goes through a private file, not the command line.
        char templ[] = "/tmp/httpsrv-XXXXXX";
        if (::mkdtemp(templ) == nullptr) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        secretDir_ = templ;
        std::string pw = secretDir_ + "/password";
        std::ofstream(pw, std::ios::binary) << opts_.password;
        args.insert(args.end(), {"--user", *opts_.user, "--password-file", pw});
    }

    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto descriptor 1.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe2: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // Closing every descriptor from 3 up leaves the child only /dev/null as input, the pipe as
    // output and the inherited error stream.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = 0;
        error_ = std::string("spawn python3: ") + std::strerror(rc);
        return false;
    }
    outFd_ = fds[0];

    // First line of its output: the port it listens on.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        struct pollfd p = {outFd_, POLLIN, 0};
        // Each wait for more output is limited to 20 seconds.
        int n = ::poll(&p, 1, 20000);
        if (n <= 0) {
            error_ = "http server did not report its port";
            Stop();
            return false;
        }
        char buf[64];
        ssize_t r = ::read(outFd_, buf, sizeof buf);
        if (r <= 0) {
            error_ = "http server ended before listening";
            Stop();
            return false;
        }
        line.append(buf, static_cast<std::size_t>(r));
    }
    // atoi stops at the newline, so a line "8080\n" gives 8080; text that is not a number gives 0
    // and fails the check below.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        error_ = "http server reported no port: " + line;
        Stop();
        return false;
    }
    return true;
}

void HttpServer::Stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
    }
    if (outFd_ >= 0) {
        ::close(outFd_);
        outFd_ = -1;
    }
    if (!secretDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(secretDir_, ec);
        secretDir_.clear();
    }
    port_ = 0;
}
