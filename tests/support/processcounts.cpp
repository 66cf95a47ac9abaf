/*
 * Measures how many handles one thread or one socket adds, by counting before it exists and again
 * while it does. Each result is kept in a static, so later calls return the first measurement.
 */
#include "tests/support/processcounts.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/sys/csocket.h"

namespace zemtest {

int HandlesPerThread() {
    static const int handles = [] {
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false;
        bool release = false;
        const int before = CountOpenHandles();
        std::thread running([&] {
            std::unique_lock lock(mutex);
            started = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
        int during = 0;
        {
            std::unique_lock lock(mutex);
            // Counts only once the thread is running, and it cannot end before release is set: 10
            // handles before and 12 now give 2.
            cv.wait(lock, [&] { return started; });
            during = CountOpenHandles();
            release = true;
            cv.notify_all();
        }
        running.join();
        return during - before;
    }();
    return handles;
}

int HandlesPerSocket() {
    static const int handles = [] {
        const int before = CountOpenHandles();
        CSocket socket;
        socket.Create(0, SOCK_STREAM_TYPE, "127.0.0.1");
        // The count is taken before socket is destroyed, so it is still included.
        return CountOpenHandles() - before;
    }();
    return handles;
}

}  // namespace zemtest
