// The file-open dialog: filter lists and patterns, folder listings of the device root, and
// the modal dialog driven through its controls: entering a folder, the default extension,
// cancel, a too-small buffer and the framework's CFileDialog.

#include "platform/controls/FileDialog.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef LB_GETCOUNT
#define LB_GETCOUNT 0x018B
#endif

namespace {

using platform::controls::FolderEntry;

// Names and patterns alternate, each ended by a NUL. The literal's own NUL follows the last one
// written and forms the empty string that ends the list.
constexpr wchar_t soundFilter[] = L"Sound Files (*.wav)\0*.wav\0All Files (*.*)\0*.*\0";

TEST(FileFilterTest, PairsOfNamesAndPatterns) {
    const auto filters = platform::controls::ParseFileFilter(soundFilter);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, L"Sound Files (*.wav)");
    EXPECT_EQ(filters[0].patterns, L"*.wav");
    EXPECT_EQ(filters[1].patterns, L"*.*");
    EXPECT_TRUE(platform::controls::ParseFileFilter(nullptr).empty());
    // A name without its patterns is dropped, not read past the end.
    EXPECT_EQ(platform::controls::ParseFileFilter(L"Text\0*.txt\0Broken\0").size(), 1u);

    struct Case {
        const wchar_t* name;
        const wchar_t* patterns;
        bool matches;
    };
    const Case cases[] = {
        {L"ring.wav", L"*.wav", true},
        {L"RING.WAV", L"*.wav", true},
        {L"ring.wav.bak", L"*.wav", false},
        {L"README", L"*.*", true},
        {L"tone.mp3", L"*.wav;*.mp3", true},
        {L"tone.mp3", L"*.wav; *.mp3", true},
        {L"abc.txt", L"a?c.txt", true},
        {L"ac.txt", L"a?c.txt", false},
        {L"x.wav", L"", false},
        {L"a.b.c", L"*.c", true},
    };
    // Case is ignored, "*.*" also takes a name without a dot, "?" stands for exactly one
    // character, and spaces after a semicolon are skipped. An empty pattern matches nothing. The
    // wide strings are narrowed so that a failure prints readable names.
    for (const Case& c : cases)
        EXPECT_EQ(platform::controls::MatchesFilePattern(c.name, c.patterns), c.matches)
            << std::string(c.name, c.name + std::wcslen(c.name)) << " "
            << std::string(c.patterns, c.patterns + std::wcslen(c.patterns));
}

// GetOpenFileName does not return until the dialog closes, so a test queues its actions in steps
// beforehand. A timer on the owner window then runs them from inside the dialog's own message
// loop.
class FileDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        // steps is static, so entries left by a failed test would otherwise run in the next one.
        steps.clear();
        // The names cover the listing rules: mixed case for sorting and matching, a dot folder
        // that must stay hidden, and a text file that the sound filter leaves out.
        const auto documents = root.path() / "My Documents";
        std::filesystem::create_directories(documents / "Tones");
        std::filesystem::create_directories(documents / "archive");
        std::filesystem::create_directories(documents / ".hidden");
        for (const char* name : {"ring.wav", "Alarm.WAV", "notes.txt"})
            std::ofstream(documents / name) << "x";
        std::ofstream(documents / "Tones" / "beep.wav") << "x";
    }

    // The owner has the same window class, so the title tells them apart. The result is null until
    // the dialog is up.
    static HWND Dialog() { return FindWindow(WC_DIALOG, L"Open"); }

    static std::vector<std::wstring> ListedItems() {
        std::vector<std::wstring> items;
        const LRESULT count = SendDlgItemMessage(Dialog(), IDC_FILE_LIST, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[MAX_PATH] = {};
            SendDlgItemMessage(Dialog(), IDC_FILE_LIST, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    }

    // Selects and double-taps a list row as the list box reports it.
    static void Choose(int index, UINT code) {
        HWND dialog = Dialog();
        SendDlgItemMessage(dialog, IDC_FILE_LIST, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // LB_SETCURSEL sends no notification, so the one that a tap would cause is sent by hand.
        // It is handled before this returns.
        SendMessage(dialog, WM_COMMAND, MAKELONG(IDC_FILE_LIST, code),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_FILE_LIST)));
    }

    static void Press(UINT key) {
        platform::ui::InjectKey(key, true);
        platform::ui::InjectKey(key, false);
    }

    // Runs the steps one per timer tick inside the dialog's loop.
    void RunSteps() {
        // Must come before Request, which copies owner into the structure. The steps may be
        // assigned afterwards, because the timer does not fire until messages are pumped.
        owner = CreateWindowEx(0, WC_DIALOG, L"Owner", WS_POPUP | WS_VISIBLE, 0, 26, 240, 260,
                               nullptr, nullptr, nullptr, nullptr);
        // The callback is a plain function pointer and its lambda can capture nothing, which is
        // why steps and Dialog are static.
        SetTimer(owner, 1, 5, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
            if (!Dialog())
                return; // not up yet
            if (steps.empty()) {
                KillTimer(hwnd, id);
                return;
            }
            // The step is taken off the list before it runs, so a timer message handled while it
            // is still running cannot start it twice.
            auto step = steps.front();
            steps.erase(steps.begin());
            step();
        });
    }
    void TearDown() override {
        if (owner)
            DestroyWindow(owner);
        platform::ui::PumpMessages();
    }

    // buffer is kept by pointer and must stay alive during the dialog. nFilterIndex is left at 0,
    // and the default extension is given in the "*.wav" form.
    OPENFILENAME Request(wchar_t* buffer, DWORD size) {
        OPENFILENAME ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = soundFilter;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = size;
        ofn.lpstrDefExt = L"*.wav";
        ofn.Flags = OFN_FILEMUSTEXIST;
        return ofn;
    }

    platform::testing::TempDeviceRoot root;
    HWND owner = nullptr;
    static inline std::vector<std::function<void()>> steps;
};

