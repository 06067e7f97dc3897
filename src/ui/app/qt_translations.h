#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace ombrix {

class LanguageUtils;

// Qt's own texts (the folder chooser's buttons, the standard dialog buttons,
// context menus) in the interface language: Qt's translation of that
// language, from where Qt keeps them, installed in the application and
// switched with the display locale. English is Qt's own language and needs
// none.
class QtTranslations : public QObject {
    Q_OBJECT
public:
    explicit QtTranslations(const LanguageUtils &language, QObject *parent = nullptr);
    ~QtTranslations() override;

    // Puts Qt's translation for `locale` in place (none for English or a
    // language Qt has no translation for) and makes `locale` the default
    // locale, so that dates and sizes in Qt's dialogs follow it too.
    void apply(const QString &locale);
    // The file loaded for the current locale; empty when none is.
    QString loadedFile() const;

private:
    const LanguageUtils &language_;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace ombrix
