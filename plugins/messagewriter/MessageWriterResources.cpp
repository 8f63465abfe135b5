// The composer's form and the bitmaps of its flat buttons, drawn for the suite: 20 x 20 pixel
// glyphs on white (the buttons' transparent colour), dark when active and grey when not.

#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/SettingsPages.h"

#include "platform/ui/Resource.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// The template has no controls of its own: the item pointer is null and the count 0, leaving an
// empty child form of 160 x 119 dialog units.
const platform::ui::DialogTemplate writerForm = {WS_CHILD, 0,         0, 0,       160, 119,
                                                 L"",      L"System", 8, nullptr, 0};

// The settings pages fill the settings dialog's page area (160 x 152 dialog units); their
// texts are set translated when the pages are made.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// ES_AUTOHSCROLL lets the user type past the visible width of the field.
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
// LVS_SHOWSELALWAYS keeps the chosen row marked when the focus moves to the edit field under the
// list, so the user still sees which entry is being edited.
constexpr DWORD kList =
    WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

// Each row ends with x, y, width and height. The right-hand fields start at 56 and are 100 wide,
// ending at 156, which leaves the same margin of 4 as on the left. The combo box's height of 70
// includes its dropped-down list, not just the closed box. ES_NUMBER on the resend field limits
// typing to digits.
const platform::ui::DialogItemTemplate writerPageItems[] = {
    {L"BUTTON", L"Only display mobile numbers", 1961, kCheck, 0, 4, 4, 150, 10},
    {L"BUTTON", L"SMS delivery report", 1962, kCheck, 0, 4, 16, 150, 10},
    {L"BUTTON", L"Unicode SMS", 1966, kCheck, 0, 4, 28, 150, 10},
    {L"BUTTON", L"Send confirm", 1967, kCheck, 0, 4, 40, 150, 10},
    {L"STATIC", L"SMSC:", 1166, kLabel, 0, 4, 58, 50, 8},
    {L"EDIT", L"", 1016, kEdit, 0, 56, 56, 100, 12},
    {L"STATIC", L"SMS validity:", 1964, kLabel, 0, 4, 74, 50, 8},
    {L"COMBOBOX", L"", 1963, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 56, 72,
     100, 70},
    {L"EDIT", L"", 1971, kEdit | ES_NUMBER, 0, 4, 90, 18, 12},
    {L"STATIC", L"times to resend failed messages", 1972, kLabel, 0, 26, 92, 130, 8},
};
// std::size keeps the count in step when a row is added. The template only points at the array, so
// the array must live as long as the template does.
const platform::ui::DialogTemplate writerPage = {
    WS_CHILD, 0, 0, 0, 160, 152, L"", L"System", 8, writerPageItems, std::size(writerPageItems)};

// The last field ends at 114 + 34 = 148, inside the page's 152. It is multi-line but inherits
// ES_AUTOHSCROLL from kEdit, so a long line scrolls sideways instead of wrapping.
const platform::ui::DialogItemTemplate myTextItems[] = {
    {L"SysListView32", L"", 1218, kList | LVS_NOCOLUMNHEADER, 0, 4, 4, 152, 96},
    {L"STATIC", L"Tap a message, then edit below.", 1960, kLabel, 0, 4, 104, 152, 8},
    {L"EDIT", L"", 1173, kEdit | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 0, 4, 114, 152, 34},
};
const platform::ui::DialogTemplate myTextPage = {
    WS_CHILD, 0, 0, 0, 160, 152, L"", L"System", 8, myTextItems, std::size(myTextItems)};

