#pragma once

#include <QPointer>
#include <QWidget>

namespace ombrix {

class FirewallHint;
class LanguageUtils;
class NormalButton;

// One line under the phone row while the firewall hint is on: "A firewall
// may be blocking phones". A tap opens the short help with the command that
// lets phones in. Takes no room while the hint is off.
class FirewallHintRow : public QWidget {
    Q_OBJECT
public:
    FirewallHintRow(const LanguageUtils &language, const FirewallHint &hint, QWidget *parent = nullptr);

    NormalButton *button() const { return button_; }

private:
    void build();

    const LanguageUtils &language_;
    const FirewallHint &hint_;
    QPointer<NormalButton> button_;
};

} // namespace ombrix
