#include "ui/app/qt_translations.h"

#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ombrix {

QtTranslations::QtTranslations(const LanguageUtils &language, QObject *parent)
    : QObject(parent)
    , language_(language)
{
    // Directly, before the window's rebuild (queued) reads any text again.
    connect(&language_, &LanguageUtils::rebuildRequested, this, [this] { apply(language_.displayLocale()); });
    apply(language_.displayLocale());
}

QtTranslations::~QtTranslations()
{
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

void QtTranslations::apply(const QString &locale)
{
    // Our tags ("zh_Hans_CN", "en_us") read as QLocale names; an unknown one
    // gives the C locale, for which Qt has no translation.
    const QLocale qtLocale(locale);
    QLocale::setDefault(qtLocale);
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (qtLocale.language() == QLocale::English || qtLocale.language() == QLocale::C)
        return;
    auto translator = std::make_unique<QTranslator>();
    // Tries "qtbase_zh_CN", then "qtbase_zh", ... from the locale's UI languages.
    if (!translator->load(qtLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        XLog::d(QStringLiteral("no Qt translation for ") + locale, QStringLiteral("QtTranslations"));
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
}

QString QtTranslations::loadedFile() const
{
    return translator_ ? translator_->filePath() : QString();
}

} // namespace ombrix
