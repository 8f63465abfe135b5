// The picker's figure in the host beside the phone, address book and message writer: message
// 3024 for a contact with several numbers, among 2,000 contacts, to the list painted.

#include "plugins/contactnumbers/ContactNumbersDlg.h"
#include "plugins/contactnumbers/ContactNumbersService.h"

#include "framework/ServiceManager.h"
#include "outside/facadel/UIManager.h"

#include "platform/base/Error.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"
#include "tools/testkit/HostInProcess.h"

#include <benchmark/benchmark.h>

namespace {

// Registry text that has to be seeded before the host starts, so that the plug-ins find it when
// they load.
constexpr const wchar_t* kQuietPhone =
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Phone]\n\"TipNo\"=dword:0\n"
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"
    L"\"ForceDevice\"=dword:23\n";

constexpr int kContacts = 2000;

std::wstring ContactsText() {
    std::wstring text;
    for (int i = 0; i < kContacts; ++i) {
        // Starting at 100000 keeps the suffix at six digits for all 2,000 contacts and makes every
        // number unique. For i = 1000 it is 101000, giving First101000 and 08-101000. Each contact
        // gets a mobile, a home and a business number, the three rows checked later.
        const std::wstring n = std::to_wstring(100000 + i);
        text += L"[contact]\nFirstName=First" + n + L"\nLastName=Last" + n +
                L"\nMobileTelephoneNumber=+46 70 " + n + L"\nHomeTelephoneNumber=08-" + n +
                L"\nBusinessTelephoneNumber=010-" + n + L"\n";
    }
    return text;
}

void BM_CallRequestToListPainted(benchmark::State& state) {
    // Declared first so that it outlives the store and the host, which are destroyed before it.
    platform::testing::TempDeviceRoot root;
    if (platform::store::LoadContactsText(ContactsText()) != ERROR_SUCCESS) {
        state.SkipWithError("contacts not seeded");
        return;
    }
    auto store = platform::store::ContactStore::Create();
    platform::store::ContactFolder folder;
    platform::store::Contact middle;
    // Asks for the entry at index 1000, well away from either end of the folder.
    if (store->Logon() != ERROR_SUCCESS ||
        store->GetDefaultFolder(platform::store::kFolderContacts, folder) != ERROR_SUCCESS ||
        folder.Item(kContacts / 2, middle) != ERROR_SUCCESS) {
        state.SkipWithError("no contact to ask for");
        return;
    }
    testkit::HostInProcess host;
    // No start-up tip (its box would wait for a tap); the simulator taken as a plain phone.
    if (!host.Seed(kQuietPhone) ||
        !host.Start({L"Dialmere.dll", L"Namestow.dll", L"Quillpad.dll", L"Digitroll.dll"})) {
        state.SkipWithError("the host did not start");
        return;
    }
    auto* picker = static_cast<CContactNumbersService*>(
        CServiceManager::GetServiceManager()->GetService(L"CContactNumbersService"));
    // Travels as the message's wParam, which OnMessage turns back into a long.
    const auto oid = static_cast<UINT>(middle.Oid());
    for (auto _ : state) {
        // SendMessage returns once the list is filled and the view switched; the pump then handles
        // the painting, so both belong to the timed part.
        host.Frame()->SendMessage(CContactNumbersService::WM_KVFIRSTMESSAGE, oid, 0);
        host.Pump();
        state.PauseTiming();
        // Checked with the clock stopped. A count other than 3 means the run measured something
        // other than the intended list, so it is abandoned.
        if (picker->GetNumberView()->GetList().GetItemCount() != 3) {
            state.SkipWithError("the list does not hold the contact's three numbers");
            return;
        }
        // Puts the earlier view back, so every iteration has to switch the picker in again. The
        // second pump clears the resulting messages before timing resumes.
        picker->GetNumberView()->OnCancel();
        host.Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CallRequestToListPainted)->Unit(benchmark::kMillisecond);

} // namespace
