/*
 * onSubject parses each envelope, rewrites its content with sorted keys and puts a copy on every
 * queue whose key matches the subject plus topic. Each queue has one worker running doSubject,
 * which calls its handler in arrival order. Registration and shutdown take mtx exclusively;
 * dispatch takes it shared. Shutdown puts an empty item on each queue and joins the workers, so
 * messages queued before it are still handled.
 */
#include "TopicFilt.h"

#include <utility>

#include "Loger.h"
#include "NClient.h"

namespace {

// Splits on every dot and keeps empty tokens, so "a..b" gives a, "", b. The views point into s,
// which must outlive the result.
std::vector<std::string_view> splitTokens(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    for (;;) {
        size_t dot = s.find('.', pos);
        if (dot == std::string_view::npos) {
            out.push_back(s.substr(pos));
            return out;
        }
        out.push_back(s.substr(pos, dot - pos));
        pos = dot + 1;
    }
}

// The content is written again with object keys in sorted order. Integers stay integers of
// their full width; whole numbers written with a fraction become integers, as the other
// modules write them.
nlohmann::json sortedCopy(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object: {
            nlohmann::json o = nlohmann::json::object();
            // The default nlohmann::json object is a std::map, so inserting the keys here orders
            // them.
            for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = sortedCopy(it.value());
            return o;
        }
        case Json::value_t::array: {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : j) a.push_back(sortedCopy(e));
            return a;
        }
        case Json::value_t::string:
            return j.get_ref<const std::string&>();
        case Json::value_t::boolean:
            return j.get<bool>();
        case Json::value_t::number_integer:
            return j.get<int64_t>();
        case Json::value_t::number_unsigned:
            return j.get<uint64_t>();
        case Json::value_t::number_float: {
            double v = j.get<double>();
            // The bounds keep the cast within int64_t range, where it is defined. For example, 3.0
            // becomes 3, 3.5 stays 3.5 and 1e19 stays a double; NaN fails every comparison and
            // stays a double.
            if (v > -9.2e18 && v < 9.2e18 && v == static_cast<double>(static_cast<int64_t>(v)))
                return static_cast<int64_t>(v);
            return v;
        }
        default:
            // Null and any other type become null.
            return nullptr;
    }
}

}  // namespace

TopicFilt::~TopicFilt() { Shutdown(); }

TopicFilt* TopicFilt::Init(NClient* owner) {
    std::unique_lock<std::shared_mutex> l(mtx);
    client = owner;
    chMsg.clear();
    return this;
}

void TopicFilt::RegistInterestTopic(const std::string& subj, const std::string& pattern, int capacity,
                                    SubjHandler handler) {
    std::unique_lock<std::shared_mutex> l(mtx);
    if (stopped) return;
    // A capacity of zero or less is passed to Chan as 0.
    auto ch = std::make_shared<MsgChan>(capacity > 0 ? static_cast<size_t>(capacity) : 0);
    // Registrations with the same subj and pattern share one key but each get their own queue, so
    // all of them receive a matching message.
    chMsg[subj + "." + pattern].push_back(ch);
    workers.emplace_back(&TopicFilt::doSubject, this, ch, std::move(handler));
}

void TopicFilt::doSubject(std::shared_ptr<MsgChan> ch, SubjHandler handler) {
    for (;;) {
        std::optional<stdMsg> item = ch->Take();
        // Only Shutdown puts an empty item, and it ends this worker.
        if (!item) return;
        // A fresh copy per call; the handler may keep what it needs.
        stdMsg msg = std::move(*item);
        handler(this, msg.Subj, msg.Head, msg.Content);
    }
}

void TopicFilt::onSubject(const std::string& subj, std::string_view data) {
    stdMsg msg;
    try {
        // A truthy result from Unmarshal is an error; the envelope and any exception while
        // rewriting it are dropped without a log.
        if (Unmarshal(data, msg.Head)) return;
        msg.Content = record::DumpSorted(sortedCopy(msg.Head.Content));
    } catch (const std::exception&) {
        return;
    }
    // The content now travels as text in msg.Content, so the JSON tree is cleared before the
    // message is copied to each queue.
    msg.Head.Content = Json();
    msg.Subj = subj;

    // For example, subject "dev" with topic "set.wan" gives "dev.set.wan", which matches keys such
    // as "dev.set.*" or "dev.>".
    const std::string actual = subj + "." + msg.Head.Topic;
    // Put may wait on a full queue while this shared lock is held, so registration and Shutdown
    // wait too.
    std::shared_lock<std::shared_mutex> l(mtx);
    for (const auto& [key, queues] : chMsg) {
        if (!isMatchTopic(actual, key)) continue;
        for (const auto& q : queues) q->Put(msg);
    }
}

bool TopicFilt::ReplyTo(const std::string& src, const std::string& topic, const Json&, const Json& rsp) {
    // The first three characters are replaced: for example, "req.set" is answered on "rsp.set".
    if (topic.size() < 3) {
        LOG_ERROR("no answer topic for request topic \"{}\"", topic);
        return false;
    }
    return client->Publish(src, "rsp" + topic.substr(3), rsp);
}

// Traces: "dev.x" matches "dev.*"; "dev.a.b" matches "dev.>"; "dev" does not match "dev.>" because
// ">" needs a token. A ">" anywhere in the pattern accepts the rest once it is reached.
bool TopicFilt::isMatchTopic(const std::string& actual, const std::string& pattern) {
    if (actual == pattern) return true;
    auto a = splitTokens(actual);
    auto p = splitTokens(pattern);
    size_t i = 0;
    for (;; ++i) {
        if (i == a.size()) return p.size() == i;
        if (i < p.size() && (a[i] == p[i] || p[i] == "*")) continue;
        break;
    }
    return i < p.size() && p[i] == ">";
}

void TopicFilt::Shutdown() {
    std::vector<std::shared_ptr<MsgChan>> queues;
    std::vector<std::thread> threads;
    {
        std::unique_lock<std::shared_mutex> l(mtx);
        // A second call, such as from the destructor after an explicit Shutdown, returns here.
        if (stopped) return;
        stopped = true;
        for (auto& [key, qs] : chMsg)
            for (auto& q : qs) queues.push_back(q);
        // The threads are moved out so the joins run without mtx, letting handlers that take the
        // lock finish.
        threads.swap(workers);
    }
    for (auto& q : queues) q->Put(std::nullopt);
    for (auto& t : threads) t.join();
}
