// Draws the shipped skins: every image of a skin is painted here from a palette, and the
// section files are copied from the templates in sections/ with the palette's values filled in.
// Usage: wkf_skingen <sections folder> <skins folder> <skin name>...
//
// Images with a magenta (#FF00FF) background are drawn without anti-aliasing, so that the
// controls can leave that colour out exactly.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>

namespace {

// The name selects the palette on the command line and becomes the skin's folder; title and
// description go into the section files only.
struct Palette {
    const char* name;
    const char* title;
    const char* description;
    QColor panelTop, panelBottom; // the phone strip
    QColor screen;                // the display area
    QColor ink;                   // text on the display
    QColor accent;                // highlights, thumbs, tool buttons
    QColor paper;                 // list backgrounds
};

// The rows are filled by position, so a member added to Palette needs its value at the same place
// in each row.
const Palette palettes[] = {
    {"default", "Default", "The standard look of Kestrune GSM", QColor(0x3A, 0x4A, 0x5C),
     QColor(0x1F, 0x2A, 0x36), QColor(0xC8, 0xD8, 0xB0), QColor(0x10, 0x20, 0x10),
     QColor(0x2E, 0x7D, 0xD7), QColor(0xFF, 0xFF, 0xFF)},
    {"blue", "Blue", "Deep blue with a pale blue display", QColor(0x1E, 0x4F, 0xA0),
     QColor(0x0B, 0x2A, 0x60), QColor(0xCF, 0xE3, 0xFF), QColor(0x0A, 0x1A, 0x40),
     QColor(0x4A, 0x90, 0xE2), QColor(0xF0, 0xF6, 0xFF)},
    {"desert", "Desert", "Warm sand and clay", QColor(0xC7, 0x9A, 0x5B), QColor(0x8A, 0x5A, 0x2B),
     QColor(0xF3, 0xE2, 0xBF), QColor(0x3A, 0x24, 0x10), QColor(0xD0, 0x70, 0x2A),
     QColor(0xFF, 0xF8, 0xEC)},
};

// Paint of exactly this colour would turn into a hole in the picture, so a palette must not
// contain it.
const QColor key(0xFF, 0x00, 0xFF);
const QColor callGreen(0x2C, 0xA0, 0x3C);
const QColor hangupRed(0xC8, 0x2A, 0x2A);

// Gives the form "#1F2A36", with upper-case digits, that goes into the section files.
QString Hex(const QColor& colour) {
    return colour.name(QColor::HexRgb).toUpper();
}

// RGB32 carries no alpha, so the background colour has to stand for transparency. The fill is
// needed as well because a new QImage has undefined pixels.
QImage Keyed(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(key);
    return image;
}

// A rounded key: body, a lighter top edge, darker when pressed.
void Key(QPainter& p, const QRect& r, QColor body, bool pressed) {
    // Darkened before the pens are derived from it, so that the border and the top edge darken
    // along with the body.
    if (pressed)
        body = body.darker(140);
    p.setPen(body.darker(160));
    p.setBrush(body);
    // An outline one pixel wide reaches one pixel beyond the given width and height. Taking one
    // off each keeps it inside the image, so a 28 x 22 key is drawn as 27 x 21.
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 4, 4);
    p.setPen(pressed ? body.darker(120) : body.lighter(150));
    // Starts and ends 3 pixels in, clear of the rounded corners.
    p.drawLine(r.left() + 3, r.top() + 1, r.right() - 3, r.top() + 1);
}

void Handset(QPainter& p, const QRect& r, const QColor& colour, bool down) {
    // A handset: two ear pieces joined by a bar; tilted down for hang-up.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // On a 28 x 22 key the centre is 13, 10. For a call the bar covers rows 8 to 11 and the ear
    // pieces rise from it, rows 5 to 11; for hang-up the bar covers rows 10 to 13 and they hang
    // from it, rows 12 to 18.
    const int cx = r.center().x(), cy = r.center().y() + (down ? 2 : 0);
    p.drawRect(cx - 8, cy - 2, 17, 4);
    p.drawRect(cx - 9, cy - (down ? 0 : 5), 5, 7);
    p.drawRect(cx + 5, cy - (down ? 0 : 5), 5, 7);
}

