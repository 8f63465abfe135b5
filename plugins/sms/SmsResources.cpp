// The SMS plug-in's forms (its view and the folder settings page, both filled in code) and its
// pictures, drawn for the suite: the detail view's toolbar, the folders' row and tree icons.

#include "plugins/sms/SettingsSmsFolders.h"
#include "plugins/sms/SmsDlg.h"

#include "plugins/phone/Picture.h"

#include "platform/ui/Resource.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const platform::ui::DialogTemplate smsView = {WS_CHILD, 0,         0, 0,       160, 165,
                                              L"",      L"System", 8, nullptr, 0};
const platform::ui::DialogTemplate foldersPage = {WS_CHILD, 0,         0, 0,       160, 165,
                                                  L"",      L"System", 8, nullptr, 0};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kInk = 0x202020;
constexpr uint32_t kGrey = 0xA0A0A0;
constexpr uint32_t kRed = 0xC02828;
constexpr uint32_t kPaper = 0xF4F0E4;
constexpr uint32_t kGreen = 0x208A30;
constexpr uint32_t kBlue = 0x2458C8;
constexpr uint32_t kYellow = 0xE8B830;

// A picture and its mask (black where anything is drawn, white elsewhere), as an image list
// takes them.
class MaskedPicture {
public:
    MaskedPicture(int width, int height)
        : image(width, height, kWhite), mask(width, height, kWhite) {}
    // Rows of characters placed at (x, y), one pixel each: ' ' leaves the background, 'w' is
    // white, 'p' paper, 'g' green, 'b' blue, 'r' red, 'y' yellow, any other the ink.
    void Draw(const std::vector<std::string_view>& rows, int x, int y, uint32_t ink) {
        for (size_t gy = 0; gy < rows.size(); ++gy)
            for (size_t gx = 0; gx < rows[gy].size(); ++gx)
                if (rows[gy][gx] != ' ') {
                    const int px = x + static_cast<int>(gx);
                    const int py = y + static_cast<int>(gy);
                    image.Set(px, py, Colour(rows[gy][gx], ink));
                    mask.Set(px, py, 0);
                }
    }

    dialmere::Picture image;
    dialmere::Picture mask;

private:
    static uint32_t Colour(char pixel, uint32_t ink) {
        switch (pixel) {
        case 'w':
            return kWhite;
        case 'p':
            return kPaper;
        case 'g':
            return kGreen;
        case 'b':
            return kBlue;
        case 'r':
            return kRed;
        case 'y':
            return kYellow;
        default:
            return ink;
        }
    }
};

// 20 x 20 toolbar signs.
std::vector<uint8_t> Sign(int kind, bool active) {
    dialmere::Picture p(20, 20, kWhite);
    const uint32_t ink = active ? kInk : kGrey;
    switch (kind) {
    case 0: // cut: two blades
        for (int i = 0; i < 10; ++i) {
            p.Fill(5 + i, 3 + i, 7 + i, 4 + i, ink);
            p.Fill(13 - i, 3 + i, 15 - i, 4 + i, ink);
        }
        p.Fill(3, 13, 8, 17, ink);
        p.Fill(12, 13, 17, 17, ink);
        break;
    case 1: // copy: two sheets
        p.Fill(3, 3, 12, 14, ink);
        p.Fill(4, 4, 11, 13, kWhite);
        p.Fill(8, 7, 17, 18, ink);
        p.Fill(9, 8, 16, 17, kWhite);
        break;
    case 2: // paste: a board with a sheet
        p.Fill(4, 3, 16, 18, ink);
        p.Fill(7, 6, 14, 16, kWhite);
        p.Fill(8, 2, 12, 4, ink);
        break;
    case 3: // undo: a hook arrow
        p.Fill(6, 6, 15, 8, ink);
        p.Fill(13, 6, 15, 14, ink);
        p.Fill(6, 12, 15, 14, ink);
        p.Fill(3, 7, 6, 7 + 0, ink);
        p.Fill(4, 4, 6, 10, ink);
        break;
    case 4: // reply: arrow left
        p.Fill(7, 8, 17, 11, ink);
        for (int i = 0; i < 5; ++i)
            p.Fill(3 + i, 9 - i, 4 + i, 10 + i + 1, ink);
        break;
    case 5: // forward: arrow right
        p.Fill(3, 8, 13, 11, ink);
        for (int i = 0; i < 5; ++i)
            p.Fill(16 - i, 9 - i, 17 - i, 10 + i + 1, ink);
        break;
    case 6: // delete: a cross
        for (int i = 0; i < 12; ++i) {
            p.Fill(4 + i, 4 + i, 6 + i, 6 + i, kRed);
            p.Fill(14 - i, 4 + i, 16 - i, 6 + i, kRed);
        }
        break;
    default:
        break;
    }
    return p.Bmp();
}

