<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AppStrings</name>
    <message>
        <source>open_library</source>
        <translation>Open Library</translation>
    </message>
    <message>
        <source>device_title</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>more_title</source>
        <translation>More</translation>
    </message>
    <message>
        <source>settings_title</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>language_title</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>no_connected_device</source>
        <translation>No Phone Connected</translation>
    </message>
    <message>
        <source>first_run_install</source>
        <translation>1. Install the backup app on your phone.</translation>
    </message>
    <message>
        <source>first_run_network</source>
        <translation>2. Join the same network as this computer (the same Wi-Fi).</translation>
    </message>
    <message>
        <source>first_run_look_for_named</source>
        <translation>3. In the app, choose “@name” (@address).</translation>
    </message>
    <message>
        <source>first_run_look_for_address</source>
        <translation>3. In the app, choose this computer (@address).</translation>
    </message>
    <message>
        <source>first_run_look_for</source>
        <translation>3. In the app, choose this computer when it appears.</translation>
    </message>
    <message>
        <source>connect_request_dialog_title</source>
        <translation>Connection request</translation>
    </message>
    <message>
        <source>connect_request_dialog_content</source>
        <extracomment>@deviceName: the phone's name</extracomment>
        <translation>@deviceName is requesting to connect with Ombrix Desktop</translation>
    </message>
    <message>
        <source>connect_request_dialog_address</source>
        <extracomment>@address: the phone's network address</extracomment>
        <translation>Address: @address</translation>
    </message>
    <message>
        <source>connect_request_dialog_allow_button</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>connect_request_dialog_refuse_button</source>
        <translation>Refuse</translation>
    </message>
    <message>
        <source>pairing_paused</source>
        <extracomment>@addresses: the addresses held back, up to three, then an ellipsis</extracomment>
        <translation>Pairing paused for @addresses after repeated refusals</translation>
    </message>
    <message>
        <source>pairing_resume</source>
        <extracomment>The button that lets new phones ask to pair again</extracomment>
        <translation>Resume</translation>
    </message>
    <message>
        <source>activity_title</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>activity_nothing_yet</source>
        <translation>Nothing backed up yet</translation>
    </message>
    <message numerus="yes">
        <source>activity_backed_up</source>
        <extracomment>@count: how many; @time: HH:MM</extracomment>
        <translation>
            <numerusform>@count photo or video backed up · last at @time</numerusform>
            <numerusform>@count photos and videos backed up · last at @time</numerusform>
        </translation>
    </message>
    <message>
        <source>activity_more</source>
        <extracomment>@count: how many more uploads are arriving</extracomment>
        <translation>+@count more</translation>
    </message>
    <message>
        <source>activity_folder_full</source>
        <translation>Backup folder is full</translation>
    </message>
    <message>
        <source>activity_folder_missing</source>
        <translation>Backup folder not available</translation>
    </message>
    <message>
        <source>folder_reason_missing</source>
        <translation>The folder is not there.</translation>
    </message>
    <message>
        <source>folder_reason_drive</source>
        <translation>The drive for @mountPoint is not mounted. Backups wait until it is back.</translation>
    </message>
    <message>
        <source>folder_reason_no_marker</source>
        <translation>This is not the folder used before: it holds no mark of Ombrix Desktop.</translation>
    </message>
    <message>
        <source>folder_reason_other_marker</source>
        <translation>This is not the folder used before: it holds another folder's mark.</translation>
    </message>
    <message>
        <source>folder_reason_not_writable</source>
        <translation>Files cannot be written into this folder.</translation>
    </message>
    <message>
        <source>folder_reason_full</source>
        <translation>@free free; @reserve is always kept free for the system.</translation>
    </message>
    <message>
        <source>folder_reason_full_unknown</source>
        <translation>@reserve is always kept free for the system.</translation>
    </message>
    <message>
        <source>folder_use_this</source>
        <translation>Use this folder</translation>
    </message>
    <message>
        <source>folder_choose_another</source>
        <translation>Choose another…</translation>
    </message>
    <message>
        <source>folder_use_confirm_title</source>
        <translation>Use this folder?</translation>
    </message>
    <message>
        <source>folder_use_confirm_text</source>
        <translation>Back up into @path from now on? What it holds now is taken as part of the backup.</translation>
    </message>
    <message>
        <source>folder_use_cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>settings_backup_folder</source>
        <translation>Backup folder</translation>
    </message>
    <message>
        <source>settings_change_folder</source>
        <translation>Change…</translation>
    </message>
    <message>
        <source>settings_choose_folder</source>
        <translation>Choose the backup folder</translation>
    </message>
    <message>
        <source>settings_sort_by_date</source>
        <translation>Sort into month folders</translation>
    </message>
    <message>
        <source>settings_folder_cannot_create</source>
        <translation>This folder cannot be created</translation>
    </message>
    <message>
        <source>settings_folder_not_writable</source>
        <translation>This folder cannot be written to</translation>
    </message>
    <message>
        <source>settings_folder_inside_thumbnails</source>
        <translation>This folder holds the thumbnails</translation>
    </message>
    <message>
        <source>settings_folder_system</source>
        <translation>This is a system folder</translation>
    </message>
    <message>
        <source>folder_refused_close</source>
        <extracomment>The button that closes the box saying why a chosen backup folder was refused</extracomment>
        <translation>Close</translation>
    </message>
    <message>
        <source>settings_paired_phones</source>
        <extracomment>Heading of the list of paired phones on the settings page</extracomment>
        <translation>Paired phones</translation>
    </message>
    <message>
        <source>settings_no_paired_phones</source>
        <translation>No phone has been paired</translation>
    </message>
    <message>
        <source>settings_forget</source>
        <extracomment>Button that ends a paired phone's pairing</extracomment>
        <translation>Forget</translation>
    </message>
    <message>
        <source>settings_forget_named</source>
        <translation>Forget @deviceName</translation>
    </message>
    <message>
        <source>settings_forget_title</source>
        <translation>Forget this phone?</translation>
    </message>
    <message>
        <source>settings_forget_question</source>
        <translation>Forget @deviceName? It must ask to pair again before it can back up. The photos it sent stay in the backup folder.</translation>
    </message>
    <message>
        <source>about_title</source>
        <translation>About</translation>
    </message>
    <message>
        <source>about_licence</source>
        <translation>No licence has been chosen yet: all rights are reserved by the copyright holders.</translation>
    </message>
    <message>
        <source>about_backup_folder</source>
        <translation>Backup folder</translation>
    </message>
    <message>
        <source>about_catalogue</source>
        <translation>Catalogue</translation>
    </message>
    <message>
        <source>about_preferences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>about_open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>about_open_named</source>
        <translation>Open @place</translation>
    </message>
    <message>
        <source>settings_phone_connected</source>
        <translation>Connected now</translation>
    </message>
    <message>
        <source>settings_phone_last_seen</source>
        <extracomment>@time: when the phone's last heartbeat came</extracomment>
        <translation>Last seen @time</translation>
    </message>
    <message>
        <source>settings_phone_not_seen</source>
        <translation>Not seen in the last 24 hours</translation>
    </message>
    <message>
        <source>device_last_backup</source>
        <extracomment>@time: HH:MM; @count: how many today</extracomment>
        <translation>Last backup @time · @count today</translation>
    </message>
    <message>
        <source>device_also_seen_at</source>
        <extracomment>@address: another address the phone's identifier was heard from</extracomment>
        <translation>Also seen at @address</translation>
    </message>
    <message numerus="yes">
        <source>notify_backed_up</source>
        <extracomment>@count: how many; @deviceName: the phone's name</extracomment>
        <translation>
            <numerusform>@count photo or video backed up from @deviceName</numerusform>
            <numerusform>@count photos and videos backed up from @deviceName</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>notify_backed_up_no_phone</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count photo or video backed up</numerusform>
            <numerusform>@count photos and videos backed up</numerusform>
        </translation>
    </message>
    <message>
        <source>notify_open_folder</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>notify_open_settings</source>
        <translation>Open settings</translation>
    </message>
    <message>
        <source>tray_show</source>
        <translation>Show Ombrix Desktop</translation>
    </message>
    <message>
        <source>tray_quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>tray_start_at_login</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>tray_tooltip_connected</source>
        <extracomment>@deviceName: the phone's name</extracomment>
        <translation>Ombrix Desktop — @deviceName connected</translation>
    </message>
    <message>
        <source>tray_tooltip_no_phone</source>
        <translation>Ombrix Desktop — No Phone Connected</translation>
    </message>
    <message>
        <source>network_this_computer</source>
        <extracomment>Where phones reach this computer; @address: its LAN IPv4 address</extracomment>
        <translation>This computer: @address</translation>
    </message>
    <message>
        <source>network_none</source>
        <translation>No network</translation>
    </message>
    <message>
        <source>firewall_hint</source>
        <extracomment>The firewall hint; opens the short help</extracomment>
        <translation>A firewall may be blocking phones</translation>
    </message>
    <message>
        <source>firewall_help_title</source>
        <translation>Phones cannot find this computer</translation>
    </message>
    <message>
        <source>firewall_help_text</source>
        <extracomment>@command: the command that opens the firewall</extracomment>
        <translation>A firewall is on, and no phone has reached Ombrix Desktop on this network yet. To let phones in (TCP port 8999), run this in a terminal:

