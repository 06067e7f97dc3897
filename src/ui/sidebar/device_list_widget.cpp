#include "sidebar/device_list_widget.h"

#include "common/dependency_container.h"
#include "connection/shared_connect_data.h"
#include "i18n/language_utils.h"

#include <QVBoxLayout>

namespace ombrix {

namespace {
constexpr int kRowHeight = 42;
}

DeviceNameWidget::DeviceNameWidget(const QString &name, QWidget *parent)
    : IconTextRow(QStringLiteral("assets/images/ic_phone_connected.png"), QSize(10, 10), name, kRowHeight,
                  TextFit::CutAtEdge, parent)
{
}

NoConnectWidget::NoConnectWidget(const LanguageUtils &language, QWidget *parent)
    : IconTextRow(QStringLiteral("assets/images/ic_info.png"), QSize(16, 16),
                  language.text(QStringLiteral("no_connected_device")), kRowHeight, TextFit::CutAtEdge, parent)
{
}

DeviceListWidget::DeviceListWidget(const LanguageUtils &language, const DependencyContainer &container, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , devices_(container.find<SharedConnectData>())
{
    setFixedHeight(kRowHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(devices_.get(), &SharedConnectData::connectedDevicesChanged, this, &DeviceListWidget::buildRow);
    buildRow();
}

void DeviceListWidget::buildRow()
{
    delete row_;
    const QList<ConnectedDevice> &devices = devices_->connectedDevices();
    if (devices.isEmpty())
        row_ = new NoConnectWidget(language_, this);
    else
        row_ = new DeviceNameWidget(devices.first().name, this);
    layout()->addWidget(row_);
    row_->show();
}

} // namespace ombrix
