#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ombrix {

// A file's 128-bit XXH3, as an upload computes it while its body streams in
// and as a check of the backup computes it again. Kept as its two halves so
// that layers without xxHash can carry it; the store keeps it as 16 bytes,
// high half first (xxHash's canonical form).
struct ContentHash {
    quint64 high = 0;
    quint64 low = 0;

    bool operator==(const ContentHash &) const = default;

    QByteArray bytes() const
    {
        QByteArray out(16, '\0');
        for (int i = 0; i < 8; ++i) {
            out[i] = char(high >> (56 - 8 * i));
            out[8 + i] = char(low >> (56 - 8 * i));
        }
        return out;
    }

    static std::optional<ContentHash> fromBytes(QByteArrayView bytes)
    {
        if (bytes.size() != 16)
            return std::nullopt;
        ContentHash hash;
        for (int i = 0; i < 8; ++i) {
            hash.high = (hash.high << 8) | quint8(bytes[i]);
            hash.low = (hash.low << 8) | quint8(bytes[8 + i]);
        }
        return hash;
    }

    QString hex() const { return QString::fromLatin1(bytes().toHex()); }
};

} // namespace ombrix
