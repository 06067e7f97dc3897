#pragma once

#include "ui/widgets/tap_button.h"

#include <QSize>
#include <QString>

#include <functional>

namespace ombrix {

// A row that acts like a link: an image, 8 of space and a one-line text in
// the rows' grey-violet. Only the image and the text take taps, not the rest
// of the row. Its content sits a focus ring's width in from the left, so the
// ring has room around it.
class RowButton : public TapButton {
    Q_OBJECT
public:
    static constexpr int gap = 8;
    static constexpr int inset = 4;

    RowButton(const QString &image, QSize imageSize, const QString &text, int height, std::function<void()> onTap,
              QWidget *parent = nullptr);

    QString image() const { return image_; }
    // Where the image and the text are drawn, in the button's coordinates.
    QRect imageRect() const;
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int heightForFont() const;

    QString image_;
    QSize imageSize_;
    int rowHeight_;
};

} // namespace ombrix
