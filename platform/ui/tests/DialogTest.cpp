// Dialogs from templates: control placement in dialog units, the modal loop, keys and data
// exchange with validation.

#include "UiTestSupport.h"

#include "platform/base/Error.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"

#include <iterator>
#include <map>
#include <string>

using namespace uitest;

namespace {

// Stand-ins for the standard controls: text through the window, a check state kept in
// GWL_USERDATA.
LRESULT StandInProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case BM_SETCHECK:
        // Keeps whatever state is sent and leaves the other buttons alone, so a radio group is
        // exclusive only if the sender clears the rest.
        SetWindowLongPtr(hwnd, GWL_USERDATA, static_cast<LONG_PTR>(wParam));
        return 0;
    case BM_GETCHECK:
        return GetWindowLongPtr(hwnd, GWL_USERDATA);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void RegisterStandIns() {
    // SetUp calls this for each test, but a local static is initialised once per process, so the
    // classes are registered a single time.
    static const bool done = [] {
        for (const wchar_t* name : {L"BUTTON", L"EDIT", L"STATIC"}) {
            WNDCLASS wc{};
            wc.lpfnWndProc = StandInProc;
            wc.lpszClassName = name;
            RegisterClass(&wc);
        }
        return true;
    }();
    (void)done;
}

constexpr int idLabel = 1152;
constexpr int idEdit = 1153;
constexpr int idCount = 1154;
constexpr int idCheck = 1155;
// The group takes three ids in a row, idRadio to idRadio + 2, so 1157 and 1158 must stay free.
constexpr int idRadio = 1156;

// Positions and sizes are in dialog units. WS_GROUP on A opens the radio group and WS_GROUP on OK
// closes it, so A, B and C count as choices 0, 1 and 2; moving either flag changes what DDX_Radio
// covers.
const platform::ui::DialogItemTemplate pinItems[] = {
    {L"STATIC", L"PIN:", idLabel, 0, 0, 4, 6, 40, 8},
    {L"EDIT", L"", idEdit, WS_TABSTOP, 0, 50, 4, 80, 12},
    {L"EDIT", L"", idCount, WS_TABSTOP, 0, 50, 20, 30, 12},
    {L"BUTTON", L"Remember", idCheck, WS_TABSTOP, 0, 4, 36, 60, 10},
    {L"BUTTON", L"A", idRadio, WS_GROUP | WS_TABSTOP, 0, 4, 48, 30, 10},
    {L"BUTTON", L"B", idRadio + 1, 0, 0, 40, 48, 30, 10},
    {L"BUTTON", L"C", idRadio + 2, 0, 0, 76, 48, 30, 10},
    {L"BUTTON", L"OK", IDOK, WS_GROUP | WS_TABSTOP, 0, 20, 62, 40, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, WS_TABSTOP, 0, 70, 62, 40, 14},
};
// No frame, so that the client area starts where the window does.
const platform::ui::DialogTemplate pinTemplate = {
    WS_POPUP, 0, 10, 20, 139, 80, L"PIN", L"System", 8, pinItems, std::size(pinItems)};

constexpr UINT idPinDialog = 167;
// Deliberately not registered below, so that looking it up fails.
constexpr UINT idMissingDialog = 999;

const platform::ui::StringResource strings[] = {{4001, L"From the table"}};

KV_RESOURCES(dialogTestResources) {
    resources.Dialog(idPinDialog, pinTemplate);
    resources.Strings(strings);
}

constexpr UINT endWithMessage = WM_APP + 5;

// A dialog with one member per control, used both modally and modeless. The members go into the
// controls when the dialog opens and come back on OK or UpdateData(TRUE), and a posted
// endWithMessage ends the modal loop with a value the test picks.
class PinDialog : public CDialog {
public:
    PinDialog() : CDialog(idPinDialog) {}

    CString pin;
    int count = 3;
    int remember = 1;
    // A zero-based index into the radio group, so 2 checks C.
    int choice = 2;
    int initCalls = 0;

