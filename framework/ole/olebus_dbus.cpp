#include "framework/ole/olebus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/hresult.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/olebusinterfaces_dbus.h"
#include "framework/ole/oleregistration.h"
#include "framework/ole/referenceledger.h"

// After the framework's headers: the bus library defines TRUE and FALSE as macros.
#include <dbus/dbus.h>

namespace zem {

namespace {

struct ErrorText {
    HRESULT code;
    const char* name;
    const char* text;
};

constexpr ErrorText kErrors[] = {
    {E_UNEXPECTED, "E_UNEXPECTED", "Catastrophic failure"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Ran out of memory"},
    {CO_E_SERVER_STOPPING, "CO_E_SERVER_STOPPING", "Object server is stopping when OLE service contacts it"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "Member not found."},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "Unknown name."},
};

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

QDBusMessage HresultError(const QDBusMessage& call, const BusNames& names, HRESULT hr, const QString& detail = {}) {
    const char* name = "E_UNEXPECTED";
    const char* text = "Catastrophic failure";
    for (const ErrorText& error : kErrors) {
        if (error.code == hr) {
            name = error.name;
            text = error.text;
        }
    }
    QString message = QStringLiteral("0x%1: %2")
                          .arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0'))
                          .arg(QLatin1String(text));
    if (!detail.isEmpty()) {
        message += QLatin1Char(' ') + detail;
    }
    return call.createErrorReply(ToQt(names.ErrorName(name)), message);
}

// Whether the string arguments of call stay within kMaxCallText characters in all. The
// lengths are all that is looked at: the text itself is not read.
bool WithinTextBound(const QDBusMessage& call) {
    std::size_t total = 0;
    for (const QVariant& argument : call.arguments()) {
        if (argument.userType() == QMetaType::QString) {
            total += static_cast<std::size_t>(argument.toString().size());
        } else if (argument.userType() == QMetaType::QStringList) {
            for (const QString& item : argument.toStringList()) {
                total += static_cast<std::size_t>(item.size()) + 1;
            }
        }
        if (total > kMaxCallText) {
            return false;
        }
    }
    return true;
}

// The bus library of the toolkit reads the connection on a thread of its own but lets the
// calls it delivers be freed on the thread that served them. The connection's library
// stops reading while more than its limit of received bytes (63 MiB) or descriptors is
// still held, and resumes when they are freed, from the freeing thread: a resumption the
// toolkit refuses from any thread but its own ("Socket notifiers cannot be enabled or
// disabled from another thread"), which would leave the program deaf to the bus for good.
// The limit is therefore never reached; the bus daemon keeps its own limit on what it
// queues for the program.
void NeverPauseReading(const QDBusConnection& bus) {
    auto* connection = static_cast<DBusConnection*>(bus.internalPointer());
    if (connection != nullptr) {
        dbus_connection_set_max_received_size(connection, LONG_MAX);
        dbus_connection_set_max_received_unix_fds(connection, LONG_MAX);
    }
}

// One factory on the bus: its object (the path of the factory and, below it, the paths of
// the objects it made) and its name.
class ClassPublication final : public QDBusVirtualObject {
    Q_OBJECT

public:
    ClassPublication(BusClass busClass, const QDBusConnection& bus)
        : m_class(std::move(busClass)), m_bus(bus), m_names(m_class.progId) {
        m_callers.setConnection(bus);
        m_callers.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&m_callers, &QDBusServiceWatcher::serviceUnregistered, this,
                         [this](const QString& caller) { OnCallerLeft(caller.toStdString()); });
        m_firstCreation.setSingleShot(true);
        QObject::connect(&m_firstCreation, &QTimer::timeout, this, [this] { NoClient(); });
    }

    ~ClassPublication() override {
        if (m_exported) {
            m_bus.unregisterObject(ToQt(m_names.FactoryPath()), QDBusConnection::UnregisterTree);
        }
        if (m_ownsName) {
            m_bus.unregisterService(ToQt(m_names.Service()));
        }
        // Disconnecting the objects gives back what their clients still held.
        m_ledger.ReleaseAll();
    }

