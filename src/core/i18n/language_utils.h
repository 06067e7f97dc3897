#pragma once

#include "common/process_instance.h"

#include <QObject>
#include <QString>

namespace ombrix {

// The current interface language as a locale tag ("en_us", "zh_Hans_CN").
class LanguageUtils : public QObject, public ProcessInstance<LanguageUtils> {
    Q_OBJECT
public:
    explicit LanguageUtils(QObject *parent = nullptr);

    QString locale() const { return locale_; }

    // Applies the language kept in the preference store, if one is kept.
    void refreshLocale();

signals:
    void localeChanged(const QString &locale);

private:
    void setLocale(const QString &locale);

    QString locale_ = QStringLiteral("en_us");
};

} // namespace ombrix