@command

More in the manual (man ombrix-desktop), under “Phones cannot find this computer”.</translation>
    </message>
    <message>
        <source>language_name</source>
        <extracomment>The language's own name, shown on the settings page whatever the interface language</extracomment>
        <translation>English</translation>
    </message>
    <message>
        <source>back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>window_minimise</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>window_close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>open_library_description</source>
        <translation>Opens the backup folder in the file browser</translation>
    </message>
    <message>
        <source>settings_description</source>
        <translation>Opens the settings</translation>
    </message>
    <message>
        <source>language_entry_description</source>
        <translation>Switches the interface language</translation>
    </message>
    <message>
        <source>settings_change_folder_description</source>
        <translation>Chooses another backup folder</translation>
    </message>
    <message>
        <source>recent_tile_description</source>
        <translation>Opens in the default viewer</translation>
    </message>
    <message>
        <source>activity_progress</source>
        <translation>Upload progress</translation>
    </message>
    <message>
        <source>health_not_checked</source>
        <translation>Not checked yet</translation>
    </message>
    <message numerus="yes">
        <source>health_all_checked</source>
        <extracomment>@number: how many, with the digits grouped; @when: when the last check ended</extracomment>
        <translation>
            <numerusform>All @number photo or video checked @when</numerusform>
            <numerusform>All @number photos and videos checked @when</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>health_some_away</source>
        <extracomment>@number: how many were checked; @away: how many were not, their drive being away (the plural follows it); @when: when the last check ended</extracomment>
        <translation>
            <numerusform>@number checked @when; @away not checked: its drive was away</numerusform>
            <numerusform>@number checked @when; @away not checked: their drive was away</numerusform>
        </translation>
    </message>
    <message>
        <source>health_today</source>
        <translation>today</translation>
    </message>
    <message numerus="yes">
        <source>health_days_ago</source>
        <extracomment>@count: how many days</extracomment>
        <translation>
            <numerusform>@count day ago</numerusform>
            <numerusform>@count days ago</numerusform>
        </translation>
    </message>
    <message>
        <source>health_checking</source>
        <extracomment>@percent: how far, 0 to 100</extracomment>
        <translation>Checking… @percent %</translation>
    </message>
    <message numerus="yes">
        <source>health_damaged</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count photo damaged</numerusform>
            <numerusform>@count photos damaged</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>health_missing</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count photo missing</numerusform>
            <numerusform>@count photos missing</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>health_missing_too</source>
        <extracomment>@count: how many, after the damaged ones</extracomment>
        <translation>
            <numerusform>@count missing</numerusform>
            <numerusform>@count missing</numerusform>
        </translation>
    </message>
    <message>
        <source>health_waiting</source>
        <extracomment>@problems: what is wrong, as the texts above say it</extracomment>
        <translation>@problems: waiting for the phone to send them again</translation>
    </message>
    <message>
        <source>health_separator</source>
        <extracomment>between the damaged and the missing count</extracomment>
        <translation>, </translation>
    </message>
    <message>
        <source>health_details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>health_details_description</source>
        <translation>Lists the files that are missing or damaged</translation>
    </message>
    <message>
        <source>affected_title</source>
        <translation>Missing and damaged files</translation>
    </message>
    <message>
        <source>affected_name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>affected_folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>affected_problem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>affected_sent_again</source>
        <translation>Sent again</translation>
    </message>
    <message>
        <source>affected_is_missing</source>
        <translation>Missing</translation>
    </message>
    <message>
        <source>affected_is_damaged</source>
        <translation>Damaged</translation>
    </message>
    <message>
        <source>affected_yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>affected_not_yet</source>
        <translation>Not yet</translation>
    </message>
    <message>
        <source>affected_close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>settings_check_now</source>
        <translation>Check backups now</translation>
    </message>
    <message>
        <source>settings_check_now_description</source>
        <translation>Reads every backed-up photo again and compares it with what arrived</translation>
    </message>
    <message>
        <source>notify_check_title</source>
        <translation>Backup check</translation>
    </message>
    <message numerus="yes">
        <source>notify_check_problems</source>
        <extracomment>@count: how many</extracomment>
        <translation>
            <numerusform>@count photo is missing or damaged: a phone that still has it will send it again</numerusform>
            <numerusform>@count photos are missing or damaged: a phone that still has them will send them again</numerusform>
        </translation>
    </message>
</context>
</TS>
