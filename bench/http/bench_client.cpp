// The one HTTP/1.1 client used against both servers, so that any cost of its
// own is the same on both sides. An upload body is sent from the prepared file
// in large writes between its multipart framing; answers are read into one
// discard buffer. Everything is bounded by socket time-outs.
//
//   bench_http_client free-port
//   bench_http_client upload PORT METHOD TARGET FILE [NAME]
//   bench_http_client photos PORT METHOD TARGET FILE COUNT [PREFIX]
//   bench_http_client download PORT TARGET
//   bench_http_client get PORT TARGET
//
// upload and download print one line: status=N bytes=N seconds=S result=R,
// where bytes counts the request body sent or the answer body received and R
// is the "result" of a JSON answer ("none" without one). photos sends FILE
// COUNT times over one kept-alive connection, each request only once the
// previous one is answered, as a phone backs up its photos; "%d" in TARGET
// becomes the photo's number, its file name is <PREFIX>IMG_<number>.JPG, and it
// prints status=N count=N bytes=N seconds=S result=R with the first answer
// that was not a success (or the last one). get prints a small answer's body.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// A stuck server fails the run instead of hanging it.
constexpr int kSocketTimeoutSeconds = 120;
// Large enough that the client is never what limits a download or an upload.
constexpr std::size_t kBufferBytes = 1024 * 1024;
// Phones' HTTP libraries send boundaries of 25 to 70 characters, 70 being the
// most RFC 2046 allows; the delimiter's length decides how fast it is found.
const std::string kBoundary = "ombrix-bench-boundary-q7Xk2mZp9LwR4vT8nB3cY6hJ1dF5sG0aE2uI7oP9rK4tW6zQ";

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_http_client: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        fail("socket");
    const timeval timeout{kSocketTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        fail("connect");
    return fd;
}

void sendAll(int fd, const char *data, std::size_t size, int flags = 0)
{
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, flags | MSG_NOSIGNAL);
        if (n <= 0)
            fail("send");
        sent += std::size_t(n);
    }
}

void sendAll(int fd, const std::string &text, int flags = 0)
{
    sendAll(fd, text.data(), text.size(), flags);
}

// Not sendfile(2): on loopback it hands the receiver page-sized pieces, which
// slowed both servers down (nginx took up to half as long again), while a
// phone sends with ordinary writes.
void sendFile(int fd, int file, std::uint64_t size)
{
    std::vector<char> buffer(kBufferBytes);
    for (std::uint64_t done = 0; done < size;) {
        const ssize_t n = ::read(file, buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), size - done)));
        if (n <= 0)
            fail("read");
        sendAll(fd, buffer.data(), std::size_t(n), MSG_MORE);
        done += std::uint64_t(n);
    }
}

struct Answer {
    int status = 0;
    std::uint64_t bodyBytes = 0;
    std::string start; // the body's first bytes

    // Our server answers 200 with {"result": "fail"} when an upload failed.
    std::string result() const
    {
        const std::size_t key = start.find("\"result\":\"");
        if (key == std::string::npos)
            return "none";
        const std::size_t from = key + 10;
        return start.substr(from, start.find('"', from) - from);
    }
    bool succeeded() const
    {
        return status >= 200 && status < 300 && (result() == "none" || result() == "success");
    }
};

constexpr std::size_t kKeptBodyBytes = 256;

// Reads one answer; its body is counted and dropped.
Answer readAnswer(int fd)
{
    std::vector<char> buffer(kBufferBytes);
    std::string head;
    std::size_t headEnd = std::string::npos;
    std::uint64_t received = 0;
    while (headEnd == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            fail("reading the answer's header");
        head.append(buffer.data(), std::size_t(n));
        headEnd = head.find("\r\n\r\n");
    }
    received = head.size() - (headEnd + 4);
    Answer answer;
    answer.start = head.substr(headEnd + 4, kKeptBodyBytes);
    head.resize(headEnd + 2);

    if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0)
        fail("answer is not HTTP");
    answer.status = std::atoi(head.c_str() + 9);
    std::int64_t length = -1;
    for (std::size_t line = head.find("\r\n") + 2; line < head.size();) {
        const std::size_t eol = head.find("\r\n", line);
        if (strncasecmp(head.c_str() + line, "Content-Length:", 15) == 0)
            length = std::atoll(head.c_str() + line + 15);
        line = eol + 2;
    }
    while (length < 0 || received < std::uint64_t(length)) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0)
            fail("reading the answer's body");
        if (n == 0)
            break;
        if (answer.start.size() < kKeptBodyBytes)
            answer.start.append(buffer.data(), std::min(std::size_t(n), kKeptBodyBytes - answer.start.size()));
        received += std::uint64_t(n);
    }
    answer.bodyBytes = received;
    return answer;
}

