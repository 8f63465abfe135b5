// The contact-number picker in the host beside the phone, address book and message writer,
// against the phone simulator: requests posted by another program for contacts with none, one
// and several numbers, to call and to write a message, and a request older than the start-up.

#include "../../phone/tests/PhoneHostFixture.h"

#include "plugins/contactnumbers/ContactNumbersDlg.h"
#include "plugins/contactnumbers/ContactNumbersService.h"
#include "plugins/messagewriter/MessageWriterService.h"

#include "framework/ServiceManager.h"
#include "framework/WMBindings.h"
#include "outside/facadel/UIManager.h"

#include "platform/store/ContactStore.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

using namespace phonetest;

namespace {

// Run as a program of its own: posts one message to the phone program's main window.
[[noreturn]] void PostFromOtherProgram(const char* request) {
    int message = 0;
    long contact = 0;
    // Both fields must parse, as in "1024,7"; exit code 2 marks a malformed request, apart from 1
    // for a window not found or a post refused. _exit ends the process without running exit
    // handlers or static destructors.
    if (std::sscanf(request, "%d,%ld", &message, &contact) != 2)
        _exit(2);
    const HWND window = FindWindow(CGSMApp::kFrameWindowClass, nullptr);
    _exit(window != nullptr &&
                  PostMessage(window, static_cast<UINT>(message), static_cast<WPARAM>(contact), 0)
              ? 0
              : 1);
}

// The initialiser runs while the program's statics are set up, so a copy of the test binary
// started with the variable set posts its message and ends before a test can run. In a normal run
// the variable is absent and the value is simply false.
const bool otherProgram = [] {
    if (const char* request = std::getenv("KV_POST_CONTACT_REQUEST"))
        PostFromOtherProgram(request);
    return false;
}();

// One, three and no numbers: the three cases the picker tells apart. The FileAs texts are the keys
// the tests look contacts up by, so a change here must be repeated there.
constexpr const wchar_t* kContacts = LR"(
[contact]
FileAs=Solo, Sam
MobileTelephoneNumber=0701111111
[contact]
FileAs=Many, Mia
MobileTelephoneNumber=0702222222
HomeTelephoneNumber=+46 8 333 33 33
BusinessTelephoneNumber=0104444444
[contact]
FileAs=Nobody, Ned
CompanyName=Nothing Ltd
)";

class ContactNumbersTest : public PhoneHostTest {
protected:
    std::vector<std::pair<std::wstring, std::wstring>> OtherServices() const override {
        return {{L"30", L"Namestow.dll"}, {L"50", L"Quillpad.dll"}, {L"80", L"Digitroll.dll"}};
    }

