// One plug-in source built into several test libraries: the build chooses its class name,
// whether it has a view and a toolbar image, its tooltip and whether it is enabled. Each
// service writes what happens to it on the trace part "HostTest", so a test reads the order
// of events from the host's trace file, in its own process or in a started host. A service
// named in KV_HOST_TEST_BOX_ON_START shows a modal box while it hears the framework start, as
// a start-up tip would.

#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/Trace.h"

#include "platform/base/Module.h"
#include "platform/gdi/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/WinApp.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

CPartTrace& TestTrace() {
    static CPartTrace part(L"HostTest");
    return part;
}

// A colour of the class's own, so a test can tell on the screen which view is where.
COLORREF ClassColour() {
    unsigned hash = 2166136261u;
    for (const wchar_t* c = KV_TEST_CLASS; *c; ++c)
        hash = (hash ^ static_cast<unsigned>(*c)) * 16777619u;
    return RGB(hash & 0xFF, (hash >> 8) & 0xFF, (hash >> 16) & 0xFF);
}

class CTestView : public CView {
public:
    void OnDraw(CDC* dc) override {
        CRect client;
        GetClientRect(&client);
        dc->FillSolidRect(&client, ClassColour());
        if (!painted) {
            painted = true;
            TestTrace().Output(TRACE_INFO, L"%s painted\n", KV_TEST_CLASS);
        }
    }
    void OnInitialUpdate() override {
        // Which module's resources the host made current for this view.
        const bool own = AfxGetResourceHandle() ==
                         platform::ModuleFromAddress(reinterpret_cast<const void*>(&TestTrace));
        TestTrace().Output(TRACE_INFO, L"%s initial update, own resources %d\n", KV_TEST_CLASS,
                           own ? 1 : 0);
        CView::OnInitialUpdate();
    }
    // Which view the shell's Done button reached, however the command was routed to it.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override {
        if (nID == IDOK && nCode == CN_COMMAND) {
            TestTrace().Output(TRACE_INFO, L"%s done\n", KV_TEST_CLASS);
            return TRUE;
        }
        return CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }

private:
    bool painted = false;
};

bool BoxOnStart() {
    const char* named = std::getenv("KV_HOST_TEST_BOX_ON_START");
    if (named == nullptr)
        return false;
    std::wstring wide;
    for (const char* c = named; *c; ++c)
        wide += static_cast<wchar_t>(*c);
    return wide == KV_TEST_CLASS;
}

class CTestPluginService : public CBaseService {
public:
    CTestPluginService() {
        TestTrace().Output(TRACE_INFO, L"%s created\n", KV_TEST_CLASS);
        if (KV_TEST_VIEW)
            m_pView = new CTestView;
        if (KV_TEST_TOOL)
            m_bmpTool1.CreateBitmap(16, 16, 1, 32, nullptr);
    }
    ~CTestPluginService() override {
        TestTrace().Output(TRACE_INFO, L"%s deleted\n", KV_TEST_CLASS);
        if (m_pView && m_pView->m_hWnd)
            m_pView->DestroyWindow();
        else
            delete m_pView;
    }

    const wchar_t* getnclassname() const override { return KV_TEST_CLASS; }
    const wchar_t* getnclass() const override { return KV_TEST_CLASS; }
    bool isnclass(const wchar_t* name) const override {
        return name != nullptr && std::wcscmp(name, KV_TEST_CLASS) == 0;
    }
    bool IsEnabled() override { return KV_TEST_ENABLED; }
    CString GetTooltip() override { return KV_TEST_TOOLTIP; }

    void Activate() override { TestTrace().Output(TRACE_INFO, L"%s activated\n", KV_TEST_CLASS); }

    PRIO OnFrameworkPrio(COnFramework&) override { return 1; }
    void OnFramework(COnFramework& event) override {
        TestTrace().Output(TRACE_INFO, L"%s framework %d\n", KV_TEST_CLASS, event.GetAction());
        if (event.GetAction() == COnFramework::STARTED && BoxOnStart()) {
            CWnd* main = AfxGetMainWnd();
            const int answer =
                ::MessageBox(main ? main->m_hWnd : nullptr, L"Start box", KV_TEST_CLASS, MB_OK);
            TestTrace().Output(TRACE_INFO, L"%s start box ended %d\n", KV_TEST_CLASS, answer);
        }
    }
    PRIO OnSkinReloadPrio(COnSkinReload&) override { return 1; }
    void OnSkinReload(COnSkinReload&) override {
        TestTrace().Output(TRACE_INFO, L"%s skin reload\n", KV_TEST_CLASS);
    }
};

} // namespace

extern "C" CBaseService* CreateService() {
    return new CTestPluginService;
}
