#pragma once

#include <QLabel>

namespace ombrix {

// A one-line plain-text label that shortens its text in the middle to fit its
// width, so both the start and the extension of a long file name stay visible.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return fullText_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace ombrix
