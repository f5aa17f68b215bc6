/*
 * Matches a key against a fixed table of path strings and hands out the QPainterPath that
 * PathData::Parse builds when the key is first found. Parsed paths stay in a static hash for the
 * rest of the run, with no lock around it.
 */
#include "widgets/IconGeometry.h"

#include <QHash>

#include <array>
#include <utility>

#include "widgets/PathData.h"

namespace brenmark::IconGeometry {
namespace {

// Neighbouring literals join into one string, so a space at a break counts: without it IcoHome's
// "l7 " and "5.999" would read as 75.999. The array size has to follow the number of entries.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 13> kIcons{{
    {u"IcoHome",
     u"M15 21v-8a1 1 0 0 0-1-1h-4a1 1 0 0 0-1 1v8 M3 10a2 2 0 0 1 0.709-1.528l7-5.999a2 2 0 0 1 2.582 0l7 "
     u"5.999A2 2 0 0 1 21 10v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"},
    {u"IcoGlobe",
     u"M22 12a10 10 0 1 1-20 0a10 10 0 0 1 20 0z M12 2a14.5 14.5 0 0 0 0 20a14.5 14.5 0 0 0 0-20 M2 12h20"},
    {u"IcoLogin", u"M10 17l5-5-5-5 M15 12H3 M15 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-4"},
    {u"IcoDownload", u"M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4 M7 10l5 5 5-5 M12 15V3"},
    {u"IcoSliders", u"M4 21v-7 M4 10V3 M12 21v-9 M12 8V3 M20 21v-5 M20 12V3 M1 14h6 M9 8h6 M17 16h6"},
    {u"IcoTerminal", u"M4 17l6-6-6-6 M12 19h8"},
    {u"IcoFolder",
     u"M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-0.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 "
     u"2v13a2 "
     u"2 0 0 0 2 2z"},
    {u"IcoRefresh", u"M21 12a9 9 0 1 1-9-9c2.52 0 4.93 1 6.74 2.74L21 8 M21 3v5h-5"},
    {u"IcoCheck", u"M9 12l2 2 4-4 M21 12a9 9 0 1 1-18 0a9 9 0 0 1 18 0z"},
    {u"IcoPlay", u"M7 4l13 8-13 8z"},
    {u"IcoStop", u"M6 6h12v12H6z"},
    {u"IcoLogout", u"M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4 M16 17l5-5-5-5 M21 12H9"},
    {u"IcoCopy", u"M8 8h12v12H8z M16 8V4H4v12h4"},
}};

}  // namespace

const QPainterPath* Find(QStringView key) {
    static QHash<QString, QPainterPath> parsed;
    for (const auto& [name, data] : kIcons) {
        if (key != QStringView(name)) continue;
        auto it = parsed.find(key.toString());
        if (it == parsed.end()) it = parsed.insert(key.toString(), PathData::Parse(QStringView(data)));
        // Points into the hash, whose values may move on a later insertion, so a caller copies the
        // path at once, as Path::SetIcon does.
        return &*it;
    }
    return nullptr;
}

QStringList Keys() {
    QStringList keys;
    for (const auto& entry : kIcons)
        keys << QString::fromUtf16(entry.first);
    return keys;
}

}  // namespace brenmark::IconGeometry
