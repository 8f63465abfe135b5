#pragma once

// The plug-in contract: every plug-in library exports "CreateService", which answers a new
// object of a class derived from CBaseService. Services of other libraries are called through
// these virtual slots, so their order is fixed; plug-in bases append theirs after OnMessage.

#include "framework/Events.h"

#include "platform/base/Geometry.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/gdi/GdiObject.h"

class CMenu;
class CRect;
class CServiceManager;
class CView;

// Declares one priority/handler pair; both do nothing unless a plug-in overrides them.
#define KV_SERVICE_EVENT_PAIR(name)                                                                \
    virtual PRIO On##name##Prio(COn##name& event) {                                                \
        (void)event;                                                                               \
        return 0;                                                                                  \
    }                                                                                              \
    virtual void On##name(COn##name& event) {                                                      \
        (void)event;                                                                               \
    }

class CBaseService {
public:
    CBaseService();

    virtual const wchar_t* getnclassname() const;
    virtual const wchar_t* getnclass() const;
    virtual bool isnclass(const wchar_t* name) const;
    virtual bool isnclassderivedfrom(const wchar_t* name) const;

    virtual ~CBaseService();

    // Each out-parameter points at the bitmap member, or is null while it holds no image.
    virtual void GetToolBitmap(CBitmap*& first, CBitmap*& second);
    virtual CString GetTooltip();
    virtual bool IsEnabled();
    virtual CMenu* ActivateServiceMenu();
    virtual void ShowServiceMenu(CMenu* menu, const CRect& anchor);
    virtual CView* GetView();
    virtual void Activate();
    virtual void Deactivate();
    virtual CString GetBuildInfo();
    virtual CString GetFilename();

    KV_SERVICE_EVENT_PAIR(Call)
    KV_SERVICE_EVENT_PAIR(Number)
    KV_SERVICE_EVENT_PAIR(Answer)
    KV_SERVICE_EVENT_PAIR(Hangup)
    KV_SERVICE_EVENT_PAIR(NetworkStatus)
    KV_SERVICE_EVENT_PAIR(DeviceStatus)
    KV_SERVICE_EVENT_PAIR(SignalQuality)
    KV_SERVICE_EVENT_PAIR(SettingsOpen)
    KV_SERVICE_EVENT_PAIR(SettingsChange)
    KV_SERVICE_EVENT_PAIR(ResolveNumber)
    KV_SERVICE_EVENT_PAIR(DeviceInit)
    KV_SERVICE_EVENT_PAIR(DeviceDisconnect)
    KV_SERVICE_EVENT_PAIR(Framework)
    KV_SERVICE_EVENT_PAIR(UiIconClick)
    KV_SERVICE_EVENT_PAIR(SkinReload)
    KV_SERVICE_EVENT_PAIR(KeyboardEvent)

    virtual void OnUserAction(int actionId);
    virtual void OnMessage(int message, UINT wParam, LPARAM lParam);

    static CServiceManager* GetServiceManager();

    CBaseService(const CBaseService&) = delete;
    CBaseService& operator=(const CBaseService&) = delete;

protected:
    CString m_strFilename;
    CString m_strBuildInfo;
    CView* m_pView = nullptr;
    // Toolbar images; a service has a toolbar button when the first holds an image.
    CBitmap m_bmpTool1;
    CBitmap m_bmpTool2;
};

// The factory every plug-in library exports under the name "CreateService".
using CREATESERVICE = CBaseService* (*)();

namespace corlith {

// Where a service menu pops up: left-aligned at the anchor's right edge when the anchor's
// centre lies left of the view's centre, else right-aligned at its left edge; always at y 300.
struct ServiceMenuPlacement {
    int x = 0;
    int y = 0;
    bool rightAligned = false;
};
ServiceMenuPlacement PlaceServiceMenu(const RECT& anchor, const RECT& view);

// Menus are the user-interface layer's: it installs the presenter that measures the view, asks
// PlaceServiceMenu and tracks the pop-up with the view as its owner. Until one is installed the
// default ShowServiceMenu shows nothing.
using ServiceMenuPresenter = void (*)(CBaseService* service, CMenu* menu, const CRect& anchor);
void SetServiceMenuPresenter(ServiceMenuPresenter presenter);

} // namespace corlith
