#include "api/response_asset_id_list.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix {
namespace {

nlohmann::ordered_json textArray(const database::Utf8TextList &texts)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    auto &elements = array.get_ref<nlohmann::ordered_json::array_t &>();
    elements.reserve(size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        elements.emplace_back(texts.utf8(i).toByteArray().toStdString());
    return array;
}

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T> &value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

// Texts are escaped as nlohmann::json's compact dump escapes them without
// ensure_ascii: the quote, the backslash and the control characters (the
// usual short forms, \u00xx for the rest), and nothing else.

constexpr const char *shortEscape(unsigned char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return nullptr;
    }
}

bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Bytes the text takes in JSON, quotes included.
qsizetype jsonSize(QByteArrayView utf8)
{
    qsizetype size = utf8.size() + 2;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c))
            size += shortEscape(c) ? 1 : 5;
    }
    return size;
}

char *writeText(char *out, QByteArrayView utf8)
{
    *out++ = '"';
    const char *run = utf8.data();
    const char *const end = run + utf8.size();
    for (const char *at = run; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (!needsEscape(c))
            continue;
        out = std::copy(run, at, out);
        run = at + 1;
        if (const char *escape = shortEscape(c)) {
            *out++ = escape[0];
            *out++ = escape[1];
        } else {
            static const char hex[] = "0123456789abcdef";
            for (const char e : {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]})
                *out++ = e;
        }
    }
    out = std::copy(run, end, out);
    *out++ = '"';
    return out;
}

qsizetype jsonSize(const database::Utf8TextList &texts)
{
    qsizetype size = 2 + std::max<qsizetype>(texts.size() - 1, 0);
    for (qsizetype i = 0; i < texts.size(); ++i)
        size += jsonSize(texts.utf8(i));
    return size;
}

char *writeArray(char *out, const database::Utf8TextList &texts)
{
    *out++ = '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *out++ = ',';
        out = writeText(out, texts.utf8(i));
    }
    *out++ = ']';
    return out;
}

QByteArray jsonTextOrNull(const std::optional<QString> &text)
{
    if (!text)
        return "null";
    const QByteArray utf8 = text->toUtf8();
    QByteArray json(jsonSize(utf8), Qt::Uninitialized);
    writeText(json.data(), utf8);
    return json;
}

QByteArray jsonNumberOrNull(const std::optional<qint64> &number)
{
    return number ? QByteArray::number(*number) : QByteArray("null");
}

QByteArray headOf(const std::optional<QString> &albumName, const std::optional<qint64> &curPage,
                  const std::optional<qint64> &totalPage)
{
    return "{\"albumName\":" + jsonTextOrNull(albumName) + ",\"curPage\":" + jsonNumberOrNull(curPage) +
           ",\"totalPage\":" + jsonNumberOrNull(totalPage) + ",\"assetIdList\":";
}

constexpr QByteArrayView kMiddle = ",\"savedPathList\":";

[[noreturn]] void fail(const char *what, const QString &folder)
{
    throw std::runtime_error(std::string(what) + " in " + folder.toStdString() + ": " + std::strerror(errno));
}

// A file that has no name from the start, so that nothing is left behind
// whatever happens to the process; where the file system cannot make one, a
// named file unlinked at once.
int unnamedFile(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
#ifdef O_TMPFILE
    const int unnamed = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0)
        return unnamed;
#endif
    QByteArray name = path + "/.asset-id-list-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0)
        fail("cannot make a file", folder);
    ::unlink(name.constData());
    return named;
}

void writeAll(int fd, const char *at, size_t left, const QString &folder)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail("cannot write the answer", folder);
        at += written;
        left -= size_t(written);
    }
}

