/*
 * Shows HTML notifications as topmost popup windows and keeps a list of them. SHNotificationAdd
 * separates the form buttons from the text, measures both, creates the window and stores an Entry;
 * BubbleProc then paints from that Entry and closes the window on its timer or on a tap on the
 * closing button. Closing a bubble just clears its window handle, and the Entry stays listed until
 * SHNotificationRemove erases it. One mutex guards the list, and windows are created, shown and
 * destroyed outside it, because those calls can send messages to BubbleProc, which takes the same
 * mutex.
 */
#include "platform/ui/Notification.h"

#include "platform/base/Error.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr const wchar_t* kBubbleClass = L"KvNotificationBubble";
constexpr UINT_PTR kDurationTimer = 1;
// Screen y of the bubble's top edge; its x is 0.
constexpr int kBubbleTop = 26;
constexpr int kTitleHeight = 18;
constexpr int kButtonHeight = 18;
constexpr int kPadding = 4;
constexpr int kFontPixels = 11;

// The rect is in client pixels and stays empty until SHNotificationAdd places the button.
struct NotificationButton {
    std::wstring name; // "cmd:10"
    std::wstring text;
    RECT rect{};
};

// What a bubble needs to repaint itself. The shown part keeps the HTML as it was given, while
// bodyHtml is what gets laid out.
struct Entry {
    platform::ui::ShownNotification shown;
    // The caller's handle, neither copied nor destroyed here, so the icon has to stay valid while
    // the bubble can still paint.
    HICON icon = nullptr;
    std::wstring bodyHtml; // the text with its form buttons taken out
    std::vector<NotificationButton> buttons;
};

struct Notifications {
    std::mutex lock; // guards entries
    std::vector<Entry> entries;
};

// Not deleted, so the list and its lock remain usable while static objects are being destroyed.
Notifications& TheNotifications() {
    static auto* notifications = new Notifications;
    return *notifications;
}

// Comparing bytes is enough: the fields take 4 + 2 + 2 + 8 = 16 bytes with no padding between
// them.
bool SameClsid(const CLSID& a, const CLSID& b) {
    return std::memcmp(&a, &b, sizeof(CLSID)) == 0;
}

