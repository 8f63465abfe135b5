// The call log's form and its bitmaps, drawn for the suite: the row icons of the call folders
// (16 x 31, masked), the folders' tree icons (16 x 16, masked) and the call display's toolbar
// glyphs (20 x 20 on white, the buttons' transparent colour).

#include "plugins/calllog/VoiceBoxDlg.h"

#include "plugins/phone/Picture.h"

#include "platform/ui/Resource.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

const platform::ui::DialogTemplate voiceBoxForm = {WS_CHILD, 0,         0, 0,       160, 149,
                                                   L"",      L"System", 8, nullptr, 0};

using Rows = std::vector<std::string_view>;

// A glyph placed at (x, y) of its tile; each character a pixel: ' ' is background.
struct Glyph {
    // Rows may be fewer or shorter than the tile: Bitmap takes each row's own length, and what no
    // character covers stays background.
    Rows rows;
    int x = 0;
    int y = 0;
};

// Fixed letters give 0xRRGGBB colours; any other character, such as '#', takes the caller's ink.
// That is how one toolbar glyph yields both a dark and a grey picture, while a red 'r' stays red
// whatever the ink.
std::uint32_t Colour(char pixel, std::uint32_t ink) {
    switch (pixel) {
    case 'r':
        return 0xD02020;
    case 'g':
        return 0x208020;
    case 'b':
        return 0x2050D0;
    case 'y':
        return 0xE0B000;
    case 'w':
        return 0xFFFFFF;
    default:
        return ink;
    }
}

// A 24-bit bottom-up BMP of the glyphs on `background`, or their mask (black where drawn,
// white elsewhere).
std::vector<std::uint8_t> Bitmap(int width, int height, const std::vector<Glyph>& glyphs,
                                 std::uint32_t ink, std::uint32_t background, bool mask) {
    // A mask starts white and ignores `background`, so a different background colour cannot leak
    // into it.
    dialmere::Picture picture(width, height, mask ? 0xFFFFFFu : background);
    // Glyphs are painted in list order, so where two overlap the later one wins. The tile for
    // Missed Calls avoids that: the handset takes rows 2 to 6 and the cross rows 9 to 13.
    for (const Glyph& glyph : glyphs)
        for (std::size_t gy = 0; gy < glyph.rows.size(); ++gy)
            for (std::size_t gx = 0; gx < glyph.rows[gy].size(); ++gx) {
                const char pixel = glyph.rows[gy][gx];
                // A space is skipped, so it neither erases an earlier glyph nor marks the mask.
                // The first 'g' of kIncoming, placed at (4, 2), sets pixel (4, 2) to 0x208020 in
                // the image and to 0 in the mask.
                if (pixel != ' ')
                    picture.Set(glyph.x + static_cast<int>(gx), glyph.y + static_cast<int>(gy),
                                mask ? 0 : Colour(pixel, ink));
            }
    return picture.Bmp();
}

// Row icons: the direction at the top, the missed mark and "High prio" in the middle, the note
// at the bottom, so that the icons of one call never cover each other.
const Rows kIncoming = {"g      ", " g     ", "  g   g", "   g  g",
                        "    g g", "     gg", "  ggggg"};
// The incoming arrow turned upside down. Both are placed at (4, 2) and fill rows 2 to 8, above the
// middle marks that start at row 11.
const Rows kOutgoing = {"  bbbbb", "     bb", "    b b", "   b  b",
                        "  b   b", " b     ", "b      "};
// Six columns wide from x = 4, so it ends at column 9 and leaves columns 13 and 14 to "High prio",
// which shares rows 11 to 16.
const Rows kMissed = {"r    r", " r  r ", "  rr  ", "  rr  ", " r  r ", "r    r"};
const Rows kPriority = {"rr", "rr", "rr", "rr", "  ", "rr"};
// Nine rows from y = 21 end at row 29, inside the 31-row tile; from y = 3 in the 16-row tree icon
// they end at row 11.
const Rows kNote = {"######  ", "#    ## ", "# ## # #", "#     ##", "# ####  #",
                    "#      #", "# #### #", "#      #", "########"};
const Rows kDot = {" ## ", "####", "####", " ## "};

// Tree icons of the folders.
const Rows kHandset = {"  ##        ##  ", " ####      #### ", " ############## ",
                       "  ###      ###  ", "                "};
const Rows kCross = {"r   r", " r r ", "  r  ", " r r ", "r   r"};

// Toolbar glyphs, 20 x 20.
const Rows kCut = {"                    ", "   #          #     ", "    #        #      ",
                   "     #      #       ", "      #    #        ", "       #  #         ",
                   "        ##          ", "        ##          ", "       #  #         ",
                   "      #    #        ", "   ###      ###     ", "  #   #    #   #    ",
                   "  #   #    #   #    ", "   ###      ###     "};
// The toolbar glyphs are drawn with '#' alone, so the ink decides their whole colour. A letter
// here would keep its colour in the inactive picture too.
const Rows kCopy = {"                    ", "  ########          ", "  #      #          ",
                    "  #  ########       ", "  #  #      #       ", "  #  #      #       ",
                    "  #  #      #       ", "  #  #      #       ", "  ####      #       ",
                    "     #      #       ", "     #      #       ", "     ########       "};
