#pragma once

#include <QString>
#include <QWidget>

namespace ombrix {

class LanguageUtils;
class NormalButton;

// One language of the settings page: a button with the language's own name,
// highlighted while it is the chosen language. Rebuilt whenever the chosen
// language changes, so the highlight moves at once.
class LocaleEntry : public QWidget {
    Q_OBJECT
public:
    LocaleEntry(LanguageUtils &language, QString title, QString tag, QWidget *parent = nullptr);

    NormalButton *button() const { return button_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();

    LanguageUtils &language_;
    QString title_;
    QString tag_;
    NormalButton *button_ = nullptr;
};

} // namespace ombrix
