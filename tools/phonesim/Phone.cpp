/*
 * Plays the phone's end of a serial line: bytes go in, AT commands are run against a profile and a
 * starting state, and framed replies come out. Receive hands each byte to the reader for the
 * current mode: call data, message body or command line. A finished line goes through ExecuteLine,
 * ParseLine and Execute; handlers collect answer lines in m_info, and FinishCommand joins them
 * with the result code and queues them in m_output for TakeOutput. Unsolicited lines wait in
 * m_deferred while a command or body is open. Time is read from m_nowMs, and Tick has to be called
 * for anything that falls due.
 */
#include "tools/phonesim/Phone.h"
#include "tools/phonesim/CmeErrors.h"

#include <algorithm>
#include <cctype>

namespace phonesim {

namespace {

constexpr char kCtrlZ = 26;
constexpr char kEscape = 27;
// Longest command line that is still run, in characters. A message body may hold twice as many.
constexpr size_t kMaxLine = 1024;

// Wording for +CMEE=2 only; in mode 1 the bare number is sent, so a code missing here still
// reaches the terminal there.
const char* CmeText(int code) {
    switch (code) {
    case 0:
        return "phone failure";
    case 3:
        return "operation not allowed";
    case 4:
        return "operation not supported";
    case 5:
        return "PH-SIM PIN required";
    case 10:
        return "SIM not inserted";
    case 11:
        return "SIM PIN required";
    case 12:
        return "SIM PUK required";
    case 13:
        return "SIM failure";
    case 16:
        return "incorrect password";
    case 17:
        return "SIM PIN2 required";
    case 20:
        return "memory full";
    case 21:
        return "invalid index";
    case 22:
        return "not found";
    case 24:
        return "text string too long";
    case 25:
        return "invalid characters in text string";
    case 26:
        return "dial string too long";
    case 27:
        return "invalid characters in dial string";
    case 30:
        return "no network service";
    case 32:
        return "network not allowed - emergency calls only";
    default:
        return "unknown";
    }
}

// Commands that work before the SIM is unlocked.
bool AllowedWithoutSim(const std::string& name) {
    // A name that is not listed gets the SIM's error in ExecuteLine and never reaches its handler.
    // +CLCK is let through there separately, because it does its own SIM check.
    static const char* allowed[] = {"+CPIN", "+CMEE", "+CGMI", "+CGMM",  "+CGMR", "+CGSN",
                                    "+GMI",  "+GMM",  "+GMR",  "+GSN",   "+CFUN", "+CPAS",
                                    "+CIND", "+CSQ",  "+CREG", "+CGREG", "+CLCC", "+CHUP",
                                    "+CLVL", "+CKPD", "+CSCS", "+WCDM",  "+CBC",  "+CCLK"};
    // Basic names are one letter, or & and a letter. Dialling is singled out because it needs the
    // SIM; it falls through to the list, is not found and so counts as not allowed.
    if (name.size() <= 2 && name != "D")
        return true; // basic commands
    for (const char* a : allowed) {
        if (name == a)
            return true;
    }
    return false;
}

// Decides whether a locked SIM is reported as +CMS ERROR or +CME ERROR. The prefix test covers the
// whole +CMG family, such as +CMGF, +CMGS and +CMGR.
bool IsSmsCommand(const std::string& name) {
    return name.rfind("+CMG", 0) == 0 || name == "+CPMS" || name == "+CSCA" || name == "+CSMP" ||
           name == "+CNMI" || name == "+CMSS" || name == "+CSDH";
}

bool IsExtendedPrefix(char c) {
    return c == '+' || c == '*' || c == '%' || c == '_' || c == '^' || c == '$';
}

// Swaps neighbouring characters, so "RING" becomes "IRGN" and the last character of an odd length
// stays put. A single character has no neighbour to swap with and gets a '#' instead: "0" becomes
// "0#".
std::string Garble(const std::string& line) {
    std::string out = line;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    if (out.size() == 1)
        out += '#';
    return out;
}

} // namespace

// Copies the values that change at run time out of m_state and leaves m_state as the reference:
// CheckPin and Cpin take the full try counts from it again, and the home network is compared with
// it. Storages and phone books must get their size before messages and entries are placed in them.
Phone::Phone(Profile profile, InitialState state)
    : m_profile(std::move(profile)), m_state(std::move(state)) {
    m_simState = m_state.simState;
    m_pin = m_state.pin;
    m_puk = m_state.puk;
    m_pin2 = m_state.pin2;
    m_networkPassword = m_state.networkPassword;
    m_pinTries = m_state.pinTries;
    m_pukTries = m_state.pukTries;
    m_pinEnabled = m_state.pinEnabled;
    // The keys are also the list of facilities +CLCK accepts; any other is answered as not
    // supported. "SC" has to agree with m_pinEnabled.
    m_locks = {{"SC", m_pinEnabled}, {"CS", false}, {"FD", false}, {"PN", false},
               {"AO", false},        {"OI", false}, {"OX", false}, {"AI", false},
               {"IR", false},        {"AB", false}, {"AG", false}, {"AC", false}};
    m_operators = m_state.operators;
    m_rssi = m_state.rssi;
    m_ber = m_state.ber;
    // The reference is a single octet in the TPDU, so 256 starts again at 0.
    m_nextReference = m_state.nextReference & 0xFF;
    m_serviceCentre = MakeAddress(m_state.serviceCentre);
    m_registration = m_state.registration;
    m_noAnswerMs = m_state.noAnswerMs;
    m_gprsRegistration = m_state.gprsRegistration;
    // Should several operators be marked as current (status 2), the last one wins.
    for (size_t i = 0; i < m_operators.size(); ++i) {
        if (m_operators[i].status == 2)
            m_operator = i;
    }
    // Registered, but no operator is marked as current: assume the home network. m_operator stays
    // empty when the home network is not in the list either.
    if (!m_operator && Registered())
        m_operator = OperatorByNumeric(m_state.home);
    m_volume = std::clamp(m_volume, m_profile.volumeLow, m_profile.volumeHigh);

    // The number of slots is the capacity of the storage, and each slot starts out empty.
    for (const auto& [name, size] : m_profile.smsStorage)
        m_storages[name].resize(static_cast<size_t>(size));
    for (const auto& m : m_state.messages) {
        auto pdu = FromHex(m.pdu);
        size_t pos = 0;
        Message message;
        message.status = m.status;
        auto* slot = Slot(m.storage, m.index);
        // A message with a bad slot, bad hex or an unreadable service centre address is skipped,
        // and the rest are still loaded.
        if (!slot || !pdu || !DecodeSca(*pdu, pos, message.serviceCentre))
            continue;
        // DecodeSca has moved pos past the service centre address, so what remains is the TPDU
        // alone.
        message.tpdu.assign(pdu->begin() + static_cast<long>(pos), pdu->end());
        *slot = message;
    }
    for (const auto& [name, size] : m_profile.phoneBooks)
        m_books[name].resize(static_cast<size_t>(size.size));
    // The preset phone book may not exist in this profile; m_book must name a real one whenever
    // there is one.
    if (!m_books.count(m_book) && !m_books.empty())
        m_book = m_books.begin()->first;
    for (const auto& e : m_state.entries) {
        auto book = m_books.find(e.storage);
        // Entry numbers start at 1 and vector positions at 0. The lower bound has to be tested
        // before the cast, which would turn a negative number into a huge one.
        if (book == m_books.end() || e.index < 1 ||
            static_cast<size_t>(e.index) > book->second.size())
            continue;
        book->second[static_cast<size_t>(e.index - 1)] = Entry{e.number, e.type, FromUtf8(e.text)};
    }
    for (const auto& f : m_state.forwardings) {
        // Forwardings are kept per single class bit, so classes 5 gives two entries, for 1 and for
        // 4. Each can then be changed without touching the other.
        for (int bit = 1; bit <= 128; bit <<= 1) {
            // A leading '+' makes the number international, type 145; otherwise the type is 129.
            if (f.classes & bit)
                m_forwardings[{f.reason, bit}] = {f.number, f.number.rfind('+', 0) == 0 ? 145 : 129,
                                                  f.time, f.active};
        }
    }
    ResetSettings();
}

// Used at start and by ATZ and AT&F. It covers settings of the command interface only: calls, SIM
// state, registration, stored messages, the +COPS mode, the +CFUN level and the +CSMS service keep
// their values.
void Phone::ResetSettings() {
    m_echo = true;
    m_verbose = true;
    m_quiet = false;
    m_cmee = 0;
    // Replaces the whole table, so registers a terminal added are gone. S2 (43, '+') is the escape
    // character, S3 (13) ends a command line and S5 (8) is the backspace; the byte readers look
    // these up each time.
    m_sRegisters = {{0, 0}, {2, 43}, {3, 13}, {4, 10}, {5, 8}, {7, 60}};
    m_cregMode = 0;
    m_cgregMode = 0;
    m_clip = 0;
    m_colp = 0;
    m_crc = 0;
    m_ccwaReport = 0;
    m_cmgf = 0;
    m_csdh = 0;
    m_charset = Charset::Ira;
    m_smpFirstOctet = 17;
    m_smpValidity = 167;
    m_smpPid = 0;
    m_smpDcs = 0;
    std::fill(std::begin(m_cnmi), std::end(m_cnmi), 0);
    m_vendorValues = m_profile.vendorDefaults;
}

// The mode is tested again for each byte, because a byte can change it: when a command line and
// its message body arrive in one piece, the end of the line switches the reader in the middle.
// Once closing is requested, the remaining bytes are dropped.
void Phone::Receive(std::string_view bytes) {
    for (char c : bytes) {
        if (m_closeRequested)
            return;
        if (m_dataMode)
            ReceiveDataByte(c);
        else if (m_inBody)
            ReceiveBodyByte(c);
        else
            ReceiveCommandByte(c);
    }
}

void Phone::EnterDataMode() {
    m_dataMode = true;
    m_pluses = 0;
    // Connecting counts as activity: an escape sent sooner than m_escapeGuardMs after it is taken
    // as data.
    m_lastDataMs = m_nowMs;
    // Traffic starts with the call: the time since the rate was set is no backlog.
    m_nextDataMs = m_nowMs;
    if (m_log)
        m_log("   data mode");
}

// Holds escape characters back until it is clear whether they form the escape sequence. With "+++"
// after a quiet spell nothing is echoed yet; if 'a' follows before the guard time is over, the
// three held characters are written first and then the 'a', so the order is kept.
void Phone::ReceiveDataByte(char c) {
    const bool escapeChar = c == static_cast<char>(m_sRegisters[2]);
    // Only the first of the three needs quiet before it; the others may follow at once. A fourth
    // fails the test on m_pluses and turns all of them into data.
    if (escapeChar && m_pluses < 3 && (m_pluses > 0 || m_nowMs - m_lastDataMs >= m_escapeGuardMs)) {
        // The third one only starts the closing guard time. Tick makes the switch if nothing else
        // arrives.
        if (++m_pluses == 3)
            m_plusesAtMs = m_nowMs;
        return;
    }
    // Not an escape after all: what was held back is data.
    if (m_pluses > 0) {
        if (!CarriesData())
            Write(std::string(static_cast<size_t>(m_pluses), static_cast<char>(m_sRegisters[2])));
        m_pluses = 0;
    }
    if (!CarriesData())
        Write(std::string(1, c)); // the far end echoes
    // Held escape characters return earlier, so this marks the last real data byte and the quiet
    // time is measured from there.
    m_lastDataMs = m_nowMs;
}

// Empty unless all three escape characters are in. With the third at 5000 ms and a guard time of
// 1000 ms, the switch is due at 6000.
std::optional<long long> Phone::EscapeDueMs() const {
    if (!m_dataMode || m_pluses != 3)
        return std::nullopt;
    return m_plusesAtMs + m_escapeGuardMs;
}

// Does the work that depends on time, so the caller has to bring m_nowMs up to date first. Traffic
// is sent before the escape is looked at, which puts data that is due ahead of the "OK".
void Phone::Tick() {
    StepNoAnswer();
    SendDataTraffic();
    const auto due = EscapeDueMs();
    if (!due || m_nowMs < *due)
        return;
    // Only the mode changes. m_calls is not touched, so the call stays up while commands are
    // given.
    m_dataMode = false;
    m_pluses = 0;
    if (m_log)
        m_log("   escape: command mode");
    Write(Frame("OK"));
}

void Phone::ReceiveCommandByte(char c) {
    bool silent = m_silentLines != 0;
    // The echo comes before any sorting out, so line ends, backspaces and noise are echoed as
    // well.
    if (m_echo && !m_noEcho && !silent)
        Write(std::string(1, c));
    const char endOfLine = static_cast<char>(m_sRegisters[3]);
    const char backspace = static_cast<char>(m_sRegisters[5]);
    // Tested before the line feed is thrown away below, so S3 may be set to 10. The line buffer is
    // emptied before the command runs and is ready for the next line whatever the command does.
    if (c == endOfLine) {
        std::string line = m_line;
        m_line.clear();
        m_lineStarted = false;
        if (line.size() > kMaxLine) {
            FinishCommand(Error());
            return;
        }
        // A line that does not begin with AT gets no answer at all, not even ERROR.
        if (line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') &&
            (line[1] == 'T' || line[1] == 't'))
            ExecuteLine(line);
        return;
    }
    if (c == backspace) {
        if (!m_line.empty())
            m_line.pop_back();
        return;
    }
    if (c == '\n' || c == '\0')
        return;
    if (!m_lineStarted) {
        // Anything before "A" is noise, as on a real line.
        if (c != 'A' && c != 'a')
            return;
        m_lineStarted = true;
    }
    // "A/" repeats the last line at once, without waiting for an end of line. With nothing to
    // repeat the answer is ERROR.
    if (m_line.size() == 1 && c == '/') {
        m_line.clear();
        m_lineStarted = false;
        if (!m_lastLine.empty())
            ExecuteLine(m_lastLine);
        else
            FinishCommand(Error());
        return;
    }
    // An overlong line is replaced by kMaxLine + 1 blanks and stays that long, so memory is
    // bounded and the size test at the end of the line still sees the excess: 1024 characters are
    // run, 1025 give ERROR.
    if (m_line.size() <= kMaxLine)
        m_line += c;
    else
        m_line = std::string(kMaxLine + 1, ' ');
}

// Collects what follows the "> " prompt. Ctrl-Z completes the body and Escape gives it up; neither
// is echoed or stored.
void Phone::ReceiveBodyByte(char c) {
    if (c == kCtrlZ || c == kEscape) {
        FinishBody(c == kEscape);
        return;
    }
    if (m_echo && !m_noEcho)
        Write(std::string(1, c));
    if (c == '\n' && (m_body.empty() || m_body.back() == '\r'))
        return;
    // In text mode the return becomes a line break in the message and brings a new prompt. In PDU
    // mode it is dropped, as it is no part of the hex digits.
    if (c == '\r') {
        if (m_cmgf == 1) {
            m_body += '\n';
            Write("\r\n> ");
        }
        return;
    }
    // Too long a body ends the same way as one given up with Escape.
    if (m_body.size() < 2 * kMaxLine)
        m_body += c;
    else
        FinishBody(true);
}

// Runs one whole line and gives one final result for it. The line is noted in m_receivedLines even
// when the phone is silent and will not answer.
void Phone::ExecuteLine(const std::string& line) {
    if (m_log)
        m_log("<- " + line);
    m_receivedLines.push_back(line);
    // A positive count is used up line by line; a negative one is never counted down, so the phone
    // stays silent.
    if (m_silentLines != 0) {
        if (m_silentLines > 0)
            --m_silentLines;
        if (m_log)
            m_log("   (silent)");
        return;
    }
    if (m_dialPending) {
        // Any new command line gives up a dial that is still waiting for the far side.
        m_dialPending = false;
        for (auto& call : m_calls) {
            if (!call.incoming && (call.status == 2 || call.status == 3))
                Progress(call, 0, 1, -1);
        }
        // Outgoing calls that were never answered are removed only after the loop above, since
        // erasing inside it would upset the iteration.
        std::erase_if(m_calls, [](const Call& c) { return !c.incoming && c.status >= 2; });
    }
    m_lastLine = line;
    std::vector<Command> commands;
    m_info.clear();
    // From here until FinishCommand clears it, unsolicited lines are put aside and cannot land
    // inside the answer.
    m_inCommand = true;
    // The whole line in capitals is the key, so a recording replaces all commands on it. Pending
    // adds no result code: the recorded lines must bring their own.
    if (auto recorded = m_recordedReplies.find(Upper(line)); recorded != m_recordedReplies.end()) {
        m_info = recorded->second;
        FinishCommand({Final::Pending, 0, ""});
        return;
    }
    // The complete line is parsed before anything runs, so a syntax error in the last command
    // keeps the first from taking effect.
    if (!ParseLine(line.substr(2), commands)) {
        FinishCommand(Error());
        return;
    }
    // A bare "AT" has no commands and keeps this OK.
    Result result = Ok();
    // Stops at the first command that does not end in OK. What earlier commands changed stays
    // changed, and their answer lines are still sent ahead of the error.
    for (const auto& command : commands) {
        if (!SimReady() && !AllowedWithoutSim(command.name) &&
            !(command.name == "+CPIN" || command.name == "+CLCK")) {
            int code = m_simState == "SIM PUK"      ? kCmeSimPuk
                       : m_simState == "PH-SIM PIN" ? kCmePhSimPin
                       : m_simState == "BLOCKED"    ? kCmeSimFailure
                                                    : kCmeSimPin;
            // Message commands have their own numbers for the same states: 316 for the PUK, 313
            // for a failed SIM and 311 for the rest. A dial attempt ends like a failed call.
            if (IsSmsCommand(command.name))
                result = Cms(code == kCmeSimPuk ? 316 : code == kCmeSimFailure ? 313 : 311);
            else if (command.name == "D")
                result = Text("NO CARRIER");
            else
                result = Cme(code);
            break;
        }
        // Comes after the SIM check, so with a locked SIM a command this model lacks may still be
        // answered with the SIM's error.
        if (m_profile.missingCommands.count(command.name)) {
            result = Error();
            break;
        }
        result = Execute(command);
        if (result.final != Final::Ok)
            break;
    }
    FinishCommand(result);
    // The far side reacts only after the dial command has had its own reply. The outcome is taken
    // out first, so it applies to this dial and not to a later line.
    std::string outcome = std::move(m_autoOutcome);
    m_autoOutcome.clear();
    if (outcome == "answer")
        RemoteAnswer();
    else if (outcome == "busy")
        EndDial("BUSY");
    else if (outcome == "noanswer")
        EndDial("NO ANSWER");
}

// Splits the text after "AT" into commands without running them; false means the whole line is
// bad. "E0+CMEE=1;+CSQ" gives three: E with "0", a Set of +CMEE with "1", and a plain +CSQ. A
// basic command needs no separator after it, an extended one needs ';' or the end.
bool Phone::ParseLine(const std::string& body, std::vector<Command>& commands) {
    size_t i = 0;
    auto upper = [&](size_t k) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(body[k])));
    };
    auto digits = [&]() {
        std::string n;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            n += body[i++];
        return n;
    };
    while (i < body.size()) {
        char c = upper(i);
        if (c == ' ' || c == ';') {
            ++i;
            continue;
        }
        Command command;
        if (IsExtendedPrefix(c)) {
            command.name = c;
            ++i;
            while (i < body.size() && (std::isalnum(static_cast<unsigned char>(body[i]))))
                command.name += upper(i++);
            if (command.name.size() == 1)
                return false;
            // Has to be tested before the plain '=', or "=?" would be taken as setting the value
            // "?".
            if (body.compare(i, 2, "=?") == 0) {
                command.kind = Kind::Test;
                i += 2;
            } else if (i < body.size() && body[i] == '?') {
                command.kind = Kind::Read;
                ++i;
            } else if (i < body.size() && body[i] == '=') {
                command.kind = Kind::Set;
                ++i;
                // A ';' inside quotes belongs to the text and does not end the command. A quote
                // that is never closed spoils the line.
                bool quoted = false;
                while (i < body.size() && (quoted || body[i] != ';')) {
                    if (body[i] == '"')
                        quoted = !quoted;
                    command.args += body[i++];
                }
                if (quoted)
                    return false;
            }
            // Only blanks may stand between the command and its ';', so "+CSQ+CREG?" is refused.
            while (i < body.size() && body[i] == ' ')
                ++i;
            if (i < body.size() && body[i] != ';')
                return false;
        } else if (c == 'D') {
            command.name = "D";
            ++i;
            // The dial string may hold letters and signs, so all up to the ';' is taken. The ';'
            // itself is kept in the arguments, as it marks a voice call, and parsing goes on
            // behind it.
            while (i < body.size() && body[i] != ';')
                command.args += body[i++];
            if (i < body.size()) {
                command.args += ';';
                ++i;
            }
        } else if (c == '&') {
            if (i + 1 >= body.size())
                return false;
            command.name = std::string("&") + upper(i + 1);
            i += 2;
            command.args = digits();
        } else if (c == 'S') {
            ++i;
            std::string n = digits();
            // Three digits at most, which also keeps std::stoi within range. A register without
            // '?' or '=' is refused further down.
            if (n.empty() || n.size() > 3)
                return false;
            command.name = "S";
            command.registerNumber = std::stoi(n);
            if (i < body.size() && body[i] == '?') {
                command.kind = Kind::Read;
                ++i;
            } else if (i < body.size() && body[i] == '=') {
                command.kind = Kind::Set;
                ++i;
                command.args = digits();
            } else {
                return false;
            }
        } else if (std::string("AEHILMOQVXZPT").find(c) != std::string::npos) {
            command.name = std::string(1, c);
            ++i;
            command.args = digits();
            if (c == 'I' && i < body.size() && body[i] == '?')
                return false;
        } else {
            return false;
        }
        commands.push_back(command);
    }
    return true;
}

