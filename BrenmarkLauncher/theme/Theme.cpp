/*
 * Looks colours up by name in a constant table and hands them out as QColor values, as text
 * substituted into style sheets, and as a QPalette. Find does the lookup for all three: Colour
 * adds an assertion for keys that must exist, while Resolve carries on past unknown keys and
 * reports them to its caller. ResolveStyleSheets runs Resolve over a widget tree and logs what was
 * not found. Nothing here changes the table, so the functions share no mutable state.
 */
#include "theme/Theme.h"

#include <QRegularExpression>
#include <QWidget>

#include <array>
#include <utility>

namespace brenmark::Theme {
namespace {

// Keys are ASCII letters and digits and start with a letter, because the pattern in Resolve
// accepts nothing else; a key with another character could not be referenced from a sheet.
struct Entry {
    const char* key;
    // 0xAARRGGBB, not premultiplied: 0x1AFFFFFF is white at alpha 26 of 255, about 10 percent.
    QRgb argb;
};

// clang-format off
constexpr std::array kBrushes{
    // Palette.
    Entry{"Bg", 0xFF05080A},          Entry{"Bg2", 0xFF0C1014},        Entry{"Bg3", 0xB31C2024},
    Entry{"Card", 0xB80D1013},        Entry{"CardHover", 0x1AFFFFFF},  Entry{"Muted", 0xB3171B1F},
    Entry{"Line", 0x17FFFFFF},        Entry{"Line2", 0x1FFFFFFF},      Entry{"Fg", 0xFFF5F5F5},
    Entry{"Fg2", 0xFF8E9398},         Entry{"Fg3", 0xFF6B7076},        Entry{"Accent", 0xFFF5F5F5},
    Entry{"Accent2", 0xFFFFFFFF},     Entry{"AccentDim", 0xFFD6D6D6},  Entry{"AccentInk", 0xFF0A0E11},
    Entry{"AccentSoft", 0x1AFFFFFF},  Entry{"Success", 0xFF4FCE74},    Entry{"Danger", 0xFFF14D4C},
    Entry{"DangerSoft", 0x1AF14D4C},  Entry{"Ring", 0x8CBEBEBE},
    // Text boxes, check boxes, radio buttons, progress bars and accents.
    Entry{"TextControlBackground", 0xB3171B1F},
    Entry{"TextControlBackgroundPointerOver", 0xCC1C2024},
    Entry{"TextControlBackgroundFocused", 0xB3171B1F},
    Entry{"TextControlBackgroundDisabled", 0x0BFFFFFF},
    Entry{"TextControlBorderBrush", 0x1FFFFFFF},
    Entry{"TextControlBorderBrushPointerOver", 0x33FFFFFF},
    Entry{"TextControlBorderBrushFocused", 0x8CBEBEBE},
    Entry{"TextControlBorderBrushDisabled", 0x12FFFFFF},
    Entry{"TextControlForeground", 0xFFF5F5F5},
    Entry{"TextControlForegroundFocused", 0xFFF5F5F5},
    Entry{"TextControlForegroundDisabled", 0x5DFFFFFF},
    Entry{"TextControlPlaceholderForeground", 0xFF6B7076},
    Entry{"TextControlSelectionHighlightColor", 0x66BEBEBE},
    Entry{"SystemAccentColor", 0xFFF5F5F5},
    Entry{"SystemAccentColorLight1", 0xFFFFFFFF},
    Entry{"SystemAccentColorDark1", 0xFFD6D6D6},
    Entry{"CheckBoxCheckBackgroundFillUnchecked", 0x19000000},
    Entry{"CheckBoxCheckBackgroundFillUncheckedPointerOver", 0x0BFFFFFF},
    Entry{"CheckBoxCheckBackgroundStrokeUnchecked", 0x8BFFFFFF},
    Entry{"CheckBoxCheckBackgroundStrokeDisabled", 0x37FFFFFF},
    Entry{"CheckBoxCheckBackgroundFillChecked", 0xFFF5F5F5},
    Entry{"CheckBoxCheckBackgroundFillCheckedPointerOver", 0xFFFFFFFF},
    Entry{"CheckBoxCheckBackgroundFillCheckedDisabled", 0x5DFFFFFF},
    Entry{"CheckBoxCheckBackgroundStrokeChecked", 0xFFF5F5F5},
    Entry{"CheckBoxCheckGlyphForegroundChecked", 0xFF0A0E11},
    Entry{"CheckBoxCheckGlyphForegroundCheckedPointerOver", 0xFF0A0E11},
    Entry{"RadioButtonOuterEllipseCheckedStroke", 0xFFF5F5F5},
    Entry{"RadioButtonOuterEllipseCheckedFill", 0xFFF5F5F5},
    Entry{"RadioButtonCheckGlyphFill", 0xFF0A0E11},
    Entry{"ProgressBarForeground", 0xFFF5F5F5},
    Entry{"ProgressBarBackground", 0x14FFFFFF},
    Entry{"SpinButtonPointerOver", 0x0FFFFFFF},
    Entry{"ScrollBarThumb", 0x4DFFFFFF},
    Entry{"ScrollBarThumbPointerOver", 0x8BFFFFFF},
    // Colours the styles use by value: the rail, button states, error text, the hero's gradient.
    Entry{"Clear", 0x00FFFFFF},
    Entry{"RailBg", 0xBF090B0E},
    Entry{"ButtonHover", 0xFF262B30},     Entry{"ButtonHoverLine", 0x26FFFFFF},
    Entry{"ButtonPressed", 0xFF1A1E22},   Entry{"ButtonDisabled", 0x80171B1F},
    Entry{"PrimaryDisabled", 0x40F5F5F5}, Entry{"PrimaryDisabledInk", 0x990A0E11},
    Entry{"ErrorInk", 0xFFFFA3A3},        Entry{"DangerLine", 0x55F14D4C},
    Entry{"DangerHover", 0x2EF14D4C},
    Entry{"NavHover", 0x0FFFFFFF},        Entry{"NavActive", 0x1FFFFFFF},
    Entry{"NavActiveLine", 0x1AFFFFFF},
    Entry{"HeroTop", 0xFFFFFFFF},         Entry{"HeroBottom", 0xFF8A8F94},
    // The window's own surfaces: avatar discs and the decorative background.
    Entry{"AvatarBg", 0x1FFFFFFF},
    Entry{"GlowCentre", 0xFF141B21},      Entry{"GlowEdge", 0xFF05080A},
    Entry{"BackWaveTop", 0x33405058},     Entry{"BackWaveMiddle", 0x14202A30},
    Entry{"BackWaveBottom", 0x0005080A},
    Entry{"FrontWaveTop", 0x2A333D44},    Entry{"FrontWaveBottom", 0x0005080A},
    Entry{"GridDot", 0x0CFFFFFF},
};
// clang-format on

}  // namespace

// The comparison is case-sensitive, so "bg" does not find "Bg". If a key stood in the table twice,
// the first entry would win.
std::optional<QColor> Find(QStringView key) {
    // fromRgba keeps the alpha byte, which QColor's constructor from a QRgb ignores.
    for (const Entry& entry : kBrushes)
        if (key == QLatin1StringView(entry.key)) return QColor::fromRgba(entry.argb);
    return std::nullopt;
}

QColor Colour(QStringView key) {
    const std::optional<QColor> colour = Find(key);
    // Where assertions are compiled out, a missing key yields an invalid QColor instead of
    // stopping.
    Q_ASSERT_X(colour, "Theme::Colour", "unknown brush key");
    return colour.value_or(QColor());
}

QStringList Keys() {
    QStringList keys;
    for (const Entry& entry : kBrushes)
        keys << QString::fromLatin1(entry.key);
    return keys;
}

// Copies the sheet in one pass, alternating the text between matches with the replacements. For
// "a: theme(Bg);" the match spans 3 to 12, so the result is "a: ", then "#FF05080A", then ";".
QString Resolve(const QString& sheet, QStringList* unknown) {
    // Static, so the pattern is built once. It allows no spaces inside the parentheses: "theme( Bg
    // )" does not match, stays as written and is not reported as unknown.
    static const QRegularExpression reference(QStringLiteral("theme\\(([A-Za-z][A-Za-z0-9]*)\\)"));
    QString resolved;
    // End of the previous match, where the text not yet copied begins.
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : reference.globalMatch(sheet)) {
        resolved += QStringView(sheet).mid(done, match.capturedStart() - done);
        if (const std::optional<QColor> colour = Find(match.capturedView(1))) {
            // HexArgb puts the alpha first, as style sheets read eight-digit colours; the default
            // name() would drop it.
            resolved += colour->name(QColor::HexArgb).toUpper();
        } else {
            resolved += match.captured();
            // A key that occurs twice in the sheet is listed twice.
            if (unknown) unknown->append(match.captured(1));
        }
        done = match.capturedEnd();
    }
    // The tail after the last match, or the whole sheet when nothing matched.
    resolved += QStringView(sheet).mid(done);
    return resolved;
}

