/*
 * Starts a nats-server child on a loopback port picked by the kernel and reports when it accepts
 * connections. freePort binds port 0 to learn a free number and releases it, so the constructor
 * tries Start up to five times, taking a fresh port after each failure. Start spawns the server
 * with output discarded, then every 10 ms for up to 10 seconds checks whether the child exited,
 * failing then, or whether a TCP connect works, succeeding then. Stop kills and reaps the child
 * but keeps port_, so a restart uses the same address.
 */
#include "NatsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for any free port; getsockname reads back the one it picked.
    a.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // Closing releases the port, so it is free only until some other process binds it.
    close(fd);
    return port;
}

bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A successful connect is closed at once; it only shows that the server listens.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

const char* NatsServer::Program() { return "/usr/sbin/nats-server"; }

bool NatsServer::Available() { return access(Program(), X_OK) == 0; }

NatsServer::NatsServer(bool start) : port_(freePort()) {
    if (!start) return;
    // Another process may take the port between the probe and the server's bind.
    for (int i = 0; i < 5 && !Start(); ++i) port_ = freePort();
}

NatsServer::~NatsServer() { Stop(); }

std::string NatsServer::Url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

bool NatsServer::Start() {
    if (pid_ > 0) return true;
    std::string port = std::to_string(port_);
    std::vector<std::string> args = {Program(), "-a", "127.0.0.1", "-p", port};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, Program(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    pid_ = pid;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns at once; a match means the child already exited and has been reaped.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // exited, e.g. the port was taken meanwhile
            return false;
        }
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

void NatsServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Retries when a signal interrupts waitpid, so the interruption does not leave the child
    // unreaped.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}