// Picks the handler by exact name. The order counts at both ends: short names go to Basic first,
// and the profile's own commands are asked for only after the fixed ones, so a profile cannot
// replace a built-in. What nobody takes is an ERROR.
Phone::Result Phone::Execute(const Command& c) {
    const std::string& n = c.name;
    if (n.size() <= 2 || n == "D")
        return Basic(c);
    if (n == "+CGMI" || n == "+CGMM" || n == "+CGMR" || n == "+CGSN" || n == "+GMI" ||
        n == "+GMM" || n == "+GMR" || n == "+GSN" || n == "+CIMI")
        return Identification(c);
    if (n == "+CMEE")
        return Cmee(c);
    if (n == "+CPIN")
        return Cpin(c);
    if (n == "+CLCK")
        return Clck(c);
    if (n == "+CPWD")
        return Cpwd(c);
    if (n == "+CREG" || n == "+CGREG")
        return Creg(c, n == "+CGREG");
    if (n == "+CSQ")
        return Csq(c);
    if (n == "+COPS")
        return Cops(c);
    if (n == "+CPAS")
        return Cpas(c);
    if (n == "+CIND")
        return Cind(c);
    if (n == "+CFUN")
        return Cfun(c);
    if (n == "+CHUP")
        return c.kind == Kind::Test ? Ok() : c.kind == Kind::Exec ? HangUp() : Error();
    if (n == "+CHLD")
        return Chld(c);
    if (n == "+CLCC")
        return Clcc(c);
    // The last argument is the fixed tail of the read answer: with the setting on, +CLIP? gives
    // "+CLIP: 1,1".
    if (n == "+CLIP")
        return SimpleSetting(c, m_clip, 1, ",1");
    if (n == "+COLP")
        return SimpleSetting(c, m_colp, 1, ",0");
    if (n == "+CRC")
        return SimpleSetting(c, m_crc, 1, "");
    if (n == "+CCWA")
        return Ccwa(c);
    if (n == "+VTS")
        return Vts(c);
    if (n == "+CLVL")
        return Clvl(c);
    if (n == "+CKPD")
        return Ckpd(c);
    if (n == "+CMGF")
        return Cmgf(c);
    if (n == "+CSCA")
        return Csca(c);
    if (n == "+CSMP")
        return Csmp(c);
    if (n == "+CSDH")
        return SimpleSetting(c, m_csdh, 1, "");
    if (n == "+CSCS")
        return Cscs(c);
    if (n == "+CPMS")
        return Cpms(c);
    if (n == "+CNMI")
        return Cnmi(c);
    if (n == "+CMGS")
        return Cmgs(c, BodyFor::Send);
    if (n == "+CMGW")
        return Cmgs(c, BodyFor::Write);
    if (n == "+CMSS")
        return Cmss(c);
    if (n == "+CMGL")
        return Cmgl(c);
    if (n == "+CMGR")
        return Cmgr(c);
    if (n == "+CMGD")
        return Cmgd(c);
    if (n == "+CGATT")
        return Cgatt(c);
    if (n == "+CBC")
        return Cbc(c);
    if (n == "+CCLK")
        return Cclk(c);
    if (n == "+CSMS") {
        if (c.kind == Kind::Read) {
            Info("+CSMS: " + std::to_string(m_csmsService) + ",1,1,1");
        } else if (c.kind == Kind::Test) {
            Info("+CSMS: (0,1)");
        } else if (c.kind == Kind::Set) {
            // Anything but service 0 or 1 is refused with a message service error. The choice
            // matters to +CNMA below, which needs service 1.
            auto service = ParseInt(c.args);
            if (!service || *service < 0 || *service > 1)
                return Cms(303);
            m_csmsService = static_cast<int>(*service);
            Info("+CSMS: 1,1,1");
        }
        return Ok();
    }
    if (n == "+CNMA") // phase 2+ only; the network's side of the acknowledgement is not kept
        return c.kind == Kind::Test ? Ok() : m_csmsService == 1 ? Ok() : Cms(340);
    if (n == "+CPBS")
        return Cpbs(c);
    if (n == "+CPBR")
        return Cpbr(c);
    if (n == "+CPBW")
        return Cpbw(c);
    if (n == "+CPBF")
        return Cpbf(c);
    if (n == "+CCFC")
        return Ccfc(c);
    if (n == "+CNUM")
        return Cnum(c);
    if (m_profile.Has(n))
        return Vendor(c);
    if (IsPacketContextCommand(n))
        return PacketContext(c);
    return Error();
}

