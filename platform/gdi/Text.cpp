// Fonts, text output, text layout and metrics; the process's Qt Gui application.
//
// Glyphs are drawn without antialiasing, as the handheld's plain fonts are, so text pixels are
// the text colour or untouched. Kerning is off: widths of a text are the sums of its
// characters' widths, which GetTextExtentExPoint and DrawText's layout rely on.

#include "platform/base/Error.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/TextLog.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::gdi {

namespace {

// The faces text is drawn with, registered by file: the handheld's "Tahoma" from the face made to
// its metrics, DejaVu for what it lacks, Noto for Chinese, Japanese and Korean.
// The bold companion of the Tahoma-metric face is left out: from 13 pixels on its glyphs are the
// regular ones (only its widths are bold), so bold text would look plain. Without it the font
// engine emboldens the regular glyphs, one pixel heavier at every size, as the handheld's bold.
struct FontFile {
    const char* folder;
    const char* file;
};
constexpr FontFile kFontFiles[] = {
    {"/usr/share/wine/fonts", "tahoma.ttf"},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf"},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSans-Oblique.ttf"},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSans-BoldOblique.ttf"},
    {"/usr/share/fonts/opentype/noto", "NotoSansCJK-Regular.ttc"},
    {"/usr/share/fonts/opentype/noto", "NotoSansCJK-Bold.ttc"},
};
const QString kMainFamily = QStringLiteral("Tahoma");
const QStringList kFallbackFamilies = {QStringLiteral("DejaVu Sans"),
                                       QStringLiteral("Noto Sans CJK SC")};

// Whether the system's font set (read from its cache) holds this very file: Qt lists its faces
// already. Registering such a file again scans every glyph of every face at each start, some
// 100 ms for the two CJK collections alone.
bool Installed(const std::string& path) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* found = nullptr;
    if (pattern && objects &&
        FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str())))
        found = FcFontList(nullptr, pattern, objects);
    const bool installed = found && found->nfont > 0;
    if (found)
        FcFontSetDestroy(found);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return installed;
}

struct FaceFile {
    std::string path;
    bool installed; // in the system's font set already
};

// The faces' files and whether the system's font set holds each. Reading the font set is most
// of a program's font start (some 5 ms), so a program's start reads it ahead on a helper thread;
// a first use meanwhile waits for it rather than reading it twice.
const std::vector<FaceFile>& FaceFiles() {
    static const std::vector<FaceFile> files = [] {
        const char* dir = std::getenv("KV_FONT_DIR");
        std::vector<FaceFile> found;
        for (const FontFile& font : kFontFiles) {
            std::filesystem::path path = std::filesystem::path(font.folder) / font.file;
            if (dir && *dir) {
                std::error_code error;
                if (auto own = std::filesystem::path(dir) / font.file; exists(own, error))
                    path = own;
            }
            found.push_back({path.string(), Installed(path.string())});
        }
        return found;
    }();
    return files;
}

void RegisterFonts() {
    for (const FaceFile& face : FaceFiles()) {
        if (!face.installed)
            QFontDatabase::addApplicationFont(QString::fromStdString(face.path));
    }
}

