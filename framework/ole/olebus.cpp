/*
 * Publishes a COM-style class factory on the D-Bus session bus through Qt and serves the objects
 * it creates. PublishClass builds one ClassPublication per ProgID on the application's thread and
 * has it export its object tree, then claim its bus name. Calls enter at handleMessage, which
 * passes them to introspection, the factory or a created object; the latter two go through
 * Resolve, which checks interface, member and signature before anything acts on them. The
 * m_objects map is the shared state: it counts references per caller, so that a Release call, a
 * caller leaving the bus or the destructor gives back the right number.
 */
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
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/hresult.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/oleregistration.h"

namespace zem {

namespace {

struct ErrorText {
    HRESULT code;
    const char* name;
    const char* text;
};

// A code that is not listed here still reaches the client with its own number, but under the name
// and text of E_UNEXPECTED (see HresultError).
constexpr ErrorText kErrors[] = {
    {E_UNEXPECTED, "E_UNEXPECTED", "Catastrophic failure"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Ran out of memory"},
    {CO_E_SERVER_STOPPING, "CO_E_SERVER_STOPPING", "Object server is stopping when OLE service contacts it"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "Member not found."},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "Unknown name."},
};

// The type is a D-Bus signature: "s" is a string, "as" an array of strings, "av" an array of
// variants.
struct Argument {
    const char* name;
    const char* type;
};

// A method of the interfaces that every automation object shares (or of the factory's).
// The interface is named without its namespace.
struct Method {
    const char* interface;
    const char* member;
    std::initializer_list<Argument> in;
    // Used for the introspection text only. Replies are not checked against it, so the value that
    // ServeObject or ServeFactory sends has to be kept in step by hand.
    Argument out;

    // Joins the input types in order, as D-Bus writes the signature of a whole call: Invoke gives
    // "i" + "u" + "av" = "iuav", and AddRef gives an empty string. Resolve compares the result
    // with the signature of the message.
    QString InSignature() const {
        QString signature;
        for (const Argument& arg : in) {
            signature += QLatin1String(arg.type);
        }
        return signature;
    }
};

// Serves both as the dispatch table for Resolve and as the source of the introspection XML. A
// method added here also needs a branch in ServeObject, whose last branch otherwise answers it
// with DISP_E_MEMBERNOTFOUND.
const Method kObjectMethods[] = {
    {"IUnknown", "QueryInterface", {{"iid", "s"}}, {"supported", "b"}},
    {"IUnknown", "AddRef", {}, {"references", "u"}},
    {"IUnknown", "Release", {}, {"references", "u"}},
    {"IDispatch", "GetTypeInfoCount", {}, {"count", "u"}},
    {"IDispatch", "GetIDsOfNames", {{"names", "as"}}, {"dispIds", "ai"}},
    {"IDispatch", "Invoke", {{"dispIdMember", "i"}, {"flags", "u"}, {"arguments", "av"}}, {"result", "v"}},
};

const Method kFactoryMethods[] = {
    {"ClassFactory", "CreateInstance", {}, {"object", "o"}},
};

// The names go into the XML unescaped, so the tables must hold no characters that are special in
// XML.
QString MethodXml(const Method& method) {
    const auto arg = [](const Argument& a, const char* direction) {
        return QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"%3\"/>\n")
            .arg(QLatin1String(a.name), QLatin1String(a.type), QLatin1String(direction));
    };
    QString xml = QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(method.member));
    for (const Argument& a : method.in) {
        xml += arg(a, "in");
    }
    return xml + arg(method.out, "out") + QStringLiteral("    </method>\n");
}

// Leaves the node element open: Introspect appends the interfaces of the path and then the closing
// tag.
const char* const kIntrospectionHeader =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// The names of one class on the bus, all made from its ProgID "Namespace.Name".
class ClassNames {
public:
    // For "Acme.App" the service is "Acme.App", the namespace "Acme" and the factory path
    // "/Acme/App"; from these come "/Acme/App/Object1", "Acme.IDispatch" and
    // "Acme.Error.E_UNEXPECTED". The members are initialised in declaration order, so m_service
    // has to stay declared first. The replacement works on a copy because QString::replace changes
    // the string it is called on.
    explicit ClassNames(const std::string& progId)
        : m_service(QString::fromStdString(progId)),
          m_namespace(m_service.section(QLatin1Char('.'), 0, 0)),
          m_factoryPath(QLatin1Char('/') + QString(m_service).replace(QLatin1Char('.'), QLatin1Char('/'))) {}

