#pragma once

// Plain blocking sockets for the hostile-network benchmark's client: each
// connection from a chosen source address, so one process can play many
// peers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace hostile {

inline int serverPort = 0;
inline std::string serverAddress;

// A connection from `source` to the server, or -1.
inline int connectFrom(const std::string &source, int timeoutSeconds = 30)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    timeval limit{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(serverPort));
    ::inet_pton(AF_INET, serverAddress.c_str(), &server.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The bytes that went out before the peer stopped taking them.
inline std::size_t sendAll(int fd, const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    return sent;
}

// Sends one request and reads until the server closes; the status (0 when
// the connection was refused or ended unanswered), and the answer's body.
inline int exchange(const std::string &source, const std::string &request, std::size_t *sent = nullptr,
                    std::string *answer = nullptr)
{
    const int fd = connectFrom(source);
    if (fd < 0)
        return 0;
    const std::size_t out = sendAll(fd, request);
    if (sent)
        *sent = out;
    std::string received;
    char buffer[16384];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, std::size_t(n));
    ::close(fd);
    if (answer)
        *answer = received.substr(std::min(received.size(), received.find("\r\n\r\n") + 4));
    return received.size() > 12 ? std::atoi(received.c_str() + 9) : 0;
}

// A request that asks the server to close after answering.
inline std::string request(const std::string &path, const std::string &type, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: " + serverAddress + "\r\nConnection: close\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Whether the server has closed `fd`, without waiting.
inline bool closedByServer(int fd)
{
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue; // answers, read and dropped
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

} // namespace hostile
