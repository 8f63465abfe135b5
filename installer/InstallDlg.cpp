/*
 * Runs the setup wizard as one modeless dialog whose controls are relabelled, shown and hidden
 * from page to page. The member state names the current page; the button handlers read it to
 * decide what a press means, and ShowPage redraws from it, so it is set before a page is drawn.
 * Slow work on the package runs on a single worker thread, which reports back by posting messages
 * to the dialog. Pausing goes through a flag under a lock, and the worker is joined before another
 * starts or its outcome is used. A small connecting window runs beside all this with its own
 * thread and message loop.
 */
#include "installer/InstallDlg.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"
#include "platform/base/TextCodec.h"
#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ProgressCtrl.h"
#include "platform/controls/Static.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/win/Message.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace installer {
namespace {

using platform::ui::DialogItemTemplate;
using platform::ui::DialogTemplate;

// Both times are in milliseconds. The timer merely asks the connecting window to close; that
// window notices on its own 500 ms tick, so it may stay up about half a second longer than this
// wait.
constexpr UINT_PTR kCloseConnectingTimer = 1;
constexpr UINT kConnectingWait = 2000;
// A larger logo is cut to this slot and a smaller one is centred in it, see ShowLogo.
constexpr int kLogoSlotWidth = 150;
constexpr int kLogoSlotHeight = 60;
constexpr int kLogoRightMargin = 6;
constexpr int kProgressStep = 40; // one 40000-byte chunk in thousands
// Bounds the client search in StartLogic to indexes 0 to 1000, should FindClient keep on finding.
constexpr int kMaxClients = 1001;

// The agreement box covers rows 72 to 150 and the progress bar rows 100 to 110, so they overlap.
// Both lack WS_VISIBLE, and ShowPage shows each on its own page.
const DialogItemTemplate kInstallItems[] = {
    {L"STATIC", L"", kIdHeading, SS_LEFT | WS_VISIBLE, 0, 6, 4, 160, 30},
    {L"STATIC", L"", kIdLogo, SS_BITMAP | WS_VISIBLE, 0, 168, 2, 95, 34},
    {L"STATIC", L"", kIdText, SS_LEFT | WS_VISIBLE, 0, 8, 42, 253, 28},
    {L"EDIT", L"", kIdAgreement,
     WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP, 0, 8, 72,
     253, 78},
    {PROGRESS_CLASS, L"", kIdProgress, WS_BORDER, 0, 8, 100, 253, 10},
    {L"BUTTON", L"UnInstall", kIdSecond, BS_PUSHBUTTON | WS_TABSTOP, 0, 8, 160, 66, 15},
    {L"BUTTON", L"Install", kIdForward, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 124, 160, 66, 15},
    {L"BUTTON", L"Cancel", kIdCancel, BS_PUSHBUTTON | WS_TABSTOP, 0, 195, 160, 66, 15},
    {L"STATIC", L"", kIdBand, SS_LEFT | WS_VISIBLE, 0, 0, 0, 269, 37},
};
const DialogTemplate kInstallDialog = {WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                       0,
                                       0,
                                       0,
                                       269,
                                       181,
                                       L"",
                                       L"System",
                                       8,
                                       kInstallItems,
                                       std::size(kInstallItems)};

constexpr int kIdOverwriteText = 1100;
constexpr int kIdYesToAll = 1019;
constexpr int kIdNoToAll = 1018;
// The button ids double as the dialog's result. No carries IDCANCEL, so the Escape key counts as
// No for this one file.
const DialogItemTemplate kOverwriteItems[] = {
    {L"STATIC", L"", kIdOverwriteText, SS_LEFT | WS_VISIBLE, 0, 6, 6, 200, 32},
    {L"BUTTON", L"Yes", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 6, 44, 46, 14},
    {L"BUTTON", L"Yes to All", kIdYesToAll, BS_PUSHBUTTON | WS_TABSTOP, 0, 56, 44, 46, 14},
    {L"BUTTON", L"No", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, 106, 44, 46, 14},
    {L"BUTTON", L"No to All", kIdNoToAll, BS_PUSHBUTTON | WS_TABSTOP, 0, 156, 44, 46, 14},
};
const DialogTemplate kOverwriteDialog = {WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_CENTER,
                                         0,
                                         0,
                                         0,
                                         210,
                                         64,
                                         L"Cratewise",
                                         L"System",
                                         8,
                                         kOverwriteItems,
                                         std::size(kOverwriteItems)};

// The creation parameter is the question text, which must stay alive until WM_INITDIALOG has
// copied it into the static control. The pressed button's id becomes the return value that
// AskOverwrite translates.
INT_PTR OverwriteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetDlgItemText(window, kIdOverwriteText, reinterpret_cast<const wchar_t*>(lParam));
        return TRUE;
    }
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == IDOK || id == IDCANCEL || id == kIdYesToAll || id == kIdNoToAll) {
            EndDialog(window, id);
            return TRUE;
        }
    }
    return FALSE;
}

