#pragma once
// Deployment control: a lock that takes the business modules out of service for a bounded time
// while a new configuration is rolled out.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "CompBusinessMg.h"
#include "Records.h"
#include "Task.h"

class TopicFilt;

class CompDeploy : public CompBusinessMg {
public:
    // Creates the timeout task and registers "req.deploy.local" on the own subject.
    CompDeploy* Init();

    // Handler of "req.deploy.local".
    void onReqDeploy(TopicFilt* tf, const std::string& subj, const StdHead& head,
                     const std::string& content);

    // The timeout worker: releases the lock when its deadline passes.
    void checDeployTimeout(Event event);

    // Driver management placed new manager files: noted on the next release.
    void SetUpdateFlag();

    EUDeployState State();

private:
    // Both run with rwlock held.
    void startTimer(int64_t timeoutNs);
    void stopTimer();
    void releaseUpdateFlag();

    ::Task<>* deployTask = nullptr;
    EUDeployState deployState = DeployUnlocked;
    std::mutex rwlock;
    // The one-shot timer: armed while the lock is held and a deadline is pending. The timeout
    // worker waits on timerCv with rwlock, so an unlock always disarms the timer before an expiry
    // can act, and an expiry only ever releases the lock whose timer it was.
    std::condition_variable timerCv;
    bool timerArmed = false;
    std::chrono::steady_clock::time_point deadline;
    bool updateFlag = false;
};