    const QString& Service() const { return m_service; }
    const QString& FactoryPath() const { return m_factoryPath; }
    QString ObjectPath(unsigned number) const { return m_factoryPath + QStringLiteral("/Object%1").arg(number); }
    QString Interface(const char* name) const { return m_namespace + QLatin1Char('.') + QLatin1String(name); }
    QString ErrorName(const char* code) const { return m_namespace + QStringLiteral(".Error.") + QLatin1String(code); }

private:
    QString m_service;
    QString m_namespace;
    QString m_factoryPath;
};

// Builds an error reply whose name identifies the code and whose text starts with the code as
// eight zero-padded hex digits: a value of 0x8000FFFF listed as E_UNEXPECTED gives "0x8000ffff:
// Catastrophic failure". The cast to an unsigned 32-bit value keeps codes with the top bit set at
// eight digits. The detail is appended after the arg calls, so a percent sign in it is not taken
// for a placeholder.
QDBusMessage HresultError(const QDBusMessage& call, const ClassNames& names, HRESULT hr, const QString& detail = {}) {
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
    return call.createErrorReply(names.ErrorName(name), message);
}

// Picks from the table the methods whose interface equals shortName. A name without entries in the
// table still gives an element, only an empty one, so the interface is listed all the same.
QString InterfaceXml(const QString& qualifiedName, std::span<const Method> methods, const char* shortName) {
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(qualifiedName);
    for (const Method& method : methods) {
        if (qstrcmp(method.interface, shortName) == 0) {
            xml += MethodXml(method);
        }
    }
    return xml + QStringLiteral("  </interface>\n");
}

// Gives back count references of target, stopping when it has gone.
void ReleaseTimes(CCmdTarget* target, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (target->InternalRelease() == 0) {
            return;
        }
    }
}

// An object made by the factory, with the references its callers hold. The object's own
// count carries one reference per reference held here.
struct ObjectRecord {
    // Not deleted through this pointer: the object ends when InternalRelease drops its last
    // reference.
    CCmdTarget* target = nullptr;
    // Keyed by the caller's bus name. An entry counts at least 1, because GiveBack erases it at
    // zero; Release relies on this when it subtracts 1 and when it takes a single entry for a
    // single holder.
    std::map<QString, DWORD> holders;
};

// One factory on the bus: its object (the path of the factory and, below it, the paths of
// the objects it made) and its name.
class ClassPublication final : public QDBusVirtualObject {
public:
    // Only prepares the watcher; nothing appears on the bus until Publish. m_names is built from
    // m_class.progId, not from busClass, which has been moved from by then.
    ClassPublication(BusClass busClass, const QDBusConnection& bus)
        : m_class(std::move(busClass)), m_bus(bus), m_names(m_class.progId) {
        m_callers.setConnection(bus);
        m_callers.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&m_callers, &QDBusServiceWatcher::serviceUnregistered, this,
                         [this](const QString& caller) { OnCallerLeft(caller); });
    }

    // Takes the object tree and the name off the bus before it releases anything, so that clients
    // cannot reach objects that are being taken down. The two flags limit this to what Publish
    // achieved and ServeFactory has not already undone.
    ~ClassPublication() override {
        if (m_exported) {
            m_bus.unregisterObject(m_names.FactoryPath(), QDBusConnection::UnregisterTree);
        }
        if (m_ownsName) {
            m_bus.unregisterService(m_names.Service());
        }
        // Disconnecting an object gives back what its clients still held.
        while (!m_objects.empty()) {
            // The record is copied and erased before the release, and each round starts again from
            // begin(), so no iterator is held while a release runs the object's own code.
            const ObjectRecord object = m_objects.begin()->second;
            m_objects.erase(m_objects.begin());
            DWORD count = 0;
            // Sums over all callers: holders with 2 and 1 references make 3 releases.
            for (const auto& entry : object.holders) {
                count += entry.second;
            }
            ReleaseTimes(object.target, count);
        }
    }

    // Exports the object before it claims the name, so a client that sees the name can already
    // reach the factory. When it returns false an export may remain in place; PublishClass then
    // deletes the publication and the destructor removes it.
    bool Publish() {
        // SubPath also routes the paths below the factory here, which is how created objects are
        // served without being registered one by one.
        m_exported = m_bus.registerVirtualObject(m_names.FactoryPath(), this, QDBusConnection::SubPath);
        if (!m_exported) {
            return false;
        }
        // Without queueing, a name that has another owner fails at once instead of being handed
        // over later.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(m_names.Service(), QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        m_ownsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        return m_ownsName;
    }

    // Returns only the part of the description that is specific to the path. An empty result means
    // an unknown path, and Introspect turns it into an error.
    QString introspect(const QString& path) const override {
        if (path == m_names.FactoryPath()) {
            QString xml = InterfaceXml(m_names.Interface("ClassFactory"), kFactoryMethods, "ClassFactory");
            for (const auto& entry : m_objects) {
                // A child node carries a relative name, so only the last path section is written:
                // "/Acme/App/Object3" becomes "Object3".
                xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(entry.first.section(QLatin1Char('/'), -1));
            }
            return xml;
        }
        const auto it = m_objects.find(path);
        if (it == m_objects.end()) {
            return {};
        }
        QString xml;
        for (const std::string& name : it->second.target->InterfaceNames()) {
            xml += InterfaceXml(m_names.Interface(name.c_str()), kObjectMethods, name.c_str());
        }
        return xml;
    }

    // Returning true tells Qt that the message has been dealt with, which includes the cases
    // answered with an error; false leaves it to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        // Tested before the path, so the factory and its objects share one route for descriptions.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            Introspect(message);
            return true;
        }
        if (message.path() == m_names.FactoryPath()) {
            ServeFactory(message);
            return true;
        }
        // SubPath delivers calls for any path below the factory, including those of objects
        // already released. ServeObject looks the path up with at(), which throws for a missing
        // key, so unknown paths have to stop here.
        if (m_objects.count(message.path()) == 0) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownObject,
                                                QStringLiteral("No such object: %1").arg(message.path())));
            return true;
        }
        ServeObject(message);
        return true;
    }

