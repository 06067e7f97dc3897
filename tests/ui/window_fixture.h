#pragma once

#include "../core/database/store_fixture.h"
#include "shell/fake_window_controller.h"
#include "ui/app/my_app.h"
#include "core/pairing/pairing_pause.h"
#include "core/pairing/paired_phones.h"
#include "core/activity/program_state.h"
#include "core/connection/backup_activity.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "ui/desktop/autostart_entry.h"
#include "ui/desktop/firewall_hint.h"
#include "ui/home/home_page.h"
#include "core/i18n/language_utils.h"
#include "core/identity/local_address_watch.h"
#include "ui/navigation/page_stack.h"
#include "core/platform/backup_folder_opener.h"
#include "core/platform/uri_opener.h"
#include "ui/activity/recent_tiles.h"
#include "ui/sidebar/side_bar_widget.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ombrix::test {

// Records the URIs it is asked to open instead of starting a file browser.
class FakeUriOpener : public UriOpener {
public:
    QCoro::Task<bool> open(const QUrl &uri) override
    {
        opened << uri;
        if (throws)
            throw std::runtime_error("no handler for file URIs");
        co_return accepts;
    }

    QList<QUrl> opened;
    bool accepts = true;
    bool throws = false;
};

// A firewall that is on or off as the test says.
class FixedFirewall : public FirewallProbe {
public:
    QCoro::Task<Firewall> activeFirewall() override { co_return firewall; }
    Firewall firewall = Firewall::None;
};

// Delivers what is queued: a rebuild asked for by a language change, and the
// widgets it replaced.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The children of `root` of type T that are on show, in creation order.
template <typename T> QList<T *> shown(const QWidget &root)
{
    QList<T *> result;
    for (T *widget : root.findChildren<T *>())
        if (widget->isVisibleTo(&root))
            result << widget;
    return result;
}

template <typename T> T *theOne(const QWidget &root)
{
    const QList<T *> found = shown<T>(root);
    return found.size() == 1 ? found.first() : nullptr;
}

// The window as the program builds it, on show at its fixed size, with fakes
// for the native window and the file browser.
struct Window {
    explicit Window(std::optional<QString> documents = std::nullopt)
        : folderOpener([documents] { return documents; }, uriOpener)
    {
        setAddress(QStringLiteral("192.168.1.20"));
        root.resize(350, 600);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            qWarning("window not exposed");
    }

    SideBarWidget &sideBar() const { return *static_cast<HomePage *>(root.pages().currentPage())->sideBar(); }
    SharedConnectData &devices() { return state.connected; }
    // Waits out a page slide.
    bool settled() const
    {
        settle();
        return !sideBar().pages().isSliding();
    }

    // The address the window says phones reach this computer at; empty: no network.
    void setAddress(const QString &address)
    {
        addresses = address.isEmpty() ? QStringList() : QStringList{address};
        network.check();
    }

    // A phone the user allowed to pair, as the store keeps it.
    void pair(const QString &uuid, const QString &name)
    {
        database::Device device;
        device.deviceUuid = uuid;
        device.deviceName = name;
        await(store.store().devices().insert(device));
    }

    // A quiet spell behind ufw on a new address: the hint comes at once.
    bool showFirewallHint()
    {
        firewallProbe.firewall = Firewall::Ufw;
        setAddress(QStringLiteral("192.168.1.21"));
        return QTest::qWaitFor([this] { return firewall.shown(); });
    }

    // An upload whose body has reached `received` of `total` bytes, shown until the window goes.
    void startUpload(const QString &fileName, std::uint64_t total, std::uint64_t received)
    {
        transfers.push_back(activity->bodyStarted(QStringLiteral("/upload"), total));
        transfers.back()->fileNamed(fileName);
        // Progress gets through once the throttle's interval since the start has passed.
        steadyNow += BackupActivity::kProgressInterval;
        transfers.back()->received(received);
        settle();
    }

    // Whether the recent tiles show what the record holds: a finished preview
    // reaches them at the record's next publication, up to
    // RecentBackups::kCoalesce after it was made.
    bool tilesShowTheRecord() const
    {
        const QList<RecentBackups::Tile> &record = state.recent.tiles();
        const RecentTiles *tiles = theOne<RecentTiles>(root);
        if (!tiles)
            return record.isEmpty();
        const QList<RecentTile *> onShow = tiles->shownTiles();
        return onShow.size() == record.size() && std::all_of(onShow.begin(), onShow.end(), [](const RecentTile *tile) {
                   return tile->isEnabled() == tile->openable();
               });
    }

    StorageUtils storage;
    LanguageUtils language{storage};
    // The upload throttle's clock, turned by hand.
    std::chrono::steady_clock::time_point steadyNow = std::chrono::steady_clock::now();
    // Made before the root, as the program's core does, and handed to it.
    ProgramState state{[this] { return steadyNow; }};
    BackupActivity *activity = &state.activity;
    PairingPause *pause = &state.pause;
    std::vector<std::unique_ptr<http::TransferProgress>> transfers;
    FakeWindowController controller;
    FakeUriOpener uriOpener;
    BackupFolderOpener folderOpener;
    // Shown on the settings page only; nothing is written there.
    BackupLocation location{QStringLiteral("/home/you/Documents/Ombrix Desktop"),
                            QStringLiteral("/home/you/Documents/Amber Lens/Thumbnails/")};
    QStringList addresses;
    LocalAddressWatch network{[this]() -> QCoro::Task<QStringList> { co_return QStringList(addresses); }};
    FixedFirewall firewallProbe;
    FirewallHint firewall{network, firewallProbe, std::chrono::milliseconds(0)};
    // The paired phones are read from a store of the window's own.
    StoreFixture store;
    TrustedPeers peers;
    PairedPhones phones{store.database(), peers, state.connected, &state.activity};
    QTemporaryDir config;
    AutostartEntry autostart{config.path(), QStringLiteral("/usr/bin/ombrix-desktop")};
    int quits = 0;
    MyApp root{language,
               state,
               {},
               {&controller, &folderOpener, nullptr, &location, &storage, &network, &firewall, &phones, &autostart,
                [this] { ++quits; }}};
};

} // namespace ombrix::test
