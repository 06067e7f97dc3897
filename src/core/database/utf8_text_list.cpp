/*
 * Packs texts into blocks of at least 1 MiB and notes each one's block, offset and size, from
 * which utf8() makes a view without copying. Appending repairs invalid bytes first, so the sizes
 * count what is stored. Reading and comparing go through those views.
 */
#include "core/database/utf8_text_list.h"

#include <algorithm>

namespace ombrix::database {
namespace {

constexpr qsizetype kBlockBytes = 1 << 20;

} // namespace

Utf8TextList::Utf8TextList(const QStringList &texts)
{
    reserve(texts.size());
    for (const QString &text : texts)
        append(text);
}

void Utf8TextList::append(QByteArrayView utf8)
{
    if (utf8.isValidUtf8())
        appendValid(utf8);
    else
        appendValid(QByteArrayView(QString::fromUtf8(utf8).toUtf8()));
}

void Utf8TextList::appendValid(QByteArrayView utf8)
{
    // A text never spans two blocks, so each one can be handed out as a view.
    if (blocks_.empty() || blocks_.back().size() + utf8.size() > blocks_.back().capacity()) {
        // A text above 1 MiB gets a block sized for it.
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, utf8.size()));
    }
    QByteArray &block = blocks_.back();
    // Noted before the bytes go in, while the block's size is still the text's offset.
    entries_.push_back({quint32(blocks_.size() - 1), quint32(block.size()), utf8.size()});
    block.append(utf8.data(), utf8.size());
    utf8Bytes_ += utf8.size();
}

// The index is not checked, and the view must not outlive the list.
QByteArrayView Utf8TextList::utf8(qsizetype index) const
{
    const Entry &entry = entries_[size_t(index)];
    return QByteArrayView(blocks_[entry.block].constData() + entry.offset, entry.size);
}

QStringList Utf8TextList::toStringList() const
{
    QStringList texts;
    texts.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        texts << at(i);
    return texts;
}

bool Utf8TextList::operator==(const Utf8TextList &other) const
{
    if (size() != other.size())
        return false;
    for (qsizetype i = 0; i < size(); ++i) {
        if (utf8(i) != other.utf8(i))
            return false;
    }
    return true;
}

} // namespace ombrix::database