// The two picker buttons (743 SIM, 744 contacts) are skinned, right of the numbers.
const platform::ui::DialogItemTemplate groupsItems[] = {
    {L"SysListView32", L"", 1970, kList, 0, 4, 4, 152, 68},
    {L"STATIC", L"Group:", 1973, kLabel, 0, 4, 80, 38, 8},
    {L"EDIT", L"", 1971, kEdit, 0, 42, 78, 114, 12},
    {L"STATIC", L"Numbers:", 1974, kLabel, 0, 4, 96, 38, 8},
    {L"EDIT", L"", 1972, kEdit, 0, 42, 94, 90, 12},
    {L"BUTTON", L"New", 1968, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 4, 114, 44, 14},
    {L"BUTTON", L"Delete", 1969, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 52, 114, 44, 14},
};
// Ids 1971 and 1972 also occur on writerPage for different controls. That works because an id is
// looked up within one dialog, so code must ask the right page's window. The numbers field ends at
// 42 + 90 = 132 while the group field ends at 156; the gap of 24 units is the room for the picker
// buttons.
const platform::ui::DialogTemplate groupsPage = {
    WS_CHILD, 0, 0, 0, 160, 152, L"", L"System", 8, groupsItems, std::size(groupsItems)};

// Gives both the number of rows in a glyph and the width and height of the bitmap. The array type
// fixes the number of rows but not their length, so Bitmap checks each row's length itself.
constexpr int kSide = 20;
using Glyph = std::array<std::string_view, kSide>;

