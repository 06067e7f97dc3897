#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;

namespace ombrix {

class AutostartEntry;
class LanguageUtils;
class NormalButton;

// What the tray menu offers besides the window, for desktops without a tray:
// "Start at login" (the autostart entry; the mark says whether the file is
// there, read again at each build) and "Quit". Either is left out without its
// collaborator.
class ProgramRows : public QWidget {
    Q_OBJECT
public:
    ProgramRows(const LanguageUtils &language, AutostartEntry *autostart, std::function<void()> quit,
                QWidget *parent = nullptr);

    QCheckBox *startAtLogin() const { return startAtLogin_; }
    NormalButton *quit() const { return quit_; }

private:
    void setStartAtLogin(bool on);

    AutostartEntry *autostart_;
    QCheckBox *startAtLogin_ = nullptr;
    NormalButton *quit_ = nullptr;
};

} // namespace ombrix
