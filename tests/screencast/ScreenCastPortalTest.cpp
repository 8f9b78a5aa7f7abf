// The screen cast handshake against a portal of the test's own on a private session bus: the
// calls in order, each answer taken from its request's Response signal, the pointer mode the
// portal offers, the stream's node, place and PipeWire remote; a declined share, a missing
// portal, and the session closed whenever the cast does not go on. Skips where dbus-daemon is
// missing. (The PipeWire stream itself needs a compositor and is not run here.)
#include "screencast/ScreenCastPortal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace {

struct TStreamEntry {
    uint Node = 0;
    QVariantMap Properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TStreamEntry& entry)
{
    argument.beginStructure();
    argument << entry.Node << entry.Properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TStreamEntry& entry)
{
    argument.beginStructure();
    argument >> entry.Node >> entry.Properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(TStreamEntry)

namespace {

// How the fake portal behaves, and what it saw.
struct TPortalScript {
    uint CursorModes = 0;  // AvailableCursorModes; 0 for a portal that has no such property
    uint StartAnswer = 0;  // the Response code of Start: 0 shared, 1 declined by the user
    int RemoteFd = -1;     // what OpenPipeWireRemote hands over

    std::mutex Lock;
    std::condition_variable Changed;
    QStringList Calls;              // method names in the order called
    QVariantMap SelectOptions;      // the options SelectSources was given
    QStringList ClosedSessions;
};

// org.freedesktop.portal.Desktop on the bus: every path under / is handled here.
class TFakePortal : public QDBusVirtualObject {
public:
    explicit TFakePortal(TPortalScript& script) : FScript(script) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus(connection);
        const QString member = message.member();
        std::unique_lock lock(FScript.Lock);
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
            FScript.ClosedSessions << message.path();
            bus.send(message.createReply());
            FScript.Changed.notify_all();
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            if (FScript.CursorModes == 0)
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                  QStringLiteral("No such property")));
            else
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(FScript.CursorModes))));
            return true;
        }
        if (message.interface() != QLatin1String("org.freedesktop.portal.ScreenCast"))
            return false;
        FScript.Calls << member;
        if (member == QLatin1String("OpenPipeWireRemote")) {
            bus.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(FScript.RemoteFd))));
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        uint code = 0;
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            results.insert(QStringLiteral("session_handle"),
                           QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                               .arg(sender, options.value(QStringLiteral("session_handle_token")).toString()));
        } else if (member == QLatin1String("SelectSources")) {
            FScript.SelectOptions = options;
        } else if (member == QLatin1String("Start")) {
            code = FScript.StartAnswer;
            // A monitor right of a 1280 pixel wide one.
            const TStreamEntry monitor{42, {{QStringLiteral("position"), QVariant::fromValue(QPoint(1280, 0))},
                                            {QStringLiteral("size"), QVariant::fromValue(QSize(1920, 1080))}}};
            if (code == 0)
                results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<TStreamEntry>{monitor}));
        } else {
            return false;
        }
        // The request's path first, its answer after, as a portal does.
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response =
            QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        bus.send(response);
        return true;
    }

private:
    TPortalScript& FScript;
};

// The portal's own connection and event loop, on a thread of its own: the client's calls block.
class TPortalThread : public QThread {
public:
    TPortalThread(QString address, TPortalScript& script) : FAddress(std::move(address)), FScript(script) {}

    bool WaitUntilServing()
    {
        std::unique_lock lock(FLock);
        FReady.wait(lock, [this] { return FServing.has_value(); });
        return *FServing;
    }

protected:
    void run() override
    {
        bool serving = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(FAddress, QStringLiteral("fake-portal"));
            TFakePortal portal(FScript);
            serving = bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
                      bus.registerVirtualObject(QStringLiteral("/"), &portal, QDBusConnection::SubPath);
            {
                std::lock_guard lock(FLock);
                FServing = serving;
            }
            FReady.notify_all();
            if (serving)
                exec();
            bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

private:
    QString FAddress;
    TPortalScript& FScript;
    std::mutex FLock;
    std::condition_variable FReady;
    std::optional<bool> FServing;
};

class ScreenCastPortal : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<TStreamEntry>();
        qDBusRegisterMetaType<QList<TStreamEntry>>();
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!FDaemon.waitForStarted(10000) || !FDaemon.waitForReadyRead(10000))
            GTEST_SKIP() << "dbus-daemon did not start (is it installed?)";
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
        FClient = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(FAddress, QStringLiteral("client")));
        ASSERT_TRUE(FClient->isConnected()) << FClient->lastError().message().toStdString();
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        FPipeRead = ends[0];
        FPipeWrite = ends[1];
        FScript.RemoteFd = FPipeRead;
    }

    void TearDown() override
    {
        if (FPortal) {
            FPortal->quit();
            FPortal->wait();
        }
        FClient.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        FDaemon.kill();
        FDaemon.waitForFinished();
        for (int fd : {FPipeRead, FPipeWrite})
            if (fd >= 0)
                ::close(fd);
    }

    void ServePortal()
    {
        FPortal = std::make_unique<TPortalThread>(FAddress, FScript);
        FPortal->start();
        ASSERT_TRUE(FPortal->WaitUntilServing());
    }

    // Close travels without an answer awaited: wait for the portal to have it.
    QStringList ClosedSessions()
    {
        std::unique_lock lock(FScript.Lock);
        FScript.Changed.wait_for(lock, std::chrono::seconds(10), [this] { return !FScript.ClosedSessions.isEmpty(); });
        return FScript.ClosedSessions;
    }

    QProcess FDaemon;
    QString FAddress;
    std::unique_ptr<QDBusConnection> FClient;
    TPortalScript FScript;
    std::unique_ptr<TPortalThread> FPortal;
    int FPipeRead = -1;
    int FPipeWrite = -1;
};

