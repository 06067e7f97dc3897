#pragma once

#include "core/http/body_reader.h"
#include "core/http/multipart_parser.h"
#include "core/http/temp_file_writer.h"

#include <QStringDecoder>

#include <memory>
#include <vector>

namespace ombrix::http {

// multipart/form-data: text parts into memory, the part named "file" straight
// into a file in the destination folder, hashed while written; any other
// part's bytes are dropped. Parts, and the bytes of all parts but the file,
// are capped (http_limits.h).
class MultipartReader final : public BodyReader, private MultipartParser::Listener {
public:
    MultipartReader(const QByteArray &contentType, QString fileFolder);

    Status consume(const char *data, std::size_t size) override;
    std::optional<RequestPayload> finish() override;

    static const char *const kNoDispositionError;
    static const char *const kBadTransferEncodingError;

private:
    bool partBegin(const MultipartParser::PartHeaders &headers, QString *error) override;
    bool partData(const char *data, std::size_t size, QString *error) override;
    bool partEnd(QString *error) override;

    struct Part {
        QString name;
        std::optional<QString> fileName;
        std::optional<QString> mimeType;
        std::optional<QString> transferEncoding;
        bool hasContentType = false;
        bool isText = false;
        QByteArray charset;
        std::string text;                       // text parts
        std::unique_ptr<TempFileWriter> writer; // the part named "file", when not text
        qint64 droppedBytes = 0;                // any other part that is not text
    };

    void store(Part &part, UploadedFile file);

    QString fileFolder_;
    std::unique_ptr<MultipartParser> parser_;
    std::optional<Part> part_;
    RequestPayload payload_;
    FieldMap textFields_; // every text part not named "file"
    bool tooLarge_ = false;
    std::size_t parts_ = 0;
    std::size_t fieldBytes_ = 0; // held or dropped, of every part but the file
};

} // namespace ombrix::http