const Rows kPaste = {"                    ", "      ####          ", "  ####    ####      ",
                     "  #   ####   #      ", "  #          #      ", "  #   ########      ",
                     "  #   #      #      ", "  #   #      #      ", "  #   #      #      ",
                     "  #   #      #      ", "  #   #      #      ", "  ####       #      ",
                     "      ########      "};
const Rows kUndo = {"                    ", "                    ", "     #              ",
                    "    ##              ", "   #########        ", "  ##########        ",
                    "   ##       #       ", "    #        #      ", "             #      ",
                    "             #      ", "            #       ", "         ###        "};
const Rows kEnvelope = {"                    ", "                    ", "                    ",
                        "  ###############   ", "  ##           ##   ", "  # #         # #   ",
                        "  #  #       #  #   ", "  #   #     #   #   ", "  #    #   #    #   ",
                        "  #     ###     #   ", "  #             #   ", "  #             #   ",
                        "  ###############   "};
const Rows kDelete = {"                    ", "                    ", "   ##          ##   ",
                      "    ##        ##    ", "     ##      ##     ", "      ##    ##      ",
                      "       ##  ##       ", "        ####        ", "         ##         ",
                      "        ####        ", "       ##  ##       ", "      ##    ##      ",
                      "     ##      ##     ", "    ##        ##    ", "   ##          ##   "};

constexpr std::uint32_t kInk = 0x202020;
// Used for the second picture of cut, copy, paste and undo; the envelope and delete glyphs are
// registered in kInk only.
constexpr std::uint32_t kInactiveInk = 0xA0A0A0;
constexpr std::uint32_t kWhite = 0xFFFFFF;

} // namespace

// The pictures are drawn here from the character rows, so a change to a glyph reaches each entry
// that names it.
KV_RESOURCES(voiceBoxResources) {
    resources.Dialog(CVoiceBoxDlg::IDD, voiceBoxForm);
    struct Entry {
        // Ids cannot be worked out from one another: most masks have the id after their image, but
        // the missed mark's image is 18007 and its mask 18006, and inactive undo is 18022, two
        // after the active one.
        UINT id;
        int width;
        int height;
        // An image and its mask must list the same glyphs at the same places; if one moves without
        // the other, the mask no longer fits the drawn pixels.
        std::vector<Glyph> glyphs;
        std::uint32_t ink;
        bool mask;
    };
    // The braces fill Entry by position, and a glyph given without x and y, as in the toolbar
    // rows, sits at (0, 0).
    const std::vector<Entry> entries = {
        // Row icons (image, mask): note, priority, missed, incoming, outgoing, spare.
        {18002, 16, 31, {{kNote, 4, 21}}, kInk, false},
        {18003, 16, 31, {{kNote, 4, 21}}, kInk, true},
        {18004, 16, 31, {{kPriority, 13, 11}}, kInk, false},
        {18005, 16, 31, {{kPriority, 13, 11}}, kInk, true},
        {18007, 16, 31, {{kMissed, 4, 11}}, kInk, false},
        {18006, 16, 31, {{kMissed, 4, 11}}, kInk, true},
        {18043, 16, 31, {{kIncoming, 4, 2}}, kInk, false},
        {18044, 16, 31, {{kIncoming, 4, 2}}, kInk, true},
        {18054, 16, 31, {{kOutgoing, 4, 2}}, kInk, false},
        {18055, 16, 31, {{kOutgoing, 4, 2}}, kInk, true},
        {18056, 16, 31, {{kDot, 6, 13}}, kInk, false},
        {18057, 16, 31, {{kDot, 6, 13}}, kInk, true},
        // Tree icons (image, mask): Calls, Calls w. note, Missed Calls.
        {18037, 16, 16, {{kHandset, 0, 5}}, kInk, false},
        {18038, 16, 16, {{kHandset, 0, 5}}, kInk, true},
        {18039, 16, 16, {{kNote, 4, 3}}, kInk, false},
        {18040, 16, 16, {{kNote, 4, 3}}, kInk, true},
        {18041, 16, 16, {{kHandset, 0, 2}, {kCross, 6, 9}}, kInk, false},
        {18042, 16, 16, {{kHandset, 0, 2}, {kCross, 6, 9}}, kInk, true},
        // Toolbar (active, inactive).
        {18014, 20, 20, {{kCut}}, kInk, false},
        {18015, 20, 20, {{kCut}}, kInactiveInk, false},
        {18016, 20, 20, {{kCopy}}, kInk, false},
        {18017, 20, 20, {{kCopy}}, kInactiveInk, false},
        {18018, 20, 20, {{kPaste}}, kInk, false},
        {18019, 20, 20, {{kPaste}}, kInactiveInk, false},
        {18020, 20, 20, {{kUndo}}, kInk, false},
        {18022, 20, 20, {{kUndo}}, kInactiveInk, false},
        {18026, 20, 20, {{kEnvelope}}, kInk, false},
        {18052, 20, 20, {{kDelete}}, kInk, false},
    };
    for (const Entry& entry : entries)
        dialmere::AddPicture(
            resources, entry.id,
            Bitmap(entry.width, entry.height, entry.glyphs, entry.ink, kWhite, entry.mask));
}
