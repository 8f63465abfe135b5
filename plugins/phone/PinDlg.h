#pragma once

// The PIN and PUK prompts the phone shows when the GSM engine asks for them.

#include "platform/base/String.h"
#include "platform/ui/Dialog.h"

class CPinDlg : public CDialog {
public:
    explicit CPinDlg(CWnd* parent = nullptr);
    CPinDlg(const CString& label, CWnd* parent = nullptr);

    CString m_strPIN;
    CString m_strLabel;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CPukDlg : public CDialog {
public:
    explicit CPukDlg(CWnd* parent = nullptr);

    CString m_strPUK;
    CString m_strNewPIN;
    CString m_strReenteredPIN;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};
