#pragma once

// What the settings pages share: the preferences they edit, translated texts and messages, and
// a way to the address book's "ReadSim" flag, which that plug-in (loaded above this one) hands
// down when it starts.

#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <functional>

class CBitmapButton;
class CWnd;
class GSMPreferences;
class ModulePreferences;
class PhonePreferences;

namespace dialmere {

ModulePreferences* SettingsPreference(const wchar_t* className);
PhonePreferences* SettingsPhonePreferences();
GSMPreferences* SettingsGsmPreferences();
// Sets a control's text, translated.
void SetText(CWnd* page, UINT id, const wchar_t* text);
// A translated message with the pages' blank caption, through the application context.
int PageMessage(const wchar_t* text);

// A play button's pictures from the plug-in's own module: playing shows the stop pictures.
void LoadPlayBitmaps(CBitmapButton& button, bool playing);

struct ReadSimAccess {
    std::function<bool(ModulePreferences*)> get;
    std::function<void(ModulePreferences*, bool)> set;
};
void SetReadSimAccess(const ReadSimAccess& access);
const ReadSimAccess& GetReadSimAccess();

// Makes the plug-in's module the resource source until the scope ends.
class PhoneResourceScope {
public:
    PhoneResourceScope();
    ~PhoneResourceScope();
    PhoneResourceScope(const PhoneResourceScope&) = delete;
    PhoneResourceScope& operator=(const PhoneResourceScope&) = delete;

private:
    HINSTANCE m_previous;
};

} // namespace dialmere