QImage PhoneBackground(const Palette& pal) {
    QImage image(240, 75, QImage::Format_RGB32);
    QPainter p(&image);
    // The gradient spans the image's 75 rows; if the height changes, these numbers must follow.
    QLinearGradient shade(0, 0, 0, 75);
    shade.setColorAt(0, pal.panelTop);
    shade.setColorAt(1, pal.panelBottom);
    p.fillRect(image.rect(), shade);
    p.setPen(pal.panelTop.lighter(140));
    p.drawLine(0, 0, 239, 0);
    // The display area behind the two lines and the icon row.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pal.panelBottom.darker(150));
    p.setBrush(pal.screen);
    // The half-pixel offsets put the outline on pixel centres, which keeps its straight sides
    // sharp under anti-aliasing. Smoothing does no harm here, as this image has no magenta
    // background to keep exact.
    p.drawRoundedRect(QRectF(4.5, 3.5, 170, 52), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(8, 5, 162, 49), pal.screen); // flat where the text goes
    // The signal area.
    p.fillRect(QRect(178, 5, 24, 14), pal.screen);
    return image;
}

// Green and red are fixed colours, so the call and hang-up keys look the same in each skin.
QImage CallKey(const Palette&, bool hangup, bool pressed) {
    QImage image = Keyed(28, 22);
    QPainter p(&image);
    Key(p, image.rect(), hangup ? hangupRed : callGreen, pressed);
    Handset(p, image.rect(), Qt::white, hangup);
    return image;
}

// A key of the keypad view; the skin's "Text" is drawn over it.
QImage KeypadKey(const QColor& body, bool pressed) {
    QImage image = Keyed(55, 44);
    QPainter p(&image);
    Key(p, image.rect(), body, pressed);
    return image;
}

QImage SwitchKey(const Palette& pal, bool pressed) {
    QImage image = Keyed(58, 20);
    QPainter p(&image);
    Key(p, image.rect(), pal.accent, pressed);
    // Four small squares: "the other views".
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The remainder picks the column and the quotient the row: x is 17 or 30, y is 4 or 11.
    for (int i = 0; i < 4; ++i)
        p.drawRect(17 + (i % 2) * 13, 4 + (i / 2) * 7, 10, 5);
    return image;
}

// Eight pictures side by side, each 24 wide, with 0 to 7 bars lit, so the index of a picture
// equals its number of lit bars.
QImage Signal(const Palette& pal) {
    QImage image(24 * 8, 14, QImage::Format_RGB32);
    image.fill(pal.screen);
    QPainter p(&image);
    for (int bars = 0; bars < 8; ++bars) {
        for (int bar = 0; bar < 7; ++bar) {
            const int height = 2 + bar * 2;
            // In picture 4, bar 3 starts at x = 96 + 2 + 9 = 107 and is 8 high, from row 5 to row
            // 12. Subtracting the height from 13 makes the bars share that bottom row.
            const QRect r(bars * 24 + 2 + bar * 3, 13 - height, 2, height);
            // Unlit bars are drawn too, slightly darker than the display, so that the full scale
            // stays visible.
            p.fillRect(r, bar < bars ? pal.ink : pal.screen.darker(125));
        }
    }
    return image;
}

QImage VolumeKey(const Palette& pal, bool up, bool pressed) {
    QImage image = Keyed(16, 14);
    QPainter p(&image);
    Key(p, image.rect(), pal.panelTop.lighter(130), pressed);
    p.fillRect(QRect(4, 6, 8, 2), Qt::white);
    // The upright stroke crosses the level one at its middle and makes the minus a plus.
    if (up)
        p.fillRect(QRect(7, 3, 2, 8), Qt::white);
    return image;
}

QImage SliderTrack(const Palette& pal) {
    QImage image = Keyed(76, 14);
    QPainter p(&image);
    p.fillRect(QRect(2, 6, 72, 3), pal.panelBottom.darker(150));
    // Lightens the first of the groove's three rows, so it has to come after the dark fill.
    p.fillRect(QRect(2, 6, 72, 1), pal.panelTop.lighter(160));
    return image;
}

