#include "ui/activity/recent_tiles.h"

#include "ui/activity/tile_name.h"

#include "core/activity/recent_backups.h"
#include "ui/app/app_theme.h"
#include "core/log/xlog.h"
#include "core/platform/uri_opener.h"
#include "ui/widgets/phone_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <utility>

namespace ombrix {

namespace {

constexpr int kRadius = 6;
constexpr int kRows = 2;
// The smallest square the tiles shrink to when the column is short of room.
constexpr int kSmallest = 32;

// Not awaited: the desktop starts the viewer on its own.
QCoro::Task<> openFile(UriOpener &opener, QString path)
{
    const QUrl uri = QUrl::fromLocalFile(path);
    bool opened = false;
    try {
        opened = co_await opener.open(uri);
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + QString::fromUtf8(error.what()),
                QStringLiteral("RecentTiles"));
        co_return;
    }
    if (!opened)
        XLog::d(QStringLiteral("no viewer took ") + path, QStringLiteral("RecentTiles"));
}

// A strip of film: a dark band with a row of holes along each edge.
void drawFilmStrip(QPainter &painter, const QRectF &area)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::colours().film);
    painter.drawRoundedRect(area, 2, 2);
    const qreal hole = area.height() / 7;
    const qreal step = area.width() / 5;
    painter.setBrush(AppTheme::colours().tileCard);
    for (int i = 0; i < 5; ++i) {
        const qreal x = area.left() + step * i + (step - hole) / 2;
        painter.drawRect(QRectF(x, area.top() + hole / 2, hole, hole));
        painter.drawRect(QRectF(x, area.bottom() - hole * 1.5, hole, hole));
    }
    // The frame in the middle.
    painter.setBrush(AppTheme::colours().filmFrame);
    painter.drawRect(
        QRectF(area.left() + step / 2, area.top() + hole * 2.2, area.width() - step, area.height() - hole * 4.4));
}

} // namespace

RecentTile::RecentTile(const RecentBackups &recent, int index, UriOpener *opener, QWidget *parent)
    : TapButton([this] { open(); }, parent)
    , recent_(recent)
    , index_(index)
    , opener_(opener)
{
    setObjectName(QStringLiteral("recentTile%1").arg(index));
}

bool RecentTile::openable() const
{
    if (index_ >= recent_.tiles().size())
        return false;
    const RecentBackups::Tile &tile = recent_.tiles()[index_];
    return tile.ready && tile.preview.openable;
}

void RecentTile::open()
{
    if (opener_ && openable())
        openFile(*opener_, recent_.tiles()[index_].path);
}

void RecentTile::paintEvent(QPaintEvent *)
{
    if (index_ >= recent_.tiles().size())
        return;
    const RecentBackups::Tile &tile = recent_.tiles()[index_];
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setClipPath(card);

    if (!tile.ready) {
        painter.fillRect(rect(), AppTheme::colours().tileWaiting);
        return;
    }
    if (!tile.preview.image.isNull()) {
        painter.drawImage(QRectF(rect()), tile.preview.image);
        paintRing(painter);
        return;
    }
    painter.fillRect(rect(), AppTheme::colours().tileCard);
    // The name along the bottom, shortened so its counter and extension stay.
    painter.setFont(AppTheme::scaled(font(), AppTheme::tinyText));
    const QRect textArea = rect().adjusted(4, 0, -4, -4);
    const QString name = elideKeepingTheEnd(tile.fileName, painter.fontMetrics(), textArea.width());
    painter.setPen(AppTheme::colours().rowText);
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, name);
    if (tile.preview.kind == RecentPreview::Kind::Video) {
        const qreal w = width() * 0.56;
        const qreal h = w * 0.72;
        drawFilmStrip(painter, QRectF((width() - w) / 2, (height() - 14 - h) / 2, w, h));
    }
    paintRing(painter);
}

// On a photo, the ring gets a line of the surface's colour inside it, so it
// shows on any picture.
void RecentTile::paintRing(QPainter &painter) const
{
    if (!showsFocusRing())
        return;
    painter.setClipping(false);
    paintFocusRing(painter, QRectF(rect()), kRadius);
    const qreal inner = focusRingWidth + 0.5;
    painter.setPen(QPen(AppTheme::colours().surface, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inner, inner, -inner, -inner), kRadius - 2, kRadius - 2);
}

RecentTiles::RecentTiles(const RecentBackups &recent, UriOpener *opener, QString openDescription, QWidget *parent)
    : QWidget(parent)
    , recent_(recent)
    , openDescription_(std::move(openDescription))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    for (int i = 0; i < RecentBackups::kCount; ++i)
        tiles_ << new RecentTile(recent, i, opener, this);
    connect(&recent_, &RecentBackups::changed, this, &RecentTiles::refresh);
    refresh();
}

int RecentTiles::side(int width) const
{
    return qMax(0, (width - (columns - 1) * gap) / columns);
}

int RecentTiles::heightForWidth(int width) const
{
    return kRows * side(width) + (kRows - 1) * gap;
}

QSize RecentTiles::sizeHint() const
{
    const int width = qMax(this->width(), columns * 48);
    return {width, heightForWidth(width)};
}

QList<RecentTile *> RecentTiles::shownTiles() const
{
    QList<RecentTile *> shown;
    for (RecentTile *tile : tiles_)
        if (!tile->isHidden())
            shown << tile;
    return shown;
}

QSize RecentTiles::minimumSizeHint() const
{
    return {columns * kSmallest + (columns - 1) * gap, kRows * kSmallest + (kRows - 1) * gap};
}

void RecentTiles::resizeEvent(QResizeEvent *)
{
    // The width comes from the column; the height follows it, at most. Asked
    // of the layout as a maximum height, since the column hands out heights
    // before it knows widths; a column short of room (large text, a line
    // that wraps) gives less, and the squares shrink to fit both rows.
    const int full = heightForWidth(width());
    if (maximumHeight() != full) {
        setMaximumHeight(full);
        updateGeometry();
    }
    const int edge = std::min(side(width()), std::max(0, (height() - (kRows - 1) * gap) / kRows));
    for (int i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setGeometry((i % columns) * (edge + gap), (i / columns) * (edge + gap), edge, edge);
}

void RecentTiles::refresh()
{
    const qsizetype count = recent_.tiles().size();
    setVisible(count > 0);
    for (int i = 0; i < tiles_.size(); ++i) {
        RecentTile *tile = tiles_[i];
        tile->setVisible(i < count);
        if (i < count) {
            showPhoneText(*tile, recent_.tiles()[i].fileName);
            // Only a picture or a film opens; Tab passes the others by.
            tile->setEnabled(tile->openable());
            tile->setDescription(tile->openable() ? openDescription_ : QString());
        }
        tile->update();
    }
}

} // namespace ombrix
