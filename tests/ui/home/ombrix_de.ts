<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AppStrings</name>
    <message>
        <source>language_name</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>settings_title</source>
        <translation>Einstellungen</translation>
    </message>
    <message numerus="yes">
        <source>notify_backed_up_no_phone</source>
        <translation>
            <numerusform>@count Foto oder Video gesichert</numerusform>
            <numerusform>@count Fotos und Videos gesichert</numerusform>
        </translation>
    </message>
</context>
</TS>
