#include "ui/activity/recent_tiles.h"

#include "ui/activity/recent_backups.h"
#include "ui/app/app_theme.h"
#include "core/log/xlog.h"
#include "core/platform/uri_opener.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <exception>

namespace ombrix {

namespace {

constexpr int kRadius = 6;
constexpr int kRows = 2;
const QColor kCard(0xF1, 0xF2, 0xF6);
const QColor kWaiting(0xE9, 0xE9, 0xEC);
const QColor kFilm(0x4A, 0x4A, 0x5E);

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
    painter.setBrush(kFilm);
    painter.drawRoundedRect(area, 2, 2);
    const qreal hole = area.height() / 7;
    const qreal step = area.width() / 5;
    painter.setBrush(kCard);
    for (int i = 0; i < 5; ++i) {
        const qreal x = area.left() + step * i + (step - hole) / 2;
        painter.drawRect(QRectF(x, area.top() + hole / 2, hole, hole));
        painter.drawRect(QRectF(x, area.bottom() - hole * 1.5, hole, hole));
    }
    // The frame in the middle.
    painter.setBrush(QColor(0x9A, 0x9C, 0xB8));
    painter.drawRect(
        QRectF(area.left() + step / 2, area.top() + hole * 2.2, area.width() - step, area.height() - hole * 4.4));
}

} // namespace

RecentTile::RecentTile(const RecentBackups &recent, int index, UriOpener *opener, QWidget *parent)
    : QWidget(parent)
    , recent_(recent)
    , index_(index)
    , opener_(opener)
{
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
        painter.fillRect(rect(), kWaiting);
        return;
    }
    if (!tile.preview.image.isNull()) {
        painter.drawImage(QRectF(rect()), tile.preview.image);
        return;
    }
    painter.fillRect(rect(), kCard);
    // The name along the bottom, shortened in the middle so its extension stays.
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    const QRect textArea = rect().adjusted(4, 0, -4, -4);
    const QString name = painter.fontMetrics().elidedText(tile.fileName, Qt::ElideMiddle, textArea.width());
    painter.setPen(AppTheme::rowText);
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, name);
    if (tile.preview.kind == RecentPreview::Kind::Video) {
        const qreal w = width() * 0.56;
        const qreal h = w * 0.72;
        drawFilmStrip(painter, QRectF((width() - w) / 2, (height() - 14 - h) / 2, w, h));
    }
}

void RecentTile::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void RecentTile::mouseReleaseEvent(QMouseEvent *event)
{
    const bool clicked = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (!clicked || !opener_ || index_ >= recent_.tiles().size())
        return;
    const RecentBackups::Tile &tile = recent_.tiles()[index_];
    if (tile.ready && tile.preview.openable)
        openFile(*opener_, tile.path);
}

RecentTiles::RecentTiles(const RecentBackups &recent, UriOpener *opener, QWidget *parent)
    : QWidget(parent)
    , recent_(recent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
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

void RecentTiles::resizeEvent(QResizeEvent *)
{
    // The width comes from the column; the height follows it. Asked of the
    // layout as a fixed height, since the column hands out heights before
    // it knows widths.
    if (height() != heightForWidth(width()))
        setFixedHeight(heightForWidth(width()));
    const int edge = side(width());
    for (int i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setGeometry((i % columns) * (edge + gap), (i / columns) * (edge + gap), edge, edge);
}

void RecentTiles::refresh()
{
    const qsizetype count = recent_.tiles().size();
    setVisible(count > 0);
    for (int i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setVisible(i < count);
        if (i < count)
            tiles_[i]->setAccessibleName(recent_.tiles()[i].fileName);
        tiles_[i]->update();
    }
}

} // namespace ombrix
