#pragma once

// A GSM session over the phone simulator, as the phone plug-in drives it: the service manager
// with a recording GSM service, the session registry, a session built on the test thread (the
// user-interface thread: it owns the switcher window) and logon on a worker thread while the
// test thread handles messages.

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "gsm/GSMOnSession.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmBaseService.h"
#include "gsm/SessionManager.h"
#include "gsm/tests/CStringPrinter.h"
#include "gsm/tests/PhoneSimFixture.h"

#include "platform/base/Registry.h"
#include "platform/win/Message.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gsm::testing {

inline std::string Narrow(const CString& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
    return out;
}

// Records every event a plug-in would receive, as short texts, and answers the requests a
// phone plug-in answers (PIN, PUK, names).
class RecordingService : public CGsmBaseService {
public:
    const wchar_t* getnclassname() const override { return L"RecordingService"; }
    bool isnclassderivedfrom(const wchar_t* name) const override {
        return (name != nullptr && std::wstring(name) == L"RecordingService") ||
               CGsmBaseService::isnclassderivedfrom(name);
    }

#define KV_RECORD_PAIR(name)                                                                       \
    PRIO On##name##Prio(COn##name&) override {                                                     \
        return 1;                                                                                  \
    }                                                                                              \
    void On##name(COn##name& event) override {                                                     \
        Record(Describe(event));                                                                   \
    }

    KV_RECORD_PAIR(Call)
    KV_RECORD_PAIR(Number)
    KV_RECORD_PAIR(Answer)
    KV_RECORD_PAIR(Hangup)
    KV_RECORD_PAIR(NetworkStatus)
    KV_RECORD_PAIR(DeviceStatus)
    KV_RECORD_PAIR(SignalQuality)
    KV_RECORD_PAIR(DeviceInit)
    KV_RECORD_PAIR(DeviceDisconnect)
    KV_RECORD_PAIR(GPRSNetworkStatus)
    KV_RECORD_PAIR(SmsSent)
    KV_RECORD_PAIR(CallState)
#undef KV_RECORD_PAIR

    // Stands for the SMS plug-in: it stores what it receives unless told not to.
    PRIO OnSmsReceivePrio(COnSmsReceive&) override {
        return 1;
    }
    void OnSmsReceive(COnSmsReceive& event) override {
        Record(Describe(event));
        event.m_bStored = storesMessages.load();
    }
    std::atomic<bool> storesMessages{true};

    PRIO OnResolveNumberPrio(COnResolveNumber&) override {
        return 1;
    }
    void OnResolveNumber(COnResolveNumber& event) override {
        Record("ResolveNumber(" + Narrow(event.m_strNumber) + ")");
        if (event.m_strNumber == L"+46701234567")
            event.m_strName = L"Alice";
    }

    PRIO OnSecurityPrio(COnSecurity&) override {
        return 1;
    }
    void OnSecurity(COnSecurity& event) override {
        Record("Security(" + std::to_string(event.m_request) + ")");
        std::function<void(COnSecurity&)> answer;
        {
            std::scoped_lock guard(lock);
            if (!securityAnswers.empty()) {
                answer = securityAnswers.front();
                securityAnswers.pop_front();
            }
        }
        if (answer)
            answer(event);
    }

    void AnswerSecurity(std::function<void(COnSecurity&)> answer) {
        std::scoped_lock guard(lock);
        securityAnswers.push_back(std::move(answer));
    }

    std::vector<std::string> Events() const {
        std::scoped_lock guard(lock);
        return events;
    }
    void Clear() {
        std::scoped_lock guard(lock);
        events.clear();
    }
    bool Has(const std::string& event) const {
        auto all = Events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    // The recorded events that start with one of the prefixes, in order.
    std::vector<std::string> Only(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (const auto& e : Events())
            for (const auto& p : prefixes)
                if (e.rfind(p, 0) == 0) {
                    out.push_back(e);
                    break;
                }
        return out;
    }

private:
    void Record(const std::string& text) {
        std::scoped_lock guard(lock);
        events.push_back(text);
    }
    static std::string Describe(COnCall& e) {
        return "Call(" + std::to_string(e.m_origin) + "," + Narrow(e.m_strNumber) + "," +
               Narrow(e.m_strName) + ")";
    }
    static std::string Describe(COnNumber& e) {
        return "Number(" + Narrow(e.m_strNumber) + "," + Narrow(e.m_strName) + ")";
    }
    static std::string Describe(COnAnswer& e) {
        return "Answer(" + std::to_string(e.m_origin) + ")";
    }
    static std::string Describe(COnHangup& e) {
        return "Hangup(" + std::to_string(e.m_origin) + "," + std::to_string(e.GetReason()) + ")";
    }
    static std::string Describe(COnNetworkStatus& e) {
        return "NetworkStatus(" + std::to_string(e.IsOnline()) + "," +
               std::to_string(e.GetState()) + "," + Narrow(e.GetNetworkName()) + ")";
    }
    static std::string Describe(COnDeviceStatus& e) {
        return "DeviceStatus(" + std::to_string(e.GetState()) + "," +
               std::to_string(e.GetReason()) + ")";
    }
    static std::string Describe(COnSignalQuality& e) {
        return "SignalQuality(" + std::to_string(e.GetQuality()) + ")";
    }
    static std::string Describe(COnDeviceInit&) {
        return "DeviceInit";
    }
    static std::string Describe(COnDeviceDisconnect&) {
        return "DeviceDisconnect";
    }
    static std::string Describe(COnGPRSNetworkStatus& e) {
        return "GPRSNetworkStatus(" + std::to_string(e.IsOnline()) + "," +
               std::to_string(static_cast<int>(e.GetState())) + ")";
    }
    static std::string Describe(COnSmsSent& e) {
        return "SmsSent(" + std::to_string(e.m_bFailed) + ")";
    }
    static std::string Describe(COnSmsReceive& e) {
        return "SmsReceive(" + Narrow(e.m_strNumber) + ")";
    }
    static std::string Describe(COnCallState& e) {
        return "CallState(" + std::to_string(e.m_nCallId) + "," + std::to_string(e.m_nState) + "," +
               Narrow(e.m_strNumber) + ")";
    }

    mutable std::mutex lock;
    std::vector<std::string> events;
    std::deque<std::function<void(COnSecurity&)>> securityAnswers;
};

