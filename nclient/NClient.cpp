#include "NClient.h"

NClient* NClient::Init(const std::string& server, const std::string& subj, const std::string& name,
                       int capacity) {
    auto* c = new NClient();
    c->filt.Init(c);
    c->wraper.Init(server, subj, name, capacity, c);
    c->wraper.StartRequestService();
    return c;
}

NClient::~NClient() {
    // The connection goes first: its callbacks feed the filter.
    wraper.Shutdown();
    filt.Shutdown();
}
