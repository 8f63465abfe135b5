#pragma once

// The call log service's view. It shows nothing itself: on its initial update it puts the call
// display and the call folders into the shared box view and loads them from the call store.

#include "plugins/calllog/CallDisplay.h"
#include "plugins/calllog/CallFolders.h"

#include "platform/ui/FrameWnd.h"

class CBoxDlg;
class CCallMessageStore;

class CVoiceBoxDlg : public CFormView {
    DECLARE_DYNCREATE(CVoiceBoxDlg)
public:
    static constexpr UINT IDD = 130;
    static constexpr UINT kDisplayId = 18049;

    CVoiceBoxDlg();
    ~CVoiceBoxDlg() override;

    void OnInitialUpdate() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // Where the folders read and write their calls; set by the service before the view starts.
    void SetStore(CCallMessageStore* store) { m_pStore = store; }
    // Fills `box` (the box service's view when null) with the display and the folders.
    bool Attach(CBoxDlg* box);
    // Takes the folders and the display out of the box view and off the store, while both
    // still exist (the service goes before the views).
    void Detach();

    CCallDisplay& GetDisplay() { return m_display; }
    CCallRootItemFolder& GetRootFolder() { return m_root; }
    CCallsFolder& GetCallsFolder() { return m_calls; }
    CCallsNoteFolder& GetNoteFolder() { return m_notes; }
    CMissedCallsFolder& GetMissedFolder() { return m_missed; }

private:
    CCallDisplay m_display;
    CCallRootItemFolder m_root;
    CCallsFolder m_calls;
    CCallsNoteFolder m_notes;
    CMissedCallsFolder m_missed;
    CCallMessageStore* m_pStore = nullptr;
    CBoxDlg* m_pBox = nullptr;
};