// Ends a command line, or opens the body of one. Garbling is counted down per line sent, result
// code included, while the log keeps the readable form.
void Phone::FinishCommand(const Result& result) {
    // The command is not over, so m_inCommand stays set and unsolicited lines go on waiting. Only
    // m_urcPrompt is let into this gap, once, directly after the prompt.
    if (result.final == Final::Prompt) {
        for (const auto& line : m_info)
            Write(Frame(line));
        m_info.clear();
        if (m_log)
            m_log("-> > ");
        Write("\r\n> ");
        if (!m_urcPrompt.empty()) {
            Write(Frame(m_urcPrompt));
            if (m_log)
                m_log("-> " + m_urcPrompt + "   (inside the prompt window)");
            m_urcPrompt.clear();
        }
        return; // the command goes on with the body
    }
    std::vector<std::string> lines = m_info;
    m_info.clear();
    if (!m_urcMid.empty()) {
        // Puts the line behind the first answer line, or in front of the result code when there
        // are no answer lines: "+CSQ: 20,99", then this line, then "OK".
        lines.insert(lines.begin() + (lines.empty() ? 0 : 1), m_urcMid);
        m_urcMid.clear();
    }
    std::string out;
    for (auto& line : lines) {
        if (m_log)
            m_log("-> " + line);
        if (m_garbleLines > 0) {
            --m_garbleLines;
            line = Garble(line);
        }
        out += Frame(line);
    }
    if (result.final != Final::Pending) {
        std::string final = FormatFinal(result);
        if (!final.empty()) {
            if (m_log)
                m_log("-> " + final);
            if (m_garbleLines > 0) {
                --m_garbleLines;
                final = Garble(final);
            }
            // With ATV0 a numeric code ends in a return alone, as in "0\r", but +CME and +CMS
            // errors keep the line feed too.
            out += m_verbose ? "\r\n" + final + "\r\n"
                   : (result.final == Final::Cme || result.final == Final::Cms) ? final + "\r\n"
                                                                                : final + "\r";
        }
    }
    if (!out.empty()) {
        // Queued as an entry of its own and not through Write, because the answer carries the
        // delay m_slowMs, while echo already queued goes out without it.
        m_output.push_back({m_slowMs, out});
    }
    // Must be cleared before the flush, or Unsolicited would put each waiting line straight back.
    m_inCommand = false;
    FlushUnsolicited();
}

