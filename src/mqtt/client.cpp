#include "mqtt/client.h"

#include <QFile>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The broker's refusals that another attempt cannot change, in MQTT 3.1.1's
// codes and in MQTT 5's.
bool refusedForGood(int connack)
{
    switch (connack) {
    case 1:
    case 2:
    case 4:
    case 5:
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
    case MQTT_RC_CLIENTID_NOT_VALID:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
    case MQTT_RC_BANNED:
    case MQTT_RC_BAD_AUTHENTICATION_METHOD: return true;
    default: return false;
    }
}

bool protocolRefused(int connack)
{
    return connack == 1 || connack == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
}

QString connackText(int rc)
{
    switch (rc) {
    case 1:
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION: return QStringLiteral("the broker speaks neither MQTT 5 nor MQTT 3.1.1");
    case 2:
    case MQTT_RC_CLIENTID_NOT_VALID: return QStringLiteral("the broker refused the client id");
    case 3:
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY: return QStringLiteral("the broker is unavailable");
    case 4:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD: return QStringLiteral("the broker refused the user name or password");
    case 5:
    case MQTT_RC_NOT_AUTHORIZED: return QStringLiteral("the broker refused the user name or password (not authorised)");
    default:
        if (rc >= 128)
            return QStringLiteral("the broker refused the connection (%1)")
                .arg(QString::fromUtf8(mosquitto_reason_string(rc)));
        return QStringLiteral("the broker refused the connection (code %1)").arg(rc);
    }
}

// What goes with the marker that asks for an acknowledgement: nothing.
constexpr char kMarkerPayload[] = "";

// The longest string an MQTT packet can carry.
constexpr qsizetype kMaxStringBytes = 65535;

QString shortened(const QByteArray &text)
{
    const QString shown = QString::fromUtf8(text);
    return shown.size() > 40 ? shown.left(40) + QStringLiteral("...") : shown;
}

} // namespace

QString mqttTopicProblem(const QByteArray &topic)
{
    if (topic.size() > kMaxStringBytes)
        return QStringLiteral("the topic \"%1\" is %2 bytes long, and MQTT takes at most %3")
            .arg(shortened(topic))
            .arg(topic.size())
            .arg(kMaxStringBytes);
    int rc = mosquitto_validate_utf8(topic.constData(), static_cast<int>(topic.size()));
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_pub_topic_check2(topic.constData(), static_cast<size_t>(topic.size()));
    if (rc != MOSQ_ERR_SUCCESS)
        return QStringLiteral("the topic \"%1\" cannot be used: %2")
            .arg(shortened(topic), QString::fromUtf8(mosquitto_strerror(rc)));
    return {};
}

QString mqttClientIdProblem(const QByteArray &id)
{
    if (id.size() > kMaxStringBytes)
        return QStringLiteral("the client id \"%1\" is %2 bytes long, and MQTT takes at most %3")
            .arg(shortened(id))
            .arg(id.size())
            .arg(kMaxStringBytes);
    const int rc = mosquitto_validate_utf8(id.constData(), static_cast<int>(id.size()));
    if (rc != MOSQ_ERR_SUCCESS)
        return QStringLiteral("the client id \"%1\" cannot be used: %2")
            .arg(shortened(id), QString::fromUtf8(mosquitto_strerror(rc)));
    return {};
}

MqttClient::MqttClient(const MqttOptions &options, QObject *parent) : QObject(parent), options_(options)
{
    initLibrary();
    miscTimer_ = new QTimer(this);
    miscTimer_->setInterval(1000);
    connect(miscTimer_, &QTimer::timeout, this, &MqttClient::onMisc);
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, &MqttClient::attempt);
    connectTimer_ = new QTimer(this);
    connectTimer_->setSingleShot(true);
    connect(connectTimer_, &QTimer::timeout, this, &MqttClient::onConnectTimeout);
    finishTimer_ = new QTimer(this);
    finishTimer_->setSingleShot(true);
    connect(finishTimer_, &QTimer::timeout, this, &MqttClient::finishNow);
    markerTimer_ = new QTimer(this);
    markerTimer_->setSingleShot(true);
    markerTimer_->setInterval(options_.markerIntervalMs);
    connect(markerTimer_, &QTimer::timeout, this, &MqttClient::sendMarker);
    password_ = options_.password;
    options_.password.fill('\0');
    options_.password.clear();
}