    // Runs in both directions, and the order matters: each DDV check follows the DDX of the same
    // member, and a failure stops the exchange there. A bad pin or count therefore leaves remember
    // and choice as they were.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, idEdit, pin);
        DDV_MaxChars(pDX, pin, 8);
        DDX_Text(pDX, idCount, count);
        DDV_MinMaxInt(pDX, count, 1, 9);
        DDX_Check(pDX, idCheck, remember);
        DDX_Radio(pDX, idRadio, choice);
    }
    BOOL OnInitDialog() override {
        ++initCalls;
        return CDialog::OnInitDialog();
    }
    LRESULT OnEndWith(WPARAM wParam, LPARAM) {
        // The value posted in wParam becomes what DoModal returns.
        EndDialog(static_cast<int>(wParam));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PinDialog, CDialog)
ON_MESSAGE(endWithMessage, &PinDialog::OnEndWith)
END_MESSAGE_MAP()

class DialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        RegisterStandIns();
    }
    void TearDown() override {
        // A test's answer function may refer to that test's locals, as the data exchange test's
        // does, so it must not stay installed for the next test.
        platform::ui::SetMessageBoxAutoAnswer(0);
        UiTest::TearDown();
    }
};

RECT RectOnScreen(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

TEST_F(DialogTest, TemplateControlsLandAtTheirPixelsInSystemEightUnits) {
    HWND hDlg = Keep(CreateDialogIndirectParam(nullptr, &pinTemplate, nullptr, nullptr, 0));
    ASSERT_NE(hDlg, nullptr);
    // Dialog units: x * 6 / 4 and y * 13 / 8, rounded to the nearest pixel.
    const RECT dialog = RectOnScreen(hDlg);
    // 10 * 6 / 4 = 15 exactly; the two halves below, 32.5 and 208.5, show that rounding goes up.
    EXPECT_EQ(dialog.left, 15);
    EXPECT_EQ(dialog.top, 33);                  // 20 * 13 / 8 = 32.5
    EXPECT_EQ(dialog.right - dialog.left, 209); // 139 * 6 / 4 = 208.5
    EXPECT_EQ(dialog.bottom - dialog.top, 130);

    struct Case {
        int id;
        RECT client; // in the dialog's client area
    };
    // Size is rounded apart from position. For idEdit the top is 4 * 13 / 8 = 6.5, so 7, and the
    // height 12 * 13 / 8 = 19.5, so 20, giving a bottom of 27; converting the bottom edge 4 + 12 =
    // 16 directly would give 26.
    const Case cases[] = {
        {idLabel, {6, 10, 66, 23}},   // 4,6 40x8
        {idEdit, {75, 7, 195, 27}},   // 50,4 80x12
        {idCount, {75, 33, 120, 53}}, // 50,20 30x12
        {IDOK, {30, 101, 90, 124}},   // 20,62 40x14
        {IDCANCEL, {105, 101, 165, 124}},
    };
    for (const auto& c : cases) {
        HWND control = GetDlgItem(hDlg, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        RECT rect = RectOnScreen(control);
        OffsetRect(&rect, -dialog.left, -dialog.top);
        EXPECT_EQ(rect.left, c.client.left) << c.id;
        EXPECT_EQ(rect.top, c.client.top) << c.id;
        EXPECT_EQ(rect.right, c.client.right) << c.id;
        EXPECT_EQ(rect.bottom, c.client.bottom) << c.id;
    }
    // The label's rectangle as edges instead of a size: 4 * 6 / 4 = 6, and 14 * 13 / 8 = 22.75
    // becomes 23, the same as the control's own bottom edge.
    RECT units{4, 6, 44, 14};
    ASSERT_TRUE(MapDialogRect(hDlg, &units));
    EXPECT_EQ(units.left, 6);
    EXPECT_EQ(units.bottom, 23);
    // The dialog's font goes to its controls and answers WM_GETFONT.
    EXPECT_NE(SendMessage(hDlg, WM_GETFONT, 0, 0), 0);
}

TEST_F(DialogTest, MissingClassOrTemplateFailsWithoutAWindow) {
    // One item of an unknown class must fail the whole dialog, not just leave that control out.
    const platform::ui::DialogItemTemplate bad[] = {{L"NOSUCHCLASS", L"", 5, 0, 0, 0, 0, 10, 10}};
    const platform::ui::DialogTemplate badTemplate = {
        WS_POPUP, 0, 0, 0, 50, 50, L"", nullptr, 0, bad, std::size(bad)};
    EXPECT_EQ(CreateDialogIndirectParam(nullptr, &badTemplate, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(CreateDialogIndirectParam(nullptr, nullptr, nullptr, nullptr, 0), nullptr);

    CDialog missing(idMissingDialog);
    // -1 tells a dialog that could not be created from one that ended with a button's id.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(DialogTest, DoModalEndsWithEndDialogsValueThroughTheNestedLoop) {
    PinDialog dialog;
    // Posted before the loop runs: the nested loop must deliver it and then end.
    HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
    dialog.m_pParentWnd = CWnd::FromHandle(owner);
    // The dialog window does not exist before DoModal; post once it is created.
    static PinDialog* running = nullptr;
    // The timer callback is a plain function pointer and can't capture, so it reaches the dialog
    // through this static. It is assigned apart from its initialiser, which would run just once.
    running = &dialog;
    // A timer is delivered by a message loop, and the next one to run is DoModal's own, so the
    // dialog's window exists when the callback posts to it.
    SetTimer(owner, 1, 1, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
        // Makes the timer fire once; otherwise it would go on posting to the dialog.
        KillTimer(hwnd, id);
        running->PostMessage(endWithMessage, 77, 0);
    });
    EXPECT_EQ(dialog.DoModal(), 77);
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // The owner was disabled for the loop and is enabled again.
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, AWindowTheOwnerOwnsStaysAboveItAfterAModalBoxOfTheOwnerEnds) {
    // A frame, a settings dialog the frame owns, and a modal box whose parent is the frame: when
    // the box ends, the frame comes to the front, and its own dialog must stay above it so that
    // the next tap reaches the dialog.
    HWND frame = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
    // With WS_POPUP the frame becomes the owner, not the parent, so the position is in screen
    // coordinates and the dialog is a top-level window of its own.
    HWND settings = CreateWindowEx(0, L"TestPainter", L"", WS_POPUP | WS_VISIBLE, 20, 40, 200, 200,
                                   frame, nullptr, nullptr, nullptr);
    Keep(settings);
    SetWindowLongPtr(settings, GWL_USERDATA, static_cast<LONG_PTR>(RGB(200, 30, 30)));
    SetForegroundWindow(settings);
    platform::ui::PumpMessages();
    // Lies in the frame and in the settings dialog, which covers x 20 to 219 and y 40 to 239, so
    // the z-order alone decides which is hit.
    const POINT inside{120, 140};
    ASSERT_EQ(WindowFromPoint(inside), settings);

    PinDialog dialog;
    dialog.m_pParentWnd = CWnd::FromHandle(frame);
    static PinDialog* running = nullptr;
    running = &dialog;
    SetTimer(frame, 1, 1, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
        KillTimer(hwnd, id);
        running->PostMessage(endWithMessage, IDOK, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    platform::ui::PumpMessages();
    EXPECT_EQ(GetForegroundWindow(), frame);
    EXPECT_EQ(WindowFromPoint(inside), settings);
    // Hit testing and painting have to agree: the frame must not have drawn over the dialog
    // either.
    EXPECT_EQ(Pixel(inside.x, inside.y), Rgb(RGB(200, 30, 30)));
    // Bringing the frame forward itself keeps the order too.
    SetForegroundWindow(frame);
    platform::ui::PumpMessages();
    EXPECT_EQ(WindowFromPoint(inside), settings);
}

TEST_F(DialogTest, EnterAndEscapeEndTheModalDialog) {
    struct Case {
        UINT key;
        INT_PTR result;
    };
    for (const Case c : {Case{VK_RETURN, IDOK}, Case{VK_ESCAPE, IDCANCEL}}) {
        PinDialog dialog;
        // Enter goes through OnOK, which validates first. Four characters and the default count of
        // 3 pass, so the dialog can close; a failing value would keep the loop running.
        dialog.pin = L"1234";
        static UINT key = 0;
        // Set in each round, since the static's initialiser runs only the first time and the
        // callback can't capture c.
        key = c.key;
        HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
        SetTimer(owner, 1, 1, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
            KillTimer(hwnd, id);
            platform::ui::InjectKey(key, true);
            platform::ui::InjectKey(key, false);
        });
        dialog.m_pParentWnd = CWnd::FromHandle(owner);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.key;
    }
}

TEST_F(DialogTest, DataExchangeBothWaysAndFailedValidationKeepsTheDialogOpen) {
    PinDialog dialog;
    dialog.pin = L"1234";
    ASSERT_TRUE(dialog.Create(idPinDialog));
    Keep(dialog.m_hWnd);
    // OnInitDialog pushed the members into the controls.
    CString text;
    dialog.GetDlgItemText(idEdit, text);
    EXPECT_EQ(text, L"1234");
    dialog.GetDlgItemText(idCount, text);
    EXPECT_EQ(text, L"3");
    EXPECT_EQ(dialog.IsDlgButtonChecked(idCheck), 1u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(idRadio + 2), 1u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(idRadio), 0u);

    // Controls back into the members.
    dialog.SetDlgItemText(idEdit, L"9876");
    // The spaces around the digit must be accepted, giving 7.
    dialog.SetDlgItemText(idCount, L" 7 ");
    dialog.CheckDlgButton(idCheck, 0);
    dialog.CheckRadioButton(idRadio, idRadio + 2, idRadio);
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.pin, L"9876");
    EXPECT_EQ(dialog.count, 7);
    EXPECT_EQ(dialog.remember, 0);
    EXPECT_EQ(dialog.choice, 0);

    // Failed validations: the user is told, later members keep their values, OnOK does not
    // close the dialog.
    std::vector<std::wstring> told;
    // Answers each message box at once and records its text; without it a failed validation would
    // wait for a user.
    platform::ui::SetMessageBoxAutoAnswer([&](LPCTSTR message, LPCTSTR, UINT) {
        told.push_back(message);
        return IDOK;
    });
    struct Case {
        const wchar_t* pin;
        const wchar_t* count;
        const wchar_t* message;
    };
    // Each row breaks one rule: nine characters where eight are allowed, text that is not a
    // number, and 12 where 9 is the most.
    const Case cases[] = {
        {L"123456789", L"5", L"Enter no more than 8 characters."},
        {L"1", L"x5", L"Please enter an integer."},
        {L"1", L"12", L"Enter an integer between 1 and 9."},
    };
    for (const auto& c : cases) {
        told.clear();
        // A marker the check box can't produce: the control is unchecked, so an exchange that got
        // past the failure would turn 5 into 0.
        dialog.remember = 5;
        dialog.SetDlgItemText(idEdit, c.pin);
        dialog.SetDlgItemText(idCount, c.count);
        // The same command the OK button sends, so OnOK runs its validation and has to refuse to
        // close.
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << c.message;
        ASSERT_EQ(told.size(), 1u) << c.message;
        EXPECT_EQ(told[0], c.message);
        EXPECT_EQ(dialog.remember, 5) << c.message;
        // Fails again and reports again, which is why told is counted before this and cleared at
        // the start of each round.
        EXPECT_FALSE(dialog.UpdateData(TRUE));
    }
    dialog.DestroyWindow();
}

TEST_F(DialogTest, StringTablesFeedLoadString) {
    CString text;
    EXPECT_TRUE(text.LoadString(4001));
    EXPECT_EQ(text, L"From the table");
    EXPECT_FALSE(text.LoadString(4002));
    TCHAR buffer[5] = {};
    // Room for five characters, one of them the terminator, so the text is cut to four and the
    // return value counts what was copied without the terminator.
    EXPECT_EQ(LoadString(nullptr, 4001, buffer, 5), 4);
    EXPECT_EQ(std::wstring(buffer), L"From");
}

} // namespace
