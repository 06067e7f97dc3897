#include "ui/tray/tray_icon.h"

#include "ui/desktop/app_icon.h"
#include "ui/widgets/phone_text.h"

#include "core/connection/phone_name.h"

#include "core/connection/shared_connect_data.h"
#include "core/i18n/language_utils.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace ombrix {

TrayIcon::TrayIcon(const LanguageUtils &language, const SharedConnectData &connection, Actions actions, QObject *parent)
    : QObject(parent)
    , language_(language)
    , connection_(connection)
    , menu_(std::make_unique<QMenu>())
    , icon_(std::make_unique<QSystemTrayIcon>(appIcon()))
{
    // actions.showWindow is copied here because the click handler below moves from it; the menu
    // entry has to be made first.
    show_ = menu_->addAction(QString(), this, actions.showWindow);
    openFolder_ = menu_->addAction(QString(), this, actions.openBackupFolder);
    quitSeparator_ = menu_->addSeparator();
    quit_ = menu_->addAction(QString(), this, actions.quit);
    // setContextMenu() does not take ownership, so menu_ must live as long as the icon uses it.
    icon_->setContextMenu(menu_.get());

    // A click on the icon itself brings the window back, as the menu's first entry does.
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [showWindow = std::move(actions.showWindow)](QSystemTrayIcon::ActivationReason reason) {
                // Other activation reasons, such as the context menu or a double click, are
                // ignored.
                if (reason == QSystemTrayIcon::Trigger && showWindow)
                    showWindow();
            });
    connect(&connection_, &SharedConnectData::connectedDevicesChanged, this, &TrayIcon::retranslate);
    connect(&language_, &LanguageUtils::rebuildRequested, this, &TrayIcon::retranslate);
    retranslate();
}

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and unique_ptr
// needs the complete types to delete them.
TrayIcon::~TrayIcon() = default;

void TrayIcon::addEntry(QAction *action)
{
    // Each entry goes directly before the separator, so several entries keep the order in which
    // they were added.
    menu_->insertAction(quitSeparator_, action);
}

void TrayIcon::show()
{
    icon_->show();
}

void TrayIcon::retranslate()
{
    show_->setText(language_.text(QStringLiteral("tray_show")));
    openFolder_->setText(language_.text(QStringLiteral("open_library")));
    quit_->setText(language_.text(QStringLiteral("tray_quit")));

    // The side bar shows the earliest connected phone; the tooltip names the same one.
    const auto &devices = connection_.connectedDevices();
    icon_->setToolTip(
        devices.isEmpty()
            ? language_.text(QStringLiteral("tray_tooltip_no_phone"))
            : language_.text(QStringLiteral("tray_tooltip_connected"),
                             {{QStringLiteral("deviceName"),
                               markupProofText(isolatedPhoneText(shownPhoneName(devices.first().name)))}}));
}

} // namespace ombrix
