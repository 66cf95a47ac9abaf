// zemclient [PROGID]
//
// Creates an object of the automation class PROGID ("ZemServer.Application" when none is
// given) through its class factory on the session bus, which starts a server for it when
// needed, and prints one line: the object's path and the unique bus name of the server
// that holds it. It then holds the object until its standard input ends or it receives
// SIGINT or SIGTERM, releases it and exits with status 0. Failures are told on standard
// error with status 1: the object cannot be created, the release fails, or the server
// or the session bus ends while the object is held; 2 for a wrong command line. --help and --version print
// on standard output and exit with status 0.
//
// Each server serves one creation. A request that reaches a server which has served its
// one already is refused, and one whose server left before answering is lost; both are
// asked again at once by the well-known name, keeping their place in the bus's queue for
// the next server it starts, until the bus's own reply timeout has passed since the first
// request.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "framework/ole/busnames.h"
#include "res/version.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool CatchEndSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void Fail(const QString& text) {
    std::fprintf(stderr, "zemclient: %s\n", qPrintable(text));
}

QString Describe(const QDBusMessage& error) {
    return error.errorName() + QStringLiteral(": ") + error.errorMessage();
}

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// A refused or lost creation is worth asking again: the server has served its one creation
// (CO_E_SERVER_STOPPING), or it left the bus without answering.
bool IsWorthAskingAgain(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage &&
           (reply.errorName().endsWith(QLatin1String(".CO_E_SERVER_STOPPING")) ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"));
}

// Asks for a new object by the well-known name until it is made, the answer is a failure
// that asking again cannot mend, or the deadline has passed; the last answer. A refused
// creation is asked again at once: the name is not taken while the bus starts the next
// instance, so the call waits in the bus's queue for it, and the bus hands the queue to
// the new instance in the order the calls came. A pause would only give the place to
// clients that asked later, and starve some.
QDBusMessage CreateObject(QDBusConnection& bus, const zem::BusNames& names) {
    const QDBusMessage create =
        QDBusMessage::createMethodCall(ToQt(names.Service()), ToQt(names.FactoryPath()),
                                       ToQt(names.Interface("ClassFactory")), QStringLiteral("CreateInstance"));
    using Clock = std::chrono::steady_clock;
    // As long as the bus itself waits for a reply.
    const Clock::time_point deadline = Clock::now() + zem::kBusReplyTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const QDBusMessage reply =
            bus.call(create, QDBus::Block, static_cast<int>(std::max<long long>(left.count(), 1)));
        if (!IsWorthAskingAgain(reply) || Clock::now() >= deadline) {
            return reply;
        }
    }
}

// Creates the object, tells its path and server, holds it until told to let go and
// releases it; the exit status.
int HoldObject(QDBusConnection& bus, const zem::BusNames& names) {
    const QDBusMessage created = CreateObject(bus, names);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty() ||
        created.arguments().first().userType() != qMetaTypeId<QDBusObjectPath>()) {
        Fail(QStringLiteral("cannot create %1: %2")
                 .arg(ToQt(names.Service()), created.type() == QDBusMessage::ErrorMessage
                                                 ? Describe(created)
                                                 : QStringLiteral("no object path")));
        return 1;
    }
    const QString path = created.arguments().first().value<QDBusObjectPath>().path();
    const QString server = created.service();
    std::printf("%s %s\n", qPrintable(path), qPrintable(server));
    std::fflush(stdout);

    bool serverGone = false;
    QDBusServiceWatcher watcher(server, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] {
        serverGone = true;
        QCoreApplication::quit();
    });
    // The bus library tells of the connection's end by a signal of its own.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), QCoreApplication::instance(), SLOT(quit()));
    QSocketNotifier endSignals(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&endSignals, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // A server that left before the watch began would go unseen.
    if (!bus.interface()->isServiceRegistered(server).value()) {
        serverGone = true;
    } else {
        QCoreApplication::exec();
    }

    if (serverGone) {
        Fail(QStringLiteral("the server %1 has ended; the object is gone").arg(server));
        return 1;
    }
    if (!bus.isConnected()) {
        Fail(QStringLiteral("the session bus has gone; the object is gone"));
        return 1;
    }
    const QDBusMessage released = bus.call(
        QDBusMessage::createMethodCall(server, path, ToQt(names.Interface("IUnknown")), QStringLiteral("Release")));
    if (released.type() != QDBusMessage::ReplyMessage) {
        Fail(QStringLiteral("cannot release %1: %2").arg(path, Describe(released)));
        return 1;
    }
    return 0;
}

// The class to create, from the command line; exits for --help, --version and a wrong
// command line.
QString ProgIdFromCommandLine(const QCoreApplication& app) {
    const std::string_view version = ZemServerVersion();
    QCoreApplication::setApplicationVersion(
        QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size())));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates an object of an automation class on the session bus (starting a server for it), prints its\n"
        "path and the unique bus name of its server, and holds it until standard input ends or SIGINT or\n"
        "SIGTERM comes; then releases it. See zemclient(1)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PROGID"),
                                 QStringLiteral("the class, \"Namespace.Name\" (default ZemServer.Application)"),
                                 QStringLiteral("[PROGID]"));
    if (!parser.parse(app.arguments()) || parser.positionalArguments().size() > 1) {
        Fail(parser.errorText().isEmpty() ? QStringLiteral("one PROGID at most") : parser.errorText());
        std::fputs(qPrintable(parser.helpText()), stderr);
        std::exit(2);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    const QStringList args = parser.positionalArguments();
    return args.isEmpty() ? QStringLiteral("ZemServer.Application") : args.first();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const zem::BusNames names(ProgIdFromCommandLine(app).toStdString());
    if (!CatchEndSignals()) {
        Fail(QStringLiteral("cannot catch SIGINT and SIGTERM"));
        return 1;
    }

    // The bus library registers the types of its queued signals (QDBusMessage, QDBusError)
    // only once its thread runs, which puts the toolkit's type registry after that
    // thread's manager in the order of exit-time destruction: a message handled while the
    // program ends would then meet a registry already gone ("Trying to construct an
    // instance of an invalid type"). Registered first, the registry outlives the manager.
    qRegisterMetaType<QDBusMessage>();
    qRegisterMetaType<QDBusError>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Fail(QStringLiteral("cannot reach the session bus: ") + bus.lastError().message());
        return 1;
    }
    return HoldObject(bus, names);
}