// Gives the result code without framing. An empty string means that nothing is sent: ATQ1 silences
// errors as well as OK.
std::string Phone::FormatFinal(const Result& r) const {
    if (m_quiet)
        return "";
    auto numeric = [&](const std::string& verbose) -> std::string {
        if (m_verbose)
            return verbose;
        static const std::map<std::string, std::string> codes{
            {"OK", "0"},    {"CONNECT", "1"},     {"RING", "2"}, {"NO CARRIER", "3"},
            {"ERROR", "4"}, {"NO DIALTONE", "6"}, {"BUSY", "7"}, {"NO ANSWER", "8"}};
        auto found = codes.find(verbose);
        // A text without a numeric code is sent in words even with ATV0.
        return found != codes.end() ? found->second : verbose;
    };
    switch (r.final) {
    case Final::Ok:
        return numeric("OK");
    case Final::Error:
        return numeric("ERROR");
    case Final::Cme:
        // +CMEE=0 hides the reason behind a plain ERROR, 2 gives words and any other value the
        // number. Message errors below do not depend on +CMEE and are always numbers.
        if (m_cmee == 0)
            return numeric("ERROR");
        return "+CME ERROR: " +
               (m_cmee == 2 ? std::string(CmeText(r.code)) : std::to_string(r.code));
    case Final::Cms:
        return "+CMS ERROR: " + std::to_string(r.code);
    case Final::Text:
        return numeric(r.text);
    default:
        return "";
    }
}

