#include "ui/app/app_theme.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ombrix {

namespace {

// Written only by apply(). Until that has run, colours() without an argument gives the light
// table.
ColourScheme current = ColourScheme::Light;

const ThemeColours kLight{
    .window{0xFA, 0xFA, 0xFA},
    .surface{0xFF, 0xFF, 0xFF},
    .text{0x21, 0x21, 0x21},
    .rowText{0x66, 0x66, 0x87},
    .divider{0xE9, 0xE9, 0xEC},
    .selectedBackground{0xE6, 0xEE, 0xFF},
    .selectedText{0x06, 0x59, 0xFD},
    .unselectedText{0x66, 0x66, 0x87},
    .unselectedBorder{0x8A, 0x8D, 0x99},
    .focusRing{0x06, 0x59, 0xFD},
    .refusal{0xD9, 0x30, 0x25},
    .tileCard{0xF1, 0xF2, 0xF6},
    .tileWaiting{0xE9, 0xE9, 0xEC},
    .film{0x4A, 0x4A, 0x5E},
    .filmFrame{0x9A, 0x9C, 0xB8},
    .highlight{0x06, 0x59, 0xFD},
    .highlightedText{0xFF, 0xFF, 0xFF},
    .button{0xEE, 0xEE, 0xEE},
    .buttonFill{0xEE, 0xF0, 0xF5},
    .buttonHover{0xDF, 0xE3, 0xEC},
    .selectedHover{0xE2, 0xEB, 0xFF},
    .progressTrack{0x8A, 0x8D, 0x99},
    .progressChunk{0x06, 0x59, 0xFD},
};

// The same brand blue, lightened so that it reads on a dark surface.
const ThemeColours kDark{
    .window{0x17, 0x18, 0x1C},
    .surface{0x1E, 0x1F, 0x24},
    .text{0xE8, 0xE8, 0xEE},
    .rowText{0xB4, 0xB4, 0xCC},
    .divider{0x34, 0x35, 0x3D},
    .selectedBackground{0x1C, 0x2A, 0x4A},
    .selectedText{0x8C, 0xB0, 0xFF},
    .unselectedText{0xB4, 0xB4, 0xCC},
    .unselectedBorder{0x7A, 0x7D, 0x8C},
    .focusRing{0x8C, 0xB0, 0xFF},
    .refusal{0xFF, 0x8A, 0x80},
    .tileCard{0x2A, 0x2B, 0x33},
    .tileWaiting{0x34, 0x35, 0x3D},
    .film{0x0E, 0x0E, 0x12},
    .filmFrame{0x5A, 0x5C, 0x78},
    .highlight{0x2F, 0x62, 0xE6},
    .highlightedText{0xFF, 0xFF, 0xFF},
    .button{0x2A, 0x2B, 0x33},
    .buttonFill{0x2C, 0x2E, 0x37},
    .buttonHover{0x3A, 0x3D, 0x49},
    .selectedHover{0x24, 0x36, 0x5E},
    .progressTrack{0x7A, 0x7D, 0x8C},
    .progressChunk{0x8C, 0xB0, 0xFF},
};

double luminance(const QColor &colour)
{
    // Undoes the sRGB curve, since the weights below apply to linear light. They add up to 1, so
    // white gives 1 and black 0; 0x21 is 0.129 as a fraction and comes out near 0.015.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

const ThemeColours &AppTheme::colours(ColourScheme scheme)
{
    return scheme == ColourScheme::Dark ? kDark : kLight;
}

const ThemeColours &AppTheme::colours()
{
    return colours(current);
}

ColourScheme AppTheme::scheme()
{
    return current;
}

ColourScheme AppTheme::schemeOf(const QPalette &palette)
{
    // Equal lightness counts as Light. A palette made by palette() reads back as its own scheme:
    // the dark table has a window near 25 and text near 235 of 255, so a second followDesktop()
    // changes nothing.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? ColourScheme::Dark
               : ColourScheme::Light;
}

void AppTheme::followDesktop()
{
    apply(schemeOf(QApplication::palette()));
}

void AppTheme::apply(ColourScheme scheme)
{
    // Recorded before the palette is installed, so code that reacts to the palette change already
    // gets the new colours.
    current = scheme;
    QApplication::setPalette(palette(scheme));
}

QPalette AppTheme::palette(ColourScheme scheme)
{
    const ThemeColours &c = colours(scheme);
    // Derives the bevel shades (light, mid, dark, shadow) the styles draw with.
    QPalette palette(c.button, c.window);
    const QColor disabledText = scheme == ColourScheme::Dark ? QColor(0x80, 0x82, 0x8C) : QColor(0x9E, 0x9E, 0x9E);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.surface);
    palette.setColor(QPalette::AlternateBase, c.tileCard);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::PlaceholderText, c.rowText);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::BrightText, c.surface);
    palette.setColor(QPalette::ToolTipBase, c.surface);
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Link, c.selectedText);
    palette.setColor(QPalette::LinkVisited, c.selectedText);
    // Has to come after the calls above: without a group, setColor sets the disabled group too and
    // would overwrite this grey.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

QFont AppTheme::scaled(const QFont &base, qreal factor)
{
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead,
    // rounded and held at 1 or more: 14 pixels times 11/14 gives 11.
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, qRound(base.pixelSize() * factor)));
    return font;
}

void AppTheme::setTextColour(QWidget *widget, const QColor &colour)
{
    // Starts from the widget's own palette so that its other roles survive. Both roles are set for
    // every group, so the colour also stays when the widget is disabled.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

double AppTheme::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Brighter over darker, so the order of the arguments does not matter. The 0.05 keeps the
    // divisor above zero: black on white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<AppTheme::TextRole> AppTheme::textRoles(ColourScheme scheme)
{
    const ThemeColours &c = colours(scheme);
    return {
        {"app name", c.text, c.surface},
        {"heading and row", c.rowText, c.surface},
        {"selected button", c.selectedText, c.selectedBackground},
        {"unselected button", c.unselectedText, c.surface},
        {"refusal", c.refusal, c.surface},
        {"tile name", c.rowText, c.tileCard},
        {"dialog text", c.text, c.window},
        {"highlighted text", c.highlightedText, c.highlight},
        {"button text", c.text, c.button},
        {"button label", c.text, c.buttonFill},
        {"button label under the pointer", c.text, c.buttonHover},
        {"selected button under the pointer", c.selectedText, c.selectedHover},
    };
}

std::vector<AppTheme::TextRole> AppTheme::controlRoles(ColourScheme scheme)
{
    const ThemeColours &c = colours(scheme);
    return {
        {"button border", c.unselectedBorder, c.surface},
        {"focus ring", c.focusRing, c.surface},
        {"focus ring on a selected button", c.focusRing, c.selectedBackground},
        {"focus ring on a button", c.focusRing, c.buttonFill},
        {"focus ring on a button under the pointer", c.focusRing, c.buttonHover},
        {"unchecked box", c.unselectedBorder, c.surface},
        {"checked box", c.selectedText, c.surface},
        {"check box focus ring", c.focusRing, c.surface},
        {"progress track", c.progressTrack, c.surface},
        {"progress bar on its track", c.progressChunk, c.surface},
    };
}

} // namespace ombrix