    bool Publish() {
        NeverPauseReading(m_bus);
        // The bus library tells of its connection's end by a signal of its own.
        m_bus.connect(QString(), QStringLiteral(DBUS_PATH_LOCAL), QStringLiteral(DBUS_INTERFACE_LOCAL),
                      QStringLiteral("Disconnected"), this, SLOT(OnBusDisconnected()));
        m_exported = m_bus.registerVirtualObject(ToQt(m_names.FactoryPath()), this, QDBusConnection::SubPath);
        if (!m_exported) {
            return false;
        }
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(ToQt(m_names.Service()), QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        m_ownsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        if (m_ownsName) {
            m_firstCreation.start(m_class.firstCreationWait);
        }
        return m_ownsName;
    }

    QString introspect(const QString& path) const override {
        const std::string object = path.toStdString();
        if (object == m_names.FactoryPath()) {
            return ToQt(FactoryIntrospection(m_names, m_ledger.Objects()));
        }
        const CCmdTarget* target = m_ledger.Find(object);
        return target == nullptr ? QString() : ToQt(ObjectIntrospection(m_names, target->InterfaceNames()));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        if (!WithinTextBound(message)) {
            m_bus.send(message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("The arguments pass %1 characters, more than any call takes").arg(kMaxCallText)));
            return true;
        }
        if (message.interface() == QLatin1String(DBUS_INTERFACE_INTROSPECTABLE)) {
            Introspect(message);
            return true;
        }
        const std::string path = message.path().toStdString();
        if (path == m_names.FactoryPath()) {
            ServeFactory(message);
            return true;
        }
        if (m_ledger.Find(path) == nullptr) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownObject,
                                                QStringLiteral("No such object: %1").arg(message.path())));
            return true;
        }
        ServeObject(message, path);
        return true;
    }

private slots:
    void OnBusDisconnected() {
        // The callers went with the bus: what they held goes too, which may end the
        // program's lifetime by itself.
        m_ownsName = false;
        m_withdrawn = true;
        m_ledger.ReleaseAll();
        NoClient();
    }

