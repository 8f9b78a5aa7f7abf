/*
 * Shares a monitor through the desktop portal's ScreenCast interface over D-Bus and hands back
 * what a PipeWire stream needs: the session path, the stream node, the monitor's area and a file
 * descriptor for the PipeWire remote. StartScreenCast runs CreateSession, SelectSources and Start
 * through TPortalCall, which listens for each request's Response signal before sending the call
 * and then waits for the answer in a local event loop. OpenPipeWireRemote answers directly. Once a
 * session exists, any failure closes it before the error leaves. CloseScreenCast ends a session
 * without waiting for a reply.
 */
#include "screencast/ScreenCastPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>

#include <unistd.h>

namespace screencast {

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// These are bit values of the portal's source types and cursor modes; AvailableCursorModes is a
// mask of the cursor modes.
constexpr std::uint32_t SourceMonitor = 1;
constexpr std::uint32_t CursorHidden = 1;
constexpr std::uint32_t CursorEmbedded = 2;

// Errors leave as app::ERecordError with ekIOFailure unless a kind is given.
[[noreturn]] void Fail(const QString& text, platform::TErrorKind kind = platform::TErrorKind::ekIOFailure)
{
    throw app::ERecordError(text.toStdString(), kind);
}

// Waits for the Response signal of one request: the portal's answer to a call.
class TResponse : public QObject {
    Q_OBJECT
public:
    bool Answered = false;
    // Code is read only after Answered is set. The portal answers 0 for success and 1 when the
    // user declined; Call treats every other value as a failure.
    std::uint32_t Code = 2;
    QVariantMap Results;

public slots:
    // This is the slot for the Response signal; Done wakes the local event loop in
    // TPortalCall::Call.
    void Receive(uint code, const QVariantMap& results)
    {
        Answered = true;
        Code = code;
        Results = results;
        emit Done();
    }

signals:
    void Done();
};

// A portal call that answers through a request object: the object's path is known before the
// call (from the caller's unique name and a token of its own), so the answer cannot come
// before it is listened for.
class TPortalCall {
public:
    // answerMilliseconds bounds the wait for a Response, which may include the user's choice in a
    // dialog. The method call itself has its own 30-second limit.
    TPortalCall(const QDBusConnection& connection, int answerMilliseconds)
        : FConnection(connection), FTimeout(answerMilliseconds)
    {
    }

    QVariantMap Call(const QString& method, QList<QVariant> arguments, QVariantMap options)
    {
        // The token names the request object. A unique name such as :1.42 becomes 1_42, giving a
        // path ending in request/1_42/loopcraft<number>.
        const QString token = QStringLiteral("loopcraft%1").arg(QRandomGenerator::global()->generate());
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = FConnection.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        TResponse response;
        // Subscribing before the call means that a Response sent as soon as the portal handles the
        // call is not missed.
        FConnection.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), &response,
                            SLOT(Receive(uint, QVariantMap)));
        QDBusMessage message = QDBusMessage::createMethodCall(PortalService, PortalPath, ScreenCastInterface, method);
        arguments.append(options);
        message.setArguments(arguments);
        // The blocking call returns the request handle, not the answer; the answer comes later as
        // the Response signal.
        const QDBusMessage reply = FConnection.call(message, QDBus::Block, 30000);
        // A failed call is reported as unsupported. ServiceUnknown means no portal is running, and
        // any other error carries the portal's message.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            FConnection.disconnect(PortalService, path, RequestInterface, QStringLiteral("Response"), &response,
                                   SLOT(Receive(uint, QVariantMap)));
            Fail(reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
                     ? QStringLiteral("The desktop offers no screen cast portal (org.freedesktop.portal.Desktop)")
                     : QStringLiteral("The screen cast portal refused %1: %2").arg(method, reply.errorMessage()),
                 platform::TErrorKind::ekUnsupported);
        }
        // If the Response has already been delivered there is nothing to wait for. Otherwise the
        // loop ends on Done or after FTimeout milliseconds.
        if (!response.Answered) {
            QEventLoop loop;
            QObject::connect(&response, &TResponse::Done, &loop, &QEventLoop::quit);
            QTimer::singleShot(FTimeout, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The match is removed on every path out, before response, a local, is destroyed.
        FConnection.disconnect(PortalService, path, RequestInterface, QStringLiteral("Response"), &response,
                               SLOT(Receive(uint, QVariantMap)));
        if (!response.Answered)
            Fail(QStringLiteral("The screen cast portal did not answer %1").arg(method));
        // Code 1 is the user declining, reported as ekAborted like a stream the desktop ended.
        if (response.Code == 1)
            Fail(QStringLiteral("The screen was not shared: the request was declined"), platform::TErrorKind::ekAborted);
        if (response.Code != 0)
            Fail(QStringLiteral("The screen cast portal could not %1").arg(method));
        return response.Results;
    }

private:
    QDBusConnection FConnection;
    int FTimeout;
};

// Reads one property of the ScreenCast interface. A failed call or a missing value gives 0, which
// the caller treats as unknown.
std::uint32_t PortalProperty(const QDBusConnection& connection, const QString& name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalService, PortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message.setArguments({ScreenCastInterface, name});
    const QDBusReply<QDBusVariant> reply = connection.call(message, QDBus::Block, 30000);
    return reply.isValid() ? reply.value().variant().toUInt() : 0;
}

