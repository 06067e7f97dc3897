#pragma once

#include <QWidget>

#include "ui/app/app_services.h"

namespace ombrix {

class LanguageUtils;

// The settings page's "About": the version, the licence, and where the
// program keeps the backups, the catalogue and the preferences, each with a
// button that opens its folder in the file browser.
class AboutSection : public QWidget {
    Q_OBJECT
public:
    AboutSection(const LanguageUtils &language, AppServices services, QWidget *parent = nullptr);

    // Each place as shown: "<name> | <path>".
    QStringList shownPlaces() const;

private:
    void addPlace(const QString &key, const QString &objectName, const QString &path, std::function<void()> open);
    void openFolderOf(const QString &path) const;

    const LanguageUtils &language_;
    AppServices services_;
    QStringList places_;
};

} // namespace ombrix
