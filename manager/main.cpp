// The manager service: carries out management requests that arrive on the gateway's bus.
#include <cstdio>

#include "EdgeMg.h"

int main(int argc, char** argv) {
    std::fprintf(stderr, "%s\n", ManagerBanner().c_str());
    std::fflush(stderr);

    auto* root = new EdgeMg();  // lives until the process ends
    root->Init(argc, argv, ManagerServerAddress());
    SetGlobalEdgeMg(root);
    root->CreateComponents();
    root->Join();
    return 0;
}