// Reads a D-Bus structure of two ints, as in the portal's position and size; anything else gives
// (0, 0).
QPoint PairOf(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return {};
    const auto argument = value.value<QDBusArgument>();
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return {first, second};
}

} // namespace

TScreenCastStream StartScreenCast(const QDBusConnection& connection, bool cursor, int answerMilliseconds)
{
    // Without a connected bus no portal can be reached, so this is ekUnsupported rather than an
    // I/O failure.
    if (!connection.isConnected())
        Fail(QStringLiteral("There is no session bus to reach the screen cast portal by"), platform::TErrorKind::ekUnsupported);
    TPortalCall portal(connection, answerMilliseconds);
    TScreenCastStream stream;

    // CreateSession's own options carry a session_handle_token, and Call adds the request's
    // handle_token.
    const QVariantMap created = portal.Call(
        QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), QStringLiteral("loopcraft%1").arg(QRandomGenerator::global()->generate())}});
    stream.Session = created.value(QStringLiteral("session_handle")).toString();
    if (stream.Session.isEmpty())
        Fail(QStringLiteral("The screen cast portal made no session"));
    // From here on a session exists, so every failure, whether raised here or by Call, closes it
    // before rethrowing.
    try {
        QVariantMap select{{QStringLiteral("types"), QVariant::fromValue<uint>(SourceMonitor)},
                           {QStringLiteral("multiple"), false}};
        // Older portals know of no pointer modes; those that do say which they offer.
        const std::uint32_t cursorModes = PortalProperty(connection, QStringLiteral("AvailableCursorModes"));
        // Example: cursorModes 3 (hidden and embedded) with the cursor asked for gives embedded.
        // cursorModes 1, or the cursor not asked for, gives hidden, and 0 leaves the option out.
        if (cursorModes != 0)
            select.insert(QStringLiteral("cursor_mode"),
                          QVariant::fromValue<uint>(cursor && (cursorModes & CursorEmbedded) != 0 ? CursorEmbedded
                                                                                                   : CursorHidden));
        const QDBusObjectPath session(stream.Session);
        // Only the success of SelectSources matters; its results are not used.
        portal.Call(QStringLiteral("SelectSources"), {QVariant::fromValue(session)}, select);
        // The empty string is Start's parent window argument.
        const QVariantMap started =
            portal.Call(QStringLiteral("Start"), {QVariant::fromValue(session), QString()}, {});

        // streams is an array of (node, properties) structures.
        const QVariant streams = started.value(QStringLiteral("streams"));
        if (!streams.canConvert<QDBusArgument>())
            Fail(QStringLiteral("The screen cast portal gave no stream"));
        const auto list = streams.value<QDBusArgument>();
        bool found = false;
        list.beginArray();
        // Every entry is read, even after the first, so the array is consumed whole before
        // endArray.
        while (!list.atEnd()) {
            uint node = 0;
            QVariantMap properties;
            list.beginStructure();
            list >> node >> properties;
            list.endStructure();
            if (found)
                continue; // one monitor was asked for: the first stream is it
            found = true;
            stream.Node = node;
            // position and size are the monitor's place on the desktop, and OpenScreenCast
            // subtracts its corner to cut the region. A missing value reads as (0, 0).
            stream.Area = QRect(PairOf(properties.value(QStringLiteral("position"))),
                                QSize(PairOf(properties.value(QStringLiteral("size"))).x(),
                                      PairOf(properties.value(QStringLiteral("size"))).y()));
        }
        list.endArray();
        if (!found)
            Fail(QStringLiteral("The screen cast portal gave no stream"));

        // OpenPipeWireRemote answers directly with a Unix fd rather than through a request object.
        QDBusMessage open = QDBusMessage::createMethodCall(PortalService, PortalPath, ScreenCastInterface,
                                                           QStringLiteral("OpenPipeWireRemote"));
        open.setArguments({QVariant::fromValue(session), QVariantMap()});
        const QDBusReply<QDBusUnixFileDescriptor> remote = connection.call(open, QDBus::Block, 30000);
        if (!remote.isValid() || !remote.value().isValid())
            Fail(QStringLiteral("The screen cast portal gave no PipeWire remote: %1").arg(remote.error().message()));
        // The reply's descriptor belongs to the QDBusUnixFileDescriptor and goes with it, so a
        // duplicate is kept; the caller owns stream.Fd.
        stream.Fd = ::dup(remote.value().fileDescriptor());
        if (stream.Fd < 0)
            Fail(QStringLiteral("The PipeWire remote cannot be kept"));
    } catch (...) {
        // Ending the session here keeps a failed start from leaving the portal's session open.
        CloseScreenCast(connection, stream.Session);
        throw;
    }
    return stream;
}

// An empty session means none was made, so there is nothing to close.
void CloseScreenCast(const QDBusConnection& connection, const QString& session)
{
    if (session.isEmpty())
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(PortalService, session, QStringLiteral("org.freedesktop.portal.Session"),
                                                        QStringLiteral("Close"));
    // NoBlock sends Close without waiting, so closing never stalls on the portal; a failure of the
    // call is not reported.
    QDBusConnection(connection).call(close, QDBus::NoBlock);
}

} // namespace screencast

#include "ScreenCastPortal.moc"
