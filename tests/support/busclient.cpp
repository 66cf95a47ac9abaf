/*
 * Gives a test its own D-Bus connection through QtDBus and turns calls and replies into plain C++
 * values. The constructor registers a connection under a name, and later methods look it up again
 * by that name, so the object holds just the name and a flag. Call converts the arguments, sends
 * the message and processes events until the reply is in, then flattens it to text. PidOf and
 * NameHasOwner are ordinary calls to the bus itself, built on Call.
 */
#include "tests/support/busclient.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace zemtest {

namespace {

void EnsureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps using argc and argv for as long as it lives, so they are static
        // rather than locals.
        static int argc = 1;
        static char name[] = "zemtest";
        static char* argv[] = {name, nullptr};
        // Never deleted, so clients made later in the process find it through instance().
        static auto* app = new QCoreApplication(argc, argv);
        (void)app;
    }
}

QDBusConnection Connection(const std::string& name) {
    return QDBusConnection(QString::fromStdString(name));
}

// The C++ type held in arg decides the D-Bus type sent: an std::int32_t goes out as "i", an
// std::uint32_t as "u", a vector of strings as "as". A caller must therefore pick the exact
// integer type the called method declares.
QVariant ToVariant(const BusArg& arg) {
    struct Visitor {
        QVariant operator()(const std::string& s) const { return QString::fromStdString(s); }
        QVariant operator()(bool b) const { return b; }
        QVariant operator()(std::int32_t i) const { return static_cast<int>(i); }
        QVariant operator()(std::uint32_t u) const { return static_cast<uint>(u); }
        QVariant operator()(const std::vector<std::string>& list) const {
            QStringList strings;
            for (const std::string& s : list) {
                strings << QString::fromStdString(s);
            }
            return strings;
        }
        QVariant operator()(const VariantArray& array) const {
            QVariantList items;
            for (const std::string& s : array.strings) {
                items << QVariant::fromValue(QDBusVariant(QString::fromStdString(s)));
            }
            return items;
        }
    };
    return std::visit(Visitor{}, arg);
}

// Numbers take the last line: an unsigned 4242 becomes "4242", which PidOf parses back.
std::string ToText(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path().toStdString();
    }
    if (value.userType() == QMetaType::Bool) {
        return value.toBool() ? "true" : "false";
    }
    return value.toString().toStdString();
}

}  // namespace

BusClient::BusClient() {
    EnsureApplication();
    static std::atomic<int> counter{0};
    // Qt hands back the existing connection when a name is already registered, so the counter
    // gives each client a fresh one ("zemtest-client-1", then "zemtest-client-2").
    m_name = "zemtest-client-" + std::to_string(++counter);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    m_connected =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(address ? address : ""), QString::fromStdString(m_name))
            .isConnected();
}

BusClient::~BusClient() {
    Leave();
}

bool BusClient::Connected() const {
    return m_connected;
}

std::string BusClient::UniqueName() const {
    return m_connected ? Connection(m_name).baseService().toStdString() : std::string();
}

BusReply BusClient::Call(const std::string& destination, const std::string& path, const std::string& interface,
                         const std::string& member, const std::vector<BusArg>& args, int timeoutMs) {
    BusReply reply;
    if (!m_connected) {
        reply.errorName = "not connected";
        return reply;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromStdString(destination), QString::fromStdString(path),
                                       QString::fromStdString(interface), QString::fromStdString(member));
    QVariantList arguments;
    for (const BusArg& arg : args) {
        arguments << ToVariant(arg);
    }
    call.setArguments(arguments);
    // The loop below has no limit of its own: once timeoutMs has passed, QtDBus finishes the
    // pending call with an error reply, and that ends it.
    QDBusPendingCall pending = Connection(m_name).asyncCall(call, timeoutMs);
    // Events are processed by hand rather than in a nested loop: once the application has
    // been told to quit (what a server in this process does when its last object goes), no
    // loop would run any more. The reply's watcher and the timer wake the waiting.
    QDBusPendingCallWatcher watcher(pending);
    // A tick every 20 ms bounds each WaitForMoreEvents, so isFinished() is looked at again even
    // when no other event arrives.
    QTimer wake;
    wake.start(20);
    while (!pending.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const QDBusMessage answer = pending.reply();
    reply.sender = answer.service().toStdString();
    // An error reply keeps ok false and values empty; its arguments are not copied.
    if (answer.type() == QDBusMessage::ErrorMessage) {
        reply.errorName = answer.errorName().toStdString();
        reply.errorMessage = answer.errorMessage().toStdString();
        return reply;
    }
    reply.ok = answer.type() == QDBusMessage::ReplyMessage;
    for (const QVariant& value : answer.arguments()) {
        reply.values.push_back(ToText(value));
    }
    return reply;
}

int BusClient::PidOf(const std::string& name) {
    const BusReply reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetConnectionUnixProcessID", {name});
    // The bus answers a name without an owner with an error, which becomes -1 here.
    return reply.ok ? std::atoi(reply.Value().c_str()) : -1;
}

bool BusClient::NameHasOwner(const std::string& name) {
    const BusReply reply =
        Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", {name});
    // A call that fails also gives false, so false alone does not prove that the name is free.
    return reply.ok && reply.Value() == "true";
}

void BusClient::Leave() {
    if (m_connected) {
        // Qt closes the connection once no QDBusConnection refers to it; the handles made by
        // Connection() are temporaries, so none holds it open. Clearing the flag makes a second
        // Leave, or the destructor after it, do nothing.
        QDBusConnection::disconnectFromBus(QString::fromStdString(m_name));
        m_connected = false;
    }
}

}  // namespace zemtest
