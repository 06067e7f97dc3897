#include "core/http/multipart_parser.h"

#include <algorithm>

namespace ombrix::http {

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
    , delimiterMatcher_(QByteArray::fromStdString(delimiter_))
    , listener_(listener)
{
    // The first delimiter may open the body without a line break before it;
    // a virtual one lets a single search find every delimiter.
    pending_ = "\r\n";
}

std::size_t MultipartParser::findDelimiter(std::string_view input) const
{
    const qsizetype at = delimiterMatcher_.indexIn(input.data(), qsizetype(input.size()));
    return at < 0 ? std::string_view::npos : std::size_t(at);
}

bool MultipartParser::fail(QString why)
{
    if (error_.isEmpty())
        error_ = std::move(why);
    return false;
}

bool MultipartParser::feed(const char *data, std::size_t size)
{
    // Bytes are parsed where they lie, so a part's content is never copied
    // here. Only what cannot be decided yet (the start of a possible
    // delimiter, an unfinished header block) is kept, and the next piece is
    // spliced onto it a little at a time until the kept bytes are used up.
    while (size > 0 && !failed() && state_ != State::Epilogue) {
        if (pending_.empty()) {
            const std::size_t used = run(std::string_view(data, size));
            if (state_ != State::Epilogue)
                pending_.assign(data + used, size - used);
            break;
        }
        const std::size_t carried = pending_.size();
        const std::size_t take = std::min(size, kSpliceBytes);
        pending_.append(data, take);
        const std::size_t used = run(pending_);
        if (used >= carried) {
            // Whatever of the spliced bytes was not used is read again from the piece itself.
            data += used - carried;
            size -= used - carried;
            pending_.clear();
        } else {
            pending_.erase(0, used);
            data += take;
            size -= take;
        }
    }
    if (state_ == State::Epilogue)
        pending_.clear();
    return !failed();
}

bool MultipartParser::finish()
{
    if (failed())
        return false;
    if (state_ != State::Epilogue)
        return fail(QStringLiteral("multipart body ended before its closing boundary"));
    return true;
}

std::size_t MultipartParser::run(std::string_view input)
{
    std::size_t pos = 0;
    while (true) {
        const std::string_view rest = input.substr(pos);
        switch (state_) {
        case State::Preamble: {
            const std::size_t at = findDelimiter(rest);
            if (at == std::string_view::npos) {
                // Keep only what could still be the start of a delimiter.
                const std::size_t keep = std::min(rest.size(), delimiter_.size() - 1);
                return pos + rest.size() - keep;
            }
            pos += at + delimiter_.size();
            state_ = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            // "--" closes the body; otherwise optional padding, then a line break.
            if (rest.size() < 2)
                return pos;
            if (rest.starts_with("--")) {
                state_ = State::Epilogue;
                return input.size();
            }
            const std::size_t eol = rest.find("\r\n");
            if (eol == std::string_view::npos) {
                if (rest.size() > 256)
                    fail(QStringLiteral("multipart boundary line is malformed"));
                return pos;
            }
            if (rest.substr(0, eol).find_first_not_of(" \t") != std::string_view::npos) {
                fail(QStringLiteral("multipart boundary line is malformed"));
                return pos;
            }
            pos += eol + 2;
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
                    fail(QStringLiteral("multipart part headers are too large"));
                return pos;
            }
            if (end > kMaxPartHeaderBytes) {
                fail(QStringLiteral("multipart part headers are too large"));
                return pos;
            }
            if (!parseHeaders(rest.substr(0, end)))
                return pos;
            pos += end + skip;
            state_ = State::Body;
            break;
        }
        case State::Body: {
            const std::size_t at = findDelimiter(rest);
            if (at == std::string_view::npos) {
                const std::size_t keep = std::min(rest.size(), delimiter_.size() - 1);
                const std::size_t ready = rest.size() - keep;
                if (ready > 0 && !listener_.partData(rest.data(), ready, &error_))
                    fail(QStringLiteral("multipart part was refused"));
                return pos + ready;
            }
            if ((at > 0 && !listener_.partData(rest.data(), at, &error_)) || !listener_.partEnd(&error_)) {
                fail(QStringLiteral("multipart part was refused"));
                return pos;
            }
            pos += at + delimiter_.size();
            state_ = State::AfterDelimiter;
            break;
        }
        case State::Epilogue:
            return input.size();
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
