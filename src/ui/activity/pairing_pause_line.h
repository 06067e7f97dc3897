#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ombrix {

class LanguageUtils;
class PairingPause;

// While pairing is paused for some addresses (their phones were refused one
// after another), one line in the activity area names them, with a button
// that resumes them. Hidden otherwise.
class PairingPauseLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownAddresses = 3;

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