MqttClient::~MqttClient()
{
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    dropNotifiers();
    if (mosq_)
        mosquitto_destroy(mosq_);
    password_.fill('\0');
}

bool MqttClient::makeHandle(QString *problem)
{
    // Every attempt gets a handle of its own: what the library still holds
    // of a lost connection (QoS 1 messages it would send again, late) has
    // been counted as dropped and must not reach the broker after all.
    if (mosq_)
        mosquitto_destroy(mosq_);
    usedHandle_ = false;
    // A session that outlives the connection for as long as the will is
    // held back: a reconnection within it takes the session over, and the
    // broker forgets the will instead of publishing it.
    const bool keepSession = !options_.clientId.isEmpty() && options_.willDelaySeconds > 0;
    mosq_ = mosquitto_new(options_.clientId.isEmpty() ? nullptr : options_.clientId.constData(), !keepSession, this);
    if (!mosq_) {
        // The library does not say why; errno may be anybody's.
        *problem = mqttClientIdProblem(options_.clientId);
        if (problem->isEmpty())
            *problem = QStringLiteral("the library could not make a client");
        *problem = QStringLiteral("cannot set up the broker connection: %1").arg(*problem);
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnectCallback);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnectCallback);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublishCallback);
    mosquitto_log_callback_set(mosq_, &MqttClient::onLogCallback);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessageCallback);
    const bool v5 = protocol_ == MQTT_PROTOCOL_V5;
    int rc = mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    // A frame is worth most when it is fresh: each goes out at once rather
    // than waiting to be bundled with the next.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (rc == MOSQ_ERR_SUCCESS && !options_.username.isEmpty())
        rc = mosquitto_username_pw_set(mosq_, options_.username.constData(),
                                       password_.isEmpty() ? nullptr : password_.constData());
    if (rc == MOSQ_ERR_SUCCESS && !options_.willTopic.isEmpty()) {
        mosquitto_property *will = nullptr;
        if (v5 && keepSession)
            rc = mosquitto_property_add_int32(&will, MQTT_PROP_WILL_DELAY_INTERVAL,
                                              static_cast<uint32_t>(options_.willDelaySeconds));
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_will_set_v5(mosq_, options_.willTopic.constData(),
                                       static_cast<int>(options_.willPayload.size()), options_.willPayload.constData(),
                                       options_.willQos >= 0 ? options_.willQos : options_.qos, options_.willRetain,
                                       will);
        if (rc != MOSQ_ERR_SUCCESS) // taken by the library only on success
            mosquitto_property_free_all(&will);
    }
    if (rc == MOSQ_ERR_SUCCESS && v5 && keepSession) {
        mosquitto_property *session = nullptr;
        rc = mosquitto_property_add_int32(&session, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                          static_cast<uint32_t>(options_.willDelaySeconds));
        if (rc == MOSQ_ERR_SUCCESS) {
            // The library has no asynchronous connect that takes CONNECT
            // properties, but it keeps those of its blocking connect for
            // every later connection. Without a host that call stores them
            // and returns before it would touch the network.
            const int stored = mosquitto_connect_bind_v5(mosq_, nullptr, options_.broker.port,
                                                         options_.keepaliveSeconds, nullptr, session);
            if (stored != MOSQ_ERR_INVAL && stored != MOSQ_ERR_SUCCESS)
                rc = stored;
        }
        mosquitto_property_free_all(&session);
    }
    if (rc == MOSQ_ERR_SUCCESS && options_.broker.tls) {
        if (options_.caFile.isEmpty())
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(mosq_, QFile::encodeName(options_.caFile).constData(), nullptr, nullptr, nullptr,
                                   nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *problem =
            QStringLiteral("cannot set up the broker connection: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    return true;
}

void MqttClient::start()
{
    if (state_ != State::Idle)
        return;
    QString problem;
    if (!makeHandle(&problem)) {
        state_ = State::Failed;
        // Reported from the event loop, as every other outcome is.
        QTimer::singleShot(0, this, [this, problem] { emit failed(problem); });
        return;
    }
    retryMs_ = options_.firstRetryMs;
    attempt();
}

void MqttClient::attempt()
{
    state_ = State::Resolving;
    // The library looks the name up again, blocking; asked here first, a
    // name server that does not answer holds up nothing but this attempt.
    lookupId_ = QHostInfo::lookupHost(options_.broker.host, this, &MqttClient::onResolved);
}

void MqttClient::onResolved(const QHostInfo &info)
{
    lookupId_ = -1;
    if (state_ != State::Resolving)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        retryLater(QStringLiteral("cannot look up the broker %1: %2").arg(options_.broker.host, info.errorString()));
        return;
    }
    if (usedHandle_) {
        QString problem;
        if (!makeHandle(&problem)) {
            fail(problem);
            return;
        }
    }
    usedHandle_ = true;
    state_ = State::Connecting;
    connack_ = -1;
    disconnect_ = -1;
    lastLog_.clear();
    errno = 0;
    const int rc = mosquitto_connect_async(mosq_, options_.broker.host.toUtf8().constData(), options_.broker.port,
                                           options_.keepaliveSeconds);
    const int error = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        const QString reason = describe(rc, error);
        if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_INVAL)
            fail(reason);
        else
            retryLater(reason);
        return;
    }
    connectTimer_->start(options_.connectTimeoutMs);
    miscTimer_->start();
    settle();
}

