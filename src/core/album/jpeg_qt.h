#pragma once

#include "core/jpeg/jpeg_bytes.h"
#include "core/jpeg/jpeg_frame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

// Where the album's Qt types meet the JPEG layer's plain bytes.
namespace ombrix {

inline JpegView jpegView(QByteArrayView bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.data()), std::size_t(bytes.size())};
}

inline QByteArray toByteArray(JpegView bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// A JPEG's header read from a device (a file), segment bodies skipped.
class DeviceJpegInput : public JpegInput {
public:
    explicit DeviceJpegInput(QIODevice &device)
        : device_(device)
    {
    }
    std::size_t read(std::uint8_t *into, std::size_t size) override
    {
        const qint64 got = device_.read(reinterpret_cast<char *>(into), qint64(size));
        return got > 0 ? std::size_t(got) : 0;
    }
    bool skip(std::size_t size) override { return device_.skip(qint64(size)) == qint64(size); }

private:
    QIODevice &device_;
};

} // namespace ombrix