std::string Phone::Frame(const std::string& line) const {
    return m_verbose ? "\r\n" + line + "\r\n" : line + "\r\n";
}

// Joins data to the last entry when that has no delay, so an echoed line becomes one piece. A
// delayed entry is never added to; a new one behind it keeps the order and leaves the delay to the
// answer alone.
void Phone::Write(std::string data) {
    if (m_silentLines != 0 || data.empty())
        return;
    if (!m_output.empty() && m_output.back().delayMs == 0)
        m_output.back().data += data;
    else
        m_output.push_back({0, std::move(data)});
}

// Sends a line the terminal did not ask for, or keeps it while a command, a body or a silent spell
// is in progress. Kept lines go out in their order of arrival after the next command finishes.
void Phone::Unsolicited(const std::string& line) {
    if (m_inCommand || m_inBody || m_silentLines != 0) {
        m_deferred.push_back(line);
        return;
    }
    if (m_log)
        m_log("-> " + line);
    std::string text = line;
    if (m_garbleLines > 0) {
        --m_garbleLines;
        text = Garble(text);
    }
    Write(Frame(text));
}

void Phone::FlushUnsolicited() {
    // The list is taken out first because Unsolicited may add lines to m_deferred again, for
    // instance while a body is open, and that must not happen to the list being walked.
    auto pending = std::move(m_deferred);
    m_deferred.clear();
    for (const auto& line : pending)
        Unsolicited(line);
}

// Empties the queue. The delays are handed over with the data and not waited for here.
std::vector<Output> Phone::TakeOutput() {
    std::vector<Output> out(m_output.begin(), m_output.end());
    m_output.clear();
    return out;
}

std::vector<std::string> Phone::TakeReceivedLines() {
    auto lines = std::move(m_receivedLines);
    m_receivedLines.clear();
    return lines;
}

Phone::Result Phone::Basic(const Command& c) {
    // A missing number counts as 0, so ATE means ATE0. Six digits at most are converted, which
    // keeps a long string of them from overflowing std::stoi.
    auto value = [&]() { return c.args.empty() ? 0 : std::stoi(c.args.substr(0, 6)); };
    const std::string& n = c.name;
    if (n == "E") {
        if (value() > 1)
            return Error();
        m_echo = value() == 1;
    } else if (n == "V") {
        if (value() > 1)
            return Error();
        m_verbose = value() == 1;
    } else if (n == "Q") {
        if (value() > 1)
            return Error();
        // Accepted for the sake of terminals that send them; the value is checked but not kept.
        m_quiet = value() == 1;
    } else if (n == "X" || n == "L" || n == "M" || n == "P" || n == "T") {
        if (value() > 4)
            return Error();
    } else if (n == "Z" || n == "&F") {
        if (value() != 0)
            return Error();
        ResetSettings();
    } else if (n == "&C" || n == "&D" || n == "&K" || n == "&W" || n == "&S" || n == "&V") {
        return Ok();
    } else if (n == "I") {
        Info(m_profile.manufacturer);
        for (const auto& line : m_profile.model)
            Info(line);
        for (const auto& line : m_profile.revision)
            Info(line);
    } else if (n == "S") {
        // Reading a register that was never set creates it with 0. S3 reads as "013" by default.
        if (c.kind == Kind::Read) {
            char text[8];
            std::snprintf(text, sizeof text, "%03d", m_sRegisters[c.registerNumber]);
            Info(text);
        } else {
            // Values must fit one octet, 0 to 255. Registers up to 12 can be added by writing
            // them; higher ones must already be in the table.
            if (c.args.empty() || c.args.size() > 3 || std::stoi(c.args) > 255)
                return Error();
            if (!m_sRegisters.count(c.registerNumber) && c.registerNumber > 12)
                return Error();
            m_sRegisters[c.registerNumber] = std::stoi(c.args);
        }
    } else if (n == "A") {
        return AnswerCall();
    } else if (n == "H") {
        if (value() != 0)
            return Error();
        return HangUp();
    } else if (n == "D") {
        return Dial(c);
    } else if (n == "O") {
        return Text("NO CARRIER");
    } else {
        return Error();
    }
    return Ok();
}

