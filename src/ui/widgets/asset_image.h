#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

namespace ombrix {

// One of the packaged images ("assets/images/….png") at a logical size. The
// packaged files are drawn several times larger than any place shows them and
// are scaled down to the screen's device pixels, so they stay crisp on a 2× or
// 3× screen.
class AssetImage : public QWidget {
    Q_OBJECT
public:
    AssetImage(const QString &path, QSize size, QWidget *parent = nullptr);

    QString path() const { return path_; }

    // `path` at `size` logical pixels for a screen of `devicePixelRatio`.
    static QPixmap pixmap(const QString &path, QSize size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString path_;
};

} // namespace ombrix