private:
    // The method that message calls among methods, offered under the interfaces named in
    // offered; null after an error reply has been sent.
    const Method* Resolve(const QDBusMessage& message, std::span<const Method> methods,
                          const std::vector<std::string>& offered) {
        // D-Bus lets a call leave out its interface. Such a call passes here and is matched below
        // by member name alone, taking the first offered entry in table order.
        bool interfaceKnown = message.interface().isEmpty();
        for (const std::string& name : offered) {
            interfaceKnown = interfaceKnown || message.interface() == m_names.Interface(name.c_str());
        }
        if (!interfaceKnown) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownInterface,
                                                QStringLiteral("No such interface: %1").arg(message.interface())));
            return nullptr;
        }
        for (const Method& method : methods) {
            const bool isOffered = std::find(offered.begin(), offered.end(), method.interface) != offered.end();
            const bool named =
                message.interface().isEmpty() || message.interface() == m_names.Interface(method.interface);
            if (!isOffered || !named || message.member() != QLatin1String(method.member)) {
                continue;
            }
            // The signature must match exactly. This is what lets the handlers read arguments by
            // index without checking their number or type.
            if (message.signature() != method.InSignature()) {
                m_bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                    QStringLiteral("%1 takes the arguments \"%2\"")
                                                        .arg(QLatin1String(method.member), method.InSignature())));
                return nullptr;
            }
            // Points into one of the static tables, so it stays valid whatever happens to the
            // objects.
            return &method;
        }
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod,
                                            QStringLiteral("No such method: %1").arg(message.member())));
        return nullptr;
    }

    // The bus asks objects themselves for their description; the standard interfaces that
    // the bus library answers for every object are listed too.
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
        m_bus.send(call.createReply(QLatin1String(kIntrospectionHeader) + interfaces + QLatin1String("</node>\n")));
    }

    void ServeFactory(const QDBusMessage& call) {
        if (Resolve(call, kFactoryMethods, {"ClassFactory"}) == nullptr) {
            return;
        }
        if (m_withdrawn) {
            m_bus.send(HresultError(call, m_names, CO_E_SERVER_STOPPING));
            return;
        }
        // Withdrawn before the object is made, and not restored if creation fails. Creation calls
        // that still arrive afterwards get CO_E_SERVER_STOPPING from the test above.
        if (m_class.singleCreation) {
            // Single use: the next client makes the bus start another instance.
            m_withdrawn = true;
            if (m_ownsName) {
                m_bus.unregisterService(m_names.Service());
                m_ownsName = false;
            }
        }
        CCmdTarget* target = m_class.create ? m_class.create() : nullptr;
        if (target == nullptr) {
            m_bus.send(HresultError(call, m_names, E_OUTOFMEMORY));
            return;
        }
        // Numbers count up and are not handed out again when an object goes, so a client's old
        // path does not come to mean a newer object. A failed creation uses up no number.
        const QString path = m_names.ObjectPath(m_nextObject++);
        m_objects[path].target = target;
        m_bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        // Records the reference that the new object already carries as the caller's, hence no
        // InternalAddRef. It follows the reply because Hold may wait for an answer from the bus.
        Hold(path, call.service());
    }

    void ServeObject(const QDBusMessage& call) {
        const QString path = call.path();
        const Method* method = Resolve(call, kObjectMethods, m_objects.at(path).target->InterfaceNames());
        if (method == nullptr) {
            return;
        }
        ObjectRecord& object = m_objects.at(path);
        const QString caller = call.service();
        const QString member = QLatin1String(method->member);
        if (member == QLatin1String("QueryInterface")) {
            // Resolve has matched the signature "s", so argument 0 exists and is a string. Text
            // that yields no GUID is answered with false, not with an error.
            const std::optional<GUID> iid = GuidFromString(call.arguments().at(0).toString().toStdString());
            m_bus.send(call.createReply(iid.has_value() && object.target->InternalQueryInterface(*iid)));
        } else if (member == QLatin1String("AddRef")) {
            // The object's count and the caller's record must rise together, since GiveBack later
            // makes one InternalRelease per recorded reference. The reply carries the caller's own
            // count on this object, not the total over all callers.
            object.target->InternalAddRef();
            m_bus.send(call.createReply(static_cast<uint>(Hold(path, caller))));
        } else if (member == QLatin1String("Release")) {
            Release(call);
        } else if (member == QLatin1String("GetTypeInfoCount")) {
            m_bus.send(call.createReply(0u));
        } else if (member == QLatin1String("GetIDsOfNames")) {
            m_bus.send(HresultError(call, m_names, DISP_E_UNKNOWNNAME));
        } else {
            // Of the methods in the table only Invoke gets here.
            m_bus.send(HresultError(call, m_names, DISP_E_MEMBERNOTFOUND));
        }
    }

    // A caller can give back only what it holds itself; without an entry it gets an error and the
    // object's count stays as it is. With A holding 2 and B holding 1, a Release from A replies 1
    // and needs no flush; the flush comes only when the sole remaining holder gives back its last
    // reference.
    void Release(const QDBusMessage& call) {
        const QString path = call.path();
        const QString caller = call.service();
        std::map<QString, DWORD>& holders = m_objects.at(path).holders;
        const auto held = holders.find(caller);
        if (held == holders.end()) {
            m_bus.send(HresultError(call, m_names, E_UNEXPECTED,
                                    QStringLiteral("The caller holds no reference to this object.")));
            return;
        }
        const DWORD remaining = held->second - 1;
        m_bus.send(call.createReply(static_cast<uint>(remaining)));
        if (holders.size() == 1 && remaining == 0) {
            // The object goes now, and with it perhaps the program: make sure the reply has
            // reached the bus first.
            FlushToBus();
        }
        GiveBack(path, caller, 1);
    }

    // Records one more reference of caller on path (the object's count already carries
    // it); the caller's references on path.
    DWORD Hold(const QString& path, const QString& caller) {
        // Has to be worked out before the increment, after which the caller would always count as
        // a holder. One watch per caller is enough, however many objects it uses.
        const bool newCaller = !HoldsAny(caller);
        const DWORD count = ++m_objects.at(path).holders[caller];
        if (newCaller) {
            m_callers.addWatchedService(caller);
            // The caller may have left before the watch began; its leaving would then go
            // unseen.
            const QDBusReply<bool> present = m_bus.interface()->isServiceRegistered(caller);
            if (present.isValid() && !present.value()) {
                // Queued, so the references go only after the current call has been served, not
                // while Hold's callers still use the record. If the watcher reports the same
                // departure too, the second OnCallerLeft finds nothing left to give back.
                QMetaObject::invokeMethod(
                    this, [this, caller] { OnCallerLeft(caller); }, Qt::QueuedConnection);
            }
        }
        return count;
    }

    // Gives back count of the references caller holds on path; the object goes with the
    // last reference held by anyone.
    void GiveBack(const QString& path, const QString& caller, DWORD count) {
        const auto object = m_objects.find(path);
        if (object == m_objects.end()) {
            return;
        }
        const auto held = object->second.holders.find(caller);
        if (held == object->second.holders.end()) {
            return;
        }
        // Capped at what the caller holds, so the unsigned count cannot wrap: asking for 3 with 2
        // held gives back 2.
        count = std::min(count, held->second);
        held->second -= count;
        if (held->second == 0) {
            object->second.holders.erase(held);
            // Checked after the entry has been erased, and over all objects: the watch must stay
            // while the caller still holds a reference elsewhere.
            if (!HoldsAny(caller)) {
                m_callers.removeWatchedService(caller);
            }
        }
        // Copied out first, because erasing the record below destroys the field.
        CCmdTarget* target = object->second.target;
        if (object->second.holders.empty()) {
            m_objects.erase(object);
        }
        // The record is settled before the release, which may end the object and, through
        // it, the program's main window.
        ReleaseTimes(target, count);
    }

    void OnCallerLeft(const QString& caller) {
        // The holdings are collected before any is given back, because GiveBack erases from
        // m_objects and would invalidate the iteration.
        std::vector<std::pair<QString, DWORD>> held;
        for (const auto& [path, object] : m_objects) {
            if (const auto it = object.holders.find(caller); it != object.holders.end()) {
                held.emplace_back(path, it->second);
            }
        }
        for (const auto& [path, count] : held) {
            GiveBack(path, caller, count);
        }
    }

    bool HoldsAny(const QString& caller) const {
        for (const auto& entry : m_objects) {
            if (entry.second.holders.count(caller) != 0) {
                return true;
            }
        }
        return false;
    }

    // A round trip to the bus: everything sent before it has been delivered to the bus
    // when it returns.
    void FlushToBus() {
        // GetId is called just for its reply, which is ignored. The bus handles one connection's
        // messages in order, so its answer shows that the earlier ones have arrived. The default
        // call mode blocks without running the event loop, so no other call is served meanwhile.
        m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }

    // Must stay declared before m_names, which is initialised from it.
    const BusClass m_class;
    QDBusConnection m_bus;
    ClassNames m_names;
    QDBusServiceWatcher m_callers;
    bool m_exported = false;
    // Cleared when a single-use class gives up its name, so the destructor does not release it a
    // second time.
    bool m_ownsName = false;
    bool m_withdrawn = false;
    unsigned m_nextObject = 1;
    // Keyed by full object path. An entry goes together with its last holder.
    std::map<QString, ObjectRecord> m_objects;
};

