#pragma once

#include <QLabel>

namespace ombrix {

class LanguageUtils;
class LocalAddressWatch;

// Where phones reach this computer: "This computer: 192.168.1.20", or "No
// network" while there is no address to listen on. One small line, following
// the address as the network changes and the language.
class AddressLine : public QLabel {
    Q_OBJECT
public:
    AddressLine(const LanguageUtils &language, const LocalAddressWatch &network, QWidget *parent = nullptr);

private:
    void refresh();

    const LanguageUtils &language_;
    const LocalAddressWatch &network_;
};

} // namespace ombrix