// CSkinSlider takes the thumb's width, and with it the travel, from the image it is given: 8
// pixels here leave 68 on a slider as wide as the 76 pixel track.
QImage SliderThumb(const Palette& pal) {
    QImage image = Keyed(8, 14);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 8, 14), pal.accent);
    p.fillRect(QRect(1, 1, 6, 1), pal.accent.lighter(150));
    return image;
}

QImage DropBox(const Palette& pal) {
    QImage image(56, 15, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), pal.paper);
    p.setPen(pal.panelBottom);
    // With a pen the rectangle covers one pixel more each way, so 55 x 14 frames the whole 56 x 15
    // image.
    p.drawRect(0, 0, 55, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.ink);
    p.drawPolygon(QPolygon({QPoint(46, 5), QPoint(52, 5), QPoint(49, 9)}));
    return image;
}

QImage ScrollArrow(const Palette& pal, bool up) {
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(pal.paper.darker(110));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    // The two triangles mirror each other about row 6: base on row 8 and tip on row 3 for up, base
    // on row 4 and tip on row 9 for down.
    p.drawPolygon(up ? QPolygon({QPoint(2, 8), QPoint(9, 8), QPoint(5, 3)})
                     : QPolygon({QPoint(2, 4), QPoint(9, 4), QPoint(5, 9)}));
    return image;
}

// 12 x 12 icons of the phone display's icon row, drawn on the display colour.
QImage Icon(const Palette& pal, const std::function<void(QPainter&)>& draw) {
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(pal.screen);
    QPainter p(&image);
    // Set before the callback runs, which may change them. Each icon has its own painter, so such
    // a change does not reach the next icon.
    p.setPen(pal.ink);
    p.setBrush(pal.ink);
    draw(p);
    return image;
}

// Toolbar buttons: a rounded tile of the accent colour with the service's sign.
QImage Tool(const Palette& pal, const std::function<void(QPainter&)>& sign) {
    QImage image = Keyed(24, 20);
    QPainter p(&image);
    Key(p, image.rect(), pal.accent, false);
    // Key leaves its own pen and brush in the painter, so white must be set after it and before
    // the sign.
    p.setPen(Qt::white);
    p.setBrush(Qt::white);
    sign(p);
    return image;
}

// The SMS groups page's picker buttons (SIM card, contact), 18 x 20, at rest and pressed.
QImage Picker(const Palette& pal, bool sim, bool pressed) {
    QImage image = Keyed(18, 20);
    QPainter p(&image);
    Key(p, image.rect(), pal.accent, pressed);
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    if (sim) {
        // An outline with one corner cut off, from 11, 4 to 13, 6, and the contact plate as a
        // small square inside.
        p.drawPolygon(
            QPolygon({QPoint(5, 4), QPoint(11, 4), QPoint(13, 6), QPoint(13, 15), QPoint(5, 15)}));
        p.drawRect(7, 9, 4, 4);
    } else {
        // The person is solid: a round head above a block for the shoulders.
        p.setBrush(Qt::white);
        p.drawEllipse(7, 4, 4, 4);
        p.drawRect(5, 10, 8, 5);
    }
    return image;
}