Phone::Result Phone::Identification(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind != Kind::Exec)
        return Error();
    const std::string& n = c.name;
    if (n == "+CGMI" || n == "+GMI") {
        Info(m_profile.manufacturer);
    } else if (n == "+CGMM" || n == "+GMM") {
        for (const auto& line : m_profile.model)
            Info(line);
    } else if (n == "+CGMR" || n == "+GMR") {
        for (const auto& line : m_profile.revision)
            Info(line);
    } else if (n == "+CGSN" || n == "+GSN") {
        Info(m_profile.serial);
    } else {
        // Execute sends only +CIMI here besides the names above. The subscriber number is on the
        // SIM, so it needs an unlocked one.
        if (!SimReady())
            return Cme(kCmeSimPin);
        Info(m_state.imsi);
    }
    return Ok();
}

Phone::Result Phone::Cmee(const Command& c) {
    return SimpleSetting(c, m_cmee, 2, "");
}

// Serves all settings that are one number from 0 to high. Without '=' the command sets 0, and
// extra is appended to the read answer only. The caller's variable is changed directly, and only
// once the new value has passed the check.
Phone::Result Phone::SimpleSetting(const Command& c, int& value, int high,
                                   const std::string& extra) {
    std::string bare = c.name.substr(1);
    switch (c.kind) {
    case Kind::Exec:
        value = 0;
        return Ok();
    case Kind::Read:
        Info(c.name + ": " + std::to_string(value) + extra);
        return Ok();
    case Kind::Test:
        Info(c.name + ": (0-" + std::to_string(high) + ")");
        return Ok();
    case Kind::Set: {
        auto v = ParseInt(c.args);
        // When +CMEE itself is given a bad value, m_cmee still holds the old one, and that decides
        // the form of the error.
        if (!v || *v > high)
            return c.name == "+CSDH" ? Cms(304) : m_cmee ? Cme(kCmeNotSupported) : Error();
        value = static_cast<int>(*v);
        return Ok();
    }
    }
    return Error();
}

// Shared by +CPIN, +CLCK and +CPWD, so a wrong PIN in any of them uses up the same tries. The
// right one restores the full count. The last wrong try locks the SIM but is still answered as an
// incorrect password; only the next is told that the PUK is needed. failure is set only when the
// result is false.
bool Phone::CheckPin(const std::string& given, Result& failure) {
    if (m_simState == "SIM PUK" || m_pinTries <= 0) {
        failure = Cme(kCmeSimPuk);
        return false;
    }
    if (given == m_pin) {
        m_pinTries = m_state.pinTries;
        return true;
    }
    if (--m_pinTries <= 0)
        m_simState = "SIM PUK";
    failure = Cme(kCmeWrongPassword);
    return false;
}

Phone::Result Phone::Cpin(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind == Kind::Read) {
        if (m_simState == "BLOCKED" && m_profile.blockedSimFails)
            return Cme(kCmeSimFailure);
        Info("+CPIN: " + m_simState);
        // Pending leaves out the OK, for models that answer this query with the information line
        // alone.
        if (m_profile.pinAnswerWithoutOk)
            return {Final::Pending, 0, ""};
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto first = Unquote(fields[0]);
    if (!first || first->empty() || fields.size() > 2)
        return Cme(kCmeNotAllowed);
    std::optional<std::string> second;
    if (fields.size() == 2) {
        second = Unquote(fields[1]);
        if (!second || second->empty() || second->size() > 8)
            return Cme(kCmeNotAllowed);
    }
    // What the fields mean depends on the state: here the first is the PIN, and in the PUK state
    // it is the PUK with the new PIN behind it.
    if (m_simState == "SIM PIN") {
        Result failure;
        if (!CheckPin(*first, failure))
            return failure;
        m_simState = "READY";
        return Ok();
    }
    // This lock is opened with m_pin2, and wrong attempts are not counted.
    if (m_simState == "PH-SIM PIN") {
        if (*first != m_pin2)
            return Cme(kCmeWrongPassword);
        m_simState = "READY";
        return Ok();
    }
    if (m_simState == "SIM PUK") {
        if (!second)
            return Cme(kCmeSimPuk);
        if (*first != m_puk) {
            // When the count reaches 0 the SIM is blocked, and no branch here leads out of that
            // state again.
            if (--m_pukTries <= 0)
                m_simState = "BLOCKED";
            return Cme(kCmeWrongPassword);
        }
        // The right PUK sets the new PIN, gives back all tries for both codes and leaves the SIM
        // unlocked with "SC" on.
        m_pin = *second;
        m_pinTries = m_state.pinTries;
        m_pukTries = m_state.pukTries;
        m_simState = "READY";
        m_locks["SC"] = true;
        return Ok();
    }
    if (m_simState == "BLOCKED")
        return Cme(kCmeSimFailure);
    return Cme(kCmeNotAllowed); // nothing is asked for
}