// Handles the test thread's messages (sent and posted) until the condition holds or the guard
// runs out; true when it holds.
inline bool PumpUntil(const std::function<bool()>& condition, int guardMs = kSimGuardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (true) {
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class SessionFixture : public PhoneSimFixture {
protected:
    // The generic simulator phone is of no known model, so it is set as a user would set
    // "ForceDevice": a 27.007 phone of a type with no dialect sleeps. 0 lets identification run.
    virtual DWORD ForcedDeviceType() const { return 23; }
    // Initial simulator state lines ("sim = SIM PIN" ...); none by default.
    virtual std::string SimState() const { return {}; }

    void SetUp() override {
        std::vector<std::string> extra;
        if (!SimState().empty()) {
            statePath = std::string(::testing::TempDir()) + "/kv-session-" +
                        std::to_string(getpid()) + ".state";
            std::ofstream(statePath) << SimState();
            extra = {"--state", statePath};
        }
        StartPhone(Profile(), extra);
        if (HasFatalFailure())
            return;
        context = CAppManager::GetAppManager();
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
        preferences = std::make_unique<GSMPreferences>();
        preferences->m_strComPort = kPortName;
        preferences->m_dwAutoHangupTime = 0;
        preferences->m_dwDeviceType = ForcedDeviceType();
        savedPref = gsmpref;
        gsmpref = preferences.get();
        services = std::make_unique<CServiceManager>();
        recorder = new RecordingService;
        services->AddService(recorder, nullptr);
        sessions = std::make_unique<CSessionManager>();
    }

    void TearDown() override {
        if (HasFailure()) {
            const std::string log = Sim().Log();
            std::cerr << "simulator log (end):\n"
                      << log.substr(log.size() > 4000 ? log.size() - 4000 : 0) << "\n";
        }
        // Deleting the registry deletes the session, which logs nothing off by itself.
        if (auto* on = OnSession())
            on->Logoff();
        PumpUntil([] { return false; }, 20);
        sessions.reset();
        services.reset();
        gsmpref = savedPref;
        if (context != nullptr) {
            context->m_hRegRoot = savedRoot;
            context->m_strRegPath = savedPath;
        }
        if (!statePath.empty())
            std::remove(statePath.c_str());
    }

    CGSMOnSession* OnSession() {
        return sessions ? dynamic_cast<CGSMOnSession*>(sessions->GetSession(0)) : nullptr;
    }

    CGSMOnSession* MakeOnSession() {
        auto* session = new CGSMOnSession(false);
        EXPECT_EQ(sessions->AddSession(session), 0);
        return session;
    }

    // Logon on a worker thread (as the plug-in's device initialisation thread) while this
    // thread handles the session's messages.
    bool LogonOn(CGSMSession* session) {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread logon([&] {
            result = session->Logon(nullptr);
            done = true;
        });
        const bool ended = PumpUntil([&] { return done.load(); }, 60000);
        logon.join();
        EXPECT_TRUE(ended) << "logon did not end";
        return result;
    }

    // Logs a new on-line session on and waits until the first poll raised COnDeviceInit and the
    // network is reported.
    CGSMOnSession* LoggedOn() {
        CGSMOnSession* session = MakeOnSession();
        EXPECT_TRUE(LogonOn(session));
        EXPECT_TRUE(PumpUntil([&] { return recorder->Has("DeviceInit"); }));
        EXPECT_TRUE(PumpUntil([&] { return session->IsOnline(); }));
        return session;
    }

    bool WaitFor(const std::string& event) {
        return PumpUntil([&] { return recorder->Has(event); });
    }

    std::unique_ptr<GSMPreferences> preferences;
    std::unique_ptr<CServiceManager> services;
    RecordingService* recorder = nullptr; // the service manager's
    std::unique_ptr<CSessionManager> sessions;

private:
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
    GSMPreferences* savedPref = nullptr;
    std::string statePath;
};

// The fixture with a session logged on before each test.
class LoggedOnFixture : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        session = LoggedOn();
        ASSERT_NE(session, nullptr);
    }

    CGSMOnSession* session = nullptr;
};

} // namespace gsm::testing