QString ToQString(const std::wstring& text) {
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

// The form's buttons are drawn by the bubble; the rest of the text is laid out as HTML.
void SplitButtons(const std::wstring& html, std::wstring& body,
                  std::vector<NotificationButton>& buttons) {
    // Every input element counts as a button, whatever its type. One with name="cmd:10" and
    // value="Close" gives a button named cmd:10 that is labelled Close.
    const QString text = ToQString(html);
    static const QRegularExpression input(QStringLiteral(R"(<input\b([^>]*)>)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The quotes are optional; the name ends at a quote, a space or a closing bracket.
    static const QRegularExpression name(QStringLiteral(R"(name\s*=\s*['"]?([^'" >]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Unlike a name, a value may contain spaces, so a label such as "Not now" stays whole.
    static const QRegularExpression value(QStringLiteral(R"(value\s*=\s*['"]?([^'">]+))"),
                                          QRegularExpression::CaseInsensitiveOption);
    auto matches = input.globalMatch(text);
    while (matches.hasNext()) {
        const QString attributes = matches.next().captured(1);
        NotificationButton button;
        button.name = name.match(attributes).captured(1).toStdWString();
        button.text = value.match(attributes).captured(1).toStdWString();
        // A button without a value still needs a label, for its width as well as for its text.
        if (button.text.empty())
            button.text = L"OK";
        buttons.push_back(button);
    }
    QString stripped = text;
    // Removes by the same pattern that found the buttons, so none of them is also laid out with
    // the text.
    stripped.remove(input);
    body = stripped.toStdWString();
}

// Used for measuring as well as painting. Both must pass the same width, or the text would wrap to
// a height the bubble was not made for.
std::unique_ptr<QTextDocument> LayOut(const std::wstring& html, int width) {
    platform::gdi::EnsureGuiApplication();
    auto document = std::make_unique<QTextDocument>();
    QFont font = platform::gdi::TextFont(kFontPixels);
    document->setDefaultFont(font);
    // QTextDocument has a margin of its own by default, which would come on top of kPadding.
    document->setDocumentMargin(0);
    document->setHtml(ToQString(html));
    document->setTextWidth(width);
    return document;
}

// The caller holds the lock, and the pointer is good only while it does: adding or erasing an
// entry may move the others. Null for a bubble that is closed or not yet listed.
Entry* FindEntryLocked(HWND bubble) {
    auto& entries = TheNotifications().entries;
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.shown.bubble == bubble; });
    return found == entries.end() ? nullptr : &*found;
}

void PaintBubble(HWND hwnd) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    std::wstring title;
    std::wstring body;
    std::vector<NotificationButton> buttons;
    HICON icon = nullptr;
    {
        // Copies what is needed and lets go of the lock, so layout and drawing do not hold up
        // other threads.
        std::scoped_lock guard(TheNotifications().lock);
        if (Entry* entry = FindEntryLocked(hwnd)) {
            title = entry->shown.title;
            body = entry->bodyHtml;
            buttons = entry->buttons;
            icon = entry->icon;
        }
    }
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (dc && width > 0 && height > 0) {
        platform::gdi::EnsureGuiApplication();
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(255, 255, 225));
        {
            // This scope ends the painter before the image is turned into a bitmap.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.fillRect(0, 0, width, kTitleHeight, QColor(0, 0, 128));
            QFont font = platform::gdi::TextFont(kFontPixels);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            // The icon covers x 3 to 19, so a title beside it starts at 22.
            const int titleLeft = icon ? 22 : kPadding;
            painter.drawText(QRect(titleLeft, 0, width - titleLeft - kPadding, kTitleHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, ToQString(title));
            // The document draws from its own origin, so the painter is moved to the body's
            // corner. The reset below is needed because button rects are in client coordinates.
            painter.translate(kPadding, kTitleHeight + kPadding);
            auto document = LayOut(body, width - 2 * kPadding);
            QAbstractTextDocumentLayout::PaintContext context;
            // Sets the colour of text that the HTML gives no colour of its own, independent of the
            // application's palette.
            context.palette.setColor(QPalette::Text, Qt::black);
            document->documentLayout()->draw(&painter, context);
            painter.resetTransform();
            font.setBold(false);
            painter.setFont(font);
            for (const NotificationButton& button : buttons) {
                const QRect rect(button.rect.left, button.rect.top,
                                 button.rect.right - button.rect.left,
                                 button.rect.bottom - button.rect.top);
                painter.fillRect(rect, QColor(212, 208, 200));
                painter.setPen(Qt::black);
                // A one-pixel outline reaches one pixel past the given width and height; the
                // reduction keeps it inside the button.
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
                painter.drawText(rect, Qt::AlignCenter, ToQString(button.text));
            }
            painter.setPen(Qt::black);
            painter.drawRect(0, 0, width - 1, height - 1);
        }
        if (HBITMAP bitmap = platform::gdi::CreateBitmapFromImage(image)) {
            // The bitmap holds only pixels, so each text is passed along separately with the area
            // it was drawn in.
            platform::gdi::RecordBitmapText(bitmap, QRect(0, 0, width, kTitleHeight),
                                            ToQString(title));
            // Checked first because the body has to be laid out a second time for this.
            if (platform::gdi::RecordingDrawnText())
                platform::gdi::RecordDocumentText(bitmap, *LayOut(body, width - 2 * kPadding),
                                                  QPoint(kPadding, kTitleHeight + kPadding));
            for (const NotificationButton& button : buttons)
                platform::gdi::RecordBitmapText(bitmap,
                                                QRect(button.rect.left, button.rect.top,
                                                      button.rect.right - button.rect.left,
                                                      button.rect.bottom - button.rect.top),
                                                ToQString(button.text));
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, bitmap);
            BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
            // Drawn on the window after the copy; before it, the bitmap would cover the icon.
            if (icon)
                DrawIconEx(dc, 3, 1, icon, 16, 16, 0, nullptr, DI_NORMAL);
            // The bitmap has to leave the memory DC before it can be deleted.
            SelectObject(memory, old);
            DeleteDC(memory);
            DeleteObject(bitmap);
        }
    }
    EndPaint(hwnd, &paint);
}

// Takes the window down but keeps the entry. The handle is cleared first and the lock released
// before DestroyWindow, which sends messages to BubbleProc.
void CloseBubble(HWND hwnd) {
    {
        std::scoped_lock guard(TheNotifications().lock);
        if (Entry* entry = FindEntryLocked(hwnd))
            entry->shown.bubble = nullptr;
    }
    DestroyWindow(hwnd);
}

LRESULT BubbleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Non-zero means no erasing is needed, since PaintBubble covers the whole client area.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintBubble(hwnd);
        return 0;
    case WM_TIMER:
        if (wParam == kDurationTimer) {
            // A window timer repeats until it is killed; this one is meant to fire once.
            KillTimer(hwnd, kDurationTimer);
            CloseBubble(hwnd);
            return 0;
        }
        break;
    case WM_LBUTTONUP: {
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The tap is judged under the lock but acted on afterwards, because CloseBubble takes the
        // same non-recursive mutex. Taps elsewhere, or on buttons with other names, do nothing.
        bool close = false;
        {
            std::scoped_lock guard(TheNotifications().lock);
            if (Entry* entry = FindEntryLocked(hwnd))
                for (const NotificationButton& button : entry->buttons)
                    if (PtInRect(&button.rect, at) && button.name == L"cmd:10")
                        close = true;
        }
        if (close)
            CloseBubble(hwnd);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool RegisterBubbleClass() {
    // Runs once, even with several threads calling; a failed registration is remembered and not
    // tried again.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &BubbleProc;
        wc.lpszClassName = kBubbleClass;
        return RegisterClass(&wc) != 0;
    }();
    return registered;
}

} // namespace

LRESULT SHNotificationAdd(SHNOTIFICATIONDATA* data) {
    // A null pointer and a failed class registration give the same error.
    if (!data || !RegisterBubbleClass()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    Entry entry;
    entry.shown.clsid = data->clsid;
    entry.shown.id = data->dwID;
    entry.shown.priority = data->npPriority;
    entry.shown.durationSeconds = data->csDuration;
    entry.shown.hasIcon = data->hicon != nullptr;
    entry.shown.title = data->pszTitle ? data->pszTitle : L"";
    entry.shown.html = data->pszHTML ? data->pszHTML : L"";
    entry.icon = data->hicon;
    SplitButtons(entry.shown.html, entry.bodyHtml, entry.buttons);

    // The bubble spans the screen, and the body wraps inside the padding on both sides, as in
    // PaintBubble.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int bodyHeight =
        static_cast<int>(LayOut(entry.bodyHtml, width - 2 * kPadding)->size().height());
    int height = kTitleHeight + kPadding + bodyHeight + kPadding;
    // Buttons in a row at the bottom right.
    int right = width - kPadding;
    // Goes from the last button to the first, so the row reads from left to right in the text's
    // order. On a width of 240, a last button "OK" covers 206 to 236 and the next one ends at 202.
    for (auto button = entry.buttons.rbegin(); button != entry.buttons.rend(); ++button) {
        // An estimate of 7 pixels a character plus 16 for the sides: "OK" gets 30.
        const int buttonWidth = 16 + 7 * static_cast<int>(button->text.size());
        button->rect = {right - buttonWidth, height, right, height + kButtonHeight};
        right -= buttonWidth + kPadding;
    }
    // With a body 30 high the buttons start at 18 + 4 + 30 + 4 = 56, and the bubble ends at 56 +
    // 18 + 4 = 78.
    if (!entry.buttons.empty())
        height += kButtonHeight + kPadding;
    {
        std::scoped_lock guard(TheNotifications().lock);
        // A notification whose bubble has closed still counts here until it is removed.
        for (const Entry& shown : TheNotifications().entries)
            if (shown.shown.id == data->dwID && SameClsid(shown.shown.clsid, data->clsid))
                return ERROR_ALREADY_EXISTS;
    }
    // Created hidden: PaintBubble finds its content by the window handle, so the entry must be in
    // the list before the first paint.
    HWND bubble =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kBubbleClass, entry.shown.title.c_str(),
                       WS_POPUP, 0, kBubbleTop, width, height, nullptr, nullptr, nullptr, nullptr);
    entry.shown.bubble = bubble;
    {
        std::scoped_lock guard(TheNotifications().lock);
        TheNotifications().entries.push_back(std::move(entry));
    }
    if (bubble) {
        // Seconds become milliseconds, 5 giving 5000. A duration of 0 sets no timer, and the
        // bubble stays until it is tapped closed or removed.
        if (data->csDuration > 0)
            SetTimer(bubble, kDurationTimer, data->csDuration * 1000, nullptr);
        // Shown without activation, so the program in use keeps the keyboard.
        ShowWindow(bubble, SW_SHOWNOACTIVATE);
    }
    return ERROR_SUCCESS_NOTIFICATION;
}

LRESULT SHNotificationRemove(const CLSID* clsid, DWORD id) {
    if (!clsid)
        return ERROR_INVALID_PARAMETER;
    HWND bubble = nullptr;
    {
        std::scoped_lock guard(TheNotifications().lock);
        auto& entries = TheNotifications().entries;
        auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
            return entry.shown.id == id && SameClsid(entry.shown.clsid, *clsid);
        });
        if (found == entries.end())
            return ERROR_FILE_NOT_FOUND;
        // The handle is taken before the entry is erased, and the window destroyed once the lock
        // is free.
        bubble = found->shown.bubble;
        entries.erase(found);
    }
    // Null when the bubble has already closed; removing the entry succeeds all the same.
    if (bubble && IsWindow(bubble))
        DestroyWindow(bubble);
    return ERROR_SUCCESS_NOTIFICATION;
}

namespace platform::ui {

// Returns copies, so the caller can read them without the lock while the list changes.
std::vector<ShownNotification> ShownNotifications() {
    std::scoped_lock guard(TheNotifications().lock);
    std::vector<ShownNotification> shown;
    for (const Entry& entry : TheNotifications().entries)
        shown.push_back(entry.shown);
    return shown;
}

} // namespace platform::ui
