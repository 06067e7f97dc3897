#include "ui/sidebar/device_list_widget.h"

#include "core/connection/backup_activity.h"
#include "core/connection/shared_connect_data.h"
#include "core/i18n/language_utils.h"

#include <QDateTime>
#include <QTimer>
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

DeviceListWidget::DeviceListWidget(const LanguageUtils &language, const SharedConnectData &devices,
                                   const BackupActivity *activity, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , devices_(&devices)
    , activity_(activity)
    , midnight_(new QTimer(this))
{
    // As high as its row, which grows past 42 only for a large desktop text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(devices_, &SharedConnectData::connectedDevicesChanged, this, &DeviceListWidget::buildRow);
    if (activity_)
        connect(activity_, &BackupActivity::committed, this, &DeviceListWidget::showBackupLine);
    midnight_->setSingleShot(true);
    connect(midnight_, &QTimer::timeout, this, &DeviceListWidget::showBackupLine);
    buildRow();
}

QString DeviceListWidget::backupLine(const BackupActivity &activity, const QString &phoneUuid,
                                     const LanguageUtils &language)
{
    const auto summary = activity.phoneSummary(phoneUuid);
    if (!summary)
        return {};
    return language.text(QStringLiteral("device_last_backup"),
                         {{QStringLiteral("time"), summary->lastCommit.toString(QStringLiteral("HH:mm"))},
                          {QStringLiteral("count"), QString::number(summary->today)}});
}

void DeviceListWidget::showBackupLine()
{
    // Stopped first, so that no early return below leaves an old timer running. It is started
    // again only when a backup line is on show, the one text that depends on the day.
    midnight_->stop();
    if (!row_ || shownUuid_.isEmpty())
        return;
    // The phone's UUID heard from elsewhere at the same time matters more
    // than its last backup: someone else may be using it.
    const QStringList alsoSeenAt = devices_->connectedDevices().value(0).alsoSeenAt;
    if (!alsoSeenAt.isEmpty())
        return row_->setDetail(language_.text(QStringLiteral("device_also_seen_at"),
                                              {{QStringLiteral("address"), alsoSeenAt.join(QStringLiteral(", "))}}));
    if (!activity_)
        return;
    const QString line = backupLine(*activity_, shownUuid_, language_);
    // Set even when empty, which clears a detail left from before, such as other addresses that
    // are no longer heard from.
    row_->setDetail(line);
    if (line.isEmpty())
        return;
    // A little past midnight, so the new day has surely begun.
    const QDateTime now = QDateTime::currentDateTime();
    // One second into the next day: at 23:59:00 the timer is set to 61 seconds, or 61000 ms. Its
    // timeout runs this method again, which sets the timer for the following midnight.
    const QDateTime nextDay(now.date().addDays(1), QTime(0, 0, 1));
    midnight_->start(std::chrono::milliseconds(now.msecsTo(nextDay)));
}

void DeviceListWidget::buildRow()
{
    // Deleting the row also takes it out of the layout, and deleting null on the first build does
    // nothing. row_ dangles until it is assigned below, so nothing in between may use it.
    delete row_;
    const QList<ConnectedDevice> &devices = devices_->connectedDevices();
    shownUuid_ = devices.isEmpty() ? QString() : devices.first().uuid;
    if (devices.isEmpty())
        row_ = new NoConnectWidget(language_, this);
    else
        row_ = new DeviceNameWidget(devices.first().name, this);
    layout()->addWidget(row_);
    row_->show();
    showBackupLine();
}

} // namespace ombrix
