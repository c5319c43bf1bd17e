/*
 * Sends start, stop and update commands to the scheduler module as control requests on the bus.
 * Each public call builds one STSchedCtlReq and queues it through the bus client with a 15 s
 * timeout; the outcome reaches only natsCallback, which logs failures.
 */
#include "CompBusinessMg.h"

#include "EdgeMg.h"
#include "Loger.h"

namespace {
constexpr int64_t kSchedulerTimeoutNs = 15'000'000'000;
constexpr EUScheCtlCmd kScheCtlStartAll = 1;
}  // namespace

void CompBusinessMg::doBussinessStopAll() { send(ScheCtlStopAll); }
void CompBusinessMg::doBussinessUpdate() { send(ScheCtlUpdate); }
void CompBusinessMg::doBussinessStartAll() { send(kScheCtlStartAll); }

void CompBusinessMg::send(EUScheCtlCmd cmd) {
    STSchedCtlReq req;
    req.Cmd = cmd;
    // A refusal (bus down, queue full) is not reported: the lock state changes all the same.
    (void)GlobalEdgeMg()->NATS->Request(kSchedulingSubject, "req.module.control", ToJson(req),
                                        &CompBusinessMg::natsCallback, kSchedulerTimeoutNs);
}

void CompBusinessMg::natsCallback(const std::string&, const std::string&, const std::string&,
                                  const Json&, const Error& err) {
    if (err) LOG_ERROR("{}", *err);
}
