#pragma once
// Requests to the scheduler module, which starts and stops the business modules.

#include <string>

#include "Handlers.h"
#include "Records.h"

class CompBusinessMg {
public:
    // Stop all business modules (sent when the deployment lock is taken).
    void doBussinessStopAll();
    // Update (sent on every release of the deployment lock).
    void doBussinessUpdate();
    // Start all business modules; nothing sends it today.
    void doBussinessStartAll();

    // Outcome of a scheduler request: only failures are logged.
    static void natsCallback(const std::string& src, const std::string& subj, const std::string& topic,
                             const Json& content, const Error& err);

private:
    void send(EUScheCtlCmd cmd);
};
