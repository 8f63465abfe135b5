#pragma once

// Message boxes of the application context, recorded and answered instead of shown.

#include "framework/AppManager.h"

#include <string>
#include <vector>

namespace addressbooktest {

class BoxRecorder : public CAppMessageHandler {
public:
    BoxRecorder(std::vector<std::wstring>& texts, int answer) : texts(texts), answer(answer) {}
    int DoMessageBox(const CString& text, UINT, const CString&) override {
        texts.push_back(text.GetString());
        return answer;
    }

private:
    std::vector<std::wstring>& texts;
    int answer;
};

} // namespace addressbooktest
