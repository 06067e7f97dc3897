#include "http/multipart_parser.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace ombrix::http {
namespace {

// Searching for the delimiter is the hot loop of an upload; a skip-table search
// moves over most of a part's bytes without looking at them.
std::size_t findDelimiter(std::string_view haystack, const std::string &needle)
{
    const auto it = std::search(haystack.begin(), haystack.end(),
                                std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return it == haystack.end() ? std::string_view::npos : std::size_t(it - haystack.begin());
}

} // namespace

std::optional<QByteArray> MultipartParser::PartHeaders::value(QByteArrayView name) const
{
    for (const auto &[key, value] : fields) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

MultipartParser::MultipartParser(QByteArrayView boundary, Listener &listener)
    : delimiter_("\r\n--" + boundary.toByteArray().toStdString())
    , listener_(listener)
{
    // The first delimiter may open the body without a line break before it;
    // a virtual one lets a single search find every delimiter.
    buffer_ = "\r\n";
}

bool MultipartParser::fail(QString why)
{
    if (error_.isEmpty())
        error_ = std::move(why);
    return false;
}

bool MultipartParser::feed(const char *data, std::size_t size)
{
    if (failed())
        return false;
    if (state_ == State::Epilogue)
        return true;
    // Drop what is consumed before growing, so the buffer stays near one piece.
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(data, size);
    return run();
}

bool MultipartParser::finish()
{
    if (failed())
        return false;
    if (state_ != State::Epilogue)
        return fail(QStringLiteral("multipart body ended before its closing boundary"));
    return true;
}

bool MultipartParser::run()
{
    while (true) {
        const std::string_view rest(buffer_.data() + pos_, buffer_.size() - pos_);
        switch (state_) {
        case State::Preamble: {
            const std::size_t at = findDelimiter(rest, delimiter_);
            if (at == std::string_view::npos) {
                // Keep only what could still be the start of a delimiter.
                const std::size_t keep = std::min(rest.size(), delimiter_.size() - 1);
                pos_ += rest.size() - keep;
                return true;
            }
            pos_ += at + delimiter_.size();
            state_ = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            // "--" closes the body; otherwise optional padding, then a line break.
            if (rest.size() < 2)
                return true;
            if (rest.starts_with("--")) {
                state_ = State::Epilogue;
                buffer_.clear();
                pos_ = 0;
                return true;
            }
            const std::size_t eol = rest.find("\r\n");
            if (eol == std::string_view::npos) {
                if (rest.size() > 256)
                    return fail(QStringLiteral("multipart boundary line is malformed"));
                return true;
            }
            if (rest.substr(0, eol).find_first_not_of(" \t") != std::string_view::npos)
                return fail(QStringLiteral("multipart boundary line is malformed"));
            pos_ += eol + 2;
            state_ = State::Headers;
            break;
        }
        case State::Headers: {
            // A part with no headers at all has its blank line right away.
            std::size_t end;
            std::size_t skip;
            if (rest.starts_with("\r\n")) {
                end = 0;
                skip = 2;
            } else {
                end = rest.find("\r\n\r\n");
                skip = 4;
            }
            if (end == std::string_view::npos) {
                if (rest.size() > kMaxPartHeaderBytes)
                    return fail(QStringLiteral("multipart part headers are too large"));
                return true;
            }
            if (end > kMaxPartHeaderBytes)
                return fail(QStringLiteral("multipart part headers are too large"));
            if (!parseHeaders(rest.substr(0, end)))
                return false;
            pos_ += end + skip;
            state_ = State::Body;
            break;
        }
        case State::Body: {
            const std::size_t at = findDelimiter(rest, delimiter_);
            if (at == std::string_view::npos) {
                const std::size_t keep = std::min(rest.size(), delimiter_.size() - 1);
                const std::size_t ready = rest.size() - keep;
                if (ready > 0 && !listener_.partData(rest.data(), ready, &error_))
                    return fail(QStringLiteral("multipart part was refused"));
                pos_ += ready;
                return true;
            }
            if (at > 0 && !listener_.partData(rest.data(), at, &error_))
                return fail(QStringLiteral("multipart part was refused"));
            if (!listener_.partEnd(&error_))
                return fail(QStringLiteral("multipart part was refused"));
            pos_ += at + delimiter_.size();
            state_ = State::AfterDelimiter;
            break;
        }
        case State::Epilogue:
            return true;
        }
    }
}

bool MultipartParser::parseHeaders(std::string_view block)
{
    PartHeaders headers;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t eol = block.find("\r\n", start);
        if (eol == std::string_view::npos)
            eol = block.size();
        const std::string_view line = block.substr(start, eol - start);
        start = eol + 2;
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !headers.fields.empty()) {
            // A folded line continues the previous header.
            headers.fields.back().second += ' ' + QByteArray(line.data(), qsizetype(line.size())).trimmed();
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return fail(QStringLiteral("multipart part header is malformed"));
        headers.fields.emplace_back(QByteArray(line.data(), qsizetype(colon)).trimmed(),
                                    QByteArray(line.data() + colon + 1, qsizetype(line.size() - colon - 1)).trimmed());
    }
    if (!listener_.partBegin(headers, &error_))
        return fail(QStringLiteral("multipart part was refused"));
    return true;
}

} // namespace ombrix::http