bool Headless() {
    const char* headless = std::getenv("KV_HEADLESS");
    if (headless && std::string(headless) == "1") {
        return true;
    }
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

// Qt keeps per-user runtime files in XDG_RUNTIME_DIR and warns on every start without one (a
// session started by a service, CI): a private folder of the user's stands in.
void ProvideRuntimeFolder() {
    if (const char* folder = std::getenv("XDG_RUNTIME_DIR"); folder && *folder)
        return;
    const std::string folder = "/tmp/kestrune-runtime-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid())
        return; // somebody else's: Qt's own fallback and its warning
    chmod(folder.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
}

// What Qt's start needs from the environment is set as the library loads, before any thread
// can read the environment: setenv frees the list a getenv on another thread may be reading (a
// program that owned the one screen died so, composing while its first text was measured).
// A program that turns headless only in main still gets both when Qt starts.
[[maybe_unused]] const bool environmentReady = [] {
    if (Headless() && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ProvideRuntimeFolder();
    return true;
}();

} // namespace

namespace {
std::atomic<GuiApplicationMaker> applicationMaker{nullptr};
} // namespace

void LoadFontSetAhead() {
    FaceFiles();
}

void SetGuiApplicationMaker(GuiApplicationMaker maker) {
    applicationMaker.store(maker);
}

QGuiApplication* EnsureGuiApplication() {
    static QGuiApplication* application = [] {
        if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            return existing;
        }
        if (GuiApplicationMaker maker = applicationMaker.load()) {
            if (QGuiApplication* made = maker())
                return made;
        }
        return MakeGuiApplication();
    }();
    return application;
}

QGuiApplication* MakeGuiApplication() {
    static QGuiApplication* application = [] {
        if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            return existing;
        }
        if (Headless() && !std::getenv("QT_QPA_PLATFORM")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        ProvideRuntimeFolder();
        static int argc = 1;
        static char name[] = "kestrune";
        static char* argv[] = {name, nullptr};
        // Never destroyed: threads may still draw while the process exits.
        auto* created = new QGuiApplication(argc, argv);
        RegisterFonts();
        return created;
    }();
    return application;
}

QStringList TextFontFamilies() {
    // A test whose pixels were made with another of the faces pins it for its processes.
    const char* pinned = std::getenv("KV_FONT_FAMILY");
    QStringList families{pinned && *pinned ? QString::fromUtf8(pinned) : kMainFamily};
    for (const QString& fallback : kFallbackFamilies) {
        if (!families.contains(fallback))
            families << fallback;
    }
    return families;
}

QFont TextFont(int pixelSize) {
    QFont font;
    font.setFamilies(TextFontFamilies());
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

} // namespace platform::gdi

namespace platform::gdi::detail {

namespace {

constexpr int kDefaultCharHeight = 12;
constexpr int kTabColumns = 8;
// Every face the handheld names draws with its main face; what that face lacks comes from the
// fallbacks, in their order (so a Chinese name in a list row shows as in the detail view).
QFont MakeQFont(const LOGFONT& log, int pixelSize) {
    QFont font = platform::gdi::TextFont(pixelSize);
    font.setWeight(log.lfWeight >= FW_SEMIBOLD ? QFont::Bold : QFont::Normal);
    font.setItalic(log.lfItalic != 0);
    font.setUnderline(log.lfUnderline != 0);
    font.setStrikeOut(log.lfStrikeOut != 0);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The face's cell as the handheld measures it: ascent and descent from its OS/2 "win" metrics
// in font units, not Qt's (which takes the typographic ones where a face asks for them).
struct CellMetrics {
    double ascent = 0; // per pixel of character height
    double descent = 0;
};

CellMetrics CellOf(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray head = raw.fontTable("head");
    const QByteArray os2 = raw.fontTable("OS/2");
    auto word = [](const QByteArray& table, int at) {
        return (static_cast<unsigned char>(table[at]) << 8) |
               static_cast<unsigned char>(table[at + 1]);
    };
    if (head.size() >= 20 && os2.size() >= 78) {
        const int unitsPerEm = word(head, 18);
        const int winAscent = word(os2, 74);
        const int winDescent = word(os2, 76);
        if (unitsPerEm > 0 && winAscent + winDescent > 0)
            return {double(winAscent) / unitsPerEm, double(winDescent) / unitsPerEm};
    }
    QFontMetricsF metrics(font); // no tables: Qt's own, at the font's size
    const double size = std::max(1, font.pixelSize());
    return {metrics.ascent() / size, metrics.descent() / size};
}

// A positive LOGFONT height is the cell height: the character height that gives it.
int PixelSizeForCell(const LOGFONT& log, int cell) {
    const CellMetrics metrics = CellOf(MakeQFont(log, cell));
    const double perPixel = metrics.ascent + metrics.descent;
    return perPixel > 0 ? std::max(1, static_cast<int>(std::lround(cell / perPixel))) : cell;
}

QString ToQString(const wchar_t* text, int count) {
    return QString::fromWCharArray(text, count);
}

int TextCount(LPCWSTR text, int count) {
    if (!text) {
        return 0;
    }
    return count < 0 ? static_cast<int>(std::wcslen(text)) : count;
}

struct TextStyle {
    QFont font;
    TEXTMETRIC metrics;
    LONG escapement;
};

TextStyle StyleOf(const Dc& dc) {
    const Font& font = *dc.state.font;
    return {font.qfont, font.metrics, font.log.lfEscapement};
}

// Taken under the DC's lock, so that measuring runs outside it.
TextStyle LockedStyleOf(Dc& dc) {
    std::scoped_lock guard(dc.lock);
    return StyleOf(dc);
}

int TabWidth(const TextStyle& style) {
    return kTabColumns * style.metrics.tmAveCharWidth;
}

// Width of a line; with tabs expanded, a tab moves to the next multiple of the tab width.
int LineWidth(const QFontMetrics& metrics, const QString& line, bool expandTabs, int tabWidth) {
    if (!expandTabs || !line.contains(QLatin1Char('\t')) || tabWidth <= 0) {
        return metrics.horizontalAdvance(line);
    }
    int x = 0;
    const QStringList pieces = line.split(QLatin1Char('\t'));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            x = (x / tabWidth + 1) * tabWidth;
        }
        x += metrics.horizontalAdvance(pieces[i]);
    }
    return x;
}

// Draws one run of text with its cell's top-left at (x, y) in logical coordinates, before
// rotation about (refX, refY).
void PaintText(Dc& dc, const QRegion& clip, const TextStyle& style, const QString& text, int x,
               int y, const int* advances, bool opaque, int width, int refX, int refY,
               bool expandTabs = false) {
    QPainter painter(dc.surface);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setClipRegion(clip);
    painter.translate(dc.OffsetX(), dc.OffsetY());
    if (style.escapement % 3600 != 0) {
        painter.translate(refX, refY);
        painter.rotate(-style.escapement / 10.0);
        painter.translate(-refX, -refY);
    }
    if (opaque) {
        painter.fillRect(QRect(x, y, width, style.metrics.tmHeight),
                         QColor(ToQRgb(ForSurface(dc, dc.state.bkColour))));
    }
    painter.setFont(style.font);
    painter.setPen(QColor(ToQRgb(ForSurface(dc, dc.state.textColour))));
    int baseline = y + style.metrics.tmAscent;
    if (advances) {
        int pos = x;
        for (int i = 0; i < text.size(); ++i) {
            painter.drawText(QPoint(pos, baseline), QString(text[i]));
            pos += advances[i];
        }
    } else if (expandTabs && text.contains(QLatin1Char('\t'))) {
        QFontMetrics metrics(style.font);
        int tab = TabWidth(style);
        int pos = 0;
        const QStringList pieces = text.split(QLatin1Char('\t'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0 && tab > 0) {
                pos = (pos / tab + 1) * tab;
            }
            painter.drawText(QPoint(x + pos, baseline), pieces[i]);
            pos += metrics.horizontalAdvance(pieces[i]);
        }
    } else {
        painter.drawText(QPoint(x, baseline), text);
    }
    if (style.escapement % 3600 == 0) {
        NoteText(dc.surface,
                 QRect(x + dc.OffsetX(), y + dc.OffsetY(), width, style.metrics.tmHeight), clip,
                 text);
    }
}

struct PrefixedLine {
    QString text;
    int underline = -1; // index of the character shown underlined
};

// '&x' underlines x, '&&' shows one '&'.
PrefixedLine StripPrefixes(const QString& line) {
    PrefixedLine result;
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('&') && i + 1 < line.size()) {
            ++i;
            if (line[i] != QLatin1Char('&')) {
                result.underline = static_cast<int>(result.text.size());
            }
        } else if (line[i] == QLatin1Char('&')) {
            continue; // a lone '&' at the end shows nothing
        }
        result.text += line[i];
    }
    return result;
}

