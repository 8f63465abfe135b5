// A plug-in of folders for the box scenarios in a real host: "Messages" with "Inbox" (holding
// "Old") and "Sent" (holding "Archive"), each with rows of its own. The folders write what
// happens to them on the trace part "BoxTest"; command 40001 opens a detail view of the shown
// folder, which sets the box view's Done-button flag.

#include "plugins/boxes/BaseItem.h"
#include "plugins/boxes/BoxDlg.h"
#include "plugins/boxes/BoxService.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"

#include "platform/gdi/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Menu.h"

#include <cwchar>
#include <memory>
#include <vector>

namespace {

constexpr UINT kOpenDetailCommand = 40001;

// The part is made on first use, not while the plug-in is being loaded.
CPartTrace& TestTrace() {
    static CPartTrace part(L"BoxTest");
    return part;
}

// Looked up afresh on each call, and null when no box service is registered. The cast relies on
// the name "CBoxService" belonging to a CBoxService.
CBoxDlg* BoxView() {
    CBaseService* service = CBaseService::GetServiceManager()->GetService(L"CBoxService");
    return service ? static_cast<CBoxService*>(service)->GetDialogue() : nullptr;
}

class Item : public CBaseItem {};

class Folder : public CBaseItemFolder {
public:
    // The vector gets its full size here and is not resized later, so the item pointers given to
    // the box stay valid as long as the folder does.
    Folder(const wchar_t* name, int count) : items(static_cast<std::size_t>(count)) {
        m_strName = name;
    }
    CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) override {
        if (index < 0 || index >= GetItemCount())
            return nullptr;
        CString text;
        // Rows count from 0 and texts from 1: row 0 of "Inbox" reads "Inbox message 1".
        text.Format(L"%s message %d", static_cast<LPCTSTR>(m_strName), index + 1);
        // In a row of 32 pixels the first line takes 4 to 18 and the second 17 to 32, so they
        // share one pixel.
        ClipDraw(dc, text, CRect(rect.left + 6, rect.top + 4, rect.right - 6, rect.top + 18));
        ClipDraw(dc, L"A longer second line that the row has to cut short",
                 CRect(rect.left + 6, rect.top + 17, rect.right - 6, rect.bottom));
        return &items[static_cast<std::size_t>(index)];
    }
    void OnClick(CWnd*, const POINT& point) override {
        TestTrace().Output(TRACE_INFO, L"%s click %d %d\n", static_cast<LPCTSTR>(m_strName),
                           static_cast<int>(point.x), static_cast<int>(point.y));
    }
    bool OnCommand(CWnd*, UINT wParam, LPARAM) override {
        // Traced before the check, so a scenario also sees commands that this folder does not
        // take.
        TestTrace().Output(TRACE_INFO, L"%s command %u\n", static_cast<LPCTSTR>(m_strName),
                           static_cast<unsigned>(LOWORD(wParam)));
        // The shown-folder test matters because every folder offers the same command number;
        // without it, whichever folder was asked first would open.
        if (LOWORD(wParam) == kOpenDetailCommand && BoxView()->GetShownFolder() == this) {
            detailOpen = true;
            BoxView()->m_bOkBtnVisible = true;
            return true;
        }
        return false;
    }
    CBaseItem* GetItem(int index) override {
        return index >= 0 && index < GetItemCount() ? &items[static_cast<std::size_t>(index)]
                                                    : nullptr;
    }
    int GetItemCount() override { return static_cast<int>(items.size()); }
    int GetItemHeight() override { return 32; }
    bool CloseDetailView() override {
        // The first OnOK clears detailOpen, so one turn is enough; the bound keeps the loop from
        // running on if that ever changes.
        for (int attempt = 0; attempt < 12 && detailOpen; ++attempt)
            OnOK();
        return !detailOpen;
    }
    bool IsInDetailView(CBaseItem*) override { return detailOpen; }
    void AppendMenuW(CMenu* menu) override {
        // All folders add the same number, so picking "Open Sent" while "Messages" is shown opens
        // the detail view of "Messages".
        menu->AppendMenu(MF_STRING, kOpenDetailCommand, L"Open " + m_strName);
    }
    void OnOK() override {
        // Written even when no detail view is open, so the trace shows each OnOK that arrives.
        TestTrace().Output(TRACE_INFO, L"%s ok\n", static_cast<LPCTSTR>(m_strName));
        if (detailOpen) {
            // The folder's own flag and the box view's flag are cleared together, just as
            // OnCommand set them together.
            detailOpen = false;
            BoxView()->m_bOkBtnVisible = false;
        }
    }

    std::vector<Item> items;
    bool detailOpen = false;
};

// Has nothing to draw: it is there to build the folders in OnInitialUpdate and to own them
// afterwards.
class FoldersView : public CView {
public:
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override {
        CView::OnInitialUpdate();
        CBoxDlg* box = BoxView();
        // Without a box service the plug-in still loads, but makes no folders.
        if (!box)
            return;
        messages = std::make_unique<Folder>(L"Messages", 12);
        inbox = std::make_unique<Folder>(L"Inbox", 40);
        old = std::make_unique<Folder>(L"Old", 3);
        sent = std::make_unique<Folder>(L"Sent", 2);
        archive = std::make_unique<Folder>(L"Archive", 0);
        // The tree is linked from the leaves up and handed over last, so the box gets "Messages"
        // with all its subfolders already in place.
        inbox->AddSubItemFolder(old.get());
        sent->AddSubItemFolder(archive.get());
        messages->AddSubItemFolder(inbox.get());
        messages->AddSubItemFolder(sent.get());
        box->AddItemFolder(messages.get());
        TestTrace().Output(TRACE_INFO, L"folders added, drop %d x %d\n", box->GetDropWidth(),
                           box->GetDropHeight());
    }
    // The box and the parent folders get plain pointers; these members own the folders, which
    // therefore live as long as this view.
    std::unique_ptr<Folder> messages, inbox, old, sent, archive;
};

class FoldersService : public CBaseService {
public:
    FoldersService() { m_pView = new FoldersView; }
    ~FoldersService() override {
        // A view deletes itself together with its window, so deleting it here as well would free
        // it twice. One that never got a window has to be deleted directly.
        if (m_pView && m_pView->m_hWnd)
            m_pView->DestroyWindow();
        else
            delete m_pView;
    }
    const wchar_t* getnclassname() const override { return L"CBoxTestFolders"; }
    const wchar_t* getnclass() const override { return L"CBoxTestFolders"; }
    bool isnclass(const wchar_t* name) const override {
        // Accepts a null name, and answers only to its own class name, not to that of its base.
        return name && std::wcscmp(name, L"CBoxTestFolders") == 0;
    }
};

} // namespace

// C linkage keeps the exported name plain, so it can be looked up in the library as
// "CreateService".
extern "C" CBaseService* CreateService() {
    return new FoldersService;
}
