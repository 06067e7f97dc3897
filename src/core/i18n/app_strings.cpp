#include "core/i18n/app_strings.h"

#include <QDir>
#include <QTranslator>

#include <memory>

namespace ombrix {

namespace {

// Every text of the program is looked up in this context of the Linguist files.
constexpr const char *kContext = "AppStrings";

// The keys the program looks up, for lupdate to keep the files complete and
// for the table of all texts. A key with plural forms is marked "_N_".
const char *const kKeys[] = {
    QT_TRANSLATE_NOOP("AppStrings", "language_name"),
    QT_TRANSLATE_NOOP("AppStrings", "open_library"),
    QT_TRANSLATE_NOOP("AppStrings", "open_library_description"),
    QT_TRANSLATE_NOOP("AppStrings", "device_title"),
    QT_TRANSLATE_NOOP("AppStrings", "more_title"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_title"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_description"),
    QT_TRANSLATE_NOOP("AppStrings", "language_title"),
    QT_TRANSLATE_NOOP("AppStrings", "language_entry_description"),
    QT_TRANSLATE_NOOP("AppStrings", "back"),
    QT_TRANSLATE_NOOP("AppStrings", "no_connected_device"),
    QT_TRANSLATE_NOOP("AppStrings", "connect_request_dialog_title"),
    //: @deviceName: the phone's name
    QT_TRANSLATE_NOOP("AppStrings", "connect_request_dialog_content"),
    //: @address: the phone's network address
    QT_TRANSLATE_NOOP("AppStrings", "connect_request_dialog_address"),
    QT_TRANSLATE_NOOP("AppStrings", "connect_request_dialog_allow_button"),
    QT_TRANSLATE_NOOP("AppStrings", "connect_request_dialog_refuse_button"),
    QT_TRANSLATE_NOOP("AppStrings", "pairing_paused"),
    QT_TRANSLATE_NOOP("AppStrings", "pairing_resume"),
    QT_TRANSLATE_NOOP("AppStrings", "activity_title"),
    QT_TRANSLATE_NOOP("AppStrings", "activity_nothing_yet"),
    //: @count: how many; @time: HH:MM
    QT_TRANSLATE_N_NOOP("AppStrings", "activity_backed_up"),
    //: @count: how many more uploads are arriving
    QT_TRANSLATE_NOOP("AppStrings", "activity_more"),
    QT_TRANSLATE_NOOP("AppStrings", "activity_progress"),
    QT_TRANSLATE_NOOP("AppStrings", "activity_folder_full"),
    QT_TRANSLATE_NOOP("AppStrings", "activity_folder_missing"),
    QT_TRANSLATE_NOOP("AppStrings", "recent_tile_description"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_backup_folder"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_change_folder"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_change_folder_description"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_choose_folder"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_sort_by_date"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_folder_cannot_create"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_folder_not_writable"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_folder_inside_thumbnails"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_folder_system"),
    QT_TRANSLATE_NOOP("AppStrings", "folder_refused_close"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_paired_phones"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_no_paired_phones"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_forget"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_phone_connected"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_phone_last_seen"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_phone_not_seen"),
    //: @time: HH:MM; @count: how many today
    QT_TRANSLATE_NOOP("AppStrings", "device_last_backup"),
    QT_TRANSLATE_NOOP("AppStrings", "device_also_seen_at"),
    //: @count: how many; @deviceName: the phone's name
    QT_TRANSLATE_N_NOOP("AppStrings", "notify_backed_up"),
    //: @count: how many
    QT_TRANSLATE_N_NOOP("AppStrings", "notify_backed_up_no_phone"),
    QT_TRANSLATE_NOOP("AppStrings", "tray_show"),
    QT_TRANSLATE_NOOP("AppStrings", "tray_quit"),
    QT_TRANSLATE_NOOP("AppStrings", "tray_start_at_login"),
    //: @deviceName: the phone's name
    QT_TRANSLATE_NOOP("AppStrings", "tray_tooltip_connected"),
    QT_TRANSLATE_NOOP("AppStrings", "tray_tooltip_no_phone"),
    QT_TRANSLATE_NOOP("AppStrings", "network_this_computer"),
    QT_TRANSLATE_NOOP("AppStrings", "network_none"),
    QT_TRANSLATE_NOOP("AppStrings", "firewall_hint"),
    QT_TRANSLATE_NOOP("AppStrings", "firewall_help_title"),
    QT_TRANSLATE_NOOP("AppStrings", "firewall_help_text"),
    QT_TRANSLATE_NOOP("AppStrings", "health_not_checked"),
    //: @number: how many, with the digits grouped; @when: when the last check ended
    QT_TRANSLATE_N_NOOP("AppStrings", "health_all_checked"),
    QT_TRANSLATE_N_NOOP("AppStrings", "health_some_away"),
    QT_TRANSLATE_NOOP("AppStrings", "health_today"),
    //: @count: how many days
    QT_TRANSLATE_N_NOOP("AppStrings", "health_days_ago"),
    //: @percent: how far, 0 to 100
    QT_TRANSLATE_NOOP("AppStrings", "health_checking"),
    //: @count: how many
    QT_TRANSLATE_N_NOOP("AppStrings", "health_damaged"),
    //: @count: how many
    QT_TRANSLATE_N_NOOP("AppStrings", "health_missing"),
    //: @count: how many, after the damaged ones
    QT_TRANSLATE_N_NOOP("AppStrings", "health_missing_too"),
    //: @problems: what is wrong, as the texts above say it
    QT_TRANSLATE_NOOP("AppStrings", "health_waiting"),
    //: between the damaged and the missing count
    QT_TRANSLATE_NOOP("AppStrings", "health_separator"),
    QT_TRANSLATE_NOOP("AppStrings", "health_details"),
    QT_TRANSLATE_NOOP("AppStrings", "health_details_description"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_title"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_name"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_folder"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_problem"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_sent_again"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_is_missing"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_is_damaged"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_yes"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_not_yet"),
    QT_TRANSLATE_NOOP("AppStrings", "affected_close"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_check_now"),
    QT_TRANSLATE_NOOP("AppStrings", "settings_check_now_description"),
    QT_TRANSLATE_NOOP("AppStrings", "notify_check_title"),
    //: @count: how many
    QT_TRANSLATE_N_NOOP("AppStrings", "notify_check_problems"),
};

// The tags stored by earlier versions, kept so that a stored choice still
// names its language. Any other language's tag is its table name.
QString tagOf(const QString &table)
{
    if (table == QLatin1String("en_US"))
        return QStringLiteral("en_us");
    if (table == QLatin1String("zh_CN"))
        return QStringLiteral("zh_Hans_CN");
    return table;
}

QStringView languagePart(QStringView tag)
{
    const qsizetype underscore = tag.indexOf(QLatin1Char('_'));
    return underscore < 0 ? tag : tag.left(underscore);
}

// The compiled tables, found in the resources under ":/i18n/ombrix_<table>.qm".
// Loaded once and only read afterwards.
struct Catalogue {
    std::vector<AppStrings::Language> languages;
    std::map<QString, std::unique_ptr<QTranslator>> translators;

    Catalogue()
    {
        const QString prefix = QStringLiteral("ombrix_");
        const QDir folder(QStringLiteral(":/i18n"));
        for (const QString &file : folder.entryList({prefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
            auto translator = std::make_unique<QTranslator>();
            if (!translator->load(folder.filePath(file)))
                continue;
            const QString table = file.mid(prefix.size()).chopped(3);
            QString name = translator->translate(kContext, "language_name");
            languages.push_back({table, tagOf(table), name.isEmpty() ? table : name});
            translators.emplace(table, std::move(translator));
        }
    }

    static const Catalogue &get()
    {
        static const Catalogue catalogue;
        return catalogue;
    }

    // The table for `locale`: the first by name whose language part is the locale's.
    const QTranslator *find(const QString &locale) const
    {
        const QStringView language = languagePart(locale);
        for (const auto &[table, translator] : translators)
            if (languagePart(table) == language)
                return translator.get();
        return nullptr;
    }

    QString translate(const QString &key, const QString &locale, int count) const
    {
        const QTranslator *translator = find(locale);
        if (!translator)
            return key;
        const QString text = translator->translate(kContext, key.toUtf8().constData(), nullptr, count);
        return text.isEmpty() ? key : text;
    }
};

// Each "@name" of a parameter replaced in one pass, so that a value (a
// phone's name) is never read for placeholders itself.
QString fill(const QString &text, const AppStrings::Parameters &parameters)
{
    if (parameters.empty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('@')) {
            const std::pair<QString, QString> *match = nullptr;
            for (const auto &parameter : parameters)
                if (QStringView(text).mid(i + 1).startsWith(parameter.first) &&
                    (!match || parameter.first.size() > match->first.size()))
                    match = &parameter;
            if (match) {
                result += match->second;
                i += 1 + match->first.size();
                continue;
            }
        }
        result += text[i];
        ++i;
    }
    return result;
}

} // namespace

const std::vector<QString> &AppStrings::knownKeys()
{
    static const std::vector<QString> keys = [] {
        std::vector<QString> list;
        for (const char *key : kKeys)
            list.push_back(QString::fromLatin1(key));
        return list;
    }();
    return keys;
}

const std::vector<AppStrings::Language> &AppStrings::languages()
{
    return Catalogue::get().languages;
}

const std::map<QString, AppStrings::Table> &AppStrings::keys()
{
    static const std::map<QString, Table> tables = [] {
        std::map<QString, Table> all;
        for (const auto &[name, translator] : Catalogue::get().translators) {
            Table &table = all[name];
            for (const QString &key : knownKeys()) {
                const QString text = translator->translate(kContext, key.toUtf8().constData());
                if (!text.isEmpty())
                    table.emplace(key, text);
            }
        }
        return all;
    }();
    return tables;
}

QString AppStrings::text(const QString &key, const QString &locale)
{
    return Catalogue::get().translate(key, locale, -1);
}

QString AppStrings::text(const QString &key, const QString &locale, const Parameters &parameters)
{
    return fill(text(key, locale), parameters);
}

QString AppStrings::plural(const QString &key, const QString &locale, int count, const Parameters &parameters)
{
    Parameters all{{QStringLiteral("count"), QString::number(count)}};
    all.insert(all.end(), parameters.begin(), parameters.end());
    return fill(Catalogue::get().translate(key, locale, count), all);
}

} // namespace ombrix