    void SetUp() override {
        // The fixture is set up first; the contacts are then loaded before StartPicker starts the
        // host, so they are in place for the first request.
        PhoneHostTest::SetUp();
        platform::store::ContactsTextError error;
        ASSERT_EQ(platform::store::LoadContactsText(kContacts, &error), ERROR_SUCCESS)
            << error.line;
        auto store = platform::store::ContactStore::Create();
        ASSERT_EQ(store->Logon(), ERROR_SUCCESS);
        platform::store::ContactFolder folder;
        ASSERT_EQ(store->GetDefaultFolder(platform::store::kFolderContacts, folder), ERROR_SUCCESS);
        long count = 0;
        folder.Count(count);
        // Positions count from one, hence the inclusive end. The store assigns the ids, so they
        // are read back and kept by name instead of being written into the tests.
        for (long position = 1; position <= count; ++position) {
            platform::store::Contact contact;
            ASSERT_EQ(folder.Item(position, contact), ERROR_SUCCESS);
            oids[contact.Get(platform::store::ContactProperty::FileAs)] =
                static_cast<long>(contact.Oid());
        }
        // No box waits for a user: its text and caption are recorded, and `answer` is read when
        // the box opens. A test can therefore change the answer after set-up.
        platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR caption, UINT) {
            boxes.push_back({text ? text : L"", caption ? caption : L"", 0});
            return answer;
        });
    }

    void StartPicker() {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(LoggedOn());
        // Checked before the next line calls through the pointer; the accessors below, such as
        // View, rely on this check and do not repeat it.
        ASSERT_NE(Service(), nullptr);
        ASSERT_TRUE(Service()->IsInitialized());
    }

    CContactNumbersService* Service() const {
        // The cast is unchecked and rests on the class name asked for, so name and type must
        // change together.
        return static_cast<CContactNumbersService*>(
            CServiceManager::GetServiceManager()->GetService(L"CContactNumbersService"));
    }
    CContactNumbersDlg* View() const { return Service()->GetNumberView(); }
    CMessageWriterDlg* Composer() const {
        return static_cast<CMessageWriterService*>(
                   CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService"))
            ->GetDialogue();
    }
    CString Recipients() const {
        CString text;
        Composer()->GetRecipients()->GetWindowText(text);
        return text;
    }
    CBaseService* Shown() const {
        // The UI manager knows the visible view only by index; the service manager turns that
        // index into the service, whose class name the tests compare.
        return CServiceManager::GetServiceManager()->GetServiceAt(
            CUIManager::m_uimanager->GetCurrentIndex());
    }
    bool Showing(const wchar_t* className) {
        // A view switch may need several messages to complete, so the condition is tried
        // repeatedly while the loop runs. The null test covers moments when the index belongs to
        // no service.
        return PumpUntil([&] { return Shown() != nullptr && Shown()->isnclass(className); });
    }

    // Another program posts the request to the phone program's main window.
    void PostFromAnotherProgram(int message, const std::wstring& contact) {
        // A name that was not loaded gets 999999, which stands for a contact that is gone. count()
        // is asked first because operator[] would add the missing name with id 0.
        const long oid = oids.count(contact) ? oids[contact] : 999999;
        // Everything the child needs is made before the fork: this process has many threads,
        // and a lock one of them held (the allocator's) would never be released in the child.
        const std::string request =
            "KV_POST_CONTACT_REQUEST=" + std::to_string(message) + "," + std::to_string(oid);
        // The array holds pointers, not copies: `request` must live until execve has read it, and
        // the list must end in a null pointer.
        std::vector<char*> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.push_back(*entry);
        environment.push_back(const_cast<char*>(request.c_str()));
        environment.push_back(nullptr);
        char programName[] = "poster";
        char* arguments[] = {programName, nullptr};
        const pid_t child = fork();
        if (child == 0) {
            // /proc/self/exe is this same test binary, so the child starts over as a new program,
            // finds the variable during static initialisation and posts. The line after it is
            // reached only if execve fails; 127 then makes the exit check below fail.
            execve("/proc/self/exe", arguments, environment.data());
            _exit(127);
        }
        ASSERT_GT(child, 0);
        int status = -1;
        // The poster's message reaches this process's window through the window table; keep the
        // loop running while it looks the window up.
        const bool ended = PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
        // After a timeout the child is killed and then waited for, so that it is gone and reaped
        // before the assertion below ends the helper.
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(ended);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The child's exit proves only that the message was posted. Pumping once more lets it be
        // handled before the caller checks, for example, the recorded boxes.
        platform::ui::PumpMessages();
    }

    std::vector<std::wstring> Rows() {
        std::vector<std::wstring> rows;
        CListCtrl& list = View()->GetList();
        // Each row becomes one text, column 0 and column 1 with a space between; column 0 holds
        // the number, so tests search for a number within the text.
        for (int row = 0; row < list.GetItemCount(); ++row)
            rows.push_back(std::wstring(list.GetItemText(row, 0).GetString()) + L" " +
                           list.GetItemText(row, 1).GetString());
        return rows;
    }

    void TapRow(int row) {
        CListCtrl& list = View()->GetList();
        CRect item;
        ASSERT_TRUE(list.GetItemRect(row, &item, LVIR_BOUNDS));
        // The list gives the row's rectangle in its own coordinates, while the tap is injected in
        // screen coordinates. The tap lands 20 pixels from the left edge at half height: a row
        // from 40 to 60 is hit at 50.
        list.ClientToScreen(&item);
        platform::ui::InjectTap(item.left + 20, (item.top + item.bottom) / 2);
        platform::ui::PumpMessages();
    }

    std::map<std::wstring, long> oids;
    int answer = IDYES;
};

