#pragma once

// The call log plug-in's service: one record per call in the call store, written as the call
// events arrive, and the missed-call icon and notice on the phone display. Its view puts the
// call folders into the shared box view.

#include "framework/BaseService.h"

#include "platform/base/String.h"

#include <map>
#include <memory>

class CCallMessageStore;
class CVoiceBoxDlg;

class CVoiceBoxService : public CBaseService {
public:
    static constexpr UINT kMissedCallIcon = 17129;
    static constexpr const wchar_t* kIconSection = L"VoiceBox";
    static constexpr int kMaxFileNameLength = 200;

    CVoiceBoxService();
    ~CVoiceBoxService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    CString GetTooltip() override;

    PRIO OnCallPrio(COnCall& event) override;
    void OnCall(COnCall& event) override;
    PRIO OnNumberPrio(COnNumber& event) override;
    void OnNumber(COnNumber& event) override;
    PRIO OnHangupPrio(COnHangup& event) override;
    void OnHangup(COnHangup& event) override;
    PRIO OnUiIconClickPrio(COnUiIconClick& event) override;
    void OnUiIconClick(COnUiIconClick& event) override;

    // The missed-call notice: the icon on the phone's icon row and the display message.
    void ShowMissedCallNotice(const CString& name);
    void HideMissedCallNotice();

    CVoiceBoxDlg* GetDialogue() const;
    CCallMessageStore* GetStore() const { return m_pStore.get(); }
    // The key of the call open on a line; empty when none.
    CString OpenCall(int line) const;
    int GetMissedMessageId() const { return m_nMissedMessage; }
    int GetMissedCount() const { return m_nMissedCount; }

private:
    std::map<int, CString> m_openCalls;
    int m_nMissedMessage = 0;
    int m_nMissedCount = 0;
    std::unique_ptr<CCallMessageStore> m_pStore;
};