std::vector<QString> SplitParagraphs(const QString& text, bool singleLine) {
    std::vector<QString> lines;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (singleLine) {
                continue;
            }
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
            lines.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    lines.push_back(current);
    return lines;
}

// Greedy breaking at spaces; a word wider than the line stands alone and is clipped.
std::vector<QString> BreakWords(const QString& paragraph, int width,
                                const std::function<int(const QString&)>& measure) {
    std::vector<QString> lines;
    QString line;
    int i = 0;
    while (i < paragraph.size()) {
        int start = i;
        while (i < paragraph.size() && paragraph[i] == QLatin1Char(' ')) {
            ++i;
        }
        while (i < paragraph.size() && paragraph[i] != QLatin1Char(' ')) {
            ++i;
        }
        QString word = paragraph.mid(start, i - start);
        QString candidate = line + word;
        if (!line.isEmpty() && measure(candidate) > width) {
            lines.push_back(line);
            while (!word.isEmpty() && word[0] == QLatin1Char(' ')) {
                word.remove(0, 1);
            }
            line = word;
        } else {
            line = candidate;
        }
    }
    lines.push_back(line);
    return lines;
}

} // namespace

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

HFONT CreateFontIndirect(const LOGFONT* log) {
    if (!log) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::gdi::EnsureGuiApplication();
    auto font = std::make_shared<Font>();
    font->log = *log;
    font->log.lfFaceName[LF_FACESIZE - 1] = 0; // an unterminated face name stops here
    int pixelSize;
    if (log->lfHeight < 0) {
        pixelSize = log->lfHeight == INT32_MIN ? kDefaultCharHeight : -log->lfHeight;
    } else if (log->lfHeight > 0) {
        pixelSize = PixelSizeForCell(font->log, log->lfHeight);
    } else {
        pixelSize = kDefaultCharHeight;
    }
    constexpr int kMaxPixelSize = 1000;
    pixelSize = std::min(pixelSize, kMaxPixelSize);
    font->qfont = MakeQFont(font->log, pixelSize);
    QFontMetrics metrics(font->qfont);
    const CellMetrics cell = CellOf(font->qfont);
    TEXTMETRIC& tm = font->metrics;
    tm.tmAscent = static_cast<LONG>(std::lround(cell.ascent * pixelSize));
    tm.tmDescent = static_cast<LONG>(std::lround(cell.descent * pixelSize));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - pixelSize);
    tm.tmExternalLeading = std::max(0, metrics.leading());
    tm.tmAveCharWidth = metrics.horizontalAdvance(QLatin1Char('x'));
    tm.tmMaxCharWidth = metrics.maxWidth();
    tm.tmWeight = log->lfWeight == 0 ? FW_NORMAL : log->lfWeight;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = log->lfItalic;
    tm.tmUnderlined = log->lfUnderline;
    tm.tmStruckOut = log->lfStrikeOut;
    tm.tmPitchAndFamily = 0x06; // variable pitch, TrueType
    tm.tmCharSet = log->lfCharSet;
    return static_cast<HFONT>(Register(font));
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                const int* dx) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc || !dc->surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!text && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SurfaceAccess access(*dc);
    TextStyle style = StyleOf(*dc);
    QString string = ToQString(text ? text : L"", static_cast<int>(count));
    QFontMetrics metrics(style.font);
    int width = 0;
    if (dx) {
        for (UINT i = 0; i < count; ++i) {
            width += dx[i];
        }
    } else {
        width = metrics.horizontalAdvance(string);
    }
    UINT align = dc->state.textAlign;
    if (align & TA_UPDATECP) {
        x = dc->state.current.x;
        y = dc->state.current.y;
    }
    int left = x, top = y;
    switch (align & TA_CENTER) {
    case TA_CENTER:
        left = x - width / 2;
        break;
    case TA_RIGHT:
        left = x - width;
        break;
    default:
        break;
    }
    switch (align & TA_BASELINE) {
    case TA_BASELINE:
        top = y - style.metrics.tmAscent;
        break;
    case TA_BOTTOM:
        top = y - style.metrics.tmHeight;
        break;
    default:
        break;
    }
    QRegion clip = dc->EffectiveClip();
    if (rect) {
        // An inverted rectangle covers the same pixels as its ordered form.
        RECT ordered{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                     std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
        QRect r =
            QRect(QPoint(ordered.left, ordered.top), QPoint(ordered.right - 1, ordered.bottom - 1))
                .translated(dc->OffsetX(), dc->OffsetY());
        if (options & ETO_OPAQUE) {
            FillSurfaceRect(*dc->surface, clip, r, ToQRgb(ForSurface(*dc, dc->state.bkColour)));
        }
        if (options & ETO_CLIPPED) {
            clip = clip.intersected(r);
        }
    }
    if (count > 0) {
        PaintText(*dc, clip, style, string, left, top, dx, dc->state.bkMode == OPAQUE, width, x, y);
    }
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_LEFT) {
            dc->state.current.x += width;
        } else if ((align & TA_CENTER) == TA_RIGHT) {
            dc->state.current.x -= width;
        }
    }
    return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return 0;
    }
    if (!rect || (!text && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool calc = format & DT_CALCRECT;
    if (!calc && !dc->surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::unique_ptr<SurfaceAccess> access;
    std::unique_lock<std::recursive_mutex> stateOnly;
    if (calc) {
        stateOnly = std::unique_lock(dc->lock);
    } else {
        access = std::make_unique<SurfaceAccess>(*dc);
    }
    TextStyle style = StyleOf(*dc);
    QFontMetrics metrics(style.font);
    bool singleLine = format & DT_SINGLELINE;
    bool expandTabs = format & DT_EXPANDTABS;
    int tabWidth = TabWidth(style);
    auto measure = [&](const QString& s) { return LineWidth(metrics, s, expandTabs, tabWidth); };

    QString whole = ToQString(text ? text : L"", TextCount(text, count));
    int boxWidth = rect->right - rect->left;
    std::vector<PrefixedLine> lines;
    for (const QString& paragraph : SplitParagraphs(whole, singleLine)) {
        std::vector<QString> broken{paragraph};
        if ((format & DT_WORDBREAK) && !singleLine) {
            broken = BreakWords(paragraph, boxWidth, [&](const QString& s) {
                return measure((format & DT_NOPREFIX) ? s : StripPrefixes(s).text);
            });
        }
        for (const QString& line : broken) {
            lines.push_back((format & DT_NOPREFIX) ? PrefixedLine{line, -1} : StripPrefixes(line));
        }
    }
    if (format & DT_END_ELLIPSIS) {
        const QString dots = QStringLiteral("...");
        for (PrefixedLine& line : lines) {
            if (measure(line.text) <= boxWidth) {
                continue;
            }
            QString kept = line.text;
            while (!kept.isEmpty() && measure(kept + dots) > boxWidth) {
                kept.chop(1);
            }
            line.text = kept + dots;
            if (line.underline >= kept.size()) {
                line.underline = -1;
            }
        }
    }
    int lineHeight = style.metrics.tmHeight +
                     ((format & DT_EXTERNALLEADING) ? style.metrics.tmExternalLeading : 0);
    int textHeight = lineHeight * static_cast<int>(lines.size());
    int widest = 0;
    for (const PrefixedLine& line : lines) {
        widest = std::max(widest, measure(line.text));
    }
    int top = rect->top;
    if (singleLine && (format & DT_VCENTER)) {
        top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    } else if (singleLine && (format & DT_BOTTOM)) {
        top = rect->bottom - lineHeight;
    }
    int result = (singleLine && (format & (DT_VCENTER | DT_BOTTOM))) ? top - rect->top + textHeight
                                                                     : textHeight;
    if (calc) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + textHeight;
        return result;
    }
    QRegion clip = dc->EffectiveClip();
    if (!(format & DT_NOCLIP)) {
        QRect box = QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1))
                        .translated(dc->OffsetX(), dc->OffsetY());
        clip = clip.intersected(box);
    }
    bool opaque = dc->state.bkMode == OPAQUE;
    int y = top;
    for (const PrefixedLine& line : lines) {
        int width = measure(line.text);
        int x = rect->left;
        if (format & DT_CENTER) {
            x = rect->left + (boxWidth - width) / 2;
        } else if (format & DT_RIGHT) {
            x = rect->right - width;
        }
        PaintText(*dc, clip, style, line.text, x, y, nullptr, opaque, width, x, y, expandTabs);
        if (line.underline >= 0) {
            int ux = x + measure(line.text.left(line.underline));
            int uw = metrics.horizontalAdvance(line.text[line.underline]);
            QRect under(ux + dc->OffsetX(), y + style.metrics.tmAscent + 1 + dc->OffsetY(), uw, 1);
            FillSurfaceRect(*dc->surface, clip, under,
                            ToQRgb(ForSurface(*dc, dc->state.textColour)));
        }
        y += lineHeight;
    }
    return result;
}

BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit,
                          LPINT partialExtents, LPSIZE size) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return FALSE;
    }
    if ((!text && count > 0) || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const TextStyle style = LockedStyleOf(*dc);
    QFontMetrics metrics(style.font);
    int extent = 0, fitting = 0;
    for (int i = 0; i < count; ++i) {
        extent += metrics.horizontalAdvance(QString::fromWCharArray(text + i, 1));
        if (partialExtents) {
            partialExtents[i] = extent;
        }
        if (extent <= maxExtent) {
            fitting = i + 1;
        }
    }
    if (fit) {
        *fit = fitting;
    }
    if (size) {
        size->cx = extent;
        size->cy = style.metrics.tmHeight;
    }
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return FALSE;
    }
    if (!size || count < 0 || (!text && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const TextStyle style = LockedStyleOf(*dc);
    QFontMetrics metrics(style.font);
    size->cx = count ? metrics.horizontalAdvance(ToQString(text, count)) : 0;
    size->cy = style.metrics.tmHeight;
    return TRUE;
}

BOOL GetTextExtentPoint(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentPoint32(hdc, text, count, size);
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC metrics) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return FALSE;
    }
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::scoped_lock guard(dc->lock);
    *metrics = dc->state.font->metrics;
    return TRUE;
}

BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, LPINT widths) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return FALSE;
    }
    if (!widths || last < first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QFont font;
    {
        std::scoped_lock guard(dc->lock);
        font = dc->state.font->qfont;
    }
    QFontMetrics metrics(font);
    for (UINT c = first; c <= last; ++c) {
        wchar_t ch = static_cast<wchar_t>(c);
        widths[c - first] = metrics.horizontalAdvance(QString::fromWCharArray(&ch, 1));
        if (c == last) {
            break; // last may be the largest UINT
        }
    }
    return TRUE;
}

int GetTextFace(HDC hdc, int count, LPWSTR faceName) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return 0;
    }
    std::scoped_lock guard(dc->lock);
    const wchar_t* face = dc->state.font->log.lfFaceName;
    int length = static_cast<int>(std::wcslen(face));
    if (!faceName) {
        return length + 1;
    }
    if (count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int copied = std::min(length, count - 1);
    std::wmemcpy(faceName, face, copied);
    faceName[copied] = 0;
    return copied;
}

// Fontconfig keeps its caches until exit on purpose, as D-Bus keeps the connection Qt's desktop
// platform opens for a display; the leak checker of sanitizer builds is told so, for
// every program that draws text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
