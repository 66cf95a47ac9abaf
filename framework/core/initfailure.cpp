#include "framework/core/initfailure.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

#include "framework/core/commalist.h"

namespace zem {

namespace {

constexpr int kNoLimit = -1;

int ParseLimit(const char* value) {
    if (value == nullptr) {
        return kNoLimit;
    }
    const std::string_view text(value);
    int limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // The whole text must be one number from 0 up: "4" gives 4, while "", "4x", "-1" and a number
    // beyond int give kNoLimit.
    return ec == std::errc() && end == text.data() + text.size() && limit >= 0 ? limit : kNoLimit;
}

struct Switches {
    Switches() {
        SetInitFailures(std::getenv("ZEMSERVER_FAIL_INIT"));
        limit.store(ParseLimit(std::getenv("ZEMSERVER_FAIL_THREAD")));
        workerLimit.store(ParseLimit(std::getenv("ZEMSERVER_FAIL_WORKER")));
        lostLimit.store(ParseLimit(std::getenv("ZEMSERVER_LOSE_WORKER")));
    }
    void SetInitFailures(const char* list) {
        std::lock_guard lock(mutex);
        failures = list == nullptr ? "" : list;
        anyFailure.store(!failures.empty());
    }

    std::mutex mutex;
    std::string failures;
    // Every connection thread asks for its sockets: without a list, which is the normal
    // case, the answer comes without the lock.
    std::atomic<bool> anyFailure{false};
    std::atomic<int> limit{kNoLimit};
    std::atomic<int> workerLimit{kNoLimit};
    std::atomic<int> lostLimit{kNoLimit};
};

bool PastLimit(const std::atomic<int>& limit, int nRunning) {
    const int value = limit.load(std::memory_order_relaxed);
    return value != kNoLimit && nRunning >= value;
}

Switches& TheSwitches() {
    static Switches switches;
    return switches;
}

}  // namespace

bool InitFailureRequested(std::string_view step) {
    Switches& switches = TheSwitches();
    if (!switches.anyFailure.load()) {
        return false;
    }
    std::lock_guard lock(switches.mutex);
    return CommaListNames(switches.failures, step);
}

bool ThreadCreationRefused(int nRunning) {
    return PastLimit(TheSwitches().limit, nRunning);
}

bool WorkerEndsEarly(int nRunning) {
    return PastLimit(TheSwitches().workerLimit, nRunning);
}

bool WorkerIsLost(int nRunning) {
    return PastLimit(TheSwitches().lostLimit, nRunning);
}

void SetInitFailures(const char* list) {
    TheSwitches().SetInitFailures(list);
}

void SetThreadFailureLimit(const char* value) {
    TheSwitches().limit.store(ParseLimit(value));
}

void SetWorkerFailureLimit(const char* value) {
    TheSwitches().workerLimit.store(ParseLimit(value));
}

void SetLostWorkerLimit(const char* value) {
    TheSwitches().lostLimit.store(ParseLimit(value));
}

}  // namespace zem