TEST_F(ContactNumbersTest, OneNumberIsDialledAtOnce) {
    StartPicker();
    // Kept to prove that a single number is dialled without the view changing, even to another
    // view of the phone.
    const CBaseService* before = Shown();
    PostFromAnotherProgram(CContactNumbersService::WM_KVFIRSTMESSAGE, L"Solo, Sam");
    EXPECT_TRUE(Sim().WaitForLog("ATD0701111111"));
    EXPECT_EQ(Shown(), before);
    EXPECT_FALSE(Service()->IsTemporaryShown());
}

TEST_F(ContactNumbersTest, SeveralNumbersAreListedAndATapFillsTheStrip) {
    StartPicker();
    PostFromAnotherProgram(CContactNumbersService::WM_KVFIRSTMESSAGE, L"Many, Mia");
    ASSERT_TRUE(Showing(L"CContactNumbersService"));
    EXPECT_TRUE(Service()->IsTemporaryShown());
    ASSERT_EQ(Rows().size(), 3u);
    // The business number comes first in the list although it stands last in the contact's text,
    // so rows do not follow the order of the source.
    EXPECT_NE(Rows()[0].find(L"0104444444"), std::wstring::npos);
    EXPECT_EQ(View()->GetName(), CString(L"Many, Mia"));
    EXPECT_EQ(View()->GetPrompt(), CString(L"Select a number to call."));
    EXPECT_EQ(View()->GetCancelText(), CString(L"Close"));
    // When calling, the tap itself picks the number, so there is nothing for an OK key to confirm.
    EXPECT_FALSE(View()->IsOkShown());

    TapRow(2);
    // The expected number is read from the tapped row, so this check holds whichever of the
    // remaining numbers is in row 2.
    const std::wstring tapped = View()->GetList().GetItemText(2, 0).GetString();
    EXPECT_EQ(Phone()->GetDisplayHelper()->getnumber(), CString(tapped.c_str()));
    EXPECT_EQ(Phone()->GetDisplayHelper()->getname(), CString(L"Many, Mia"));
    EXPECT_EQ(Sim().Log().find("ATD"), std::string::npos); // shown, not dialled

    // Close: back to the view before, and the strip emptied with no call up.
    View()->OnCancel();
    EXPECT_FALSE(Shown()->isnclass(L"CContactNumbersService"));
    EXPECT_TRUE(Phone()->GetDisplayHelper()->getnumber().IsEmpty());
}

TEST_F(ContactNumbersTest, NoNumberAndAVanishedContactShowTheEmptyView) {
    StartPicker();
    // Ned exists but has no number; the second name is not in `oids` and goes out as 999999. Both
    // must end in the same view, which is closed on each pass so that the next one has to bring it
    // up again.
    for (const wchar_t* contact : {L"Nobody, Ned", L"a contact deleted since"}) {
        PostFromAnotherProgram(CContactNumbersService::WM_KVFIRSTMESSAGE, contact);
        ASSERT_TRUE(Showing(L"CContactNumbersService"));
        EXPECT_TRUE(Rows().empty());
        EXPECT_EQ(View()->GetPrompt(), CString(L"There is no number."));
        EXPECT_EQ(View()->GetCancelText(), CString(L"Close"));
        EXPECT_TRUE(Service()->IsTemporaryShown());
        View()->OnCancel();
        EXPECT_FALSE(Shown()->isnclass(L"CContactNumbersService"));
    }
}

TEST_F(ContactNumbersTest, AnAnsweredCallTakesTheEmptyViewOffTheScreen) {
    StartPicker();
    PostFromAnotherProgram(CContactNumbersService::WM_KVFIRSTMESSAGE, L"Nobody, Ned");
    ASSERT_TRUE(Showing(L"CContactNumbersService"));
    // The simulator's empty reply means the command was accepted. The call rings while the
    // picker's empty view is still up.
    ASSERT_EQ(Sim().Ctl("call +4670999"), "");
    ASSERT_TRUE(Shows(L"Incoming Call", L"+4670999"));
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATA"));
    // ATA in the log shows only that the answer was sent; the view may leave some messages later,
    // so the loop runs on until it has.
    EXPECT_TRUE(PumpUntil([&] { return !Shown()->isnclass(L"CContactNumbersService"); }));
    EXPECT_FALSE(Service()->IsTemporaryShown());
}