// Each page change is written out, so that a person or a test reading the program's output
// can follow the wizard without its screen.
void TracePage(int state, const std::wstring& heading, const std::wstring& text,
               const std::wstring& buttons) {
    std::string line = "Cratewise page " + std::to_string(state) + ": " +
                       platform::ToUtf8(heading) + " | " + platform::ToUtf8(text) + " | " +
                       platform::ToUtf8(buttons);
    // Headings and texts hold line breaks; blanks in their place keep each page on one output
    // line.
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a waiting reader would see the
    // page late.
    std::fflush(stdout);
}

void TraceBox(const std::wstring& text) {
    std::printf("Cratewise box: %s\n", platform::ToUtf8(text).c_str());
    std::fflush(stdout);
}

// A 24-bit bitmap of the package as a drawable bitmap; null for any other.
HBITMAP BitmapOf(const Bitmap& bitmap) {
    // 14 bytes of file header and 40 of info header must be present before the copy below reads
    // them. The size check against pixelBytes keeps the offset further down from wrapping below
    // zero.
    if (bitmap.width <= 0 || bitmap.bitCount != 24 || bitmap.file.size() < 14 + 40 ||
        bitmap.pixelBytes > bitmap.file.size())
        return nullptr;
    BITMAPINFO info{};
    std::memcpy(&info.bmiHeader, bitmap.file.data() + 14, sizeof(BITMAPINFOHEADER));
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made || !bits) {
        // The section may exist without its pixel memory; it is released here because the caller
        // gets null and could not do so.
        if (made)
            DeleteObject(made);
        return nullptr;
    }
    // The pixels are taken as the tail of the file: with 1254 bytes in all and 1200 of pixels, the
    // copy starts at byte 54. The caller owns the returned bitmap and must delete it.
    const std::size_t offset = bitmap.file.size() - bitmap.pixelBytes;
    std::memcpy(bits, bitmap.file.data() + offset, bitmap.pixelBytes);
    return made;
}

} // namespace

std::wstring OverwriteQuestion(const std::wstring& file) {
    return L"The file \"" + file + L"\" is already installed. Do you wish to overwrite this file.";
}

// The small window shown while the installer connects, on a thread of its own.
class CConnectingWnd {
public:
    // Without a splash the window is 115 x 90 and shows text. With one, two pixels are added each
    // way for the border: a splash 200 wide with height -100 gives a window of 202 x 102, as a
    // negative height just marks a top-down bitmap.
    explicit CConnectingWnd(const std::optional<Bitmap>& splash) {
        int width = 115;
        int height = 90;
        if (splash && splash->width > 0) {
            width = splash->width + 2;
            height = std::abs(splash->height) + 2;
            image = BitmapOf(*splash);
            imageSize = {splash->width, std::abs(splash->height)};
        }
        // The thread starts last because it reads image and imageSize without a lock; both must
        // hold their final values by now.
        thread = std::thread([this, width, height] { Loop(width, height); });
    }
    // The join comes before the bitmap is deleted, since the window's thread may still be painting
    // with it. The caller can therefore be held up until the next 500 ms tick sees the request.
    ~CConnectingWnd() {
        closeRequested = true;
        if (thread.joinable())
            thread.join();
        if (image)
            DeleteObject(image);
    }
    void RequestClose() { closeRequested = true; }

private:
    // The object pointer is stored after the window is created, so messages sent during creation
    // find self null and must get by without it.
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<CConnectingWnd*>(GetWindowLongPtr(window, GWL_USERDATA));
        // A window can be destroyed only by the thread that created it. Other threads therefore
        // set the flag, and this timer tick acts on it.
        if (message == WM_TIMER && self && self->closeRequested) {
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            // Ends the message loop of this window's thread; the wizard's loop runs on another
            // thread and is not touched.
            PostQuitMessage(0);
            return 0;
        }
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT area;
            GetClientRect(window, &area);
            FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            if (self && self->image) {
                // The package's splash fills the window inside its border.
                HDC memory = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(memory, self->image);
                BitBlt(dc, 0, 0, self->imageSize.cx, self->imageSize.cy, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
            } else {
                SetBkMode(dc, TRANSPARENT);
                DrawText(dc, L"Connecting to PDA...\nPlease Wait!", -1, &area,
                         DT_CENTER | DT_VCENTER | DT_WORDBREAK);
            }
            EndPaint(window, &paint);
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    }

