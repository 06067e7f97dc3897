#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ombrix {

class LanguageUtils;
class SharedConnectData;

// The icon in the system tray while the program runs, with its menu: show the
// window, open the backup folder, quit. Its tooltip says whether a phone is
// connected. Texts follow the interface language.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Every action must be set.
    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> openBackupFolder;
        std::function<void()> quit;
    };

    TrayIcon(const LanguageUtils &language, const SharedConnectData &connection, Actions actions,
             QObject *parent = nullptr);
    ~TrayIcon() override;

    void show();

    // Adds an entry to the menu, below the window and folder entries and
    // above "Quit". The caller keeps ownership (parent it to this object).
    void addEntry(QAction *action);

    QMenu &menu() const { return *menu_; }
    QAction *quitAction() const { return quit_; }
    QSystemTrayIcon &icon() const { return *icon_; }

private:
    void retranslate();

    const LanguageUtils &language_;
    const SharedConnectData &connection_;
    std::unique_ptr<QMenu> menu_;           // a top-level widget: nothing else would delete it
    std::unique_ptr<QSystemTrayIcon> icon_; // goes before the menu it shows
    QAction *show_ = nullptr;
    QAction *openFolder_ = nullptr;
    QAction *quitSeparator_ = nullptr;
    QAction *quit_ = nullptr;
};

} // namespace ombrix
