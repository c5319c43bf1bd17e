/*
 * Runs a prepared child program once and reports the result through a one-value slot. Init
 * captures six variables of this process's environment, resolves the program, and builds a Process
 * whose output callbacks fill ou and er; it also installs a fresh slot. Exec hands a snapshot of
 * the process, slot, start flag and after-run hook to a worker thread, exec runs the same steps
 * inline, and runOnce posts finished or failed. WaitDone and WaitDoneTimeout take that value from
 * the slot.
 */
#include "ExCmd.h"

#include <chrono>
#include <cstdlib>

#include "Process.h"

namespace {

// The only variables a child gets, in this order.
const char* const kEnvNames[] = {"USER", "HOME", "SHELL", "SHLVL", "LOGNAME", "PATH"};

// An unset variable gives an empty value, so the child still gets an entry NAME=.
std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

void ExCmd::StateSlot::Put(std::string v)
{
    {
        std::lock_guard<std::mutex> g(mu);
        value = std::move(v);
    }
    cv.notify_all();
}

void ExCmd::StateSlot::Drain()
{
    std::lock_guard<std::mutex> g(mu);
    value.reset();
}

// A null timeout waits without limit; a negative one is treated as 0, so only a value already
// present is taken.
std::optional<std::string> ExCmd::StateSlot::Take(const int64_t* timeoutNs)
{
    std::unique_lock<std::mutex> lk(mu);
    auto ready = [this] { return value.has_value(); };
    if (timeoutNs == nullptr) {
        cv.wait(lk, ready);
    } else if (!cv.wait_for(lk, std::chrono::nanoseconds(*timeoutNs > 0 ? *timeoutNs : 0), ready)) {
        return std::nullopt;
    }
    // Moving out of an optional leaves it engaged, so it is reset to leave the slot empty for the
    // next run.
    std::optional<std::string> out = std::move(value);
    value.reset();
    return out;
}

ExCmd::ExCmd() : state(std::make_shared<StateSlot>()) {}

ExCmd::~ExCmd()
{
    JoinWorker();
}

ExCmd* ExCmd::Init(const std::string& program, const std::vector<std::string>& args)
{
    env_.clear();
    for (const char* name : kEnvNames)
        env_.push_back(std::string(name) + "=" + envValue(name));

    // Our own lookup: with PATH unset or empty nothing is found, where a
    // library search would fall back to a built-in default path.
    path_ = program.find('/') != std::string::npos ? program : Process::LookPath(program, envValue("PATH"));

    argv_.clear();
    argv_.push_back(program);
    argv_.insert(argv_.end(), args.begin(), args.end());
    refused_ = false;
    afterRun_ = nullptr;

    auto p = std::make_shared<Process>(
        path_, argv_, env_,
        [this](std::string_view b) { ou.Write(b); },
        [this](std::string_view b) { er.Write(b); });
    {
        std::lock_guard<std::mutex> g(mu_);
        cmd = std::move(p);
    }
    // A new slot per Init means a worker still running from an earlier Exec posts into its own
    // slot, not this one.
    state = std::make_shared<StateSlot>();
    return this;
}

void ExCmd::Refuse()
{
    refused_ = true;
}

void ExCmd::SetAfterRun(std::function<void()> fn)
{
    afterRun_ = std::move(fn);
}

void ExCmd::JoinWorker()
{
    // A thread cannot join itself, so a call made on the worker thread skips the join.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void ExCmd::Exec()
{
    // An earlier worker must be gone before this run's values are handed over.
    JoinWorker();
    state->Drain();
    std::shared_ptr<Process> p;
    {
        std::lock_guard<std::mutex> g(mu_);
        p = cmd;
    }
    // Assigning to a still-joinable std::thread would terminate the process, which the join above
    // prevents. The lambda captures the slot and flags by value, so a later Init cannot change
    // what this run reports.
    worker_ = std::thread([this, p, st = state, startable = !refused_ && !path_.empty(),
                           after = afterRun_] { runOnce(p, st, startable, after); });
}

void ExCmd::exec()
{
    state->Drain();
    std::shared_ptr<Process> p;
    {
        std::lock_guard<std::mutex> g(mu_);
        p = cmd;
    }
    runOnce(p, state, !refused_ && !path_.empty(), afterRun_);
}

void ExCmd::runOnce(const std::shared_ptr<Process>& p, const std::shared_ptr<StateSlot>& st,
                    bool startable, const std::function<void()>& after)
{
    bool ok = false;
    // A missing process, a refused run or an unresolved path report failed without starting
    // anything.
    if (p && startable)
        ok = p->Run().Ok();
    if (after)
        after();
    st->Put(ok ? "finished" : "failed");
}

bool ExCmd::WaitDone()
{
    // A local copy keeps the slot alive while waiting, even if Init replaces state meanwhile.
    std::shared_ptr<StateSlot> st = state;
    return st->Take(nullptr) == "finished";
}

bool ExCmd::WaitDoneTimeout(int64_t timeoutNs)
{
    std::shared_ptr<StateSlot> st = state;
    return st->Take(&timeoutNs) == "finished";
}

std::string ExCmd::Output()
{
    return ou.TruncateString();
}

std::string ExCmd::Error()
{
    return er.TruncateString();
}

void ExCmd::ClearOutput()
{
    ou.Reset();
}

void ExCmd::ClearError()
{
    er.Reset();
}

void ExCmd::Kill()
{
    std::shared_ptr<Process> p;
    {
        std::lock_guard<std::mutex> g(mu_);
        p = cmd;
    }
    if (p)
        p->Kill();
}
