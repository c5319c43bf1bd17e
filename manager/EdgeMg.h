#pragma once
// The manager's root object: the task registry, the directory resolver, the bus client and the
// slots of the service components. One exists per process, reached through GlobalEdgeMg().

#include <string>

#include "Manage.h"
#include "NClient.h"
#include "StdFile.h"
#include "Task.h"

class CompDeploy;
class CompTopo;
class CompUpdate;
class CompFile;
class CompRouteMg;
class CompDrvMg;
class CompShare;

// The manager's own subject and its peers.
inline constexpr const char* kEdgeMgSubject = "qviot.local.QV_EDGE_MGT";
inline constexpr const char* kSchedulingSubject = "qviot.local.QV_SCHEDULING_MGT";

class EdgeMg {
public:
    ::Manage Manage;
    ::StdFile StdFile;
    NClient* NATS = nullptr;
    ::Task<>* idle = nullptr;

    void* CompHWMgt = nullptr;  // never created by this program
    ::CompDeploy* CompDeploy = nullptr;
    ::CompTopo* CompTopo = nullptr;
    ::CompUpdate* CompUpdate = nullptr;
    ::CompFile* CompFile = nullptr;
    ::CompRouteMg* CompRouteMg = nullptr;
    ::CompDrvMg* CompDrvMg = nullptr;
    ::CompShare* CompShare = nullptr;

    // Resolves the root, creates the logger, connects the bus client (retrying until the server
    // answers), subscribes to the own subject and starts the idle task. server empty means the
    // default address.
    EdgeMg* Init(int argc, char** argv, const std::string& server);

    // Creates the service components in their fixed order.
    void CreateComponents();

    // The idle task: ends the bus connection on the text "quit", ignores everything else.
    void fidel(Event event);

    // Waits for every registered task.
    void Join() { Manage.Join(); }
};

// "manager branch=<branch> commit=<revision>", fixed when the program is built.
std::string ManagerBanner();

// The bus server: QV_NATS_SERVER when set, otherwise empty (the client's default).
std::string ManagerServerAddress();

void SetGlobalEdgeMg(EdgeMg* root);
EdgeMg* GlobalEdgeMg();
