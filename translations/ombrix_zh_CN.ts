<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppStrings</name>
    <message>
        <source>open_library</source>
        <translation>打开备份文件夹</translation>
    </message>
    <message>
        <source>device_title</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>more_title</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>settings_title</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>language_title</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>no_connected_device</source>
        <translation>未连接手机</translation>
    </message>
    <message>
        <source>first_run_install</source>
        <translation>1. 在手机上安装备份应用。</translation>
    </message>
    <message>
        <source>first_run_network</source>
        <translation>2. 让手机加入与本机相同的网络（同一个 Wi-Fi）。</translation>
    </message>
    <message>
        <source>first_run_look_for_named</source>
        <translation>3. 在应用中选择“@name”（@address）。</translation>
    </message>
    <message>
        <source>first_run_look_for_address</source>
        <translation>3. 在应用中选择本机（@address）。</translation>
    </message>
    <message>
        <source>first_run_look_for</source>
        <translation>3. 本机出现后，在应用中选择它。</translation>
    </message>
    <message>
        <source>connect_request_dialog_title</source>
        <translation>连接请求</translation>
    </message>
    <message>
        <source>connect_request_dialog_content</source>
        <extracomment>@deviceName: the phone's name</extracomment>
        <translation>@deviceName正在请求与Ombrix Desktop连接</translation>
    </message>
    <message>
        <source>connect_request_dialog_address</source>
        <extracomment>@address: the phone's network address</extracomment>
        <translation>地址：@address</translation>
    </message>
    <message>
        <source>connect_request_dialog_allow_button</source>
        <translation>允许</translation>
    </message>
    <message>
        <source>connect_request_dialog_refuse_button</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <source>pairing_paused</source>
        <extracomment>@addresses: the addresses held back, up to three, then an ellipsis</extracomment>
        <translation>已暂停 @addresses 的配对：多次被拒绝</translation>
    </message>
    <message>
        <source>pairing_resume</source>
        <extracomment>The button that lets new phones ask to pair again</extracomment>
        <translation>恢复</translation>
    </message>
    <message>
        <source>activity_title</source>
        <translation>活动</translation>
    </message>
    <message>
        <source>activity_nothing_yet</source>
        <translation>尚未备份任何内容</translation>
    </message>
    <message numerus="yes">
        <source>activity_backed_up</source>
        <extracomment>@count: how many; @time: HH:MM</extracomment>
        <translation>
            <numerusform>已备份 @count 个照片和视频 · 最近一次 @time</numerusform>
        </translation>
    </message>
    <message>
        <source>activity_more</source>
        <extracomment>@count: how many more uploads are arriving</extracomment>
        <translation>另有 @count 个</translation>
    </message>
    <message>
        <source>activity_folder_full</source>
        <translation>备份文件夹已满</translation>
    </message>
    <message>
        <source>activity_folder_missing</source>
        <translation>备份文件夹不可用</translation>
    </message>
    <message>
        <source>folder_reason_missing</source>
        <translation>文件夹不存在。</translation>
    </message>
    <message>
        <source>folder_reason_drive</source>
        <translation>@mountPoint 的驱动器未挂载。备份会等到它回来。</translation>
    </message>
    <message>
        <source>folder_reason_no_marker</source>
        <translation>这不是之前使用的文件夹：其中没有 Ombrix Desktop 的标记。</translation>
    </message>
    <message>
        <source>folder_reason_other_marker</source>
        <translation>这不是之前使用的文件夹：其中是另一个文件夹的标记。</translation>
    </message>
    <message>
        <source>folder_reason_not_writable</source>
        <translation>无法向此文件夹写入文件。</translation>
    </message>
    <message>
        <source>folder_reason_full</source>
        <translation>剩余 @free；始终为系统保留 @reserve。</translation>
    </message>
    <message>
        <source>folder_reason_full_unknown</source>
        <translation>始终为系统保留 @reserve。</translation>
    </message>
    <message>
        <source>folder_use_this</source>
        <translation>使用此文件夹</translation>
    </message>
    <message>
        <source>folder_choose_another</source>
        <translation>选择其他文件夹…</translation>
    </message>
    <message>
        <source>folder_use_confirm_title</source>
        <translation>使用此文件夹？</translation>
    </message>
    <message>
        <source>folder_use_confirm_text</source>
        <translation>从现在起备份到 @path？其中现有的内容将被视为备份的一部分。</translation>
    </message>
    <message>
        <source>folder_use_cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>settings_backup_folder</source>
        <translation>备份文件夹</translation>
    </message>
    <message>
        <source>settings_change_folder</source>
        <translation>更改…</translation>
    </message>
    <message>
        <source>settings_choose_folder</source>
        <translation>选择备份文件夹</translation>
    </message>
    <message>
        <source>settings_sort_by_date</source>
        <translation>按月份分文件夹存放</translation>
    </message>
    <message>
        <source>settings_folder_cannot_create</source>
        <translation>无法创建此文件夹</translation>
    </message>
    <message>
        <source>settings_folder_not_writable</source>
        <translation>无法写入此文件夹</translation>
    </message>
    <message>
        <source>settings_folder_inside_thumbnails</source>
        <translation>此文件夹用于存放缩略图</translation>
    </message>
    <message>
        <source>settings_folder_system</source>
        <translation>这是系统文件夹</translation>
    </message>
    <message>
        <source>folder_refused_close</source>
        <extracomment>The button that closes the box saying why a chosen backup folder was refused</extracomment>
        <translation>关闭</translation>
    </message>
    <message>
        <source>settings_paired_phones</source>
        <extracomment>Heading of the list of paired phones on the settings page</extracomment>
        <translation>已配对的手机</translation>
    </message>
    <message>
        <source>settings_no_paired_phones</source>
        <translation>尚未配对任何手机</translation>
    </message>
    <message>
        <source>settings_forget</source>
        <extracomment>Button that ends a paired phone's pairing</extracomment>
        <translation>忘记</translation>
    </message>
    <message>
        <source>settings_forget_named</source>
        <translation>忘记 @deviceName</translation>
    </message>
    <message>
        <source>settings_forget_title</source>
        <translation>忘记此手机？</translation>
    </message>
    <message>
        <source>settings_forget_question</source>
        <translation>忘记 @deviceName？它必须重新请求配对才能备份。它发送的照片仍保留在备份文件夹中。</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>about_licence</source>
        <translation>尚未选定许可证：版权所有者保留所有权利。</translation>
    </message>
    <message>
        <source>about_backup_folder</source>
        <translation>备份文件夹</translation>
    </message>
    <message>
        <source>about_catalogue</source>
        <translation>目录数据库</translation>
    </message>
    <message>
        <source>about_preferences</source>
        <translation>偏好设置</translation>
    </message>
    <message>
        <source>about_open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>about_open_named</source>
        <translation>打开@place</translation>
    </message>
    <message>
        <source>settings_phone_connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>settings_phone_last_seen</source>
        <extracomment>@time: when the phone's last heartbeat came</extracomment>
        <translation>最近连接 @time</translation>
    </message>
    <message>
        <source>settings_phone_not_seen</source>
        <translation>24 小时内未连接</translation>
    </message>
    <message>
        <source>device_last_backup</source>
        <extracomment>@time: HH:MM; @count: how many today</extracomment>
        <translation>最近备份 @time · 今天 @count 个</translation>
    </message>
    <message>
        <source>device_also_seen_at</source>
        <extracomment>@address: another address the phone's identifier was heard from</extracomment>
        <translation>也出现在 @address</translation>
    </message>
    <message numerus="yes">
        <source>notify_backed_up</source>
        <extracomment>@count: how many; @deviceName: the phone's name</extracomment>
        <translation>
            <numerusform>已从@deviceName备份 @count 个照片和视频</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>notify_backed_up_no_phone</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>已备份 @count 个照片和视频</numerusform>
        </translation>
    </message>
    <message>
        <source>notify_open_folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>notify_open_settings</source>
        <translation>打开设置</translation>
    </message>
    <message>
        <source>tray_show</source>
        <translation>显示 Ombrix Desktop</translation>
    </message>
    <message>
        <source>tray_quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>tray_start_at_login</source>
        <translation>登录时启动</translation>
    </message>
    <message>
        <source>tray_tooltip_connected</source>
        <extracomment>@deviceName: the phone's name</extracomment>
        <translation>Ombrix Desktop — 已连接 @deviceName</translation>
    </message>
    <message>
        <source>tray_tooltip_no_phone</source>
        <translation>Ombrix Desktop — 未连接手机</translation>
    </message>
    <message>
        <source>network_this_computer</source>
        <extracomment>Where phones reach this computer; @address: its LAN IPv4 address</extracomment>
        <translation>本机：@address</translation>
    </message>
    <message>
        <source>network_none</source>
        <translation>未连接网络</translation>
    </message>
    <message>
        <source>firewall_hint</source>
        <extracomment>The firewall hint; opens the short help</extracomment>
        <translation>防火墙可能阻止了手机连接</translation>
    </message>
    <message>
        <source>firewall_help_title</source>
        <translation>手机找不到这台电脑</translation>
    </message>
    <message>
        <source>firewall_help_text</source>
        <extracomment>@command: the command that opens the firewall</extracomment>
        <translation>防火墙已开启，且在此网络上还没有手机连接到 Ombrix Desktop。要允许手机连接（TCP 端口 8999），请在终端中运行：

