#include "EdgeMg.h"

#include <any>
#include <cstdlib>
#include <string_view>

#include "CompDeploy.h"
#include "Loger.h"
#include "Version.h"

namespace {
EdgeMg* gRoot = nullptr;
}  // namespace

void SetGlobalEdgeMg(EdgeMg* root) { gRoot = root; }
EdgeMg* GlobalEdgeMg() { return gRoot; }

std::string ManagerBanner() {
    return std::string("manager branch=") + MANAGER_GIT_BRANCH + " commit=" + MANAGER_GIT_COMMIT;
}

std::string ManagerServerAddress() {
    const char* env = std::getenv("QV_NATS_SERVER");
    return env != nullptr ? std::string(env) : std::string();
}

EdgeMg* EdgeMg::Init(int argc, char** argv, const std::string& server) {
    StdFile.Init(argc, argv);

    SetGlobalLoger((new Loger())->Init(1, LOG_LEVEL_DEBUG, "", ""));
    // Misuse of the task engine ends the program with its message in the log.
    SetFatalHandler([](const std::string& msg) { LOG_FATAL("{}", msg); });
    LOG_INFO("{}", ManagerBanner());

    Manage.Init();

    NATS = NClient::Init(server, kEdgeMgSubject, "manager", 16);
    // After the library gives up reconnecting, the connect loop makes a connection without the
    // old subscriptions: subscribe the own subject again so requests keep being served.
    NATS->SetReconnectHandler([](NClient* nc) {
        if (!nc->IsSubscribed(nc->GetMySubj())) nc->Subscribe(nc->GetMySubj());
    });
    NATS->Connect();
    NATS->Subscribe(kEdgeMgSubject);

    idle = Manage.CreateTask([this](Event ev) { fidel(std::move(ev)); }, 0, 1, UNQUEUED_TASK);
    idle->Run();
    return this;
}

void EdgeMg::CreateComponents() {
    CompDeploy = (new ::CompDeploy())->Init();
    // Further components join this order as they are built: topology, update, file transfer,
    // routes, drivers, shares.
}

void EdgeMg::fidel(Event event) {
    for (;;) {
        std::any v = event->Take();
        if (const auto* text = std::any_cast<std::string>(&v); text != nullptr && *text == "quit") break;
        if (const auto* lit = std::any_cast<const char*>(&v); lit != nullptr && std::string_view(*lit) == "quit")
            break;
    }
    LOG_DEBUG("Close NATS.");
    NATS->Close();
}
