#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

namespace ombrix {

class AssetImage;

// An image, 8 of space and a one-line plain text in the rows' grey-violet,
// both centred in a row of a fixed height (taller only when the desktop's
// text does not fit in it).
class IconTextRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 8;
    static constexpr int lineGap = 2;

    enum class TextFit {
        // The text takes its own width; the row may be wider.
        Natural,
        // The text takes the rest of the row and is cut at its right edge, so
        // a long text never widens the window.
        CutAtEdge,
        // The text takes the rest of the row and ends in "…" where it does
        // not fit; a screen reader and the tooltip get it whole.
        Elide,
    };

    IconTextRow(const QString &image, QSize imageSize, const QString &text, int height, TextFit fit,
                QWidget *parent = nullptr);

    AssetImage *image() const { return image_; }
    QLabel *label() const { return label_; }
    QString text() const;

    // A second, smaller line under the text, cut at the edge like it; none
    // while empty.
    void setDetail(const QString &detail);
    QString detail() const;
    QLabel *detailLabel() const { return detail_; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();
    void elide();

    AssetImage *image_;
    QLabel *label_;
    QLabel *detail_ = nullptr;
    int rowHeight_;
    TextFit fit_;
    QString text_;
};

} // namespace ombrix
