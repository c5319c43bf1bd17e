#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// A small HTTP file server on 127.0.0.1 for tests (tests/common/http_server.py
// run with python3). It binds a free port itself and reports it, so parallel
// tests never collide. With credentials set, every request needs basic
// authentication with exactly those.
class HttpServer {
public:
    struct Options {
        std::string dir;                  // directory served
        std::optional<std::string> user;  // set: basic authentication required
        std::string password;
    };

    explicit HttpServer(Options opts);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts the server and waits until it listens; false (with a reason in
    // LastError) when it could not be started.
    bool Start();
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>/" followed by path.
    std::string Url(const std::string& path) const;
    const std::string& LastError() const { return error_; }

private:
    Options opts_;
    pid_t pid_ = 0;
    int outFd_ = -1;
    int port_ = 0;
    std::string secretDir_;
    std::string error_;
};
