#pragma once

// Hosts the address book's add-contact form, prefilled with a phone-book entry.

#include "platform/base/String.h"
#include "platform/ui/Dialog.h"

class CAddConDlg;

class CAddContactHostDlg : public CDialog {
public:
    explicit CAddContactHostDlg(CWnd* parent = nullptr);
    ~CAddContactHostDlg() override;

    // Makes the form and fills it with the entry's number and name.
    void Prepare(const CString& name, const CString& number);
    CAddConDlg* GetForm() const { return m_pForm; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    CAddConDlg* m_pForm = nullptr; // its window frees it once made
    bool m_bFormWindow = false;
};