@command

详见手册（man ombrix-desktop）中的“Phones cannot find this computer”一节。</translation>
    </message>
    <message>
        <source>language_name</source>
        <extracomment>The language's own name, shown on the settings page whatever the interface language</extracomment>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>window_minimise</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>window_close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>open_library_description</source>
        <translation>在文件管理器中打开备份文件夹</translation>
    </message>
    <message>
        <source>settings_description</source>
        <translation>打开设置</translation>
    </message>
    <message>
        <source>language_entry_description</source>
        <translation>切换界面语言</translation>
    </message>
    <message>
        <source>settings_change_folder_description</source>
        <translation>选择另一个备份文件夹</translation>
    </message>
    <message>
        <source>recent_tile_description</source>
        <translation>用默认查看器打开</translation>
    </message>
    <message>
        <source>activity_progress</source>
        <translation>上传进度</translation>
    </message>
    <message>
        <source>health_not_checked</source>
        <translation>尚未检查</translation>
    </message>
    <message numerus="yes">
        <source>health_all_checked</source>
        <extracomment>@number: how many, with the digits grouped; @when: when the last check ended</extracomment>
        <translation>
            <numerusform>全部 @number 个照片和视频已检查（@when）</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>health_some_away</source>
        <extracomment>@number: how many were checked; @away: how many were not, their drive being away (the plural follows it); @when: when the last check ended</extracomment>
        <translation>
            <numerusform>已检查 @number 个（@when）；@away 个未检查：所在的磁盘不在</numerusform>
        </translation>
    </message>
    <message>
        <source>health_today</source>
        <translation>今天</translation>
    </message>
    <message numerus="yes">
        <source>health_days_ago</source>
        <extracomment>@count: how many days</extracomment>
        <translation>
            <numerusform>@count 天前</numerusform>
        </translation>
    </message>
    <message>
        <source>health_checking</source>
        <extracomment>@percent: how far, 0 to 100</extracomment>
        <translation>正在检查… @percent %</translation>
    </message>
    <message numerus="yes">
        <source>health_damaged</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count 张照片已损坏</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>health_missing</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count 张照片丢失</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>health_missing_too</source>
        <extracomment>@count: how many, after the damaged ones</extracomment>
        <translation>
            <numerusform>@count 张丢失</numerusform>
        </translation>
    </message>
    <message>
        <source>health_waiting</source>
        <extracomment>@problems: what is wrong, as the texts above say it</extracomment>
        <translation>@problems：等待手机重新发送</translation>
    </message>
    <message>
        <source>health_separator</source>
        <extracomment>between the damaged and the missing count</extracomment>
        <translation>，</translation>
    </message>
    <message>
        <source>health_details</source>
        <translation>详情</translation>
    </message>
    <message>
        <source>health_details_description</source>
        <translation>列出丢失或损坏的文件</translation>
    </message>
    <message>
        <source>affected_title</source>
        <translation>丢失和损坏的文件</translation>
    </message>
    <message>
        <source>affected_name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>affected_folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>affected_problem</source>
        <translation>问题</translation>
    </message>
    <message>
        <source>affected_sent_again</source>
        <translation>已重新发送</translation>
    </message>
    <message>
        <source>affected_is_missing</source>
        <translation>丢失</translation>
    </message>
    <message>
        <source>affected_is_damaged</source>
        <translation>损坏</translation>
    </message>
    <message>
        <source>affected_yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>affected_not_yet</source>
        <translation>尚未</translation>
    </message>
    <message>
        <source>affected_close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>settings_check_now</source>
        <translation>立即检查备份</translation>
    </message>
    <message>
        <source>settings_check_now_description</source>
        <translation>重新读取每个已备份的照片，并与收到时的内容比较</translation>
    </message>
    <message>
        <source>notify_check_title</source>
        <translation>备份检查</translation>
    </message>
    <message numerus="yes">
        <source>notify_check_problems</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count 张照片丢失或损坏：仍保存它们的手机会重新发送</numerusform>
        </translation>
    </message>
</context>
</TS>
