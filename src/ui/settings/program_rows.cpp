#include "ui/settings/program_rows.h"

#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"
#include "ui/desktop/autostart_entry.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/normal_button.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace ombrix {

ProgramRows::ProgramRows(const LanguageUtils &language, AutostartEntry *autostart, std::function<void()> quit,
                         QWidget *parent)
    : QWidget(parent)
    , autostart_(autostart)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (autostart_) {
        startAtLogin_ = new CheckBox(language.text(QStringLiteral("tray_start_at_login")), this);
        startAtLogin_->setObjectName(QStringLiteral("startAtLogin"));
        // The desktop's own settings may have changed it meanwhile.
        startAtLogin_->setChecked(autostart_->isEnabled());
        // clicked, not toggled: only the user's click writes or removes the file.
        connect(startAtLogin_, &QCheckBox::clicked, this, &ProgramRows::setStartAtLogin);
        layout->addWidget(startAtLogin_);
    }
    if (quit) {
        quit_ =
            new NormalButton(language.text(QStringLiteral("tray_quit")), false, std::nullopt, std::move(quit), this);
        quit_->setObjectName(QStringLiteral("quit"));
        layout->addWidget(quit_);
    }
}

void ProgramRows::setStartAtLogin(bool on)
{
    const bool done = on ? autostart_->enable() : autostart_->disable();
    if (!done)
        XLog::d(QStringLiteral("could not change the autostart entry ") + autostart_->filePath(),
                QStringLiteral("SettingsPage"));
    // The file decides: a failed write leaves the mark as it was.
    startAtLogin_->setChecked(autostart_->isEnabled());
}

} // namespace ombrix
