#pragma once

// The start-up tip, shown until the user unticks "Show tips on startup" ("TipNo" 0).

#include "framework/Registry.h"

#include "platform/base/String.h"
#include "platform/ui/Dialog.h"

class CTipsDlg : public CDialog {
public:
    explicit CTipsDlg(CWnd* parent = nullptr);
    ~CTipsDlg() override;

    // "TipNo", -1 when missing.
    long ReadTipNo();

    CString m_strTip;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CRegistry m_registry;
    bool m_bShow = true;
};
