#pragma once

// The contact-number plug-in's service: a program outside the suite posts 3024 (call) or 3027
// (message) with a contact's object id to the main window; the service lists the contact's
// numbers and dials, fills the phone strip or hands a number to the message writer.

#include "framework/BaseService.h"
#include "framework/Trace.h"
#include "framework/Translator.h"

class CContactNumbersDlg;

class CContactNumbersService : public CBaseService {
public:
    static constexpr int WM_KVFIRSTMESSAGE = 3024; // call a contact
    static constexpr int kMessageContactMessage = 3027;
    static constexpr int kNoPendingContact = -1;
    static constexpr int kMaxFileNameLength = 200;
    // The contact's numbers are types 0 to 8 of the contact store.
    static constexpr int kNumberTypes = 9;

    CContactNumbersService();
    ~CContactNumbersService() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    PRIO OnAnswerPrio(COnAnswer& event) override;
    void OnAnswer(COnAnswer& event) override;
    PRIO OnHangupPrio(COnHangup& event) override;
    void OnHangup(COnHangup& event) override;
    PRIO OnFrameworkPrio(COnFramework& event) override;
    void OnFramework(COnFramework& event) override;
    void OnMessage(int message, UINT wParam, LPARAM lParam) override;

    // Lists the contact's numbers and acts on them (mode 0 call, 1 message).
    void ShowNumbers(int mode, long contactId);

    // For the view.
    void PutOnStrip(const CString& name, const CString& number);
    void HandToComposer(const CString& number);
    // Close or Cancel: back to the view shown before, the strip reset when no call is up.
    void ReturnFromView();
    void ViewGone(CContactNumbersDlg* view);

    CContactNumbersDlg* GetNumberView() const { return m_pDlg; }
    bool IsInitialized() const { return initialized; }
    bool IsTemporaryShown() const { return temporaryShown; }
    long GetPendingContact() const { return m_nPendingContact; }

private:
    void SwitchInTemporary();

    CContactNumbersDlg* m_pDlg = nullptr; // also the base's view; deletes itself with its window
    bool initialized = false;
    int m_nMode = 0;
    long m_nPendingContact = kNoPendingContact;
    int m_nPendingMode = 0;
    bool temporaryShown = false;
};

CServiceTranslator& ContactNumbersTranslator();
CPartTrace& ContactNumbersTrace();