Phone::Result Phone::Clck(const Command& c) {
    if (c.kind == Kind::Test) {
        std::string list;
        for (const auto& [facility, locked] : m_locks)
            list += (list.empty() ? "\"" : ",\"") + facility + "\"";
        Info("+CLCK: (" + list + ")");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto facility = Unquote(fields[0]);
    auto mode = fields.size() > 1 ? ParseInt(fields[1]) : std::nullopt;
    if (!facility || !mode || *mode > 2)
        return Cme(kCmeNotAllowed);
    std::string name = Upper(*facility);
    auto lock = m_locks.find(name);
    if (lock == m_locks.end())
        return Cme(kCmeNotSupported);
    // "CS" is the only facility that can be used while the SIM is locked.
    if (!SimReady() && name != "CS")
        return Cme(m_simState == "SIM PUK" ? kCmeSimPuk : kCmeSimPin);
    // Asking for the state needs no password, so it is answered before one is looked at.
    if (*mode == 2) {
        Info("+CLCK: " + std::to_string(lock->second ? 1 : 0));
        return Ok();
    }
    std::string password;
    if (fields.size() > 2) {
        auto given = Unquote(fields[2]);
        if (!given)
            return Cme(kCmeNotAllowed);
        password = *given;
    }
    if (name == "SC") {
        Result failure;
        // Turning the PIN query off needs the PIN as much as turning it on, and a wrong one costs
        // a try.
        if (!CheckPin(password, failure))
            return failure;
        m_pinEnabled = *mode == 1;
    } else if (name == "FD") {
        if (password != m_pin2)
            return Cme(kCmeWrongPassword);
    } else if (name != "CS" && name != "PN") {
        // Call barring is kept by the network, so it needs registration and the network password.
        // "CS" and "PN" change without any password.
        if (!Registered())
            return Cme(kCmeNoService);
        if (password != m_networkPassword)
            return Cme(kCmeWrongPassword);
    }
    // Reached only when the password, where one is needed, was right.
    lock->second = *mode == 1;
    return Ok();
}

Phone::Result Phone::Cpwd(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CPWD: (\"SC\",8),(\"P2\",8),(\"AB\",4)");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    if (fields.size() != 3)
        return Cme(kCmeNotAllowed);
    auto facility = Unquote(fields[0]);
    auto old = Unquote(fields[1]);
    auto fresh = Unquote(fields[2]);
    // The new password must be 4 to 8 digits. This comes before the old one is checked, so a badly
    // formed request costs no PIN try.
    if (!facility || !old || !fresh || fresh->size() < 4 || fresh->size() > 8 ||
        !std::all_of(fresh->begin(), fresh->end(), ::isdigit))
        return Cme(kCmeNotAllowed);
    std::string name = Upper(*facility);
    if (name == "SC") {
        // The PIN can be changed only while the SIM asks for it.
        if (!m_pinEnabled)
            return Cme(kCmeNotAllowed);
        Result failure;
        if (!CheckPin(*old, failure))
            return failure;
        m_pin = *fresh;
    } else if (name == "P2") {
        if (*old != m_pin2)
            return Cme(kCmeWrongPassword);
        m_pin2 = *fresh;
    } else if (m_locks.count(name) && name != "CS" && name != "PN" && name != "FD") {
        if (*old != m_networkPassword)
            return Cme(kCmeWrongPassword);
        m_networkPassword = *fresh;
    } else {
        return Cme(kCmeNotSupported);
    }
    return Ok();
}

// Builds both the read answer and the report, which leaves out the mode: "+CREG: 1,5" when asked,
// "+CREG: 5" when reported. Without a ready SIM and full functionality the status is shown as 0,
// whatever is stored. Area and cell appear only in mode 2, at home (1) or roaming (5).
std::string Phone::RegistrationLine(bool gprs, bool unsolicited) const {
    int mode = gprs ? m_cgregMode : m_cregMode;
    int status =
        SimReady() && m_functionality == 1 ? (gprs ? m_gprsRegistration : m_registration) : 0;
    std::string line = gprs ? "+CGREG: " : "+CREG: ";
    if (!unsolicited)
        line += std::to_string(mode) + ",";
    line += std::to_string(status);
    if (mode == 2 && (status == 1 || status == 5))
        line += ",\"" + m_state.locationArea + "\",\"" + m_state.cell + "\"";
    return line;
}

Phone::Result Phone::Creg(const Command& c, bool gprs) {
    int& mode = gprs ? m_cgregMode : m_cregMode;
    switch (c.kind) {
    case Kind::Test:
        Info(std::string(gprs ? "+CGREG" : "+CREG") + ": (0-2)");
        return Ok();
    case Kind::Read:
        Info(RegistrationLine(gprs, false));
        return Ok();
    case Kind::Exec:
        mode = 0;
        return Ok();
    case Kind::Set: {
        auto v = ParseInt(c.args);
        if (!v || *v > 2)
            return m_cmee ? Cme(kCmeNotSupported) : Error();
        mode = static_cast<int>(*v);
        return Ok();
    }
    }
    return Error();
}

// Reports real changes only. The new status has to be stored first, because RegistrationLine reads
// it from the member.
void Phone::SetRegistration(int status, bool gprs) {
    int& current = gprs ? m_gprsRegistration : m_registration;
    if (current == status)
        return;
    current = status;
    if ((gprs ? m_cgregMode : m_cregMode) > 0)
        Unsolicited(RegistrationLine(gprs, true));
}

Phone::Result Phone::Csq(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CSQ: (0-31,99),(0-7,99)");
        return Ok();
    }
    if (c.kind != Kind::Exec)
        return Error();
    // A value of 99 means not known, for the strength as for the error rate.
    Info("+CSQ: " + std::to_string(m_rssi) + "," + std::to_string(m_ber));
    return Ok();
}

std::optional<size_t> Phone::OperatorByNumeric(const std::string& numeric) const {
    for (size_t i = 0; i < m_operators.size(); ++i) {
        if (m_operators[i].numeric == numeric)
            return i;
    }
    return std::nullopt;
}

// Keeps at most one operator marked as current: the old one goes back to available (1) before the
// new one gets 2. index must be valid. Both registrations follow, as home (1) or roaming (5), and
// may send reports, which wait until the running command is done.
void Phone::SelectOperator(size_t index) {
    for (auto& op : m_operators) {
        if (op.status == 2)
            op.status = 1;
    }
    m_operators[index].status = 2;
    m_operator = index;
    SetRegistration(m_operators[index].numeric == m_state.home ? 1 : 5, false);
    SetRegistration(m_operators[index].numeric == m_state.home ? 1 : 5, true);
}

