#pragma once

#include <QByteArray>

#include <optional>

class QImage;

namespace ombrix {

// A baseline JPEG of `image` at `quality` (TurboJPEG, 4:2:0); grey images
// stay one-channel.
std::optional<QByteArray> encodeJpeg(const QImage &image, int quality);

} // namespace ombrix
