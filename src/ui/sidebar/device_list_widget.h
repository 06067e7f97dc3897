#pragma once

#include "widgets/icon_text_row.h"

#include <QWidget>

#include <memory>

namespace ombrix {

class DependencyContainer;
class LanguageUtils;
class SharedConnectData;

// The row of a connected phone: its name as the phone sent it.
class DeviceNameWidget : public IconTextRow {
    Q_OBJECT
public:
    explicit DeviceNameWidget(const QString &name, QWidget *parent = nullptr);
};

// The row shown while no phone is connected.
class NoConnectWidget : public IconTextRow {
    Q_OBJECT
public:
    explicit NoConnectWidget(const LanguageUtils &language, QWidget *parent = nullptr);
};

// Shows the phone connected first among those still connected, or that none
// is. Follows the connection state on its own: a change rebuilds this row and
// nothing else of the side bar.
class DeviceListWidget : public QWidget {
    Q_OBJECT
public:
    DeviceListWidget(const LanguageUtils &language, const DependencyContainer &container, QWidget *parent = nullptr);

    // The row on show.
    IconTextRow *row() const { return row_; }

private:
    void buildRow();

    const LanguageUtils &language_;
    std::shared_ptr<SharedConnectData> devices_;
    IconTextRow *row_ = nullptr;
};

} // namespace ombrix
