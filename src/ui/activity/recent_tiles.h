#pragma once

#include <QList>
#include <QWidget>

namespace ombrix {

class RecentBackups;
class UriOpener;

// One square of the recent backups: the picture's preview, or a film strip
// (a video) or a blank card (anything else, or a picture that could not be
// read) with the file's name. A click hands the file to the desktop's default
// viewer, when it is a picture or a film.
class RecentTile : public QWidget {
    Q_OBJECT
public:
    RecentTile(const RecentBackups &recent, int index, UriOpener *opener, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const RecentBackups &recent_;
    const int index_;
    UriOpener *opener_;
    bool pressed_ = false;
};

// The recent backups below the activity section: four tiles a row, two
// rows, filling the width. Empty (and taking no room) while nothing has been
// backed up in this run.
class RecentTiles : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 4;
    static constexpr int gap = 8;

    // `opener` absent: the tiles do nothing when clicked.
    RecentTiles(const RecentBackups &recent, UriOpener *opener, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The tiles on show, newest first.
    QList<RecentTile *> shownTiles() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    int side(int width) const;

    const RecentBackups &recent_;
    QList<RecentTile *> tiles_;
};

} // namespace ombrix