Phone::Result Phone::Cops(const Command& c) {
    if (c.kind == Kind::Test) {
        std::string list;
        for (const auto& op : m_operators) {
            list += "(" + std::to_string(op.status) + ",\"" + op.longName + "\",\"" + op.shortName +
                    "\",\"" + op.numeric + "\"),";
        }
        // The list ends in a comma and this text begins with one. The empty item between them
        // separates the operators from the supported modes and formats.
        Info("+COPS: " + list + ",(0,1,2,3,4),(0,1,2)");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        // Without a network only the mode is given, and that is how a terminal can tell.
        if (!Registered() || !m_operator) {
            Info("+COPS: " + std::to_string(m_copsMode));
            return Ok();
        }
        const auto& op = m_operators[*m_operator];
        const std::string& name = m_copsFormat == 0   ? op.longName
                                  : m_copsFormat == 1 ? op.shortName
                                                      : op.numeric;
        Info("+COPS: " + std::to_string(m_copsMode) + "," + std::to_string(m_copsFormat) + ",\"" +
             name + "\"");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto mode = ParseInt(fields[0]);
    if (!mode || *mode > 4 || fields.size() > 4)
        return Cme(kCmeNotAllowed);
    std::optional<long> format;
    if (fields.size() > 1 && !fields[1].empty()) {
        format = ParseInt(fields[1]);
        if (!format || *format > 2)
            return Cme(kCmeNotAllowed);
    }
    switch (*mode) {
    case 0: {
        m_copsMode = 0;
        std::optional<size_t> pick = OperatorByNumeric(m_state.home);
        // The home network comes first; if it is missing or forbidden (3), the first operator that
        // is not forbidden is taken.
        if (!pick || m_operators[*pick].status == 3) {
            pick.reset();
            for (size_t i = 0; i < m_operators.size() && !pick; ++i) {
                if (m_operators[i].status != 3)
                    pick = i;
            }
        }
        if (!pick)
            return Cme(kCmeNoService);
        SelectOperator(*pick);
        return Ok();
    }
    case 2:
        m_copsMode = 2;
        // Leaving the network also forgets the operator, so turning the radio off and on with
        // +CFUN does not bring the registration back.
        m_operator.reset();
        SetRegistration(0, false);
        SetRegistration(0, true);
        return Ok();
    case 3:
        // Mode 3 sets the format for later reads and leaves the registration alone.
        if (!format)
            return Cme(kCmeNotAllowed);
        m_copsFormat = static_cast<int>(*format);
        return Ok();
    default:
        break;
    }
    // Modes 1 and 4 get here. They need a format and a name, and the format says which of the
    // three names to compare; m_copsFormat is not changed by it.
    if (fields.size() < 3 || !format)
        return Cme(kCmeNotAllowed);
    auto name = Unquote(fields[2]);
    if (!name || name->empty())
        return Cme(kCmeNotAllowed);
    std::optional<size_t> found;
    for (size_t i = 0; i < m_operators.size() && !found; ++i) {
        const auto& op = m_operators[i];
        const std::string& candidate = *format == 0   ? op.longName
                                       : *format == 1 ? op.shortName
                                                      : op.numeric;
        if (candidate == *name)
            found = i;
    }
    if (!found)
        return Cme(kCmeNoService);
    if (m_operators[*found].status == 3)
        return Cme(32);
    m_copsMode = static_cast<int>(*mode);
    // A network that takes the choice and then hands the phone to another operator.
    if (!m_manualDivert.empty()) {
        // A diversion that matches no operator leaves the choice as it was. Either way the command
        // answers OK, so the terminal must read +COPS to see where it ended up.
        if (auto other = OperatorByNumeric(m_manualDivert))
            found = other;
    }
    SelectOperator(*found);
    return Ok();
}

Phone::Result Phone::Cpas(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CPAS: (0-5)");
        return Ok();
    }
    if (c.kind != Kind::Exec)
        return Error();
    int activity = 0;
    // The order decides: a phone that is not fully on is unavailable (1) before anything else
    // counts. Ringing (3) needs the incoming call to be the only one; a call waiting beside
    // another is a call in progress (4).
    if (m_functionality != 1)
        activity = 1;
    else if (m_profile.cpasAlwaysIdle)
        activity = 0;
    else if (FindCall(4) && m_calls.size() == 1)
        activity = 3;
    else if (!m_calls.empty())
        activity = 4;
    Info("+CPAS: " + std::to_string(activity));
    return Ok();
}

int Phone::IndicatorValue(const std::string& name) const {
    std::string n = Upper(name);
    bool anyActive = std::any_of(m_calls.begin(), m_calls.end(),
                                 [](const Call& c) { return c.status == 0 || c.status == 1; });
    if (n == "BATTCHG")
        return 5;
    // Maps strength 0 to 31 onto bars 0 to 5: 0 gives 0, 1 to 6 give 1, 20 gives 4, and 31 would
    // give 6 and is cut to 5. 99, not known, shows no bars.
    if (n == "SIGNAL")
        return m_rssi == 99 ? 0 : std::min(5, (m_rssi + 5) / 6);
    if (n == "SERVICE")
        return Registered() ? 1 : 0;
    if (n == "CALL")
        return anyActive ? 1 : 0;
    if (n == "ROAM")
        return m_registration == 5 ? 1 : 0;
    if (n == "SMSFULL") {
        return Used(m_mem3) >= Capacity(m_mem3) ? 1 : 0;
    }
    if (n == "MESSAGE") {
        for (const auto& [name, slots] : m_storages) {
            for (const auto& slot : slots) {
                // Status 0 is received and unread, so one such message in any storage is enough.
                if (slot && slot->status == 0)
                    return 1;
            }
        }
        return 0;
    }
    if (n == "CALLSETUP" || n == "CALL_SETUP") {
        // The first call still being set up decides; active and held calls are passed over.
        // Incoming gives 1, dialling 2 and alerting at the far end 3.
        for (const auto& call : m_calls) {
            if (call.status == 4 || call.status == 5)
                return 1;
            if (call.status == 2)
                return 2;
            if (call.status == 3)
                return 3;
        }
        return 0;
    }
    // An indicator this function does not know reads as 0.
    return 0;
}

Phone::Result Phone::Cind(const Command& c) {
    if (c.kind == Kind::Test) {
        std::string list;
        // Both forms walk the profile's list in the same order. The read answer carries no names,
        // so a terminal matches the values by position.
        for (const auto& ind : m_profile.indicators) {
            list += (list.empty() ? "" : ",") + std::string("(\"") + ind.name + "\",(" +
                    std::to_string(ind.low) + "-" + std::to_string(ind.high) + "))";
        }
        Info("+CIND: " + list);
        return Ok();
    }
    if (c.kind != Kind::Read)
        return Error();
    std::string values;
    for (const auto& ind : m_profile.indicators) {
        // A profile may have a narrower range than the computed value: a battery level of 5 on a
        // scale of 0 to 4 is shown as 4.
        int v = std::clamp(IndicatorValue(ind.name), ind.low, ind.high);
        values += (values.empty() ? "" : ",") + std::to_string(v);
    }
    Info("+CIND: " + values);
    return Ok();
}

Phone::Result Phone::Cfun(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CFUN: (0,1,4),(0-1)");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        Info("+CFUN: " + std::to_string(m_functionality));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto fun = ParseInt(fields[0]);
    if (!fun || (*fun != 0 && *fun != 1 && *fun != 4) || fields.size() > 2)
        return Cme(kCmeNotSupported);
    int was = m_functionality;
    m_functionality = static_cast<int>(*fun);
    if (was == 1 && m_functionality != 1) {
        // The first call is looked up anew each time round, since ending a call changes the list.
        // The loop depends on EndCall removing the call.
        while (!m_calls.empty())
            EndCall(m_calls.front().id, true);
        // Set directly and not through SetRegistration, so no +CREG report is sent for it.
        m_registration = 0;
        m_gprsRegistration = 0;
    } else if (was != 1 && m_functionality == 1 && m_operator) {
        m_registration = m_operators[*m_operator].numeric == m_state.home ? 1 : 5;
        m_gprsRegistration = m_registration;
    }
    return Ok();
}

Phone::Result Phone::Vendor(const Command& c) {
    // Vendor switches the engine sets and reads back; their effect is in the call reports.
    if (c.kind == Kind::Read) {
        // A switch with neither a default nor a value set reads as "0".
        auto found = m_vendorValues.find(c.name);
        Info(c.name + ": " + (found != m_vendorValues.end() ? found->second : "0"));
    } else if (c.kind == Kind::Set) {
        // All fields must be numbers before anything is kept. The text is then stored as it came,
        // so "1,0" is read back as "1,0".
        for (const auto& field : SplitParams(c.args)) {
            if (field.empty() || !ParseInt(field))
                return Error();
        }
        m_vendorValues[c.name] = c.args;
    } else if (c.kind == Kind::Test) {
        Info(c.name + ": (0-1)");
    }
    (void)kCmePhoneFailure;
    return Ok();
}

} // namespace phonesim