void MqttClient::onReadable()
{
    settle(mosquitto_loop_read(mosq_, 1));
}

void MqttClient::onWritable()
{
    // A TLS handshake moves on only in the read call, also when it is the
    // socket's room to write that it waits for.
    if (state_ == State::Connecting && options_.broker.tls) {
        const int rc = mosquitto_loop_read(mosq_, 1);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0) {
            settle(rc);
            return;
        }
    }
    settle(mosquitto_loop_write(mosq_, 1));
}

void MqttClient::onMisc()
{
    settle(mosquitto_loop_misc(mosq_));
}

void MqttClient::onConnectTimeout()
{
    if (state_ == State::Connecting)
        retryLater(QStringLiteral("no answer from the broker at %1 within %2 s")
                       .arg(options_.broker.where())
                       .arg(options_.connectTimeoutMs / 1000.0));
}

bool MqttClient::publish(const QByteArray &topic, const QByteArray &payload, bool retain, bool counted)
{
    if (state_ != State::Connected || backlog_ >= options_.backlogLimit ||
        unacknowledged_.size() >= options_.backlogLimit) {
        ++dropped_;
        return false;
    }
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, topic.constData(), static_cast<int>(payload.size()),
                                     payload.constData(), options_.qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The connection broke under the write; the read side reports it.
        ++dropped_;
        settle();
        return false;
    }
    ++sent_;
    if (counted)
        ++counted_;
    if (options_.qos > 0) {
        // Its acknowledgement vouches for everything sent before it.
        unacknowledged_.insert(mid);
        awaiting_.emplace_back(mid, counted_);
    } else if (counted && !options_.markerTopic.isEmpty() && !markerTimer_->isActive() && awaiting_.empty()) {
        markerTimer_->start();
    }
    ++backlog_;
    settle();
    return true;
}

bool MqttClient::publishMarker()
{
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, options_.markerTopic.constData(), 0, kMarkerPayload, 1, false) !=
        MOSQ_ERR_SUCCESS)
        return false;
    unacknowledged_.insert(mid);
    awaiting_.emplace_back(mid, counted_);
    return true;
}

void MqttClient::sendMarker()
{
    // One at a time: its acknowledgement starts the wait for the next.
    if (state_ != State::Connected || !awaiting_.empty() || counted_ == confirmed_)
        return;
    publishMarker();
    settle();
}

void MqttClient::confirm(int mid)
{
    unacknowledged_.remove(mid);
    // Acknowledgements come in the order of the messages; one that was not
    // asked for (a QoS 0 message written) vouches for nothing.
    const auto it = std::find_if(awaiting_.begin(), awaiting_.end(), [mid](const auto &m) { return m.first == mid; });
    if (it == awaiting_.end())
        return;
    const qint64 before = confirmed_;
    confirmed_ = std::max(confirmed_, it->second);
    awaiting_.erase(awaiting_.begin(), it + 1);
    if (confirmed_ > before)
        emit confirmed(confirmed_);
    if (options_.qos == 0 && !options_.markerTopic.isEmpty() && counted_ > confirmed_ && awaiting_.empty() &&
        state_ == State::Connected && !markerTimer_->isActive())
        markerTimer_->start();
}