// Never destroyed: factories built during static initialisation outlive any static made
// after them, and withdraw themselves when they go.
std::map<std::string, QPointer<ClassPublication>>& Publications() {
    // The QPointer turns null when the application deletes a publication as its child, so an entry
    // can outlast its object; PublishClass and WithdrawClass both allow for that.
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
    // Qt returns the existing connection when the name is already known. With the address as part
    // of the name, classes published under one address share a connection, and another address
    // gets a new one.
    return QDBusConnection::connectToBus(text, QStringLiteral("zem-automation ") + text);
}

}  // namespace

bool PublishClass(BusClass busClass) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread() || !IsValidProgId(busClass.progId)) {
        return false;
    }
    // Copied because busClass is moved into the publication before the name is needed as the map
    // key.
    const std::string progId = busClass.progId;
    if (const auto it = Publications().find(progId); it != Publications().end() && !it->second.isNull()) {
        // The publication already there is kept as it is; the create function and settings passed
        // in this time are dropped.
        return true;
    }
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    auto* publication = new ClassPublication(std::move(busClass), bus);
    // The application becomes the owner, so a class that is still published when the application
    // object is destroyed is taken off the bus by the destructor.
    publication->setParent(app);
    if (!publication->Publish()) {
        // Undoes a partial Publish through the destructor. The map is filled only on success, so a
        // later attempt starts afresh.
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
    // The pointer is copied and the entry erased before the delete, because the destructor
    // releases objects and may run their code; by then the class no longer counts as published. If
    // the application has already deleted the publication, the pointer is null and the delete does
    // nothing.
    QPointer<ClassPublication> publication = it->second;
    Publications().erase(it);
    delete publication.data();
}

}  // namespace zem
