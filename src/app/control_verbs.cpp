#include "app/control_verbs.h"

#include "core/control/pairing_desk.h"
#include "core/control/single_instance.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <utility>

namespace ombrix {

namespace {

using json = nlohmann::json;
using Verb = std::function<void(QLocalSocket *, const QByteArray &, const ControlParts &)>;

void sendLine(QLocalSocket *socket, const json &message)
{
    socket->write(QByteArray::fromStdString(message.dump()) + '\n');
}

void endWith(QLocalSocket *socket, const json &message)
{
    sendLine(socket, message);
    socket->disconnectFromServer();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Only the headless program has the desk.
bool hasDesk(QLocalSocket *socket, const ControlParts &parts)
{
    if (parts.desk)
        return true;
    endWith(socket, {{"error", "this program asks in its window"}});
    return false;
}

// "pairing": the questions waiting, as one line, then one answer line per
// question the user answers ({"id":N,"allow":bool}), each acknowledged.
void pairing(QLocalSocket *socket, const QByteArray &, const ControlParts &parts)
{
    if (!hasDesk(socket, parts))
        return;
    PairingDesk &desk = *parts.desk;
    const auto now = std::chrono::steady_clock::now();
    json waiting = json::array();
    for (const PairingDesk::Question &question : desk.waiting())
        waiting.push_back(
            {{"id", question.id},
             {"name", utf8(question.name)},
             {"address", utf8(question.address)},
             {"secondsAgo", std::chrono::duration_cast<std::chrono::seconds>(now - question.askedAt).count()}});
    sendLine(socket, {{"waiting", waiting}});
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &desk] {
        while (socket->canReadLine()) {
            const json answer =
                json::parse(socket->readLine(SingleInstance::kMaxRequestBytes).toStdString(), nullptr, false);
            if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_number_unsigned() ||
                !answer.contains("allow") || !answer["allow"].is_boolean()) {
                socket->abort();
                return;
            }
            const quint64 id = answer["id"].get<quint64>();
            sendLine(socket, {{"id", id}, {"answered", desk.answer(id, answer["allow"].get<bool>())}});
        }
        if (socket->bytesAvailable() > SingleInstance::kMaxRequestBytes)
            socket->abort();
    });
}

// "allow-next-phone {"seconds":N}": acknowledged at once; then one line when
// a phone was let in ({"paired":{...}}) or the time ran out ({"expired":true}).
// The allowance ends with the connection: nobody is left waiting for it.
void allowNextPhone(QLocalSocket *socket, const QByteArray &argument, const ControlParts &parts)
{
    if (!hasDesk(socket, parts))
        return;
    const json request = json::parse(argument.toStdString(), nullptr, false);
    if (!request.is_object() || !request.contains("seconds") || !request["seconds"].is_number_integer() ||
        request["seconds"].get<long long>() < 1 || request["seconds"].get<long long>() > 24 * 3600) {
        endWith(socket, {{"error", "seconds: 1 to 86400"}});
        return;
    }
    PairingDesk &desk = *parts.desk;
    const std::chrono::seconds lasting(request["seconds"].get<long long>());
    desk.allowNext(lasting);
    sendLine(socket, {{"allowing", lasting.count()}});
    auto *expiry = new QTimer(socket);
    expiry->setSingleShot(true);
    QObject::connect(expiry, &QTimer::timeout, socket, [socket, &desk] {
        desk.stopAllowing();
        endWith(socket, {{"expired", true}});
    });
    expiry->start(lasting);
    QObject::connect(&desk, &PairingDesk::allowedWithoutQuestion, socket,
                     [socket, expiry](const QString &name, const QString &address) {
                         expiry->stop();
                         endWith(socket, {{"paired", {{"name", utf8(name)}, {"address", utf8(address)}}}});
                     });
    QObject::connect(socket, &QLocalSocket::disconnected, &desk, [&desk, expiry = QPointer<QTimer>(expiry)] {
        if (expiry && expiry->isActive())
            desk.stopAllowing();
    });
}

const std::vector<std::pair<QByteArray, Verb>> &verbTable()
{
    static const std::vector<std::pair<QByteArray, Verb>> table{
        {QByteArrayLiteral("pairing"), pairing},
        {QByteArrayLiteral("allow-next-phone"), allowNextPhone},
    };
    return table;
}

} // namespace

void addControlVerbs(SingleInstance &socket, ControlParts parts)
{
    for (const auto &[verb, handler] : verbTable())
        socket.addVerb(verb, [handler = handler, parts](QLocalSocket *client, const QByteArray &argument) {
            handler(client, argument, parts);
        });
}

} // namespace ombrix
