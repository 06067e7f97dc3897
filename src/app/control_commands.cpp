#include "app/control_commands.h"

#include "core/control/app_id.h"
#include "core/control/single_instance.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace ombrix {

namespace {

using json = nlohmann::json;

constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 10000;

// A phone's name and address came from the network: nothing in them may
// move the terminal's cursor or change its colours.
std::string printable(const std::string &text)
{
    const QString in = QString::fromStdString(text);
    QString out;
    for (const QChar c : in)
        out += (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) ? QChar(0xFFFD) : c;
    return out.toStdString();
}

std::optional<json> readMessage(QLocalSocket &socket, int waitMs)
{
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return std::nullopt;
        if (!socket.waitForReadyRead(waitMs) && !socket.canReadLine())
            return std::nullopt;
    }
    json message = json::parse(socket.readLine(SingleInstance::kMaxRequestBytes).toStdString(), nullptr, false);
    if (!message.is_object())
        return std::nullopt;
    return message;
}

bool connectToProgram(QLocalSocket &socket)
{
    socket.connectToServer(SingleInstance::defaultServerName());
    if (socket.waitForConnected(kConnectMs))
        return true;
    std::fputs("ombrix-desktop: no running program to ask (start it with --headless)\n", stderr);
    return false;
}

void send(QLocalSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    socket.waitForBytesWritten(kAnswerMs);
}

bool refusedByProgram(const json &message)
{
    if (!message.contains("error"))
        return false;
    std::fprintf(stderr, "ombrix-desktop: %s\n", printable(message["error"].dump()).c_str());
    return true;
}

} // namespace

int runPairingCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    nameApplication();
    QLocalSocket socket;
    if (!connectToProgram(socket))
        return 1;
    send(socket, QByteArrayLiteral("pairing"));
    const std::optional<json> listed = readMessage(socket, kAnswerMs);
    if (!listed || refusedByProgram(*listed))
        return 1;
    if (!listed->contains("waiting") || !(*listed)["waiting"].is_array()) {
        std::fputs("ombrix-desktop: the running program did not answer\n", stderr);
        return 1;
    }
    const json &waiting = (*listed)["waiting"];
    if (waiting.empty()) {
        std::puts("No phone is waiting to pair.");
        return 0;
    }
    for (const json &question : waiting) {
        if (!question.is_object() || !question.contains("id") || !question["id"].is_number_unsigned())
            continue;
        const std::string name = question.value("name", std::string());
        const std::string address = question.value("address", std::string());
        const long long ago = question.value("secondsAgo", 0LL);
        std::printf("\"%s\" at %s, asked %lld s ago. Allow? [y/N] ", printable(name).c_str(),
                    printable(address).c_str(), ago);
        std::fflush(stdout);
        std::string reply;
        const bool read = bool(std::getline(std::cin, reply));
        if (!read)
            std::putchar('\n');
        // Enter, or anything but "y", refuses, as the dialog's default does.
        const bool allow = read && (reply == "y" || reply == "Y");
        send(socket, QByteArray::fromStdString(json{{"id", question["id"]}, {"allow", allow}}.dump()));
        const std::optional<json> done = readMessage(socket, kAnswerMs);
        if (!done)
            return 1;
        if (!done->value("answered", false))
            std::puts("It is not waiting any more.");
        else
            std::puts(allow ? "Allowed." : "Refused.");
    }
    return 0;
}

int runAllowNextPhoneCommand(int argc, char **argv, int seconds)
{
    QCoreApplication app(argc, argv);
    nameApplication();
    QLocalSocket socket;
    if (!connectToProgram(socket))
        return 1;
    send(socket, QByteArrayLiteral("allow-next-phone ") + QByteArray::fromStdString(json{{"seconds", seconds}}.dump()));
    const std::optional<json> started = readMessage(socket, kAnswerMs);
    if (!started || refusedByProgram(*started) || !started->contains("allowing"))
        return 1;
    std::printf("The next new phone that asks within %d s pairs without a question. Waiting...\n", seconds);
    std::fflush(stdout);
    const std::optional<json> outcome = readMessage(socket, seconds * 1000 + kAnswerMs);
    if (outcome && outcome->contains("paired") && (*outcome)["paired"].is_object()) {
        const json &phone = (*outcome)["paired"];
        std::printf("Paired \"%s\" at %s.\n", printable(phone.value("name", std::string())).c_str(),
                    printable(phone.value("address", std::string())).c_str());
        return 0;
    }
    std::printf("No new phone asked within %d s.\n", seconds);
    return 1;
}

} // namespace ombrix