void MqttClient::finish(const QByteArray &topic, const QByteArray &payload, int timeoutMs, bool retain)
{
    if (state_ == State::Draining || state_ == State::Closing)
        return;
    if (state_ != State::Connected) {
        finishNow();
        return;
    }
    lastTopic_ = topic;
    lastPayload_ = payload;
    lastRetain_ = retain;
    finishTimer_->start(timeoutMs);
    markerTimer_->stop();
    // The frames since the last acknowledgement are known to have arrived
    // only once one more has come.
    if (options_.qos == 0 && !options_.markerTopic.isEmpty() && counted_ > confirmed_)
        publishMarker();
    if (unacknowledged_.isEmpty()) {
        sendLastAndDisconnect();
    } else {
        state_ = State::Draining;
        settle();
    }
}

void MqttClient::finishNow()
{
    const bool failed = state_ == State::Failed;
    close();
    if (failed)
        state_ = State::Failed;
    // Always from the event loop, so that a caller of finish() hears of it
    // after the call has returned, as it does when the broker takes time.
    QTimer::singleShot(0, this, [this] { emit finished(); });
}

void MqttClient::sendLastAndDisconnect()
{
    state_ = State::Closing;
    if (!lastTopic_.isEmpty())
        mosquitto_publish(mosq_, nullptr, lastTopic_.constData(), static_cast<int>(lastPayload_.size()),
                          lastPayload_.constData(), options_.qos, lastRetain_);
    mosquitto_disconnect(mosq_);
    settle();
}

void MqttClient::forgetUnconfirmed()
{
    // A new connection starts afresh: what the old one had not been
    // vouched for, in the library's queue, in the socket buffers or on the
    // way, may never have reached the broker.
    const qint64 lost = counted_ - confirmed_;
    counted_ = confirmed_ = 0;
    awaiting_.clear();
    markerTimer_->stop();
    if (lost > 0) {
        dropped_ += lost;
        sent_ -= lost;
        emit messagesLost(static_cast<int>(lost));
    }
}

void MqttClient::close()
{
    forgetUnconfirmed();
    state_ = State::Closed;
    finishTimer_->stop();
    retryTimer_->stop();
    connectTimer_->stop();
    miscTimer_->stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    dropNotifiers();
}

void MqttClient::settle(int rc)
{
    if (!mosq_)
        return;

    // An error that closed the socket without a word from the callbacks (a
    // failed TLS handshake) counts as a disconnect.
    if (rc != MOSQ_ERR_SUCCESS && disconnect_ < 0 && mosquitto_socket(mosq_) < 0 &&
        (state_ == State::Connecting || state_ == State::Connected || state_ == State::Draining ||
         state_ == State::Closing)) {
        disconnect_ = rc;
        disconnectErrno_ = errno;
    }
    if (!mosquitto_want_write(mosq_))
        backlog_ = 0;
    syncNotifiers();
    if (wantReady_ && canTake()) {
        wantReady_ = false;
        emit ready();
    }

    const int connack = connack_;
    const int disconnect = disconnect_;
    connack_ = -1;
    disconnect_ = -1;
    if (connack >= 0 && state_ == State::Connecting) {
        if (connack == 0) {
            state_ = State::Connected;
            connectTimer_->stop();
            retryMs_ = options_.firstRetryMs;
            // A fresh handle: nothing waits for an acknowledgement yet.
            unacknowledged_.clear();
            awaiting_.clear();
            counted_ = confirmed_ = 0;
            backlog_ = 0;
            received_.clear();
            // Asked before anything is published, so that the broker's
            // retained answers come ahead of whatever they decide.
            for (const QByteArray &topic : options_.subscriptions)
                mosquitto_subscribe(mosq_, nullptr, topic.constData(), 1);
            if (!options_.subscriptions.isEmpty())
                syncNotifiers();
            if (disconnect < 0) {
                emit connected();
                return;
            }
        } else if (protocolRefused(connack) && protocol_ == MQTT_PROTOCOL_V5) {
            // An older broker: the will is then published as soon as a
            // connection ends, even one that is taken over.
            protocol_ = MQTT_PROTOCOL_V311;
            connectTimer_->stop();
            miscTimer_->stop();
            dropNotifiers();
            state_ = State::Waiting;
            retryTimer_->start(0);
            return;
        } else if (refusedForGood(connack)) {
            fail(connackText(connack));
            return;
        } else {
            retryLater(connackText(connack));
            return;
        }
    }
    // Handed on only while the connection stands, each once, also when a
    // slot publishes and so comes back here.
    while (state_ == State::Connected && disconnect < 0 && !received_.empty()) {
        const auto [topic, payload] = received_.front();
        received_.pop_front();
        emit message(topic, payload);
    }
    if (state_ == State::Draining && unacknowledged_.isEmpty() && disconnect < 0)
        sendLastAndDisconnect();
    if (disconnect < 0)
        return;
    if (state_ == State::Closing || state_ == State::Draining) {
        finishNow();
        return;
    }
    if (state_ == State::Closed)
        return;
    if (state_ != State::Connecting && state_ != State::Connected)
        return;
    const QString reason = describe(disconnect, disconnectErrno_);
    if (disconnect == MOSQ_ERR_TLS || disconnect == MOSQ_ERR_TLS_HANDSHAKE)
        fail(reason);
    else
        retryLater(reason);
}