private:
    // The method that message calls among methods, offered under the interfaces named in
    // offered; null after an error reply has been sent.
    const BusMethod* Resolve(const QDBusMessage& message, std::span<const BusMethod> methods,
                             const std::vector<std::string>& offered) {
        const std::string interface = message.interface().toStdString();
        bool interfaceKnown = interface.empty();
        for (const std::string& name : offered) {
            interfaceKnown = interfaceKnown || interface == m_names.Interface(name);
        }
        if (!interfaceKnown) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownInterface,
                                                QStringLiteral("No such interface: %1").arg(message.interface())));
            return nullptr;
        }
        for (const BusMethod& method : methods) {
            const bool isOffered = std::find(offered.begin(), offered.end(), method.interface) != offered.end();
            const bool named = interface.empty() || interface == m_names.Interface(method.interface);
            if (!isOffered || !named || message.member() != QLatin1String(method.member)) {
                continue;
            }
            if (message.signature().toStdString() != method.InSignature()) {
                m_bus.send(message.createErrorReply(
                    QDBusError::InvalidArgs, QStringLiteral("%1 takes the arguments \"%2\"")
                                                 .arg(QLatin1String(method.member), ToQt(method.InSignature()))));
                return nullptr;
            }
            return &method;
        }
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod,
                                            QStringLiteral("No such method: %1").arg(message.member())));
        return nullptr;
    }

    // The bus asks objects themselves for their description.
    void Introspect(const QDBusMessage& call) {
        if (call.member() != QLatin1String("Introspect") || !call.signature().isEmpty()) {
            m_bus.send(call.createErrorReply(QDBusError::UnknownMethod,
                                             QStringLiteral("No such method: %1").arg(call.member())));
            return;
        }
        const QString interfaces = introspect(call.path());
        if (interfaces.isEmpty()) {
            m_bus.send(call.createErrorReply(QDBusError::UnknownObject,
                                             QStringLiteral("No such object: %1").arg(call.path())));
            return;
        }
        m_bus.send(call.createReply(ToQt(IntrospectionDocument(interfaces.toStdString()))));
    }

    void ServeFactory(const QDBusMessage& call) {
        if (Resolve(call, FactoryMethods(), {"ClassFactory"}) == nullptr) {
            return;
        }
        if (m_withdrawn) {
            m_bus.send(HresultError(call, m_names, CO_E_SERVER_STOPPING));
            return;
        }
        if (m_class.singleCreation) {
            // The bus hands a new instance every creation that waited for it at once. The
            // one creation goes to the caller that has waited longest: the oldest
            // connection, whose unique name the bus numbered first. Serving whichever came
            // first would make every waiting caller race again for each instance, and
            // starve some of them.
            m_waiting.push_back(call);
            if (m_waiting.size() == 1) {
                QMetaObject::invokeMethod(
                    this, [this] { ServeOldestWaiting(); }, Qt::QueuedConnection);
            }
            return;
        }
        Create(call);
    }

    // A unique name's number, ":1.42" is 42; such names are given in increasing order.
    static unsigned long long ConnectionNumber(const QString& uniqueName) {
        const qsizetype dot = uniqueName.lastIndexOf(QLatin1Char('.'));
        bool ok = false;
        const unsigned long long number = uniqueName.mid(dot + 1).toULongLong(&ok);
        return ok ? number : ~0ULL;
    }

    void ServeOldestWaiting() {
        std::vector<QDBusMessage> waiting = std::move(m_waiting);
        m_waiting.clear();
        const auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
            return ConnectionNumber(a.service()) < ConnectionNumber(b.service());
        });
        const QDBusMessage chosen = *oldest;
        waiting.erase(oldest);
        Create(chosen);
        for (const QDBusMessage& other : waiting) {
            m_bus.send(HresultError(other, m_names, CO_E_SERVER_STOPPING));
        }
    }

    void Create(const QDBusMessage& call) {
        if (m_class.singleCreation) {
            // Single use: the next client makes the bus start another instance.
            m_withdrawn = true;
            if (m_ownsName) {
                m_bus.unregisterService(ToQt(m_names.Service()));
                m_ownsName = false;
            }
        }
        CCmdTarget* target = m_class.create ? m_class.create() : nullptr;
        if (target == nullptr) {
            m_bus.send(HresultError(call, m_names, E_OUTOFMEMORY));
            if (m_withdrawn) {
                // Its one creation failed: no client will come.
                NoClient();
            }
            return;
        }
        m_firstCreation.stop();
        const std::string path = m_names.ObjectPath(m_nextObject++);
        const std::string caller = call.service().toStdString();
        const bool newCaller = !m_ledger.Holds(caller);
        m_ledger.Add(path, target, caller);
        m_bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(ToQt(path)))));
        if (newCaller) {
            WatchCaller(caller);
        }
    }

    void ServeObject(const QDBusMessage& call, const std::string& path) {
        const CCmdTarget* target = m_ledger.Find(path);
        const BusMethod* method = Resolve(call, ObjectMethods(), target->InterfaceNames());
        if (method == nullptr) {
            return;
        }
        const std::string caller = call.service().toStdString();
        const std::string member = method->member;
        if (member == "QueryInterface") {
            const std::optional<GUID> iid = GuidFromString(call.arguments().at(0).toString().toStdString());
            m_bus.send(call.createReply(iid.has_value() && target->InternalQueryInterface(*iid)));
        } else if (member == "AddRef") {
            const bool newCaller = !m_ledger.Holds(caller);
            m_bus.send(call.createReply(static_cast<uint>(m_ledger.AddRef(path, caller))));
            if (newCaller) {
                WatchCaller(caller);
            }
        } else if (member == "Release") {
            Release(call, path, caller);
        } else if (member == "GetTypeInfoCount") {
            m_bus.send(call.createReply(0u));
        } else if (member == "GetIDsOfNames") {
            m_bus.send(HresultError(call, m_names, DISP_E_UNKNOWNNAME));
        } else {
            m_bus.send(HresultError(call, m_names, DISP_E_MEMBERNOTFOUND));
        }
    }

    void Release(const QDBusMessage& call, const std::string& path, const std::string& caller) {
        if (m_ledger.HoldsLast(path, caller)) {
            // The object goes now, and with it perhaps the program: make sure the reply has
            // reached the bus first.
            m_bus.send(call.createReply(0u));
            FlushToBus();
            m_ledger.Release(path, caller);
        } else {
            const std::optional<DWORD> left = m_ledger.Release(path, caller);
            if (!left.has_value()) {
                m_bus.send(HresultError(call, m_names, E_UNEXPECTED,
                                        QStringLiteral("The caller holds no reference to this object.")));
                return;
            }
            m_bus.send(call.createReply(static_cast<uint>(*left)));
        }
        if (!m_ledger.Holds(caller)) {
            m_callers.removeWatchedService(ToQt(caller));
        }
    }

    // Watches a caller that has just taken its first reference, so that its leaving gives
    // back what it holds.
    void WatchCaller(const std::string& caller) {
        const QString name = ToQt(caller);
        m_callers.addWatchedService(name);
        // The caller may have left before the watch began; its leaving would then go
        // unseen.
        const QDBusReply<bool> present = m_bus.interface()->isServiceRegistered(name);
        if (present.isValid() && !present.value()) {
            QMetaObject::invokeMethod(
                this, [this, caller] { OnCallerLeft(caller); }, Qt::QueuedConnection);
        }
    }

    void OnCallerLeft(const std::string& caller) {
        m_callers.removeWatchedService(ToQt(caller));
        m_ledger.ReleaseCaller(caller);
    }

    void NoClient() {
        m_firstCreation.stop();
        if (!m_noClientTold && m_class.noClient) {
            m_noClientTold = true;
            m_class.noClient();
        }
    }

    // A round trip to the bus: everything sent before it has been delivered to the bus
    // when it returns.
    void FlushToBus() {
        m_bus.call(QDBusMessage::createMethodCall(QStringLiteral(DBUS_SERVICE_DBUS), QStringLiteral(DBUS_PATH_DBUS),
                                                  QStringLiteral(DBUS_INTERFACE_DBUS), QStringLiteral("GetId")));
    }

    const BusClass m_class;
    QDBusConnection m_bus;
    BusNames m_names;
    QDBusServiceWatcher m_callers;
    QTimer m_firstCreation;
    ReferenceLedger m_ledger;
    bool m_exported = false;
    bool m_ownsName = false;
    bool m_withdrawn = false;
    bool m_noClientTold = false;
    unsigned m_nextObject = 1;
    std::vector<QDBusMessage> m_waiting;  // creations not yet served, for a single-use class
};

