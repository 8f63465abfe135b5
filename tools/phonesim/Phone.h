#pragma once

// The simulated phone: everything a GSM phone does behind its serial line, without any I/O of
// its own. Bytes from the terminal go in through Receive; what the phone writes comes out of
// TakeOutput. A test or a person drives the world around it (calls, messages, network, faults)
// through Control, in the same language that scripts use.

#include "tools/phonesim/Config.h"
#include "tools/phonesim/Pdu.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phonesim {

struct Output {
    int delayMs = 0; // wait this long after the chunk before
    std::string data;
};

class Phone {
public:
    Phone(Profile profile, InitialState state);

    void Receive(std::string_view bytes);
    std::vector<Output> TakeOutput();
    // Reply lines; the last is "OK" or "ERROR <why>".
    std::string Control(std::string_view command);
    // Command lines received since the last call, for script expectations.
    std::vector<std::string> TakeReceivedLines();
    bool CloseRequested() const { return m_closeRequested; }
    // A real phone repeats RING while a call waits for an answer; the process side keeps the
    // time and asks for each repeat. 0 rings once (the control's "ring" rings again).
    static constexpr int kDefaultRingIntervalMs = 3000;
    void SetRingInterval(int ms) { m_ringIntervalMs = ms; }
    int RingIntervalMs() const { return m_ringIntervalMs; }
    bool Ringing() const;
    // Counts every RING sent, so the caller can restart its wait after any ring.
    unsigned RingsSent() const { return m_ringsSent; }
    void RepeatRing() { RingNow(); }
    // The ring line a modem drives: by default the process side raises it with each RING for a
    // pulse; the control's "ringline on|off" holds it there until "ringline auto".
    std::optional<bool> RingLineHeld() const { return m_ringLineHeld; }
    // Data mode after "CONNECT": the far end echoes every byte; "+++" between two silences
    // of the guard time goes back to command mode ("OK"), where "ATH" hangs up; a far end
    // that drops the call ends data mode with "NO CARRIER". The process side tells the phone
    // the time (milliseconds) before handing it bytes, and ticks it when the escape is due.
    static constexpr int kDefaultEscapeGuardMs = 1000;
    void SetNow(long long ms) { m_nowMs = ms; }
    bool InDataMode() const { return m_dataMode; }
    // When an escape sequence waits for its closing silence, the time it completes.
    std::optional<long long> EscapeDueMs() const;
    // When the network gives up on the outgoing call nobody answers.
    std::optional<long long> NoAnswerDueMs() const;
    void Tick();
    // Traffic the network carries in data mode (the "datarate" control), in bytes a second: the
    // download goes to the terminal; of it, "upload" bytes are '^', each asking the terminal to
    // send one byte back (the terminal's acknowledgements, its upload). While a rate is set the
    // far end no longer echoes, and a data dial is answered by the network at once, as a
    // packet-data dial is.
    void SetDataRate(int download, int upload);
    bool CarriesData() const { return m_dataDownload > 0 || m_dataUpload > 0; }
    // When the next slice of traffic is due (in data mode with a rate set).
    std::optional<long long> DataDueMs() const;
    // Every line both ways, without time stamps (the caller adds them).
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    struct Call {
        int id = 0;
        bool incoming = false;
        int status = 0; // +CLCC <stat>: 0 active, 1 held, 2 dialling, 3 alerting, 4 incoming,
                        // 5 waiting
        int mode = 0;   // 0 voice, 1 data, 2 fax
        Address number;
        bool multiparty = false;
        long long dialledAtMs = 0; // outgoing: when the dial went out
    };

private:
    enum class Kind { Exec, Set, Read, Test };
    struct Command {
        std::string name; // upper case, prefix included ("+CSQ", "D", "&F", "S")
        Kind kind = Kind::Exec;
        std::string args;
        int registerNumber = 0; // S registers
    };
    enum class Final { Ok, Error, Cme, Cms, Text, Pending, Prompt };
    struct Result {
        Final final = Final::Ok;
        int code = 0;
        std::string text;
    };
    static Result Ok() { return {}; }
    static Result Error() { return {Final::Error, 0, ""}; }
    static Result Cme(int code) { return {Final::Cme, code, ""}; }
    static Result Cms(int code) { return {Final::Cms, code, ""}; }
    static Result Text(std::string text) { return {Final::Text, 0, std::move(text)}; }

    struct Message {
        int status = 0; // 0 REC UNREAD, 1 REC READ, 2 STO UNSENT, 3 STO SENT
        Address serviceCentre;
        Bytes tpdu;
    };
    struct Entry {
        std::string number;
        int type = kTypeUnknown;
        std::u32string text;
    };
    struct ForwardKey {
        int reason;
        int classBit;
        bool operator<(const ForwardKey& o) const {
            return reason != o.reason ? reason < o.reason : classBit < o.classBit;
        }
    };
    struct ForwardEntry {
        std::string number;
        int type = kTypeUnknown;
        int time = 0;
        bool active = false;
    };
    enum class BodyFor { Send, Write };