    void Loop(int width, int height) {
        // Retry makes a second connecting window in the same process, and registering the same
        // class name again would fail.
        static std::once_flag registered;
        std::call_once(registered, [] {
            WNDCLASS windowClass{};
            windowClass.lpfnWndProc = &CConnectingWnd::Proc;
            windowClass.lpszClassName = L"CSplashWnd";
            windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            RegisterClass(&windowClass);
        });
        const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        HWND window = CreateWindowEx(0, L"CSplashWnd", L"", WS_POPUP | WS_BORDER | WS_VISIBLE,
                                     (screen.cx - width) / 2, (screen.cy - height) / 2, width,
                                     height, nullptr, nullptr, nullptr, nullptr);
        if (!window)
            return;
        // The pointer goes in before the timer starts, so the ticks that look for a close request
        // can find the object.
        SetWindowLongPtr(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(window, 1, 500, nullptr);
        MSG message;
        while (GetMessage(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }

    // Set by the wizard's thread and read by the window's thread, hence atomic.
    std::atomic<bool> closeRequested{false};
    HBITMAP image = nullptr;
    SIZE imageSize{};
    std::thread thread;
};

CInstallDlg::CInstallDlg(CSetupPackage& setupPackage) : package(setupPackage) {}

// The order matters: continueFlag is cleared first, then the pause is lifted and the worker woken,
// and only then is it joined. A worker left waiting in WaitWhilePaused would make the join hang
// for good. The brush and logo go last.
CInstallDlg::~CInstallDlg() {
    package.continueFlag = false;
    {
        std::scoped_lock guard(pauseLock);
        paused = false;
    }
    pauseChanged.notify_all();
    JoinWorker();
    delete connecting;
    if (background)
        DeleteObject(background);
    if (logo)
        DeleteObject(logo);
}

// Picks black text on a light background and white on a dark one. Red or green above 210 is light
// by itself, while blue counts just through the sum: RGB(0, 0, 255) adds up to 255 and gets white,
// RGB(130, 130, 130) adds up to 390 and gets black.
COLORREF CInstallDlg::HeadingColour(COLORREF background) {
    const int red = GetRValue(background);
    const int green = GetGValue(background);
    const int blue = GetBValue(background);
    const bool light = red > 210 || green > 210 || red + green + blue > 360;
    return light ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

// OnInit runs inside the create call, through WM_INITDIALOG, so the first page is already chosen
// when the loop begins. Destroying the dialog posts no quit message; done is what ends the loop,
// and it is tested before GetMessage could block again.
int CInstallDlg::Run() {
    dialog = CreateDialogIndirectParam(nullptr, &kInstallDialog, nullptr, &CInstallDlg::DialogProc,
                                       reinterpret_cast<LPARAM>(this));
    if (!dialog)
        return 1;
    MSG message;
    while (!done && GetMessage(&message, nullptr, 0, 0) > 0) {
        // Shift+V: the installer's own version.
        if (message.message == WM_KEYDOWN && message.wParam == 'V' &&
            (GetKeyState(VK_SHIFT) & 0x8000)) {
            ShowVersion();
            continue;
        }
        // Gives the dialog its Tab, Enter and Escape handling. The Shift+V test stands before it
        // so that the focused control does not receive that key.
        if (!IsDialogMessage(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
    return exitCode;
}

INT_PTR CInstallDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CInstallDlg*>(lParam);
        SetWindowLongPtr(window, DWL_USER, lParam);
        // Stored here because OnInit needs the handle before CreateDialogIndirectParam has
        // returned it to Run.
        self->dialog = window;
        self->OnInit();
        return TRUE;
    }
    auto* self = reinterpret_cast<CInstallDlg*>(GetWindowLongPtr(window, DWL_USER));
    // Messages that arrive before WM_INITDIALOG have no object yet and are left to the default
    // handling.
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR CInstallDlg::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kIdForward:
            OnForward();
            return TRUE;
        case kIdSecond:
            OnSecond();
            return TRUE;
        case kIdCancel:
        // Escape and the caption's close button arrive as IDCANCEL, so they take the same path as
        // the Cancel button.
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        HDC dc = reinterpret_cast<HDC>(wParam);
        // These three controls share the package's colour and form one strip across the top. Other
        // statics, and the read-only agreement box, which also asks through this message, are
        // painted white.
        if (id == kIdHeading || id == kIdBand || id == kIdLogo) {
            SetTextColor(dc, HeadingColour(colour));
            SetBkColor(dc, colour);
            return reinterpret_cast<INT_PTR>(background);
        }
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_TIMER:
        if (wParam == kCloseConnectingTimer) {
            // Timers repeat, so it is stopped at its first tick to make it a single delay.
            KillTimer(dialog, kCloseConnectingTimer);
            if (connecting)
                connecting->RequestClose();
        }
        return TRUE;
    case WM_INSTALL_PROGRESS: {
        // The install thread's copy of the file name travels with the message.
        std::unique_ptr<std::wstring> file(reinterpret_cast<std::wstring*>(lParam));
        // The pointer above frees the name even when OnProgress ignores a report that came too
        // late.
        OnProgress(static_cast<std::int32_t>(wParam), file ? *file : std::wstring());
        return TRUE;
    }
    case WM_INSTALL_RESULT:
        OnResult(static_cast<int>(wParam));
        return TRUE;
    case WM_CONNECT_DONE:
        // The worker posts this message as its last act, so the join is short. After it StartLogic
        // has the package to itself.
        JoinWorker();
        StartLogic();
        return TRUE;
    case WM_ASK_OVERWRITE: {
        const auto* file = reinterpret_cast<const std::wstring*>(lParam);
        // A dialog procedure's return value just says that the message was handled; the answer
        // itself has to travel through DWL_MSGRESULT to reach the SendMessage caller.
        SetWindowLongPtr(dialog, DWL_MSGRESULT, static_cast<LONG_PTR>(AskOverwrite(*file)));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void CInstallDlg::OnInit() {
    // In pixels, unlike the template's dialog units. For a drop-down list the height of 100
    // includes the opened list. The box is created hidden and ShowClientChoice reveals it.
    RECT area{10, 100, 395, 200};
    clients =
        CreateWindowEx(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                       area.left, area.top, area.right - area.left, area.bottom - area.top, dialog,
                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdClients)), nullptr, nullptr);
    name = package.ReadName();
    version = package.ReadVersion();
    SetWindowText(dialog, (name + L" " + version).c_str());
    package.askOverwrite = [this](const std::wstring& file) {
        // SendMessage blocks the caller until the user has answered, so the address of this local
        // copy stays valid for the whole question.
        std::wstring shown = file;
        return static_cast<OverwriteAnswer>(
            SendMessage(dialog, WM_ASK_OVERWRITE, 0, reinterpret_cast<LPARAM>(&shown)));
    };

    // Made before the package is checked, because the page for a corrupted package needs a brush
    // for its heading too.
    background = CreateSolidBrush(colour);
    const OpenResult opened = package.Open();
    if (opened != OpenResult::Sound) {
        corrupted = true;
        ShowCorrupted();
        return;
    }
    // Connect runs on this thread and may block it. The connecting window has its own thread, so
    // it can still paint meanwhile.
    connecting = new CConnectingWnd(package.ReadBitmap("?SPLSH"));
    connected = package.Connect();
    StartLogic();
    // Started after Connect has returned, so the splash stays up for the full wait however quick
    // the connection was.
    SetTimer(dialog, kCloseConnectingTimer, kConnectingWait, nullptr);
    ShowLogo();
    ShowControl(kIdAgreement, false);
}

// Runs at start and again after each retried connection, so it replaces the brush and empties the
// client list instead of adding to them. The checks go from package to connection to device to
// base client; the first that fails shows its page and ends the run.
void CInstallDlg::StartLogic() {
    package.ReadStartRecords();
    colour = package.BackgroundColour();
    if (background)
        DeleteObject(background);
    background = CreateSolidBrush(colour);
    agreement = package.ReadAgreement();
    if (package.Damaged()) {
        corrupted = true;
        ShowCorrupted();
        return;
    }
    connected = package.Connected();
    if (!connected) {
        ShowNoConnection();
        return;
    }
    deviceAccepted = package.CheckDevice();
    if (!deviceAccepted) {
        ShowWrongDevice();
        return;
    }
    installed = package.CheckInstalled();
    installedVersion = package.InstalledVersion();
    version = package.ReadVersion();
    SendMessage(clients, CB_RESETCONTENT, 0, 0);
    int count = 0;
    const std::wstring wanted = package.BaseClientName();
    bool chosen = false;
    std::wstring only;
    for (int index = 0; index < kMaxClients; ++index) {
        std::wstring client;
        std::wstring root;
        if (!package.FindClient(index, client, root))
            break;
        SendMessage(clients, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(client.c_str()));
        only = client;
        ++count;
        // A client the package asks for by name is chosen without asking the user.
        if (!wanted.empty() && client == wanted)
            chosen = package.ChooseClient(client);
    }
    // A single client is taken by itself when the package names none. If it names another one, the
    // lone client is not accepted.
    if (!chosen && count == 1 && wanted.empty())
        chosen = package.ChooseClient(only);
    // Where a base client is required and none was chosen, the count decides: two or more lead to
    // the choice page, none or one unsuitable client to the page that asks for it to be installed
    // first.
    needsClientChoice = package.BaseClientRequired() && !chosen && count > 1;
    baseClientMissing = package.BaseClientRequired() && !chosen && count <= 1;
    if (baseClientMissing)
        ShowBaseClientMissing();
    else
        ShowWelcome();
}

std::wstring CInstallDlg::WelcomeHeading() const {
    return L"Welcome to the installation wizard for " + name + L".";
}

// Hiding also disables, so no page leaves behind a working button that cannot be seen.
void CInstallDlg::ShowControl(int id, bool visible) {
    HWND control = GetDlgItem(dialog, id);
    ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
    EnableWindow(control, visible);
}

void CInstallDlg::SetText(int id, const std::wstring& text) {
    SetDlgItemText(dialog, id, text.c_str());
}

// An empty label hides its button. The caller must have set state already, since the progress bar
// and the agreement box follow from it.
void CInstallDlg::ShowPage(const std::wstring& heading, const std::wstring& text,
                           const std::wstring& forward, const std::wstring& second,
                           const std::wstring& cancel) {
    SetText(kIdHeading, heading);
    SetText(kIdText, text);
    const std::pair<int, const std::wstring*> buttons[] = {
        {kIdForward, &forward}, {kIdSecond, &second}, {kIdCancel, &cancel}};
    for (const auto& [id, label] : buttons) {
        ShowControl(id, !label->empty());
        if (!label->empty())
            SetText(id, *label);
    }
    ShowControl(kIdProgress, state == kPageInstalling);
    ShowControl(kIdAgreement, state == kPageAgreement);
    // The client list is hidden on every page; ShowClientChoice has to show it again after this
    // call.
    ShowWindow(clients, SW_HIDE);
    TracePage(state, heading, text, forward + L"/" + second + L"/" + cancel);
}

void CInstallDlg::ShowWelcome() {
    state = kPageWelcome;
    std::wstring text;
    std::wstring forward = L"Install";
    std::wstring second;
    if (!installed) {
        // Equal versions are tested before an empty one, so if both the installed and the packaged
        // version are empty the page offers Reinstall. With 1.0 installed and 2.0 in the package,
        // the last case offers to install 2.0 or uninstall the old one.
        text = version.empty()
                   ? L"This wizard will install " + name + L" on your PDA. "
                   : L"This wizard will install " + name + L" version " + version +
                         L" on your PDA. \n\nPress 'Install' to start the installation.";
    } else if (installedVersion == version) {
        text = name + L" is already installed on your PDA.\nDo you wish to uninstall or "
                      L"reinstall it?";
        forward = L"Reinstall";
        second = L"Uninstall";
    } else if (version.empty()) {
        text = L"Version " + installedVersion + L" of " + name +
               L" is already installed on your PDA.\nDo you wish to install this unspecified "
               L"version, or uninstall the old version?";
        second = L"Uninstall";
    } else {
        text = L"Version " + installedVersion + L" of " + name +
               L" is already installed on your PDA.\nDo you wish to install version " + version +
               L", or uninstall the old version?";
        second = L"Uninstall";
    }
    ShowPage(WelcomeHeading(), text, forward, second, L"Cancel");
    SendMessage(dialog, DM_SETDEFID, kIdForward, 0);
}

void CInstallDlg::ShowNoConnection() {
    state = kPageNoConnection;
    ShowPage(WelcomeHeading(),
             L"There is no PDA connected to your PC.\nPlease check your connection and try "
             L"again!",
             L"Retry", L"", L"Cancel");
}

void CInstallDlg::ShowCorrupted() {
    // The finished state makes Done, which is the Cancel button relabelled, close the wizard
    // without a question.
    state = kPageFinished;
    ShowPage(L"This setup file has been corrupted. Installation is aborted.", L"Failure!", L"", L"",
             L"Done");
}

void CInstallDlg::ShowWrongDevice() {
    state = kPageFinished;
    ShowPage(L"This setup can not be installed on your device.", L"Failure!", L"", L"", L"Done");
}

void CInstallDlg::ShowBaseClientMissing() {
    state = kPageFinished;
    std::wstring client = package.BaseClientName();
    // The name falls back from the package's base client to its %BASECLIENT% macro, then to a
    // general phrase.
    if (client.empty()) {
        const std::wstring* named = package.Macros().Find(L"%BASECLIENT%");
        client = named ? *named : L"a base client";
    }
    ShowPage(WelcomeHeading(),
             L"This will install " + name + L".\n\nPlease install " + client +
                 L" before this installation.",
             L"", L"", L"Done");
}

void CInstallDlg::ShowAgreement() {
    state = kPageAgreement;
    SetText(kIdAgreement, agreement);
    // The agreement is read from its first line.
    HWND edit = GetDlgItem(dialog, kIdAgreement);
    SendMessage(edit, EM_SETSEL, 0, 0);
    SendMessage(edit, EM_SCROLLCARET, 0, 0);
    ShowPage(L"License Agreement.\nDo you accept all terms of the agreement?",
             L"You must accept this agreement to continue the installation. If you choose 'No', "
             L"the setup will close.",
             L"Yes", L"< Back", L"No");
}

// Leaves state alone: OnForward has set kPageReady, so Ok goes on to install and Back is handled
// by OnSecond.
void CInstallDlg::ShowClientChoice() {
    ShowPage(L"Multiple clients detected.", L"Please select where to install this service.", L"Ok",
             L"< Back", L"Cancel");
    ShowWindow(clients, SW_SHOW);
    EnableWindow(clients, TRUE);
}

void CInstallDlg::ShowInstalling() {
    state = kPageInstalling;
    ShowPage(L"Installing files on the PDA.", L"Please Wait!", L"", L"", L"Cancel");
}

void CInstallDlg::ShowLogo() {
    const auto bitmap = package.ReadBitmap("?ALOGO");
    HWND control = GetDlgItem(dialog, kIdLogo);
    if (!bitmap || bitmap->width <= 0 || bitmap->bitCount != 24) {
        ShowWindow(control, SW_HIDE);
        return;
    }
    logo = BitmapOf(*bitmap);
    if (!logo) {
        ShowWindow(control, SW_HIDE);
        return;
    }
    // In a client area 300 wide the slot starts at 300 - 6 - 150 = 144. A logo of 100 x 40 then
    // lands at x = 144 + 25 = 169 and y = 10.
    const int width = std::min(bitmap->width, kLogoSlotWidth);
    const int height = std::min(std::abs(bitmap->height), kLogoSlotHeight);
    RECT client;
    GetClientRect(dialog, &client);
    const int slotLeft = client.right - kLogoRightMargin - kLogoSlotWidth;
    MoveWindow(control, slotLeft + (kLogoSlotWidth - width) / 2, (kLogoSlotHeight - height) / 2,
               width, height, TRUE);
    SendMessage(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo));
}

void CInstallDlg::ShowVersion() {
    wchar_t text[64];
    std::swprintf(text, 64, L"Cratewise Version: %f", kInstallerVersion);
    MessageBox(dialog, text, (name + L" " + version).c_str(), MB_OK);
}

OverwriteAnswer CInstallDlg::AskOverwrite(const std::wstring& file) {
    std::wstring shown = file;
    // Shows the bare name: \Windows\a.dll becomes a.dll, and a name without a backslash stays
    // whole.
    if (const auto slash = shown.find_last_of(L'\\'); slash != std::wstring::npos)
        shown = shown.substr(slash + 1);
    const std::wstring question = OverwriteQuestion(shown);
    const INT_PTR answer =
        DialogBoxIndirectParam(nullptr, &kOverwriteDialog, dialog, &OverwriteProc,
                               reinterpret_cast<LPARAM>(question.c_str()));
    switch (answer) {
    case kIdYesToAll:
        return OverwriteAnswer::YesToAll;
    case kIdNoToAll:
        return OverwriteAnswer::NoToAll;
    case IDCANCEL:
        return OverwriteAnswer::No;
    default:
        return OverwriteAnswer::Yes;
    }
}

// The cases fall through to skip pages that do not apply. Without an agreement and without a
// client to choose, one press on the welcome page goes straight to installing; otherwise the chain
// stops at the page that needs an answer and resumes there on the next press.
void CInstallDlg::OnForward() {
    switch (state) {
    case kPageFinished:
        done = true;
        DestroyWindow(dialog);
        return;
    case kPageWelcome:
        state = kPageAgreement;
        if (!agreement.empty()) {
            ShowAgreement();
            return;
        }
        [[fallthrough]];
    case kPageAgreement:
        state = kPageReady;
        if (needsClientChoice && !package.ClientChosen()) {
            ShowClientChoice();
            return;
        }
        [[fallthrough]];
    case kPageReady: {
        ShowInstalling();
        if (needsClientChoice) {
            // The list is hidden by now, but a hidden combo box still keeps its selection.
            const LRESULT index = SendMessage(clients, CB_GETCURSEL, 0, 0);
            wchar_t client[512] = {};
            if (index != CB_ERR)
                SendMessage(clients, CB_GETLBTEXT, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(client));
            if (index == CB_ERR || !package.ChooseClient(client)) {
                // The choice cannot be resolved: say so rather than stop silently.
                package.continueFlag = false;
                OnResult(kResultFailed);
                return;
            }
        }
        StartInstallThread();
        return;
    }
    case kPageNoConnection:
        state = kPageWelcome;
        // Deleting the old window waits for its thread to end. The new one has no splash and shows
        // the waiting text.
        delete connecting;
        connecting = new CConnectingWnd(std::nullopt);
        StartConnectThread();
        return;
    default:
        return;
    }
}

// The second button is Uninstall on the welcome page and Back elsewhere. From the client choice,
// Back leads to the agreement if there is one, else to the welcome page.
void CInstallDlg::OnSecond() {
    if (state == kPageWelcome && installed) {
        const std::wstring question = L"Are you sure you want to uninstall " + name + L"?";
        if (MessageBox(dialog, question.c_str(), (name + L" " + version).c_str(),
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        state = kPageUninstalling;
        // All three buttons are hidden while files are removed, and OnCancel ignores Escape in
        // this state.
        ShowPage(WelcomeHeading(), L"Please Wait!", L"", L"", L"");
        StartUninstallThread();
        return;
    }
    if (state == kPageReady) {
        if (!agreement.empty()) {
            ShowAgreement();
            return;
        }
    }
    ShowWelcome();
}

void CInstallDlg::OnCancel() {
    if (state == kPageFinished) {
        done = true;
        DestroyWindow(dialog);
        return;
    }
    if (state == kPageInstalling) {
        {
            // Holds the install thread at its next progress report while the question is open. The
            // abort flags are set before the pause is lifted, so the thread finds them when it
            // wakes. The window stays open; the end comes through WM_INSTALL_RESULT.
            std::scoped_lock guard(pauseLock);
            paused = true;
        }
        const int answer =
            MessageBox(dialog, L"Are you sure you want to abort the installation?",
                       (name + L" " + version).c_str(), MB_YESNO | MB_ICONEXCLAMATION);
        if (answer == IDYES) {
            package.continueFlag = false;
            userAborted = true;
        }
        {
            std::scoped_lock guard(pauseLock);
            paused = false;
        }
        pauseChanged.notify_all();
        return;
    }
    if (state == kPageUninstalling)
        return;
    if (MessageBox(dialog, L"Are you sure you want to abort?", (name + L" " + version).c_str(),
                   MB_YESNO) == IDYES) {
        if (connecting)
            connecting->RequestClose();
        done = true;
        DestroyWindow(dialog);
    }
}

void CInstallDlg::OnProgress(std::int32_t code, const std::wstring& file) {
    // Reports still queued when the result page is up must not overwrite its text.
    if (state != kPageInstalling)
        return;
    HWND progress = GetDlgItem(dialog, kIdProgress);
    // Zero moves the bar by one fixed step, and a positive code is a byte count in the bar's unit
    // of thousands, so 123456 moves it by 123. Negative codes mark stages of the install; of
    // these, -1 also fills the bar to its upper limit.
    if (code == 0) {
        SendMessage(progress, PBM_STEPIT, 0, 0);
    } else if (code > 0) {
        SendMessage(progress, PBM_DELTAPOS, static_cast<WPARAM>(code / 1000), 0);
        SetText(kIdText, L"Please wait!\nInstalling File: " + file + L".");
    } else if (code == -1) {
        const LRESULT top = SendMessage(progress, PBM_GETRANGE, FALSE, 0);
        SendMessage(progress, PBM_SETPOS, static_cast<WPARAM>(top), 0);
        SetText(kIdText, L"Files copied. Creating registry entries.");
    } else if (code == -2) {
        SetText(kIdHeading, L"Installing files on the PDA. ");
        SetText(kIdText, L"Please wait!\nInstalling File: " + file + L".");
    } else if (code == -3) {
        SetText(kIdText, L"No files were copied. Creating registry entries");
    } else if (code == -4) {
        SetText(kIdText, L"Executing files. Creating shortcuts.");
    }
}

void CInstallDlg::OnResult(int code) {
    JoinWorker();
    // Kept because state is about to change, and it alone tells an uninstall result from an
    // install result: both arrive in the same message with different meanings for the code.
    const int page = state;
    state = kPageFinished;
    std::wstring heading;
    std::wstring text;
    if (page == kPageUninstalling) {
        heading = code == 0 ? L"Uninstallation Finished." : L"The uninstallation was unsuccessful.";
        text = code == 0 ? L"Check the PDA for additional details." : L"Failure.";
    } else if (userAborted) {
        heading = L"The installation was aborted.";
        text = L"Finished.";
    } else {
        switch (code) {
        case kResultSuccess:
            heading = L"The installation was successful!";
            text = L"Finished.";
            break;
        case kResultNothingCopied:
            heading = L"Installation was successfull. No files were installed.";
            text = L"Finished.";
            break;
        case kResultNothingCopiedUnloadFailed:
            // A blank between the sentence and the product name, which the heading ran together.
            heading =
                L"This installation was not designed to be installed under this version of " + name;
            text = L"Failure.";
            break;
        case kResultCannotStart:
            if (package.LastStartFailure() == StartFailure::Damaged) {
                ShowCorrupted();
                return;
            }
            if (package.LastStartFailure() == StartFailure::NoBaseClient) {
                const wchar_t* box =
                    L"This setup needs a base client to be installed. Installation will terminate.";
                TraceBox(box);
                MessageBox(dialog, box, (name + L" " + version).c_str(), MB_OK | MB_ICONSTOP);
            }
            heading = L"Installation was aborted. A file could not be overwritten, it might be "
                      L"write-protected or in use.";
            text = L"Failure.";
            break;
        default:
            // A failed install, and nothing copied with the uninstall data failing, say the same.
            heading = L"The installation was unsuccessful.\nPlease try again.";
            text = L"Failure.";
            break;
        }
    }
    if (userAborted)
        package.Disconnect();
    ShowPage(heading, text, L"", L"", L"Done");
    // Done is the one button left, so it gets both the default and the focus, and Enter closes the
    // wizard.
    SendMessage(dialog, DM_SETDEFID, kIdCancel, 0);
    SetFocus(GetDlgItem(dialog, kIdCancel));
}

// Called on the install thread from its progress callback, so a pause takes effect between reports
// and not in the middle of a step. The condition is tested again after each wake-up.
void CInstallDlg::WaitWhilePaused() {
    std::unique_lock guard(pauseLock);
    pauseChanged.wait(guard, [this] { return !paused; });
}

// Assigning to a std::thread that is still joinable ends the program, so each Start method calls
// this first. With no worker it does nothing.
void CInstallDlg::JoinWorker() {
    if (worker.joinable())
        worker.join();
}

void CInstallDlg::StartInstallThread() {
    JoinWorker();
    package.continueFlag = true;
    userAborted = false;
    HWND progress = GetDlgItem(dialog, kIdProgress);
    // The scan sizes the bar (the items for this handheld's processor); the install thread
    // scans again as its first step.
    const std::uint64_t total = package.ScanBytesToCopy();
    // The range is in thousands of bytes: a total of 2500000 gives 2500, which a step of 40
    // crosses in about 63 steps.
    SendMessage(progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(total / 1000));
    SendMessage(progress, PBM_SETSTEP, kProgressStep, 0);
    SendMessage(progress, PBM_SETPOS, 0, 0);
    HWND window = dialog;
    worker = std::thread([this, window] {
        const int result = package.RunInstall([this, window](std::int32_t code) {
            // The message is handled later on another thread, so it carries its own copy of the
            // name. If posting fails, the unique_ptr keeps ownership and frees it.
            auto file = std::make_unique<std::wstring>(package.CurrentFileName());
            if (PostMessage(window, WM_INSTALL_PROGRESS, static_cast<WPARAM>(code),
                            reinterpret_cast<LPARAM>(file.get())))
                file.release(); // the dialog owns it now
            WaitWhilePaused();
        });
        // Posted after the last progress report, so the dialog sees the result behind all of them.
        PostMessage(window, WM_INSTALL_RESULT, static_cast<WPARAM>(result), 0);
    });
}

void CInstallDlg::StartConnectThread() {
    JoinWorker();
    HWND window = dialog;
    worker = std::thread([this, window] {
        package.Connect();
        PostMessage(window, WM_CONNECT_DONE, 0, 0);
    });
    // Here the wait runs alongside the connection attempt, so the window may be asked to close
    // before the attempt has ended. Whether it worked is read in StartLogic, not from Connect's
    // return value.
    SetTimer(dialog, kCloseConnectingTimer, kConnectingWait, nullptr);
}

// Shares the result message with the install; kPageUninstalling, set by OnSecond beforehand, lets
// OnResult read the code as an uninstall's, where 0 means success.
void CInstallDlg::StartUninstallThread() {
    JoinWorker();
    HWND window = dialog;
    worker = std::thread([this, window] {
        const int result = package.Uninstall();
        PostMessage(window, WM_INSTALL_RESULT, static_cast<WPARAM>(result), 0);
    });
}

} // namespace installer
