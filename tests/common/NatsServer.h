#pragma once
// A nats-server child process on 127.0.0.1 and a free port, for tests that need a real bus.

#include <string>
#include <sys/types.h>

class NatsServer {
public:
    // Picks a free port; starts the server at once unless start is false.
    explicit NatsServer(bool start = true);
    ~NatsServer();
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    // Starts the server on the chosen port and waits until it accepts connections. False when it
    // did not come up within a few seconds.
    bool Start();
    // Kills the server (no graceful shutdown) and waits for it. The port stays reserved for the
    // next Start.
    void Stop();
    bool Running() const { return pid_ > 0; }

    int Port() const { return port_; }
    // "nats://127.0.0.1:<port>"
    std::string Url() const;

    // The server program used; tests skip when it is missing.
    static const char* Program();
    static bool Available();

private:
    int port_ = 0;
    pid_t pid_ = -1;
};
