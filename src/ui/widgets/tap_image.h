#pragma once

#include "ui/widgets/asset_image.h"
#include "ui/widgets/tap_gesture.h"

#include <functional>

namespace ombrix {

// An image that runs an action when tapped.
class TapImage : public AssetImage {
    Q_OBJECT
public:
    TapImage(const QString &path, QSize size, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TapGesture tap_;
};

} // namespace ombrix