    // Line discipline (Phone.cpp).
    void ReceiveCommandByte(char c);
    void ReceiveBodyByte(char c);
    void ReceiveDataByte(char c);
    void EnterDataMode();
    void SendDataTraffic(); // PhoneData.cpp
    // "+CGDCONT", "+CGQREQ", "+CGQMIN": the packet-data context a dial-up connection sets
    // before dialling "*99#"; accepted, not kept (PhoneData.cpp).
    static bool IsPacketContextCommand(const std::string& name);
    Result PacketContext(const Command& c);
    void ExecuteLine(const std::string& line);
    bool ParseLine(const std::string& body, std::vector<Command>& commands);
    Result Execute(const Command& command);
    void Info(std::string line) { m_info.push_back(std::move(line)); }
    void FinishCommand(const Result& result);
    std::string FormatFinal(const Result& result) const;
    std::string Frame(const std::string& line) const;
    void Write(std::string data);
    void Unsolicited(const std::string& line);
    void FlushUnsolicited();
    void ResetSettings();
    bool SimReady() const { return m_simState == "READY"; }
    bool Registered() const { return m_registration == 1 || m_registration == 5; }

    // Identification, security and network (Phone.cpp).
    Result Basic(const Command& c);
    Result Identification(const Command& c);
    Result Cmee(const Command& c);
    Result Cpin(const Command& c);
    Result Clck(const Command& c);
    Result Cpwd(const Command& c);
    bool CheckPin(const std::string& given, Result& failure);
    Result Creg(const Command& c, bool gprs);
    Result Csq(const Command& c);
    Result Cops(const Command& c);
    Result Cpas(const Command& c);
    Result Cind(const Command& c);
    Result Cfun(const Command& c);
    Result Vendor(const Command& c);
    void SetRegistration(int status, bool gprs);
    std::string RegistrationLine(bool gprs, bool unsolicited) const;
    int IndicatorValue(const std::string& name) const;
    void SelectOperator(size_t index);
    std::optional<size_t> OperatorByNumeric(const std::string& numeric) const;

    // Calls (PhoneCalls.cpp).
    Result Dial(const Command& c);
    Result AnswerCall();
    Result HangUp();
    Result Chld(const Command& c);
    Result Clcc(const Command& c);
    Result SimpleSetting(const Command& c, int& value, int high, const std::string& extra);
    Result Ccwa(const Command& c);
    Result Vts(const Command& c);
    Result Clvl(const Command& c);
    Result Ckpd(const Command& c);
    Call* FindCall(int status);
    Call* CallById(int id);
    int NewCallId() const;
    void Progress(const Call& call, int ecav, int cpi, int ocsc, int cause = 16);
    void RemoteAnswer();
    void RemoteAlert();
    void EndDial(const std::string& result);
    void EndCall(int id, bool remote);
    void IncomingCall(const Address& number, int mode);
    void RingNow();
    // A waiting call rings once nothing else holds the line.
    void RingWaitingCall();
    void StepNoAnswer();

    // Phone status beyond calls and messages (PhoneStatus.cpp).
    Result Cgatt(const Command& c);
    Result Cbc(const Command& c);
    Result Cclk(const Command& c);

    // Short messages (PhoneSms.cpp).
    Result Cmgf(const Command& c);
    Result Csca(const Command& c);
    Result Csmp(const Command& c);
    Result Cscs(const Command& c);
    Result Cpms(const Command& c);
    Result Cnmi(const Command& c);
    Result Cmgs(const Command& c, BodyFor purpose);
    Result Cmss(const Command& c);
    Result Cmgl(const Command& c);
    Result Cmgr(const Command& c);
    Result Cmgd(const Command& c);
    Result SmsGate() const;
    void FinishBody(bool cancelled);
    Result SendTpdu(const Address& serviceCentre, Bytes tpdu, const std::string& prefix);
    Result SubmitFromText(const std::string& body, Bytes& tpdu);
    std::optional<Message>* Slot(const std::string& storage, int index);
    void Indicate(const std::string& line);
    std::optional<std::pair<std::string, std::string>> Describe(const std::string& prefix,
                                                                int index, Message& message);
    int Capacity(const std::string& storage) const;
    int Used(const std::string& storage) const;
    std::optional<int> Store(const std::string& storage, Message message);
    std::string StatusName(int status) const;
    std::string ShowNumber(const Address& address) const;
    void DeliverIncoming(const Bytes& tpdu, const Address& serviceCentre);
    void DeliverReport(const StatusReport& report);
    std::string TextBody(std::uint8_t dcs, std::uint8_t fo, std::uint8_t udl,
                         const Bytes& ud) const;

