#pragma once

#include "ui/widgets/tap_button.h"

#include <QSize>
#include <QString>

#include <functional>

namespace ombrix {

// A button that is only an image (the settings page's back arrow), with room
// around it for the focus ring. `name` is what a screen reader says.
class IconButton : public TapButton {
    Q_OBJECT
public:
    static constexpr int margin = 4;

    IconButton(const QString &image, QSize imageSize, const QString &name, std::function<void()> onTap,
               QWidget *parent = nullptr);

    QString image() const { return image_; }
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString image_;
    QSize imageSize_;
};

} // namespace ombrix
