/*
 * Runs the deployment lock: requests on "req.deploy.local" take or release it, and a timeout task
 * releases it when its deadline passes. Init resets the state, starts that task and then registers
 * the request handler. The handler and the timeout task share deployState, the timer fields and
 * updateFlag under rwlock. Both send scheduler commands while holding it: stop-all on locking,
 * update on each release.
 */
#include "CompDeploy.h"

#include "EdgeMg.h"
#include "Loger.h"
#include "TopicFilt.h"

CompDeploy* CompDeploy::Init() {
    {
        std::lock_guard<std::mutex> l(rwlock);
        updateFlag = false;
        deployState = DeployUnlocked;
        timerArmed = false;
    }
    EdgeMg* root = GlobalEdgeMg();
    deployTask = root->Manage.CreateTask([this](Event ev) { checDeployTimeout(std::move(ev)); }, 1, 1,
                                         UNQUEUED_TASK);
    deployTask->Run();
    root->NATS->RegistInterestTopic(
        root->NATS->GetMySubj(), "req.deploy.local", 10,
        [this](TopicFilt* tf, const std::string& subj, const StdHead& head, const std::string& content) {
            onReqDeploy(tf, subj, head, content);
        });
    return this;
}

void CompDeploy::onReqDeploy(TopicFilt* tf, const std::string&, const StdHead& head,
                             const std::string& content) {
    std::lock_guard<std::mutex> l(rwlock);
    STStdRsp rsp;
    STDeployReq req;
    // Unmarshal reports an error as true; the reply then carries no CmdId or Cmd because the
    // request could not be read.
    if (Unmarshal(content, req)) {
        LOG_ERROR("unmarshal content error");
        rsp.ResultCode = RCodeFailure;
        rsp.ErrCode = "unmarshal content error";
        tf->ReplyTo(head.Src, head.Topic, Json(), ToJson(rsp));
        return;
    }
    rsp.CmdId = req.CmdId;
    rsp.Cmd = req.Cmd;
    switch (req.Cmd) {
        case DeployCmdLock:
            // A second lock request is refused and leaves the first lock's deadline unchanged.
            if (deployState != DeployUnlocked) {
                rsp.ResultCode = RCodeFailure;
                break;
            }
            rsp.ResultCode = RCodeSuccess;
            deployState = DeployLocked;
            doBussinessStopAll();
            LOG_DEBUG("deploy locked");
            startTimer(req.Timeouts);
            break;
        case DeployCmdUnlock:
            // Unlocking when not locked still answers success, so a repeated unlock, or one after
            // the timeout has released the lock, is harmless.
            if (deployState == DeployLocked) {
                deployState = DeployUnlocked;
                doBussinessUpdate();
                releaseUpdateFlag();
                LOG_DEBUG("deploy unlock");
                stopTimer();
            }
            rsp.ResultCode = RCodeSuccess;
            break;
        default:
            rsp.ResultCode = RCodeFailure;
            rsp.ErrCode = "Error Deploy req Cmd";
            LOG_DEBUG("Error Deploy req Cmd");
            break;
    }
    tf->ReplyTo(head.Src, head.Topic, Json(), ToJson(rsp));
}

void CompDeploy::checDeployTimeout(Event) {
    std::unique_lock<std::mutex> l(rwlock);
    for (;;) {
        if (!timerArmed) {
            // Waits with rwlock released, so requests are served meanwhile; startTimer and
            // stopTimer wake it through timerCv.
            timerCv.wait(l);
            continue;
        }
        if (std::chrono::steady_clock::now() < deadline) {
            timerCv.wait_until(l, deadline);
            continue;
        }
        // Expired, and still armed while rwlock is held: this lock is the one to release.
        timerArmed = false;
        deployState = DeployUnlocked;
        doBussinessUpdate();
        releaseUpdateFlag();
        l.unlock();
        LOG_DEBUG("deploy timeout Unlock");
        l.lock();
    }
}

void CompDeploy::SetUpdateFlag() {
    std::lock_guard<std::mutex> l(rwlock);
    updateFlag = true;
}

EUDeployState CompDeploy::State() {
    std::lock_guard<std::mutex> l(rwlock);
    return deployState;
}

void CompDeploy::startTimer(int64_t timeoutNs) {
    // Keeps the deadline representable; a century is "never" for a gateway.
    constexpr int64_t kMaxNs = int64_t(100) * 365 * 24 * 3600 * 1'000'000'000;
    // Example: a negative timeout becomes 0, so the deadline is now and the worker releases the
    // lock on its next wake. The cap is about 3.15e18 ns, below the int64 limit of about 9.2e18.
    if (timeoutNs < 0) timeoutNs = 0;
    if (timeoutNs > kMaxNs) timeoutNs = kMaxNs;
    deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
    timerArmed = true;
    timerCv.notify_all();
}

void CompDeploy::stopTimer() {
    timerArmed = false;
    timerCv.notify_all();
}

void CompDeploy::releaseUpdateFlag() {
    if (updateFlag) {
        updateFlag = false;
        LOG_DEBUG("update");
    }
}
