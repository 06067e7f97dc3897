#include "core/i18n/app_strings.h"

namespace ombrix {

namespace {

QStringView languagePart(QStringView tag)
{
    const qsizetype underscore = tag.indexOf(QLatin1Char('_'));
    return underscore < 0 ? tag : tag.left(underscore);
}

std::map<QString, AppStrings::Table> makeKeys()
{
    auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    std::map<QString, AppStrings::Table> keys;
    keys[s("en_US")] = {
        {s("open_library"), s("Open Library")},
        {s("device_title"), s("Devices")},
        {s("more_title"), s("More")},
        {s("settings_title"), s("Settings")},
        {s("language_title"), s("Language")},
        {s("no_connected_device"), s("No Phone Connected")},
        {s("connect_request_dialog_title"), s("Connection request")},
        {s("connect_request_dialog_content"), s("@deviceName is requesting to connect with Ombrix Desktop")},
        {s("connect_request_dialog_address"), s("Address: @address")},
        {s("connect_request_dialog_allow_button"), s("Allow")},
        {s("connect_request_dialog_refuse_button"), s("Refuse")},
        // What the window shows while it works, and its tray menu.
        {s("activity_title"), s("Activity")},
        {s("activity_nothing_yet"), s("Nothing backed up yet")},
        {s("activity_backed_up"), s("@count photos and videos backed up · last at @time")},
        {s("activity_more"), s("+@count more")},
        {s("activity_folder_full"), s("Backup folder is full")},
        {s("activity_folder_missing"), s("Backup folder not available")},
        {s("settings_backup_folder"), s("Backup folder")},
        {s("settings_change_folder"), s("Change…")},
        {s("settings_choose_folder"), s("Choose the backup folder")},
        {s("settings_sort_by_date"), s("Sort into month folders")},
        {s("settings_folder_cannot_create"), s("This folder cannot be created")},
        {s("settings_folder_not_writable"), s("This folder cannot be written to")},
        {s("settings_folder_inside_thumbnails"), s("This folder holds the thumbnails")},
        {s("settings_folder_system"), s("This is a system folder")},
        {s("settings_paired_phones"), s("Paired phones")},
        {s("settings_no_paired_phones"), s("No phone has been paired")},
        {s("settings_forget"), s("Forget")},
        {s("settings_phone_connected"), s("Connected now")},
        {s("settings_phone_last_seen"), s("Last seen @time")},
        {s("settings_phone_not_seen"), s("Not seen since Ombrix Desktop started")},
        {s("device_last_backup"), s("Last backup @time · @count today")},
        {s("notify_backed_up"), s("@count photos and videos backed up from @deviceName")},
        {s("notify_backed_up_no_phone"), s("@count photos and videos backed up")},
        {s("tray_show"), s("Show Ombrix Desktop")},
        {s("tray_quit"), s("Quit")},
        {s("tray_start_at_login"), s("Start at login")},
        {s("tray_tooltip_connected"), s("Ombrix Desktop — @deviceName connected")},
        {s("tray_tooltip_no_phone"), s("Ombrix Desktop — No Phone Connected")},
        // Where phones reach this computer.
        {s("network_this_computer"), s("This computer: @address")},
        {s("network_none"), s("No network")},
        // The firewall hint, and the short help it opens (the manual's section of the same title).
        {s("firewall_hint"), s("A firewall may be blocking phones")},
        {s("firewall_help_title"), s("Phones cannot find this computer")},
        {s("firewall_help_text"),
         s("A firewall is on, and no phone has reached Ombrix Desktop on this network yet. "
           "To let phones in (TCP port 8999), run this in a terminal:\n\n"
           "@command\n\n"
           "More in the manual (man ombrix-desktop), under “Phones cannot find this computer”.")},
    };
    keys[s("zh_CN")] = {
        {s("open_library"), s("打开备份文件夹")},
        {s("device_title"), s("设备")},
        {s("more_title"), s("更多")},
        {s("settings_title"), s("设置")},
        {s("language_title"), s("语言")},
        {s("no_connected_device"), s("未连接手机")},
        {s("connect_request_dialog_title"), s("连接请求")},
        {s("connect_request_dialog_content"), s("@deviceName正在请求与Ombrix Desktop连接")},
        {s("connect_request_dialog_address"), s("地址：@address")},
        {s("connect_request_dialog_allow_button"), s("允许")},
        {s("connect_request_dialog_refuse_button"), s("拒绝")},
        {s("activity_title"), s("活动")},
        {s("activity_nothing_yet"), s("尚未备份任何内容")},
        {s("activity_backed_up"), s("已备份 @count 个照片和视频 · 最近一次 @time")},
        {s("activity_more"), s("另有 @count 个")},
        {s("activity_folder_full"), s("备份文件夹已满")},
        {s("activity_folder_missing"), s("备份文件夹不可用")},
        {s("settings_backup_folder"), s("备份文件夹")},
        {s("settings_change_folder"), s("更改…")},
        {s("settings_choose_folder"), s("选择备份文件夹")},
        {s("settings_sort_by_date"), s("按月份分文件夹存放")},
        {s("settings_folder_cannot_create"), s("无法创建此文件夹")},
        {s("settings_folder_not_writable"), s("无法写入此文件夹")},
        {s("settings_folder_inside_thumbnails"), s("此文件夹用于存放缩略图")},
        {s("settings_folder_system"), s("这是系统文件夹")},
        {s("settings_paired_phones"), s("已配对的手机")},
        {s("settings_no_paired_phones"), s("尚未配对任何手机")},
        {s("settings_forget"), s("忘记")},
        {s("settings_phone_connected"), s("已连接")},
        {s("settings_phone_last_seen"), s("最近连接 @time")},
        {s("settings_phone_not_seen"), s("自 Ombrix Desktop 启动以来未连接")},
        {s("device_last_backup"), s("最近备份 @time · 今天 @count 个")},
        {s("notify_backed_up"), s("已从@deviceName备份 @count 个照片和视频")},
        {s("notify_backed_up_no_phone"), s("已备份 @count 个照片和视频")},
        {s("tray_show"), s("显示 Ombrix Desktop")},
        {s("tray_quit"), s("退出")},
        {s("tray_start_at_login"), s("登录时启动")},
        {s("tray_tooltip_connected"), s("Ombrix Desktop — 已连接 @deviceName")},
        {s("tray_tooltip_no_phone"), s("Ombrix Desktop — 未连接手机")},
        {s("network_this_computer"), s("本机：@address")},
        {s("network_none"), s("未连接网络")},
        {s("firewall_hint"), s("防火墙可能阻止了手机连接")},
        {s("firewall_help_title"), s("手机找不到这台电脑")},
        {s("firewall_help_text"), s("防火墙已开启，且在此网络上还没有手机连接到 Ombrix Desktop。"
                                    "要允许手机连接（TCP 端口 8999），请在终端中运行：\n\n"
                                    "@command\n\n"
                                    "详见手册（man ombrix-desktop）中的“Phones cannot find this computer”一节。")},
    };
    return keys;
}

} // namespace

const std::map<QString, AppStrings::Table> &AppStrings::keys()
{
    static const std::map<QString, Table> table = makeKeys();
    return table;
}

QString AppStrings::text(const QString &key, const QString &locale)
{
    const QStringView language = languagePart(locale);
    for (const auto &[name, table] : keys()) {
        if (languagePart(name) != language)
            continue;
        const auto it = table.find(key);
        return it == table.end() ? key : it->second;
    }
    return key;
}

QString AppStrings::text(const QString &key, const QString &locale, const Parameters &parameters)
{
    QString result = text(key, locale);
    for (const auto &[name, value] : parameters)
        result.replace(QLatin1Char('@') + name, value);
    return result;
}

} // namespace ombrix
