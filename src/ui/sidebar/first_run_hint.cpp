#include "ui/sidebar/first_run_hint.h"

#include "core/pairing/paired_phones.h"
#include "core/connection/shared_connect_data.h"
#include "core/i18n/language_utils.h"
#include "core/identity/device_info_utils.h"
#include "core/identity/local_address_watch.h"
#include "core/log/xlog.h"
#include "ui/app/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace ombrix {

FirstRunHint::FirstRunHint(const LanguageUtils &language, PairedPhones *phones, const SharedConnectData *devices,
                           const LocalAddressWatch *network, DeviceInfoUtils *identity, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , phones_(phones)
    , devices_(devices)
    , network_(network)
    , identity_(identity)
{
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("firstRunHint"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    AppTheme::setTextColour(text_, AppTheme::colours().rowText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    hide();
    if (devices_)
        connect(devices_, &SharedConnectData::connectedDevicesChanged, this, [this] {
            refresh();
            // A phone that connects has paired: read the store again.
            check();
        });
    if (network_)
        connect(network_, &LocalAddressWatch::addressChanged, this, &FirstRunHint::refresh);
    check();
    learnName();
}

QString FirstRunHint::shownText() const
{
    return isHidden() ? QString() : text_->text();
}

QCoro::Task<> FirstRunHint::check()
{
    if (!phones_)
        co_return;
    const QPointer<FirstRunHint> self(this);
    ++looking_;
    std::optional<bool> none;
    try {
        none = (co_await phones_->list()).isEmpty();
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("paired phones not read: ") + QString::fromUtf8(error.what()),
                QStringLiteral("FirstRunHint"));
    }
    if (!self)
        co_return;
    --looking_;
    if (!none)
        co_return;
    neverPaired_ = *none;
    refresh();
}

QCoro::Task<> FirstRunHint::learnName()
{
    if (!identity_)
        co_return;
    const QPointer<FirstRunHint> self(this);
    const QString name = co_await identity_->getDeviceName();
    if (!self)
        co_return;
    computerName_ = name;
    refresh();
}

void FirstRunHint::refresh()
{
    const bool connected = devices_ && !devices_->connectedDevices().isEmpty();
    setVisible(neverPaired_ && !connected);
    const QString address = network_ ? network_->address() : QString();
    QString look;
    if (!computerName_.isEmpty() && !address.isEmpty())
        look = language_.text(QStringLiteral("first_run_look_for_named"),
                              {{QStringLiteral("name"), computerName_}, {QStringLiteral("address"), address}});
    else if (!address.isEmpty())
        look = language_.text(QStringLiteral("first_run_look_for_address"), {{QStringLiteral("address"), address}});
    else
        look = language_.text(QStringLiteral("first_run_look_for"));
    text_->setText(language_.text(QStringLiteral("first_run_install")) + QLatin1Char('\n') +
                   language_.text(QStringLiteral("first_run_network")) + QLatin1Char('\n') + look);
}

} // namespace ombrix