// Never destroyed: factories built during static initialisation outlive any static made
// after them, and withdraw themselves when they go.
std::map<std::string, QPointer<ClassPublication>>& Publications() {
    static auto* publications = new std::map<std::string, QPointer<ClassPublication>>;
    return *publications;
}

// The session bus as the environment names it now. (The bus library reads the variable
// once per process for its own session connection, so the address is passed here.)
QDBusConnection SessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        return QDBusConnection::sessionBus();
    }
    const QString text = QString::fromLocal8Bit(address);
    return QDBusConnection::connectToBus(text, QStringLiteral("zem-automation ") + text);
}

}  // namespace

bool PublishClass(BusClass busClass) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread() || !IsValidProgId(busClass.progId)) {
        return false;
    }
    const std::string progId = busClass.progId;
    if (const auto it = Publications().find(progId); it != Publications().end() && !it->second.isNull()) {
        return true;
    }
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    auto* publication = new ClassPublication(std::move(busClass), bus);
    publication->setParent(app);
    if (!publication->Publish()) {
        delete publication;
        return false;
    }
    Publications()[progId] = publication;
    return true;
}

void WithdrawClass(const std::string& progId) {
    const auto it = Publications().find(progId);
    if (it == Publications().end()) {
        return;
    }
    QPointer<ClassPublication> publication = it->second;
    Publications().erase(it);
    delete publication.data();
}

}  // namespace zem

#include "olebus_dbus.moc"