TEST_F(ScreenCastPortal, TheHandshakeGivesTheMonitorsStreamAndItsRemote)
{
    ServePortal();
    const screencast::TScreenCastStream stream = screencast::StartScreenCast(*FClient, true, 10000);
    {
        // Each answer came on the request path the call's token named, or the call would not end.
        std::lock_guard lock(FScript.Lock);
        EXPECT_EQ(FScript.Calls, (QStringList{"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
        EXPECT_EQ(FScript.SelectOptions.value("types").toUInt(), 1u); // a monitor
        EXPECT_FALSE(FScript.SelectOptions.value("multiple").toBool());
    }
    EXPECT_EQ(stream.Node, 42u);
    EXPECT_EQ(stream.Area, QRect(1280, 0, 1920, 1080));
    EXPECT_TRUE(stream.Session.startsWith("/org/freedesktop/portal/desktop/session/"));
    // The remote handed over is the portal's own: what is written at its end arrives here.
    ASSERT_GE(stream.Fd, 0);
    ASSERT_EQ(::write(FPipeWrite, "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(stream.Fd, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    ::close(stream.Fd);

    screencast::CloseScreenCast(*FClient, stream.Session);
    EXPECT_EQ(ClosedSessions(), QStringList{stream.Session});
}

TEST_F(ScreenCastPortal, ThePointerIsAskedForInTheWaysThePortalOffers)
{
    ServePortal();
    struct TCase {
        bool Cursor;
        uint Offered; // hidden 1, embedded 2, as metadata 4; 0: the portal does not say
        std::optional<uint> Asked;
    };
    for (const TCase& test : {TCase{true, 1 | 2 | 4, 2u}, TCase{false, 1 | 2 | 4, 1u}, TCase{true, 1, 1u}, TCase{true, 0, {}}}) {
        SCOPED_TRACE(testing::Message() << "cursor " << test.Cursor << ", offered " << test.Offered);
        {
            std::lock_guard lock(FScript.Lock);
            FScript.CursorModes = test.Offered;
        }
        const screencast::TScreenCastStream stream = screencast::StartScreenCast(*FClient, test.Cursor, 10000);
        ::close(stream.Fd);
        std::lock_guard lock(FScript.Lock);
        ASSERT_EQ(FScript.SelectOptions.contains("cursor_mode"), test.Asked.has_value());
        if (test.Asked) {
            EXPECT_EQ(FScript.SelectOptions.value("cursor_mode").toUInt(), *test.Asked);
        }
    }
}

TEST_F(ScreenCastPortal, ADeclinedShareIsAbortedAndItsSessionClosed)
{
    FScript.StartAnswer = 1;
    ServePortal();
    try {
        screencast::StartScreenCast(*FClient, false, 10000);
        FAIL() << "a declined share was taken as shared";
    } catch (const app::ERecordError& error) {
        EXPECT_EQ(error.Kind(), platform::TErrorKind::ekAborted);
        EXPECT_NE(std::string(error.what()).find("declined"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ClosedSessions().size(), 1);
    std::lock_guard lock(FScript.Lock);
    EXPECT_EQ(FScript.Calls, (QStringList{"CreateSession", "SelectSources", "Start"}));
}

TEST_F(ScreenCastPortal, ABusWithoutAPortalSaysSo)
{
    try {
        screencast::StartScreenCast(*FClient, false, 10000);
        FAIL() << "a screen cast started without a portal";
    } catch (const app::ERecordError& error) {
        EXPECT_EQ(error.Kind(), platform::TErrorKind::ekUnsupported);
        EXPECT_NE(std::string(error.what()).find("no screen cast portal"), std::string::npos) << error.what();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