// Appends the first `size` bytes of `from` to `to`: inside the kernel where
// the file system can, otherwise through `buffer`.
void appendFile(int from, qint64 size, int to, std::vector<char> &buffer, const QString &folder)
{
    qint64 offset = 0;
#ifdef __linux__
    while (offset < size) {
        loff_t at = offset;
        const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, size_t(size - offset), 0);
        if (copied > 0) {
            offset = at;
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            fail("cannot copy the answer's paths", folder);
        break;
    }
#endif
    buffer.resize(1 << 20);
    while (offset < size) {
        const ssize_t read =
            ::pread(from, buffer.data(), size_t(std::min<qint64>(qint64(buffer.size()), size - offset)), off_t(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            fail("cannot read the answer's paths", folder);
        writeAll(to, buffer.data(), size_t(read), folder);
        offset += read;
    }
}

} // namespace

// One of the files, with the buffer its small writes gather in.
struct AssetIdListJsonFile::Output {
    static constexpr qsizetype kBufferBytes = 1 << 20;

    explicit Output(const QString &folder)
        : folder(folder)
        , fd(unnamedFile(folder))
    {
        buffer.reserve(kBufferBytes);
    }
    ~Output()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Room for `bytes` more at the buffer's end, flushing first if need be.
    char *reserve(qsizetype bytes)
    {
        if (buffer.size() + bytes > kBufferBytes)
            flush();
        const size_t at = buffer.size();
        buffer.resize(at + size_t(bytes));
        return buffer.data() + at;
    }
    void append(QByteArrayView bytes) { std::copy(bytes.begin(), bytes.end(), reserve(bytes.size())); }
    void flush()
    {
        writeAll(fd, buffer.data(), buffer.size(), folder);
        size += qint64(buffer.size());
        buffer.clear();
    }

    const QString &folder;
    int fd;
    std::vector<char> buffer;
    qint64 size = 0; // flushed so far
};

AssetIdListJsonFile::AssetIdListJsonFile(QString folder, std::optional<QString> albumName)
    : folder_(std::move(folder))
    , albumName_(std::move(albumName))
{
}

AssetIdListJsonFile::~AssetIdListJsonFile() = default;

void AssetIdListJsonFile::open()
{
    if (!QDir().mkpath(folder_))
        fail("cannot make the folder for answers", folder_);
    ids_ = std::make_unique<Output>(folder_);
    paths_ = std::make_unique<Output>(folder_);
    ids_->append(headOf(albumName_, std::nullopt, std::nullopt));
    ids_->append("[");
    paths_->append("[");
}

void AssetIdListJsonFile::add(QByteArrayView assetId, QByteArrayView savedPath)
{
    if (!ids_)
        open();
    const bool first = listed_ == 0;
    for (auto [output, text] : {std::pair{ids_.get(), assetId}, std::pair{paths_.get(), savedPath}}) {
        const qsizetype size = jsonSize(text) + (first ? 0 : 1);
        if (size > Output::kBufferBytes) {
            output->flush();
            QByteArray large(size, Qt::Uninitialized);
            char *out = large.data();
            if (!first)
                *out++ = ',';
            writeText(out, text);
            output->append(large);
            continue;
        }
        char *out = output->reserve(size);
        if (!first)
            *out++ = ',';
        writeText(out, text);
    }
    ++listed_;
    withoutPath_ += savedPath.isEmpty() ? 1 : 0;
}

void AssetIdListJsonFile::finish()
{
    if (!ids_)
        open();
    ids_->append("]");
    ids_->append(kMiddle);
    paths_->append("]}");
    ids_->flush();
    paths_->flush();
    appendFile(paths_->fd, paths_->size, ids_->fd, paths_->buffer, folder_);
    paths_.reset();
    auto answer = std::make_shared<QFile>();
    if (!answer->open(ids_->fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        fail("cannot open the answer", folder_);
    ids_->fd = -1;
    ids_.reset();
    answer_ = std::move(answer);
}

QByteArray AssetIdListResponse::toJsonText() const
{
    // Measured first and written in place: one allocation for an answer that
    // can reach a hundred megabytes.
    const QByteArray head = headOf(albumName, curPage, totalPage);
    const QByteArrayView middle = kMiddle;
    QByteArray json(head.size() + jsonSize(assetIdList) + middle.size() + jsonSize(savedPathList) + 1,
                    Qt::Uninitialized);
    char *out = std::copy(head.begin(), head.end(), json.data());
    out = writeArray(out, assetIdList);
    out = std::copy(middle.begin(), middle.end(), out);
    out = writeArray(out, savedPathList);
    *out++ = '}';
    Q_ASSERT(out == json.data() + json.size());
    return json;
}

nlohmann::ordered_json AssetIdListResponse::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["albumName"] = orNull(albumName);
    json["curPage"] = orNull(curPage);
    json["totalPage"] = orNull(totalPage);
    json["assetIdList"] = textArray(assetIdList);
    json["savedPathList"] = textArray(savedPathList);
    return json;
}

} // namespace ombrix