    // Phone books and call forwarding (PhoneBooks.cpp).
    Result Cpbs(const Command& c);
    Result Cpbr(const Command& c);
    Result Cpbw(const Command& c);
    Result Cpbf(const Command& c);
    Result Ccfc(const Command& c);
    Result Cnum(const Command& c);
    std::string EntryLine(const std::string& prefix, int index, const Entry& e) const;
    void RecordCall(const std::string& book, const Address& number);

    // Control (PhoneControl.cpp).
    std::string ControlCommand(const std::vector<std::string>& words);

    Profile m_profile;
    InitialState m_state;
    std::function<void(const std::string&)> m_log;

    // Line discipline.
    std::string m_line;
    std::string m_lastLine;
    bool m_lineStarted = false;
    std::vector<std::string> m_info;
    std::deque<Output> m_output;
    std::vector<std::string> m_deferred; // unsolicited codes held while a command runs
    bool m_inCommand = false;
    std::vector<std::string> m_receivedLines;
    bool m_echo = true;
    bool m_verbose = true;
    bool m_quiet = false;
    int m_cmee = 0;
    std::map<int, int> m_sRegisters;

    // Body after the "> " prompt.
    bool m_inBody = false;
    bool m_dataMode = false;
    int m_escapeGuardMs = kDefaultEscapeGuardMs;
    int m_dataDownload = 0; // bytes a second
    int m_dataUpload = 0;
    long long m_nextDataMs = 0;
    long long m_nowMs = 0;
    long long m_lastDataMs = 0;
    int m_pluses = 0; // '+' of a possible escape, held back
    long long m_plusesAtMs = 0;
    BodyFor m_bodyFor = BodyFor::Send;
    std::string m_body;
    std::string m_bodyArgs;

    // SIM.
    std::string m_simState;
    std::string m_pin;
    std::string m_puk;
    std::string m_pin2;
    std::string m_networkPassword;
    int m_pinTries = 3;
    int m_pukTries = 10;
    bool m_pinEnabled = false;
    std::map<std::string, bool> m_locks;

    // Network.
    int m_registration = 0;
    int m_gprsRegistration = 0;
    int m_cregMode = 0;
    int m_cgregMode = 0;
    int m_rssi = 99;
    int m_ber = 99;
    int m_copsMode = 0;
    int m_copsFormat = 0;
    std::optional<size_t> m_operator;
    std::vector<OperatorEntry> m_operators;
    std::string m_manualDivert; // numeric the phone registers on after any manual choice
    int m_functionality = 1;

    // Calls.
    std::vector<Call> m_calls;
    bool m_dialPending = false; // the dial's final result waits for the far side
    std::string m_autoOutcome;
    int m_clip = 0;
    int m_colp = 0;
    int m_crc = 0;
    int m_ccwaReport = 0;
    bool m_waitingService = true;
    int m_volume = 3;
    std::map<std::string, std::string> m_vendorValues;
    std::string m_tones;
    std::string m_keys;
    std::string m_keypadBuffer;
    int m_rings = 0; // of the ringing call, for S0
    unsigned m_ringsSent = 0;
    int m_ringIntervalMs = kDefaultRingIntervalMs;
    int m_noAnswerMs = 30000;
    long long m_clockOffsetS = 0; // "+CCLK=" against the host's clock

    // Messages.
    int m_cmgf = 0;
    int m_csmsService = 0; // "+CSMS": 1 makes "+CNMA" acknowledge direct deliveries
    Address m_serviceCentre;
    int m_smpFirstOctet = 17;
    int m_smpValidity = 167;
    int m_smpPid = 0;
    int m_smpDcs = 0;
    int m_csdh = 0;
    Charset m_charset = Charset::Ira;
    std::string m_mem1 = "SM";
    std::string m_mem2 = "SM";
    std::string m_mem3 = "SM";
    int m_cnmi[5] = {0, 0, 0, 0, 0};
    std::vector<std::string> m_bufferedIndications; // +CNMI mode 0
    int m_nextReference = 0;
    std::map<int, Address> m_sentTo; // reference -> recipient, for status reports
    std::string m_lastSubmit;
    std::map<std::string, std::vector<std::optional<Message>>> m_storages;

    // Phone books and forwarding.
    std::string m_book = "SM";
    std::map<std::string, std::vector<std::optional<Entry>>> m_books;
    std::map<ForwardKey, ForwardEntry> m_forwardings;

    // Answers given word for word to a command line (upper case), for reply forms that
    // phones send and this simulator does not make by itself; the recording holds the final
    // result line too.
    std::map<std::string, std::vector<std::string>> m_recordedReplies;

    // Faults.
    bool m_noEcho = false;
    int m_silentLines = 0; // -1: until turned off
    int m_garbleLines = 0;
    std::string m_urcMid;
    std::string m_urcPrompt;
    int m_slowMs = 0;
    bool m_closeRequested = false;
    std::optional<bool> m_ringLineHeld;
};

} // namespace phonesim
