#pragma once

#include <QByteArray>
#include <QByteArrayMatcher>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::http {

// A multipart body read as it streams in, in pieces of any size. It finds the
// parts and their headers and hands each part's content on as it arrives, so a
// part of any size passes through a fixed amount of memory.
class MultipartParser {
public:
    struct PartHeaders {
        std::vector<std::pair<QByteArray, QByteArray>> fields;
        std::optional<QByteArray> value(QByteArrayView name) const; // case-insensitive
    };

    // Each returns false to stop the parser with the error it sets.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool partBegin(const PartHeaders &headers, QString *error) = 0;
        virtual bool partData(const char *data, std::size_t size, QString *error) = 0;
        virtual bool partEnd(QString *error) = 0;
    };

    // Part headers are capped: they are held in memory whole.
    static constexpr std::size_t kMaxPartHeaderBytes = 16 * 1024;

    MultipartParser(QByteArrayView boundary, Listener &listener);

    // False once the body is found broken or a listener stopped it; error() says why.
    bool feed(const char *data, std::size_t size);
    // The body has ended: false unless the closing delimiter was seen.
    bool finish();

    bool failed() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue };

    // Held bytes are joined with a new piece in slices of this size: enough to
    // settle any delimiter, small enough that the join costs nothing.
    static constexpr std::size_t kSpliceBytes = 4096;

    // Searching for the delimiter is the hot loop of an upload. A skip-table
    // search looks at about one byte in a delimiter's length: with the
    // 70-character boundaries some phone libraries send it is more than twice
    // as fast as a memchr-based search, which stops at every "\r"; with
    // 25-character ones the two are about even.
    std::size_t findDelimiter(std::string_view input) const;
    bool fail(QString why);
    // Parses as far as `input` allows; returns how many bytes it used up.
    std::size_t run(std::string_view input);
    bool parseHeaders(std::string_view block);

    std::string delimiter_; // "\r\n--" + boundary
    QByteArrayMatcher delimiterMatcher_;
    Listener &listener_;
    State state_ = State::Preamble;
    std::string pending_; // bytes received that could not be used up yet
    QString error_;
};

} // namespace ombrix::http