TEST_F(FileDialogTest, FoldersFirstThenMatchingFilesWithoutHiddenOnes) {
    const auto entries = platform::controls::ListFolder(L"\\My Documents", L"*.wav");
    std::vector<std::wstring> names;
    for (const FolderEntry& e : entries)
        names.push_back((e.folder ? L"[" : L"") + e.name + (e.folder ? L"]" : L""));
    // Upper and lower case sort together: "archive" comes before "Tones", and "Alarm.WAV" before
    // "ring.wav".
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"[archive]", L"[Tones]", L"Alarm.WAV", L"ring.wav"}));
    EXPECT_TRUE(platform::controls::ListFolder(L"\\Missing", L"*.*").empty());
}

TEST_F(FileDialogTest, BadRequestsFailWithTheirErrors) {
    OPENFILENAME ofn{};
    EXPECT_FALSE(GetOpenFileName(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    // With the size right, the request gets past the first check, but it still has no file buffer
    // and fails with another error.
    ofn.lStructSize = sizeof(ofn);
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

TEST_F(FileDialogTest, EnteringAFolderAndTypingANameWithoutExtension) {
    RunSteps();
    std::vector<std::wstring> first;
    std::vector<std::wstring> inside;
    // The steps hold references to first and inside. This works because they run within
    // GetOpenFileName, while both vectors are in scope.
    steps = {
        [&] {
            first = ListedItems();
            Choose(2, LBN_DBLCLK); // "[Tones]"
        },
        [&] {
            inside = ListedItems();
            SetDlgItemText(Dialog(), IDC_FILE_NAME, L"beep");
            // The key is queued and reaches the dialog after the step returns. The name has no
            // extension, so ".wav" is added from the default, and the file is looked up in the
            // folder just entered.
            Press(VK_RETURN);
        },
    };
    wchar_t file[MAX_PATH] = {};
    OPENFILENAME ofn = Request(file, MAX_PATH);
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(first, (std::vector<std::wstring>{L"[..]", L"[archive]", L"[Tones]", L"Alarm.WAV",
                                                L"ring.wav"}));
    EXPECT_EQ(inside, (std::vector<std::wstring>{L"[..]", L"beep.wav"}));
    EXPECT_STREQ(file, L"\\My Documents\\Tones\\beep.wav");
    // "\My Documents\Tones\" has 20 characters, so the name starts at index 20. "beep." takes five
    // more, which puts the extension at 25.
    EXPECT_EQ(ofn.nFileOffset, 20);
    EXPECT_EQ(ofn.nFileExtension, 25);
    // Filters are numbered from 1, so the 0 in the request has become the first one.
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, CancelAndAMissingFileChooseNothing) {
    RunSteps();
    steps = {[] {
        // A typed name is dropped by Cancel; the caller's buffer stays as it was.
        SetDlgItemText(Dialog(), IDC_FILE_NAME, L"missing");
        // Posted, not sent, so that the step has returned before the dialog handles the Cancel.
        PostMessage(Dialog(), WM_COMMAND, IDCANCEL, 0);
    }};
    wchar_t file[MAX_PATH] = L"\\My Documents\\ring.wav";
    OPENFILENAME ofn = Request(file, MAX_PATH);
    EXPECT_FALSE(GetOpenFileName(&ofn));
    // Both a cancel and an error return FALSE; a zero here marks the cancel.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, L"\\My Documents\\ring.wav");
}

TEST_F(FileDialogTest, ABufferTooSmallReportsTheLengthNeeded) {
    RunSteps();
    // Row 4, because "[..]", "[archive]", "[Tones]" and "Alarm.WAV" come first.
    steps = {[] { Choose(4, LBN_DBLCLK); }}; // "ring.wav"
    wchar_t file[8] = {};
    OPENFILENAME ofn = Request(file, 8);
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // On this error the first element holds the needed size instead of text: 14 characters for the
    // folder with its backslashes, 8 for the name and 1 for the NUL.
    EXPECT_EQ(static_cast<int>(file[0]), 23); // "\My Documents\ring.wav" and its NUL
}

TEST_F(FileDialogTest, FrameworkDialogTakesTheBarFilter) {
    RunSteps();
    // A change of selection only fills the name field and leaves the dialog open, so a second step
    // presses Enter to accept it.
    steps = {[] {
                 Choose(4, LBN_SELCHANGE); // "ring.wav" into the name field
             },
             [] { Press(VK_RETURN); }};
    // Bars stand in for the NULs of the plain filter string, and two of them end it.
    CFileDialog dialog(TRUE, L"*.wav", nullptr, OFN_FILEMUSTEXIST,
                       L"Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||", CWnd::FromHandle(owner));
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_STREQ(dialog.GetPathName(), L"\\My Documents\\ring.wav");
    EXPECT_STREQ(dialog.GetFileName(), L"ring.wav");
    EXPECT_STREQ(dialog.GetFileExt(), L"wav");
    EXPECT_STREQ(dialog.GetFileTitle(), L"ring");
}

} // namespace
