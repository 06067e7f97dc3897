#pragma once

#include <QAction>

class QMenu;

namespace ombrix {

class AutostartEntry;
class LanguageUtils;

// The tray menu's checkable "Start at login" entry. Checking it writes the
// autostart entry, unchecking removes it; the checkmark shows whether the
// entry is there, read again each time the menu opens, since the user may
// change it in the desktop's own settings meanwhile.
class StartAtLoginAction : public QAction {
    Q_OBJECT
public:
    StartAtLoginAction(AutostartEntry &entry, LanguageUtils &language, QObject *parent = nullptr);

    // Refreshes the checkmark whenever `menu` is about to be shown.
    void followMenu(QMenu &menu);
    void refresh();

private:
    void retranslate();
    void onTriggered(bool checked);

    AutostartEntry &entry_;
    LanguageUtils &language_;
};

} // namespace ombrix
