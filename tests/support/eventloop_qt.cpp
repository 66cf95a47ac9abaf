#include "tests/support/eventloop.h"

#include <QCoreApplication>
#include <QTimer>

namespace zemtest {

bool RunEventLoopUntilQuit(int timeoutMs) {
    constexpr int kTimedOut = 0x7A7A;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kTimedOut); });
    guard.start(timeoutMs);
    return QCoreApplication::exec() != kTimedOut;
}

}  // namespace zemtest
