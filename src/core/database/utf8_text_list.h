#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace ombrix::database {

// A list of texts kept back to back as UTF-8 in a few large blocks. The
// catalogue's id lists reach a million entries: a QString each would cost a
// million allocations on the way in and a million conversions on the way out
// to JSON, and one growing buffer would be copied again and again.
class Utf8TextList {
public:
    Utf8TextList() = default;
    Utf8TextList(const QStringList &texts);

    void reserve(qsizetype texts) { entries_.reserve(size_t(texts)); }
    // Bytes that are not valid UTF-8 are stored as QString reads them
    // (U+FFFD in place of each bad sequence), so the list holds only valid UTF-8.
    void append(QByteArrayView utf8);
    void append(const QString &text) { append(QByteArrayView(text.toUtf8())); }

    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    QByteArrayView utf8(qsizetype index) const;
    QString at(qsizetype index) const { return QString::fromUtf8(utf8(index)); }
    QStringList toStringList() const;
    // The size of all texts together, in UTF-8 bytes.
    qsizetype utf8Bytes() const { return utf8Bytes_; }

    bool operator==(const Utf8TextList &other) const;

private:
    void appendValid(QByteArrayView utf8);

    struct Entry {
        quint32 block;
        quint32 offset;
        qsizetype size;
    };
    std::vector<QByteArray> blocks_; // each filled up to its capacity, never moved
    std::vector<Entry> entries_;
    qsizetype utf8Bytes_ = 0;
};

} // namespace ombrix::database