// '#' is ink, anything else the transparent white.
constexpr Glyph kCut = {
    "                    ", "   #          #     ", "    #        #      ", "     #      #       ",
    "      #    #        ", "       #  #         ", "        ##          ", "        ##          ",
    "       #  #         ", "      #    #        ", "   ###      ###     ", "  #   #    #   #    ",
    "  #   #    #   #    ", "   ###      ###     ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};
constexpr Glyph kCopy = {
    "                    ", "  ########          ", "  #      #          ", "  #  ########       ",
    "  #  #      #       ", "  #  #      #       ", "  #  #      #       ", "  #  #      #       ",
    "  ####      #       ", "     #      #       ", "     #      #       ", "     ########       ",
    "                    ", "                    ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};
// Row 6, counted from 0, has 19 characters instead of 20. Bitmap paints the missing last column
// white, so the picture is unaffected.
constexpr Glyph kPaste = {
    "                    ", "      ####          ", "  ####    ####      ", "  #   ####   #      ",
    "  #          #      ", "  #   ########      ", "  #   #      #     ",  "  #   #      #      ",
    "  #   #      #      ", "  #   #      #      ", "  #   #      #      ", "  ####       #      ",
    "      ########      ", "                    ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};
constexpr Glyph kUndo = {
    "                    ", "                    ", "     #              ", "    ##              ",
    "   #########        ", "  ##########        ", "   ##       #       ", "    #        #      ",
    "             #      ", "             #      ", "            #       ", "         ###        ",
    "                    ", "                    ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};
constexpr Glyph kNew = {
    "                    ", "   ########         ", "   #      ##        ", "   #      # #       ",
    "   #      ####      ", "   #         #      ", "   #         #      ", "   #         #      ",
    "   #         #      ", "   #         #      ", "   #         #      ", "   #         #      ",
    "   ###########      ", "                    ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};
constexpr Glyph kEms = {
    "                    ", "  ######            ", "  ##   ##           ", "  ##   ##           ",
    "  ######    #####   ", "  ##   ##  #        ", "  ##   ##  #        ", "  ######   ####     ",
    "            #       ", "            #       ", "         #####      ", "                    ",
    "  ##  ##  ##  ##    ", "                    ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};
constexpr Glyph kSettings = {
    "                    ", "        ##          ", "    ## #### ##      ", "    ##########      ",
    "     ##    ##       ", "   ###      ###     ", "   ##   ##   ##     ", "   ##  #  #  ##     ",
    "   ##   ##   ##     ", "   ###      ###     ", "     ##    ##       ", "    ##########      ",
    "    ## #### ##      ", "        ##          ", "                    ", "                    ",
    "                    ", "                    ", "                    ", "                    "};

// A 24-bit bottom-up BMP of the glyph in the given ink.
std::vector<std::uint8_t> Bitmap(const Glyph& glyph, std::uint32_t ink) {
    // BMP rows must fill whole groups of 4 bytes. A side of 20 needs no padding, but 21 would give
    // 63 bytes and need one more per row, which the code below does not add.
    constexpr int kRow = kSide * 3; // 60 bytes, a multiple of 4
    constexpr int kPixels = kRow * kSide;
    // 54 is the 14-byte file header plus the 40-byte info header; with 60 x 20 = 1200 bytes of
    // pixels the whole is 1254. Filling with zeros also sets the header fields not written below,
    // among them the compression field, where 0 means uncompressed.
    std::vector<std::uint8_t> bytes(54 + kPixels, 0);
    // Writes the lowest byte first, as BMP requires, whatever the machine's own byte order: 1254
    // (0x4E6) becomes E6 04 00 00.
    auto put32 = [&](int at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    // Where the pixels begin, counted from the start of the file; it must agree with the 54 used
    // in the pixel loop.
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    // A positive height marks the rows as stored from the bottom up, which is why the loop below
    // reads the glyph in reverse.
    put32(22, kSide);
    // The plane count and the bits per pixel are 16-bit fields, so setting the low byte is enough
    // while the high byte stays zero.
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, kPixels);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // File row 0 is the bottom of the picture, so y = 0 takes glyph row 19 and y = 19
            // takes glyph row 0.
            const std::string_view row = glyph[static_cast<std::size_t>(kSide - 1 - y)];
            const bool inked =
                x < static_cast<int>(row.size()) && row[static_cast<std::size_t>(x)] == '#';
            const std::uint32_t colour = inked ? ink : 0xFFFFFFu;
            // For example, y = 1 and x = 2 give 54 + 60 + 6 = 120.
            const std::size_t at = static_cast<std::size_t>(54 + y * kRow + x * 3);
            // Pixels are stored as blue, green, red. The two inks below have equal channels, so
            // the order would first show with a coloured ink.
            bytes[at] = static_cast<std::uint8_t>(colour);
            bytes[at + 1] = static_cast<std::uint8_t>(colour >> 8);
            bytes[at + 2] = static_cast<std::uint8_t>(colour >> 16);
        }
    return bytes;
}

constexpr std::uint32_t kInk = 0x202020;
constexpr std::uint32_t kInactiveInk = 0xA0A0A0;

// Kept for the life of the library: the resource table points into them.
std::vector<std::vector<std::uint8_t>>& Images() {
    // Made on first use, so it is ready whenever the resource table is filled, regardless of the
    // order in which static objects are initialised.
    static std::vector<std::vector<std::uint8_t>> images;
    return images;
}

} // namespace

// Registers the four dialog templates under the ids their dialog classes carry, then draws and
// registers the button bitmaps. The templates are static data, while the bitmaps are built here
// and kept in Images.
KV_RESOURCES(writerResources) {
    resources.Dialog(CMessageWriterDlg::IDD, writerForm);
    resources.Dialog(CSettingsMessageWriter::IDD, writerPage);
    resources.Dialog(CSettingsMyText::IDD, myTextPage);
    resources.Dialog(CSettingsSmsGroups::IDD, groupsPage);
    struct Entry {
        UINT id;
        const Glyph* glyph;
        std::uint32_t ink;
    };
    // The order of the pairs is not uniform: for copy, cut and paste the inactive picture has the
    // lower id (19103 grey, 19104 dark), but for undo the active one comes first (19109 dark,
    // 19110 grey). New, EMS and settings have only an active picture.
    const Entry entries[] = {
        {19102, &kNew, kInk},         {19103, &kCopy, kInactiveInk}, {19104, &kCopy, kInk},
        {19105, &kCut, kInactiveInk}, {19106, &kCut, kInk},          {19107, &kPaste, kInactiveInk},
        {19108, &kPaste, kInk},       {19109, &kUndo, kInk},         {19110, &kUndo, kInactiveInk},
        {19111, &kEms, kInk},         {19112, &kSettings, kInk}};
    // Makes room once, so the list does not grow while it is being filled.
    Images().reserve(std::size(entries));
    for (const Entry& entry : entries) {
        Images().push_back(Bitmap(*entry.glyph, entry.ink));
        // back() is the image just added, so this must follow the push. The table receives the
        // address of its bytes; resizing or removing an image later would leave that address
        // dangling.
        resources.Bitmap(entry.id, Images().back().data(), Images().back().size());
    }
}
