#pragma once

// The multipart bodies a phone sends to "/upload", for the tests and benchmarks.

#include <QByteArray>
#include <QList>

namespace ombrix::test {

class UploadForm {
public:
    static constexpr const char *kBoundary = "UpL0adB0undary-7f3a";

    // The fields a phone sends with every photo, and a "file" part named `fileName`.
    static UploadForm photo(const QByteArray &fileName, const QByteArray &content)
    {
        return UploadForm()
            .text("assetId", "A-1")
            .text("title", "IMG_1.JPG")
            .text("albumName", "Camera")
            .text("mimeType", "image/jpeg")
            .text("createdTime", "1700000000000")
            .text("modifiedTime", "1700000001000")
            .file("; filename=\"" + fileName + "\"", content);
    }

    UploadForm &text(const QByteArray &name, const QByteArray &value)
    {
        parts_.append("Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value);
        return *this;
    }
    // `disposition` follows name="file" in the part's Content-Disposition.
    UploadForm &file(const QByteArray &disposition, const QByteArray &content, const QByteArray &type = "image/jpeg")
    {
        parts_.append("Content-Disposition: form-data; name=\"file\"" + disposition + "\r\nContent-Type: " + type +
                      "\r\n\r\n" + content);
        return *this;
    }
    UploadForm &raw(const QByteArray &part)
    {
        parts_.append(part);
        return *this;
    }
    // Drops every part whose name is `name`.
    UploadForm &without(const QByteArray &name)
    {
        parts_.removeIf([&](const QByteArray &part) { return part.contains("name=\"" + name + "\""); });
        return *this;
    }

    QByteArray body() const
    {
        QByteArray body;
        for (const QByteArray &part : parts_)
            body += "--" + QByteArray(kBoundary) + "\r\n" + part + "\r\n";
        return body + "--" + kBoundary + "--\r\n";
    }
    static QByteArray contentType() { return QByteArray("multipart/form-data; boundary=") + kBoundary; }
    QByteArray header(qsizetype length, bool keepAlive = false) const
    {
        return QByteArray("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n") + (keepAlive ? "" : "Connection: close\r\n") +
               "Content-Type: multipart/form-data; boundary=" + kBoundary +
               "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }
    QByteArray request(bool keepAlive = false) const
    {
        const QByteArray content = body();
        return header(content.size(), keepAlive) + content;
    }

private:
    QList<QByteArray> parts_;
};

} // namespace ombrix::test