void report(const Answer &answer, std::uint64_t bytes, std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("status=%d bytes=%llu seconds=%.4f result=%s\n", answer.status, static_cast<unsigned long long>(bytes),
                elapsed.count(), answer.result().c_str());
}

std::string field(const std::string &name, const std::string &value)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Sends one multipart body as a phone does (the text fields, then the file
// part) and reads the answer; returns the body's size.
std::uint64_t sendUpload(int fd, const std::string &method, const std::string &target, int file,
                         std::uint64_t fileBytes, const std::string &name, const std::string &type, bool keepAlive)
{
    const std::string before = field("assetId", "bench-" + name) + field("title", name) + field("albumName", "Camera")
                               + field("mimeType", type) + field("createdTime", "1700000000000")
                               + field("modifiedTime", "1700000001000") + "--" + kBoundary
                               + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name
                               + "\"\r\nContent-Type: " + type + "\r\n\r\n";
    const std::string after = "\r\n--" + kBoundary + "--\r\n";
    const std::uint64_t bodyBytes = before.size() + fileBytes + after.size();
    const std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             + (keepAlive ? "" : "Connection: close\r\n")
                             + "Content-Type: multipart/form-data; boundary=" + kBoundary
                             + "\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
    if (::lseek(file, 0, SEEK_SET) != 0)
        fail("lseek");
    sendAll(fd, head + before, MSG_MORE);
    sendFile(fd, file, fileBytes);
    sendAll(fd, after);
    return bodyBytes;
}

int openPayload(const char *path, std::uint64_t *size)
{
    const int file = ::open(path, O_RDONLY);
    if (file < 0)
        fail("open");
    struct stat info{};
    if (::fstat(file, &info) != 0)
        fail("stat");
    *size = std::uint64_t(info.st_size);
    return file;
}

int upload(int port, const std::string &method, const std::string &target, const char *path, const std::string &name)
{
    std::uint64_t fileBytes = 0;
    const int file = openPayload(path, &fileBytes);
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectTo(port);
    const std::uint64_t bodyBytes = sendUpload(fd, method, target, file, fileBytes, name, "video/mp4", false);
    const Answer answer = readAnswer(fd);
    report(answer, bodyBytes, start);
    ::close(fd);
    ::close(file);
    return 0;
}

int photos(int port, const std::string &method, const std::string &target, const char *path, int count,
           const std::string &prefix)
{
    std::uint64_t fileBytes = 0;
    const int file = openPayload(path, &fileBytes);
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectTo(port);
    std::uint64_t bytes = 0;
    Answer last;
    for (int i = 0; i < count; ++i) {
        std::string url = target;
        if (const std::size_t mark = url.find("%d"); mark != std::string::npos)
            url.replace(mark, 2, std::to_string(i));
        bytes += sendUpload(fd, method, url, file, fileBytes, prefix + "IMG_" + std::to_string(i) + ".JPG",
                            "image/jpeg", true);
        last = readAnswer(fd);
        if (!last.succeeded())
            break;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("status=%d count=%d bytes=%llu seconds=%.4f result=%s\n", last.status, count,
                static_cast<unsigned long long>(bytes), elapsed.count(), last.result().c_str());
    ::close(fd);
    ::close(file);
    return 0;
}

int download(int port, const std::string &target)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectTo(port);
    sendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Answer answer = readAnswer(fd);
    report(answer, answer.bodyBytes, start);
    ::close(fd);
    return 0;
}

int get(int port, const std::string &target)
{
    const int fd = connectTo(port);
    sendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Answer answer = readAnswer(fd);
    std::printf("%s\n", answer.start.c_str());
    ::close(fd);
    return answer.status == 200 ? 0 : 1;
}

// A port free on 127.0.0.1 right now, for nginx's configuration.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        fail("bind");
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "free-port" && argc == 2)
        return freePort();
    if (command == "upload" && (argc == 6 || argc == 7))
        return upload(std::atoi(argv[2]), argv[3], argv[4], argv[5], argc == 7 ? argv[6] : "bench.mp4");
    if (command == "photos" && (argc == 7 || argc == 8))
        return photos(std::atoi(argv[2]), argv[3], argv[4], argv[5], std::atoi(argv[6]), argc == 8 ? argv[7] : "");
    if (command == "download" && argc == 4)
        return download(std::atoi(argv[2]), argv[3]);
    if (command == "get" && argc == 4)
        return get(std::atoi(argv[2]), argv[3]);
    std::fprintf(
        stderr,
        "usage: %s free-port | upload PORT METHOD TARGET FILE [NAME] | photos PORT METHOD TARGET FILE COUNT [PREFIX]"
        " | download PORT TARGET | get PORT TARGET\n",
        argv[0]);
    return 2;
}