// Names the path on stderr and returns false, which DrawSkin passes on and main turns into exit
// code 1.
bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "wkf_skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Collects the pictures in a map under their file names and writes them in one pass at the end, so
// no file is touched until all of them are painted. A name assigned twice would keep only the
// later picture.
bool DrawSkin(const Palette& pal, const QDir& folder) {
    std::map<QString, QImage> images;
    images["phone_bg.png"] = PhoneBackground(pal);
    images["call.png"] = CallKey(pal, false, false);
    images["call_down.png"] = CallKey(pal, false, true);
    images["hangup.png"] = CallKey(pal, true, false);
    images["hangup_down.png"] = CallKey(pal, true, true);
    images["switch.png"] = SwitchKey(pal, false);
    images["switch_down.png"] = SwitchKey(pal, true);
    images["signal.png"] = Signal(pal);
    // The label is not part of the picture, so one pair of images serves all keys of the same
    // colour.
    images["keypad_key.png"] = KeypadKey(pal.screen, false);
    images["keypad_key_down.png"] = KeypadKey(pal.screen, true);
    images["keypad_fn.png"] = KeypadKey(pal.accent, false);
    images["keypad_fn_down.png"] = KeypadKey(pal.accent, true);
    // In these names "down" is the direction of the volume, not a pressed key as in
    // "call_down.png"; the pressed pictures end in "_pressed" instead.
    images["vol_down.png"] = VolumeKey(pal, false, false);
    images["vol_down_pressed.png"] = VolumeKey(pal, false, true);
    images["vol_up.png"] = VolumeKey(pal, true, false);
    images["vol_up_pressed.png"] = VolumeKey(pal, true, true);
    images["slider_track.png"] = SliderTrack(pal);
    images["slider_thumb.png"] = SliderThumb(pal);
    images["droplist.png"] = DropBox(pal);
    images["picker_sim.png"] = Picker(pal, true, false);
    images["picker_sim_down.png"] = Picker(pal, true, true);
    images["picker_contacts.png"] = Picker(pal, false, false);
    images["picker_contacts_down.png"] = Picker(pal, false, true);
    images["scroll_up.png"] = ScrollArrow(pal, true);
    images["scroll_down.png"] = ScrollArrow(pal, false);
    // Coordinates run from 0 to 11 both ways. With the pen on, drawRect covers one pixel more than
    // its numbers say: this mast fills columns 5 and 6 and rows 2 to 11.
    images["icon_network.png"] = Icon(pal, [](QPainter& p) {
        p.drawRect(5, 2, 1, 9);
        p.drawLine(2, 2, 9, 2);
        p.drawLine(2, 2, 5, 6);
        p.drawLine(9, 2, 6, 6);
    });
    images["icon_nonetwork.png"] = Icon(pal, [](QPainter& p) {
        p.drawLine(1, 1, 10, 10);
        p.drawLine(10, 1, 1, 10);
    });
    images["icon_bluetooth.png"] = Icon(pal, [](QPainter& p) {
        // The stem comes first; then one stroke runs from its top to the right and back to the
        // lower left, and the other mirrors it from the bottom.
        p.drawLine(5, 1, 5, 10);
        p.drawLine(5, 1, 8, 4);
        p.drawLine(8, 4, 3, 8);
        p.drawLine(5, 10, 8, 7);
        p.drawLine(8, 7, 3, 3);
    });
    images["icon_irda.png"] = Icon(pal, [](QPainter& p) {
        p.drawRect(1, 4, 3, 3);
        p.drawLine(6, 3, 10, 1);
        p.drawLine(6, 5, 10, 5);
        p.drawLine(6, 7, 10, 9);
    });
    images["icon_link.png"] = Icon(pal, [](QPainter& p) {
        // With the ink brush both links would be filled and merge into one block. Hollow, they
        // overlap in columns 5 and 6 like a chain.
        p.setBrush(Qt::NoBrush);
        p.drawRect(1, 4, 5, 3);
        p.drawRect(5, 4, 5, 3);
    });
    images["icon_gprs.png"] = Icon(pal, [](QPainter& p) {
        // One arrow points up and one down: the left stem has its head at row 2, the right one at
        // row 9.
        p.drawRect(2, 2, 1, 8);
        p.drawLine(0, 4, 2, 2);
        p.drawLine(4, 4, 2, 2);
        p.drawRect(8, 1, 1, 8);
        p.drawLine(6, 7, 8, 9);
        p.drawLine(10, 7, 8, 9);
    });
    images["icon_divert.png"] = Icon(pal, [](QPainter& p) {
        p.drawLine(1, 9, 5, 5);
        p.drawLine(5, 5, 10, 5);
        p.drawLine(10, 5, 7, 2);
        p.drawLine(10, 5, 7, 8);
    });
    images["icon_phone.png"] = Icon(pal, [](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(3, 0, 5, 11);
        p.drawLine(4, 2, 7, 2);
        p.drawLine(4, 8, 7, 8);
    });
    images["icon_sms.png"] = Icon(pal, [](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(1, 2, 9, 7);
        // The flap's lines end side by side in columns 5 and 6, because a body over columns 1 to
        // 10 has no middle column.
        p.drawLine(1, 2, 5, 6);
        p.drawLine(10, 2, 6, 6);
    });
    images["icon_outbox.png"] = Icon(pal, [](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(1, 4, 6, 5);
        p.drawLine(6, 1, 10, 1);
        p.drawLine(10, 1, 10, 5);
        p.drawLine(10, 1, 5, 6);
    });
    images["icon_missedcall.png"] = Icon(pal, [](QPainter& p) {
        p.drawLine(1, 3, 4, 6);
        p.drawLine(4, 6, 7, 3);
        p.drawLine(7, 3, 10, 6);
        p.drawRect(2, 8, 7, 2);
    });
    // The contact search bar's sign: a magnifier on the list's paper.
    images["search.png"] = [&pal] {
        // Painted in a lambda that is called at once, so that the painter is gone before the
        // picture enters the map.
        QImage image(19, 20, QImage::Format_RGB32);
        image.fill(pal.paper);
        QPainter p(&image);
        p.setPen(QPen(pal.accent, 2));
        p.drawEllipse(4, 4, 8, 8);
        p.drawLine(12, 12, 16, 16);
        return image;
    }();
    // Pairs each file name with its sign, so that the loop below gives them all the same tile. A
    // sign paints on 24 x 20 pixels, with the white pen and brush that Tool has set.
    const std::pair<const char*, std::function<void(QPainter&)>> tools[] = {
        {"tool_addressbook.png",
         [](QPainter& p) {
             p.drawEllipse(9, 3, 5, 5);
             p.drawRect(7, 10, 9, 5);
         }},
        {"tool_box.png", [](QPainter& p) { p.drawRect(6, 6, 11, 8); }},
        {"tool_sms.png",
         [](QPainter& p) {
             // Hollow, since the white lines of the flap would vanish on a white body.
             p.setBrush(Qt::NoBrush);
             p.drawRect(5, 5, 13, 9);
             p.drawLine(5, 5, 11, 10);
             p.drawLine(18, 5, 12, 10);
         }},
        {"tool_messagewriter.png",
         [](QPainter& p) {
             p.drawLine(6, 15, 16, 5);
             p.drawLine(7, 15, 17, 5);
             p.drawLine(5, 16, 7, 14);
         }},
        {"tool_keypad.png",
         [](QPainter& p) {
             // Each dot covers 3 x 3 pixels with its outline, so a step of 4 leaves a gap of one
             // between them.
             for (int i = 0; i < 9; ++i)
                 p.drawRect(7 + (i % 3) * 4, 4 + (i / 3) * 4, 2, 2);
         }},
        {"tool_voicebox.png",
         [](QPainter& p) {
             p.drawEllipse(5, 8, 5, 5);
             p.drawEllipse(14, 8, 5, 5);
             // Joins the two reels along their lower edge, row 13.
             p.drawLine(7, 13, 16, 13);
         }},
        {"tool_speeddial.png",
         [](QPainter& p) {
             // Six corners trace a lightning bolt from its upper tip down to row 17 and back.
             p.drawPolygon(QPolygon({QPoint(13, 3), QPoint(7, 11), QPoint(11, 11), QPoint(9, 17),
                                     QPoint(16, 8), QPoint(12, 8)}));
         }},
        {"tool_datamanager.png",
         [](QPainter& p) {
             p.drawRect(6, 5, 12, 2);
             p.drawRect(6, 9, 12, 2);
             p.drawRect(6, 13, 12, 2);
         }},
    };
    for (const auto& [name, sign] : tools)
        images[name] = Tool(pal, sign);
    // The statistics program's 16 x 16 view buttons.
    const std::pair<const char*, std::function<void(QPainter&)>> statTools[] = {
        {"stat_overview.png",
         [](QPainter& p) {
             // Top and height change by the same 2, so the bars share one foot: bar 0 covers rows
             // 12 to 14, bar 3 rows 6 to 14.
             for (int bar = 0; bar < 4; ++bar)
                 p.drawRect(2 + bar * 3, 12 - bar * 2, 1, 2 + bar * 2);
         }},
        {"stat_traffic.png",
         [](QPainter& p) {
             p.drawLine(3, 3, 3, 12);
             p.drawLine(1, 5, 3, 3);
             p.drawLine(5, 5, 3, 3);
             p.drawLine(11, 3, 11, 12);
             p.drawLine(9, 10, 11, 12);
             p.drawLine(13, 10, 11, 12);
         }},
        {"stat_costs.png",
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(3, 3, 9, 9);
             p.drawLine(7, 5, 7, 10);
         }},
        {"stat_options.png",
         [](QPainter& p) {
             p.drawRect(3, 4, 9, 1);
             p.drawRect(3, 7, 9, 1);
             p.drawRect(3, 10, 9, 1);
         }},
    };
    // Tool makes 24 x 20 tiles, so the smaller buttons repeat its steps here on 16 x 16 pixels.
    for (const auto& [name, sign] : statTools) {
        QImage image = Keyed(16, 16);
        QPainter p(&image);
        Key(p, image.rect(), pal.accent, false);
        p.setPen(Qt::white);
        p.setBrush(Qt::white);
        sign(p);
        // Painting ends before the image is copied into the map, so the copy can share the
        // finished pixels.
        p.end();
        images[name] = image;
    }
    // Stops at the first picture that cannot be written; those saved before it stay in the folder.
    for (const auto& [name, image] : images)
        if (!Save(image, folder, name))
            return false;
    return true;
}