void MqttClient::syncNotifiers()
{
    const int fd = mosquitto_socket(mosq_);
    if (fd != fd_ || fd < 0)
        dropNotifiers();
    if (fd < 0)
        return;
    if (!readNotifier_) {
        fd_ = fd;
        readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(readNotifier_, &QSocketNotifier::activated, this, &MqttClient::onReadable);
        writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &MqttClient::onWritable);
    }
    writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::dropNotifiers()
{
    // Possibly inside one of their own signals: switched off now, deleted
    // once it has returned.
    for (QSocketNotifier *n : {readNotifier_, writeNotifier_}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    readNotifier_ = writeNotifier_ = nullptr;
    fd_ = -1;
}

void MqttClient::retryLater(const QString &reason)
{
    forgetUnconfirmed();
    connectTimer_->stop();
    miscTimer_->stop();
    dropNotifiers();
    state_ = State::Waiting;
    const int wait = retryMs_;
    retryMs_ = std::min(retryMs_ * 2, options_.maxRetryMs);
    retryTimer_->start(wait);
    emit lost(reason, wait);
}

void MqttClient::fail(const QString &reason)
{
    close();
    state_ = State::Failed;
    emit failed(reason);
}

QString MqttClient::describe(int rc, int error) const
{
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("cannot reach the broker at %1: %2")
            .arg(options_.broker.where(), QString::fromLocal8Bit(std::strerror(error)));
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the broker at %1 closed the connection").arg(options_.broker.where());
    case MOSQ_ERR_KEEPALIVE: return QStringLiteral("the broker at %1 stopped answering").arg(options_.broker.where());
    case MOSQ_ERR_CONN_REFUSED:
        return QStringLiteral("the broker at %1 refused the connection").arg(options_.broker.where());
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE: {
        // The library's own words say which check failed ("certificate
        // verify failed").
        QString detail = lastLog_;
        const qsizetype routines = detail.lastIndexOf(QLatin1String("::"));
        if (routines >= 0)
            detail = detail.mid(routines + 2);
        return QStringLiteral("TLS with the broker at %1 failed%2")
            .arg(options_.broker.where(), detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    }
    default:
        if (rc >= 128) // an MQTT 5 broker's own reason
            return QStringLiteral("the broker at %1 ended the connection: %2")
                .arg(options_.broker.where(), QString::fromUtf8(mosquitto_reason_string(rc)));
        return QStringLiteral("the connection to the broker at %1 failed: %2")
            .arg(options_.broker.where(), QString::fromUtf8(mosquitto_strerror(rc)));
    }
}

void MqttClient::onConnectCallback(mosquitto *, void *self, int rc)
{
    static_cast<MqttClient *>(self)->connack_ = rc;
}

void MqttClient::onDisconnectCallback(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    client->disconnectErrno_ = errno;
    // A clean end of our own asking is 0; anything else is a loss.
    client->disconnect_ = rc == MOSQ_ERR_SUCCESS ? 0 : rc;
}

void MqttClient::onPublishCallback(mosquitto *, void *self, int mid)
{
    // At QoS 0 when it has been written, at QoS 1 when the broker has it.
    static_cast<MqttClient *>(self)->confirm(mid);
}

void MqttClient::onMessageCallback(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *client = static_cast<MqttClient *>(self);
    // A broker that floods a connection that does not keep up gets its
    // oldest messages thrown away rather than memory without end.
    if (client->received_.size() >= 1000)
        client->received_.pop_front();
    client->received_.emplace_back(QByteArray(m->topic),
                                   QByteArray(static_cast<const char *>(m->payload), m->payloadlen));
}

void MqttClient::onLogCallback(mosquitto *, void *self, int level, const char *text)
{
    // Only the library's errors, for the reason a TLS failure gives; the
    // library never writes the password into its log.
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING))
        static_cast<MqttClient *>(self)->lastLog_ = QString::fromUtf8(text).trimmed();
}