TEST_F(ContactNumbersTest, AMessageToOneOfTwoNumbersGoesToTheComposer) {
    StartPicker();
    PostFromAnotherProgram(CContactNumbersService::kMessageContactMessage, L"Many, Mia");
    ASSERT_TRUE(Showing(L"CContactNumbersService"));
    EXPECT_EQ(View()->GetPrompt(), CString(L"Select a number to sms."));
    EXPECT_EQ(View()->GetCancelText(), CString(L"Cancel"));
    EXPECT_TRUE(View()->IsOkShown());
    // In message mode a tap only chooses.
    TapRow(1);
    EXPECT_TRUE(Phone()->GetDisplayHelper()->getnumber().IsEmpty());
    // Read before OnOk, which hands the number over and leaves the picker for the composer.
    const CString chosen = View()->GetList().GetItemText(1, 0);
    View()->OnOk();
    EXPECT_TRUE(Showing(L"CMessageWriterService"));
    EXPECT_EQ(Recipients(), chosen);
    // The composer held no draft, so no question about discarding was due.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ContactNumbersTest, AComposerInUseIsAskedFirst) {
    StartPicker();
    // A recipient and a body put the composer in use, which is what brings up the question.
    ASSERT_TRUE(Composer()->SetMessage(L"555", L"", L"Draft", false, false));
    struct Case {
        int answer;
        const wchar_t* recipients;
        const wchar_t* body;
    } cases[] = {{IDNO, L"555", L"Draft"}, {IDYES, L"0701111111", L""}};
    // The order matters: No keeps the 555 draft, so the second pass still has something to ask
    // about; Yes then replaces it with Sam's number and an empty body.
    for (const Case& c : cases) {
        answer = c.answer;
        boxes.clear();
        // One number: handed over without a list.
        PostFromAnotherProgram(CContactNumbersService::kMessageContactMessage, L"Solo, Sam");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, L"Composing message. Discard changes?");
        EXPECT_EQ(boxes[0].caption, L"Confirm");
        EXPECT_TRUE(Showing(L"CMessageWriterService"));
        EXPECT_EQ(Recipients(), CString(c.recipients));
        EXPECT_EQ(Composer()->GetBody()->GetText(), CString(c.body));
        // Leaves the composer, so that on the next pass Showing proves a new switch and not the
        // view left over from this one.
        ASSERT_NE(CUIManager::m_uimanager->SwitchView(0), nullptr);
    }
}

TEST_F(ContactNumbersTest, ARequestBeforeStartUpIsCarriedOutThen) {
    StartPicker();
    // A second picker, as the host holds it before the framework reports its start.
    CContactNumbersService early;
    // Out of the message bindings, `early` gets only the requests passed to it directly below.
    CServiceManager::GetServiceManager()->GetWMBindings()->RemoveService(&early);
    ASSERT_FALSE(early.IsInitialized());
    // Mia's request would open a list and Sam's would dial, so the outcome shows which of the two
    // was kept.
    early.OnMessage(CContactNumbersService::WM_KVFIRSTMESSAGE, oids[L"Many, Mia"], 0);
    early.OnMessage(CContactNumbersService::WM_KVFIRSTMESSAGE, oids[L"Solo, Sam"], 0);
    EXPECT_EQ(early.GetPendingContact(), oids[L"Solo, Sam"]); // the last one only
    EXPECT_EQ(Sim().Log().find("ATD"), std::string::npos);

    COnFramework started(COnFramework::STARTED);
    // The event goes to `early` alone. Handling it must both clear the pending contact, so the
    // request is not repeated, and dial Sam's number.
    early.OnFramework(started);
    EXPECT_TRUE(early.IsInitialized());
    EXPECT_EQ(early.GetPendingContact(), CContactNumbersService::kNoPendingContact);
    EXPECT_TRUE(Sim().WaitForLog("ATD0701111111"));
}

} // namespace