// Reads each template, replaces the placeholders wherever they occur and writes the result under
// the same name, overwriting an older file. In the default skin {Panel} becomes #1F2A36, the lower
// colour of the strip.
bool WriteSections(const Palette& pal, const QDir& sources, const QDir& folder) {
    const QStringList files = sources.entryList({"*.sdf"}, QDir::Files, QDir::Name);
    // A missing folder also gives an empty list, so a mistyped path ends in an error instead of a
    // skin without sections.
    if (files.isEmpty()) {
        std::fprintf(stderr, "wkf_skingen: no section files in %s\n", qPrintable(sources.path()));
        return false;
    }
    for (const QString& name : files) {
        QFile in(sources.filePath(name));
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QString text = QString::fromUtf8(in.readAll());
        text.replace("{Title}", pal.title);
        text.replace("{Description}", pal.description);
        text.replace("{Panel}", Hex(pal.panelBottom));
        text.replace("{Ink}", Hex(pal.ink));
        text.replace("{Accent}", Hex(pal.accent));
        text.replace("{Paper}", Hex(pal.paper));
        // The blue skin brings a ring and a message tone of its own (sound files of the suite).
        if (name == "Phone.sdf" && QString(pal.name) == "blue")
            text += "\n; The skin's tones, relative to the program's Sound folder.\n"
                    "[Object 150]\nFilename = Ringtone\\Trio.wav\n\n"
                    "[Object 151]\nFilename = Messagetone\\Notify.wav\n";
        // Opened without the Text flag, unlike the input, so line ends are written as plain line
        // feeds on each platform.
        QFile out(folder.filePath(name));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
            std::fprintf(stderr, "wkf_skingen: cannot write %s\n", qPrintable(out.fileName()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Two folders and at least one skin, plus the program's own name, make four.
    if (argc < 4) {
        std::fprintf(stderr, "usage: wkf_skingen <sections folder> <skins folder> <skin>...\n");
        return 2;
    }
    // Has to come before the application object, which chooses its platform plugin when it is
    // constructed; "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts and painting need it; no window is shown
    const QDir sources(QString::fromLocal8Bit(argv[1]));
    // Each skin is finished before the next name is looked up, so an unknown name ends the run
    // with 2 but leaves the earlier skins written.
    for (int i = 3; i < argc; ++i) {
        const Palette* palette = nullptr;
        for (const auto& candidate : palettes)
            if (QString::fromLocal8Bit(argv[i]) == candidate.name)
                palette = &candidate;
        if (!palette) {
            std::fprintf(stderr, "wkf_skingen: no palette named %s\n", argv[i]);
            return 2;
        }
        // Built anew for each skin, because cd moves it into that skin's folder.
        QDir folder(QString::fromLocal8Bit(argv[2]));
        if (!folder.mkpath(palette->name) || !folder.cd(palette->name))
            return 1;
        if (!DrawSkin(*palette, folder) || !WriteSections(*palette, sources, folder))
            return 1;
    }
    return 0;
}
