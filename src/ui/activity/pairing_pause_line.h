#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ombrix {

class LanguageUtils;
class PairingPause;

// While pairing is paused (several phones were refused one after another),
// one line in the activity area says so, with a button that resumes it.
// Hidden otherwise.
class PairingPauseLine : public QWidget {
    Q_OBJECT
public:
    PairingPauseLine(PairingPause &pause, const LanguageUtils &language, QWidget *parent = nullptr);

    QString text() const;
    QPushButton &resumeButton() const { return *resume_; }

private:
    void refresh();

    PairingPause &pause_;
    const LanguageUtils &language_;
    QLabel *text_ = nullptr;
    QPushButton *resume_ = nullptr;
};

} // namespace ombrix