// A second run skips sheets that were fully resolved; one with an unknown key still contains
// "theme(", so it is warned about and set again.
void ResolveStyleSheets(QWidget* root) {
    // findChildren searches all levels but leaves out the root itself, hence the prepend.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : std::as_const(widgets)) {
        const QString sheet = widget->styleSheet();
        // Setting a style sheet makes Qt restyle the widget and its descendants, so sheets with
        // nothing to replace are left alone.
        if (!sheet.contains(u"theme(")) continue;
        QStringList unknown;
        const QString resolved = Resolve(sheet, &unknown);
        if (!unknown.isEmpty())
            qWarning("unknown brush keys in the style of %s: %s", qPrintable(widget->objectName()),
                     qPrintable(unknown.join(u", ")));
        // Applied even when some keys were unknown, so that the known colours still take effect.
        widget->setStyleSheet(resolved);
    }
}

QPalette Palette() {
    QPalette palette;
    // Without a colour group, setColor writes the active, inactive and disabled groups alike.
    const auto set = [&palette](QPalette::ColorRole role, const char* key) {
        palette.setColor(role, Colour(QString::fromLatin1(key)));
    };
    set(QPalette::Window, "Bg");
    set(QPalette::WindowText, "Fg");
    set(QPalette::Base, "TextControlBackground");
    set(QPalette::AlternateBase, "Bg2");
    set(QPalette::ToolTipBase, "Bg2");
    set(QPalette::ToolTipText, "Fg");
    set(QPalette::PlaceholderText, "TextControlPlaceholderForeground");
    set(QPalette::Text, "TextControlForeground");
    set(QPalette::Button, "Bg3");
    set(QPalette::ButtonText, "Fg");
    set(QPalette::BrightText, "Accent2");
    set(QPalette::Light, "Line2");
    set(QPalette::Midlight, "Line");
    set(QPalette::Mid, "Muted");
    set(QPalette::Dark, "Bg2");
    set(QPalette::Shadow, "Bg");
    set(QPalette::Highlight, "TextControlSelectionHighlightColor");
    set(QPalette::HighlightedText, "Fg");
    set(QPalette::Link, "Fg");
    set(QPalette::LinkVisited, "Fg2");
    // Must follow the calls above, which also write the disabled group and would overwrite these
    // greyed text colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Colour(u"Fg3"));
    return palette;
}

}  // namespace brenmark::Theme
