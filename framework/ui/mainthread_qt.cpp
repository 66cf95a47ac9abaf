#include "framework/ui/mainthread.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/ui/wndprivate_qt.h"

namespace {

struct Dispatcher {
    std::mutex mutex;
    // Lives on the main thread while calls are taken; Qt drops the calls still queued for
    // it when it is deleted.
    QObject* receiver = nullptr;
    // Calls posted before the toolkit's application object existed.
    std::vector<std::function<void()>> early;
    bool stopped = false;
    std::thread::id mainThread;
};

Dispatcher& TheDispatcher() {
    static Dispatcher dispatcher;
    return dispatcher;
}

void Queue(QObject* receiver, std::function<void()> fn) {
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

void AfxPostToMainThread(std::function<void()> fn) {
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    if (d.receiver != nullptr) {
        Queue(d.receiver, std::move(fn));
    } else if (!d.stopped) {
        d.early.push_back(std::move(fn));
    }
}

BOOL AfxPumpMessage() {
    if (QCoreApplication::instance() == nullptr) {
        return FALSE;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside any loop, windows released for deletion would otherwise wait for one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TRUE;
}

namespace zem::detail {

void StartMainThreadCalls() {
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    d.mainThread = std::this_thread::get_id();
    d.stopped = false;
    if (d.receiver == nullptr) {
        d.receiver = new QObject();
    }
    for (auto& fn : d.early) {
        Queue(d.receiver, std::move(fn));
    }
    d.early.clear();
}

void StopMainThreadCalls() {
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    delete d.receiver;
    d.receiver = nullptr;
    d.early.clear();
    d.stopped = true;
}

bool IsMainThread() {
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return d.receiver != nullptr && d.mainThread == std::this_thread::get_id();
}

}  // namespace zem::detail
