// The floor for storing photos durably on a disk: for each file, write it
// under a temporary name, fdatasync, rename it to its final name, fsync the
// folder. Nothing else: no HTTP, no hashing, no record.
//
//   bench_durable_loop FOLDER SOURCE COUNT [PREFIX]
//
// Writes COUNT copies of SOURCE's bytes into FOLDER as <PREFIX>IMG_<n>.JPG,
// then prints "seconds=S files=N bytes=B" and removes them again. Several
// loops with their own prefixes share a folder as several phones do.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_durable_loop: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::vector<char> readWhole(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(std::string("cannot open ") + path);
    std::vector<char> bytes;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: bench_durable_loop FOLDER SOURCE COUNT [PREFIX]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<char> bytes = readWhole(argv[2]);
    const int count = std::atoi(argv[3]);
    const std::string prefix = argc == 5 ? argv[4] : "";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        fail("cannot open " + folder);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string temporary = folder + "/.tmp-" + prefix + std::to_string(i);
        const std::string final = folder + "/" + prefix + "IMG_" + std::to_string(i) + ".JPG";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("cannot create " + temporary);
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0)
                fail("cannot write " + temporary);
            written += size_t(n);
        }
        if (::fdatasync(fd) != 0 || ::close(fd) != 0)
            fail("cannot flush " + temporary);
        if (::rename(temporary.c_str(), final.c_str()) != 0)
            fail("cannot rename " + temporary);
        if (::fsync(dir) != 0)
            fail("cannot flush " + folder);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.4f files=%d bytes=%zu\n", seconds, count, bytes.size() * size_t(count));
    for (int i = 0; i < count; ++i)
        ::unlink((folder + "/" + prefix + "IMG_" + std::to_string(i) + ".JPG").c_str());
    ::close(dir);
    return 0;
}