using Rows = std::vector<std::string_view>;

// An envelope, 13 x 9, its paper opaque.
const Rows kEnvelope = {"#############", "##ppppppppp##", "#p#ppppppp#p#",
                        "#pp#ppppp#pp#", "#ppp#ppp#ppp#", "#pppp###pppp#",
                        "#ppppppppppp#", "#ppppppppppp#", "#############"};
// Arrows 7 x 7: into the box (received) and out of it (sent).
const Rows kArrowIn = {"g      ", " g     ", "  g   g", "   g  g", "    g g", "     gg", "  ggggg"};
const Rows kArrowOut = {"  bbbbb", "     bb", "    b b", "   b  b",
                        "  b   b", " b     ", "b      "};
// "High prio", below the kind's picture so that the two never cover each other.
const Rows kPriority = {"rrr", "rrr", "rrr", "rrr", "rrr", "   ", "rrr", "rrr"};
// Tree pictures, 16 x 16.
const Rows kTray = {"#              #", "#              #", "#####      #####",
                    "#    ######    #", "#              #", "################"};
const Rows kFolder = {" yyyyy          ", "y#####y         ", "y######yyyyyyyy ",
                      "y##############y", "y##############y", "y##############y",
                      "y##############y", "y##############y", "y##############y",
                      " yyyyyyyyyyyyyy "};

struct Icon {
    UINT image;
    UINT mask;
    int width;
    int height;
    std::vector<std::pair<const Rows*, std::pair<int, int>>> parts;
};

// The folders' row icons (16 x 31, image-list order 0-3) and tree icons (16 x 16); each image
// has its mask, and the chooser takes the tree images with white as their transparent colour.
const std::vector<Icon>& Icons() {
    static const std::vector<Icon> icons = {
        {18002, 18003, 16, 31, {{&kEnvelope, {1, 2}}}},
        {18058, 18059, 16, 31, {{&kEnvelope, {1, 2}}, {&kArrowIn, {8, 12}}}},
        {18007, 18006, 16, 31, {{&kPriority, {6, 21}}}},
        {18060, 18061, 16, 31, {{&kEnvelope, {1, 2}}, {&kArrowOut, {8, 12}}}},
        {18068, 18067, 16, 16, {{&kEnvelope, {0, 1}}, {&kArrowOut, {9, 9}}}},
        {18070, 18069, 16, 16, {{&kEnvelope, {0, 1}}, {&kArrowIn, {9, 9}}}},
        {18047, 18048, 16, 16, {{&kEnvelope, {1, 0}}, {&kTray, {0, 10}}}},
        {18072, 18071, 16, 16, {{&kFolder, {0, 3}}}},
    };
    return icons;
}

} // namespace

KV_RESOURCES(smsResources) {
    resources.Dialog(CSmsDlg::IDD, smsView);
    resources.Dialog(CSettingsSmsFolders::IDD, foldersPage);
    const auto add = [&](UINT id, std::vector<uint8_t> bytes) {
        dialmere::AddPicture(resources, id, std::move(bytes));
    };
    const struct {
        UINT active, inactive;
        int kind;
    } signs[] = {{18014, 18015, 0}, {18016, 18017, 1}, {18018, 18019, 2}, {18020, 18022, 3},
                 {18026, 0, 4},     {18063, 0, 5},     {18052, 0, 6}};
    for (const auto& sign : signs) {
        add(sign.active, Sign(sign.kind, true));
        if (sign.inactive != 0)
            add(sign.inactive, Sign(sign.kind, false));
    }
    for (const Icon& icon : Icons()) {
        MaskedPicture picture(icon.width, icon.height);
        for (const auto& [rows, at] : icon.parts)
            picture.Draw(*rows, at.first, at.second, kInk);
        add(icon.image, picture.image.Bmp());
        add(icon.mask, picture.mask.Bmp());
    }
}
