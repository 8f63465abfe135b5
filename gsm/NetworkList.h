#pragma once

// The operators the phone can see ("+COPS=?"), selection by hand or automatic, the current
// operator, and the country and operator names of "kvnet.dat" for operators the phone reports
// by number only.

#include "gsm/GSMDevice.h"

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <vector>

class CNetworkList {
public:
    explicit CNetworkList(Ptr<CGSMDevice> device);
    ~CNetworkList();
    CNetworkList(const CNetworkList&) = delete;
    CNetworkList& operator=(const CNetworkList&) = delete;

    bool Search();
    bool ChangeAutomatic();
    bool ChangeManual(const CString& numeric);
    bool GetCurrentNetwork(int& mode, int& format, CString& name);
    bool SetNumericName(const CString& numeric);

    int GetCount() const;
    int GetSelectionIndex() const { return m_selection; }
    CString GetLongname(int index);
    CString GetShortname(int index);
    CString GetNumericname(int index) const;
    int GetCountry(int index) const;
    int GetOperator(int index) const;
    int GetStatus(int index) const;
    int GetMode(int index) const;

    CString FormatCountry(int index);
    CString FormatOperator(int index);

    // A numeric operator code: 3 digits of country, then 2 or 3 of network.
    static bool IsNumericCode(const CString& numeric);

protected:
    bool Change(const CString& numeric);
    // The answer lines of "+COPS=?" into the lists (Search after its command).
    bool ParseOperatorLines(CStringArray& lines);
    void ResetData();
    static bool SplitLine(const CString& line, CString& prefix, CString& value, wchar_t separator);

private:
    void AddOperator(BYTE status, const CString& longName, const CString& shortName,
                     const CString& numeric);

    Ptr<CGSMDevice> m_device;
    CStringArray m_longNames;
    CStringArray m_shortNames;
    CStringArray m_numericNames;
    std::vector<WORD> m_countries;
    std::vector<WORD> m_operators;
    std::vector<BYTE> m_status; // +COPS <stat>: 0 unknown, 1 available, 2 current, 3 forbidden
    std::vector<BYTE> m_modes;
    int m_selection = -1;
};

// The name tables of "kvnet.dat", read once per process.
class CNetworkInfo {
public:
    static CNetworkInfo& GetNetworkInfo();

    CNetworkInfo();
    // Reads another file in place of the tables (tests, and a file that changed).
    explicit CNetworkInfo(const CString& fileName);

    bool init();
    void setnetwork(int country, int networkCode);
    CString getcountryname() const { return m_countryName; }
    CString getshortname() const { return m_operatorName; }

    static void split(const CString& line, wchar_t separator, CStringArray& pieces);
    static CString stripquotes(const CString& text);

    int GetCountryCount() const { return static_cast<int>(m_countryCodes.size()); }
    int GetOperatorCount() const { return static_cast<int>(m_operatorNames.GetSize()); }

    static constexpr const wchar_t* kFileName = L"kvnet.dat";

protected:
    bool readline(const std::string& text, size_t& position, CString& line) const;
    void processcountry(const CString& line);
    void processoperator(const CString& line);

private:
    CString m_fileName;
    int m_country = -1;
    int m_operator = -1;
    CString m_countryName = L"<unset>";
    CString m_operatorName = L"<unset>";
    std::vector<int> m_countryCodes;
    CStringArray m_countryNames;
    std::vector<int> m_operatorCountries;
    std::vector<int> m_operatorCodes;
    CStringArray m_operatorNames;
};
