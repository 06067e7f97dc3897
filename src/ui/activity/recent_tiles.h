#pragma once

#include "ui/widgets/tap_button.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace ombrix {

class RecentBackups;
class UriOpener;

// One square of the recent backups: the picture's preview, or a film strip
// (a video) or a blank card (anything else, or a picture that could not be
// read) with the file's name. A tap (or Enter or Space) hands the file to
// the desktop's default viewer, when it is a picture or a film. Its text, the
// file's name, is what a screen reader says.
class RecentTile : public TapButton {
    Q_OBJECT
public:
    RecentTile(const RecentBackups &recent, int index, UriOpener *opener, QWidget *parent = nullptr);

    // Ready, and a picture or a film.
    bool openable() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void open();
    void paintRing(QPainter &painter) const;

    const RecentBackups &recent_;
    const int index_;
    UriOpener *opener_;
};

// The recent backups below the activity section: four tiles a row, two
// rows, filling the width. Empty (and taking no room) while nothing has been
// backed up in this run.
class RecentTiles : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 4;
    static constexpr int gap = 8;

    // `opener` absent: the tiles do nothing when clicked. `openDescription`
    // is what a screen reader says of a tile that opens.
    RecentTiles(const RecentBackups &recent, UriOpener *opener, QString openDescription = QString(),
                QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The tiles on show, newest first.
    QList<RecentTile *> shownTiles() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    int side(int width) const;

    const RecentBackups &recent_;
    QString openDescription_;
    QList<RecentTile *> tiles_;
};

} // namespace ombrix
