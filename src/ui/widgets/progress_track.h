#pragma once

#include <QProgressBar>
#include <QTimer>

namespace ombrix {

// A thin progress bar in the window's colours: its empty track stands out
// from the page (3:1) in light and dark alike, which the style's does not.
// Without a known length (range 0, 0) a third of the track slides along.
class ProgressTrack : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressTrack(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool busy() const { return minimum() == 0 && maximum() == 0; }

    QTimer slide_;
    int step_ = 0;
};

} // namespace ombrix
