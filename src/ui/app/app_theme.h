#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <vector>

class QWidget;

namespace ombrix {

// Light or dark, as the desktop is.
enum class ColourScheme { Light, Dark };

// The colours of one scheme. Every text colour reaches 4.5:1 against the
// background it is drawn on (WCAG AA; `AppTheme::textRoles` lists the pairs),
// borders of controls 3:1.
struct ThemeColours {
    QColor window;  // the app root, behind the title strip
    QColor surface; // the side bar and its pages
    QColor text;    // ordinary text: the app's name, check boxes, dialogs
    QColor rowText; // headings, rows, the folder's path, the activity line
    QColor divider;
    QColor selectedBackground;
    QColor selectedText; // the brand blue
    QColor unselectedText;
    QColor unselectedBorder;
    QColor focusRing;
    QColor refusal; // why a folder cannot be the backup folder
    QColor tileCard;
    QColor tileWaiting;
    QColor film;
    QColor filmFrame;
    QColor highlight;
    QColor highlightedText;
    QColor button;
    // A button's own fill, under the pointer and not; the selected look's
    // fill under the pointer.
    QColor buttonFill;
    QColor buttonHover;
    QColor selectedHover;
    // The empty part of a progress bar, and the bar itself.
    QColor progressTrack;
    QColor progressChunk;
};

// The look of the window: one colour scheme for the window and its dialogs,
// chosen from the desktop's palette, and text sizes that follow the desktop's
// font. Geometry (the window, the rows) stays in logical pixels.
class AppTheme {
public:
    static const ThemeColours &colours(ColourScheme scheme);
    // The scheme in force.
    static const ThemeColours &colours();
    static ColourScheme scheme();

    // Dark when the palette's window is darker than its text.
    static ColourScheme schemeOf(const QPalette &palette);
    // Takes the scheme of the application's palette (the desktop's, until
    // this has set its own) and makes its palette the application's, so that
    // the window, the pairing question and the folder chooser look alike.
    static void followDesktop();
    static void apply(ColourScheme scheme);
    static QPalette palette(ColourScheme scheme);

    // `base` (the desktop's font) scaled by `factor`, in points when it has a
    // point size: the desktop's text-size setting scales every text.
    static QFont scaled(const QFont &base, qreal factor);
    // Section headings and second lines.
    static constexpr qreal smallText = 11.0 / 14.0;
    // A tile's file name.
    static constexpr qreal tinyText = 10.0 / 14.0;

    // Draws `widget`'s text (a label's) in `colour`.
    static void setTextColour(QWidget *widget, const QColor &colour);

    // Contrast ratio of two opaque colours, 1 to 21 (WCAG 2).
    static double contrast(const QColor &a, const QColor &b);
    struct TextRole {
        const char *name;
        QColor text;
        QColor background;
    };
    // Every text colour of `scheme` with the background it is drawn on.
    static std::vector<TextRole> textRoles(ColourScheme scheme);
    // Every part of a control that must be told from what is around it
    // (borders, focus rings, an unchecked box, the progress track), 3:1.
    static std::vector<TextRole> controlRoles(ColourScheme scheme);
};

} // namespace ombrix
