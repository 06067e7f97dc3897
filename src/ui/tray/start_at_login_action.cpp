#include "ui/tray/start_at_login_action.h"

#include "ui/desktop/autostart_entry.h"
#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"

#include <QMenu>

namespace ombrix {

StartAtLoginAction::StartAtLoginAction(AutostartEntry &entry, LanguageUtils &language, QObject *parent)
    : QAction(parent)
    , entry_(entry)
    , language_(language)
{
    setCheckable(true);
    retranslate();
    refresh();
    connect(&language_, &LanguageUtils::rebuildRequested, this, &StartAtLoginAction::retranslate);
    // triggered, not toggled: only the user's click writes or removes the file.
    connect(this, &QAction::triggered, this, &StartAtLoginAction::onTriggered);
}

void StartAtLoginAction::followMenu(QMenu &menu)
{
    connect(&menu, &QMenu::aboutToShow, this, &StartAtLoginAction::refresh);
}

void StartAtLoginAction::refresh()
{
    setChecked(entry_.isEnabled());
}

void StartAtLoginAction::retranslate()
{
    setText(language_.text(QStringLiteral("tray_start_at_login")));
}

void StartAtLoginAction::onTriggered(bool checked)
{
    const bool done = checked ? entry_.enable() : entry_.disable();
    if (!done)
        XLog::d(QStringLiteral("could not change the autostart entry ") + entry_.filePath(),
                QStringLiteral("StartAtLoginAction"));
    // The file decides: a failed write leaves the mark as it was.
    refresh();
}

} // namespace ombrix
