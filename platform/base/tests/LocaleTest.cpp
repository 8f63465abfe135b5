// Numbers, currency amounts and dates in the device's locales, the user's choice and overrides
// from the registry, and the currency type's conversions.

#include "platform/base/Locale.h"
#include "platform/base/Currency.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A null format asks for the locale's own layout. The "<failed>" text makes a refusal show up as
// an ordinary mismatch in a comparison.
std::wstring Number(LCID locale, const wchar_t* value, DWORD flags = 0) {
    wchar_t text[64] = {};
    return GetNumberFormat(locale, flags, value, nullptr, text, 64) > 0 ? text : L"<failed>";
}

// Same approach as Number, but the result also carries the symbol and the locale's way of showing
// negative amounts.
std::wstring Currency(LCID locale, const wchar_t* value, DWORD flags = 0) {
    wchar_t text[64] = {};
    return GetCurrencyFormat(locale, flags, value, nullptr, text, 64) > 0 ? text : L"<failed>";
}

// The item may be combined with LOCALE_NOUSEROVERRIDE to read past the user's registry texts.
std::wstring Info(LCID locale, DWORD item) {
    wchar_t text[32] = {};
    return GetLocaleInfo(locale, item, text, 32) > 0 ? text : L"<failed>";
}

// Formats 5 March 2024. Day and month differ and are both single digits, so the output reveals
// their order and whether they are padded. The call's result is not checked; the buffer starts
// zeroed.
std::wstring ShortDate(LCID locale, DWORD flags = 0) {
    SYSTEMTIME date{};
    date.wYear = 2024;
    date.wMonth = 3;
    date.wDay = 5;
    wchar_t text[64] = {};
    GetDateFormat(locale, flags | DATE_SHORTDATE, &date, nullptr, text, 64);
    return text;
}

// Each test has its own device root; the user's choice is read again for it and forgotten
// after it.
class LocaleTest : public ::testing::Test {
protected:
    // The root member is constructed before SetUp runs, so this reload already looks at the new
    // test's registry.
    void SetUp() override { platform::ReloadUserLocale(); }
    void TearDown() override { platform::ReloadUserLocale(); }
    // Merges the values into the International key; values from an earlier call stay unless
    // replaced or the key is deleted. A failed ASSERT here leaves only this helper, not the
    // calling test.
    void Choose(const std::wstring& values) {
        ASSERT_EQ(platform::LoadRegistryText(
                      L"[HKEY_CURRENT_USER\\Control Panel\\International]\n" + values),
                  ERROR_SUCCESS);
        // Must follow the load, so that the next locale call sees the new values rather than a
        // choice read earlier.
        platform::ReloadUserLocale();
    }
    platform::testing::TempDeviceRoot root;
};

} // namespace

TEST_F(LocaleTest, NumbersAndAmountsInEachLocale) {
    struct Case {
        LCID locale;
        const wchar_t* value;
        const wchar_t* number;
        const wchar_t* currency;
    };
    // Rounding works on the decimal text with halves going away from zero: 1234567.895 ends in
    // .90, and 9.995 carries through to 10.00. A negative value that rounds to zero loses its
    // sign, so -0.001 gives 0.00. The French and Swedish rows expect a no-break space between
    // groups, not a plain one.
    const Case cases[] = {
        {KV_LCID_ENGLISH_US, L"1234567.895", L"1,234,567.90", L"$1,234,567.90"},
        {KV_LCID_ENGLISH_US, L"-5", L"-5.00", L"($5.00)"},
        {KV_LCID_ENGLISH_US, L"9.995", L"10.00", L"$10.00"},
        {KV_LCID_ENGLISH_US, L".5", L"0.50", L"$0.50"},
        {KV_LCID_ENGLISH_US, L"-0.001", L"0.00", L"$0.00"},
        {KV_LCID_ENGLISH_US, L"999", L"999.00", L"$999.00"},
        {KV_LCID_ENGLISH_UK, L"-1234.5", L"-1,234.50", L"-\u00A31,234.50"},
        {KV_LCID_GERMAN_GERMANY, L"1234567.891", L"1.234.567,89", L"1.234.567,89 \u20AC"},
        {KV_LCID_GERMAN_GERMANY, L"-0.5", L"-0,50", L"-0,50 \u20AC"},
        {KV_LCID_FRENCH_FRANCE, L"1234.5", L"1\u00A0234,50", L"1\u00A0234,50 \u20AC"},
        {KV_LCID_SWEDISH_SWEDEN, L"1234", L"1\u00A0234,00", L"1\u00A0234,00 kr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(c.locale, c.value), c.number) << c.value;
        EXPECT_EQ(Currency(c.locale, c.value), c.currency) << c.value;
    }

    // A format of the caller's own.
    wchar_t point[] = L".";
    // The separators and symbol are writable arrays because the Win32 format structures hold
    // non-const string pointers.
    wchar_t apostrophe[] = L"'";
    wchar_t franc[] = L"Fr.";
    // Three decimals, no leading zero, groups of three, and negative order 3, which puts the minus
    // sign after the number: -1234.5 becomes 1'234.500-.
    const NUMBERFMT plain{3, 0, 3, point, apostrophe, 3};
    wchar_t text[64] = {};
    ASSERT_GT(GetNumberFormat(LOCALE_USER_DEFAULT, 0, L"-1234.5", &plain, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"1'234.500-");
    // Negative order 9 places the minus sign first, then the symbol, a space and the number. The
    // positive order, 2, plays no part here because the value is negative.
    const CURRENCYFMT swiss{2, 1, 3, point, apostrophe, 9, 2, franc};
    ASSERT_GT(GetCurrencyFormat(LOCALE_USER_DEFAULT, 0, L"-1234.5", &swiss, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"-Fr. 1'234.50");

    // Sizes and refusals.
    EXPECT_EQ(GetCurrencyFormat(KV_LCID_ENGLISH_US, 0, L"5", nullptr, nullptr, 0), 6);
    // "1,234.00" needs nine characters with its terminator, so three cannot hold it. The call must
    // answer 0 and set the error.
    wchar_t small[3] = {};
    SetLastError(0);
    EXPECT_EQ(GetNumberFormat(KV_LCID_ENGLISH_US, 0, L"1234", nullptr, small, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The input is a plain number, whatever the locale: an optional leading minus, digits and at
    // most one point. Grouping, exponents and blanks are refused, even the comma that the US
    // locale would itself print.
    for (const wchar_t* bad : {L"", L"1e5", L"1.2.3", L"1,234", L" 5", L"--5", L"-"}) {
        SetLastError(0);
        EXPECT_EQ(GetNumberFormat(KV_LCID_ENGLISH_US, 0, bad, nullptr, text, 64), 0) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << bad;
    }
    EXPECT_EQ(GetNumberFormat(KV_LCID_ENGLISH_US, 0, nullptr, nullptr, text, 64), 0);
    EXPECT_EQ(GetNumberFormat(0x0411, 0, L"5", nullptr, text, 64), 0) << "an unknown locale";
    SetLastError(0);
    // A caller's own format leaves no user override to switch off, so combining it with this flag
    // is refused.
    EXPECT_EQ(GetNumberFormat(KV_LCID_ENGLISH_US, LOCALE_NOUSEROVERRIDE, L"5", &plain, text, 64),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(LocaleTest, TheUsersChoiceAndOverridesComeFromTheRegistry) {
    // Nothing chosen: English (United States).
    EXPECT_EQ(GetUserDefaultLCID(), KV_LCID_ENGLISH_US);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY), L"$");
    EXPECT_EQ(ShortDate(LOCALE_USER_DEFAULT), L"3/5/24");

    // The digits after dword: are hexadecimal, so 407 is the id 0x0407, German (Germany).
    Choose(L"\"Locale\"=dword:407\n");
    EXPECT_EQ(GetUserDefaultLCID(), KV_LCID_GERMAN_GERMANY);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY), L"\u20AC");
    EXPECT_EQ(Currency(LOCALE_USER_DEFAULT, L"1234.5"), L"1.234,50 \u20AC");
    EXPECT_EQ(ShortDate(LOCALE_USER_DEFAULT), L"05.03.2024");
    EXPECT_EQ(ShortDate(LOCALE_SYSTEM_DEFAULT), L"3/5/24") << "the system's stays English";

    // The id as text, as the desktop writes it, and the user's own texts.
    Choose(L"\"Locale\"=sz:0000041D\n\"sCurrency\"=sz:SEK\n\"sShortDate\"=sz:yy-MM-dd\n"
           L"\"sThousand\"=sz:.\n");
    // The text 0000041D is read as hexadecimal too. The decimal comma in the next amount still
    // comes from the Swedish locale, because only the symbol, thousands separator and short date
    // were overridden.
    EXPECT_EQ(GetUserDefaultLCID(), KV_LCID_SWEDISH_SWEDEN);
    EXPECT_EQ(Currency(LOCALE_USER_DEFAULT, L"1234"), L"1.234,00 SEK");
    EXPECT_EQ(Currency(LOCALE_USER_DEFAULT, L"1234", LOCALE_NOUSEROVERRIDE), L"1\u00A0234,00 kr");
    EXPECT_EQ(Currency(KV_LCID_SWEDISH_SWEDEN, L"1234"), L"1.234,00 SEK")
        << "the user's locale named by its id carries the overrides";
    EXPECT_EQ(ShortDate(LOCALE_USER_DEFAULT), L"24-03-05");
    EXPECT_EQ(ShortDate(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE), L"2024-03-05");
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY | LOCALE_NOUSEROVERRIDE), L"kr");

    // A locale the device does not know, or a value of no use, leaves English.
    for (const wchar_t* choice : {L"\"Locale\"=dword:411\n", L"\"Locale\"=sz:german\n"}) {
        // Removes the Swedish step's symbol, separator and date texts, and the previous pass's
        // choice. Choose merges, so they would otherwise carry over and spoil the "($5.00)" check.
        ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"Control Panel\\International"), ERROR_SUCCESS);
        Choose(choice);
        EXPECT_EQ(GetUserDefaultLCID(), KV_LCID_ENGLISH_US);
        EXPECT_EQ(Currency(LOCALE_USER_DEFAULT, L"-5"), L"($5.00)");
    }
}

TEST_F(LocaleTest, TheCurrencyTypeAndTextConversions) {
    CY amount{};
    // The type stores ten-thousandths in a 64-bit integer: 12.34567 scales to 123456.7 and rounds
    // to 123457.
    ASSERT_EQ(VarCyFromR8(12.34567, &amount), S_OK);
    EXPECT_EQ(amount.int64, 123457);
    // Scales to 2.5, exactly between two integers, and the even one wins.
    ASSERT_EQ(VarCyFromR8(0.00025, &amount), S_OK);
    EXPECT_EQ(amount.int64, 2) << "halves round to even";
    double back = 0;
    ASSERT_EQ(VarR8FromCy(CY{-15}, &back), S_OK);
    EXPECT_DOUBLE_EQ(back, -0.0015);
    // Times 10,000 this is 1e19, beyond the 64-bit signed limit of about 9.22e18. NaN is reported
    // with the same error.
    EXPECT_EQ(VarCyFromR8(1e15, &amount), DISP_E_OVERFLOW);
    EXPECT_EQ(VarCyFromR8(std::nan(""), &amount), DISP_E_OVERFLOW);

    struct Case {
        LCID locale;
        const wchar_t* text;
        HRESULT result;
        LONGLONG scaled;
    };
    // The last column is the amount times 10,000, so $1,234.56 is 12345600. A minus may stand
    // before or after the symbol or after the digits, and parentheses also mean negative, but
    // "-(5)" combines two signs and is refused. Digits beyond the fourth decimal are rounded, so
    // 0.00001 becomes 0. Separators follow the locale: "1,234.56" is a mismatch in German. Swedish
    // accepts a plain space as well as the no-break one.
    const Case amounts[] = {
        {KV_LCID_ENGLISH_US, L"$1,234.56", S_OK, 12345600},
        {KV_LCID_ENGLISH_US, L"  1234.5  ", S_OK, 12345000},
        {KV_LCID_ENGLISH_US, L"($5.00)", S_OK, -50000},
        {KV_LCID_ENGLISH_US, L"-$5", S_OK, -50000},
        {KV_LCID_ENGLISH_US, L"$-5", S_OK, -50000},
        {KV_LCID_ENGLISH_US, L"5-", S_OK, -50000},
        {KV_LCID_ENGLISH_US, L"0.00001", S_OK, 0},
        {KV_LCID_ENGLISH_US, L"1,234,567", S_OK, 12345670000},
        {KV_LCID_ENGLISH_US, L"abc", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_ENGLISH_US, L"1.2.3", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_ENGLISH_US, L",5", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_ENGLISH_US, L"$", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_ENGLISH_US, L"", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_ENGLISH_US, L"-(5)", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_ENGLISH_US, L"99999999999999999", DISP_E_OVERFLOW, 0},
        {KV_LCID_GERMAN_GERMANY, L"1.234,56 \u20AC", S_OK, 12345600},
        {KV_LCID_GERMAN_GERMANY, L"-0,5 \u20AC", S_OK, -5000},
        {KV_LCID_GERMAN_GERMANY, L"1,234.56", DISP_E_TYPEMISMATCH, 0},
        {KV_LCID_SWEDISH_SWEDEN, L"1 234,50 kr", S_OK, 12345000},
        {KV_LCID_SWEDISH_SWEDEN, L"1\u00A0234,50", S_OK, 12345000},
    };
    for (const Case& c : amounts) {
        CY value{-1};
        EXPECT_EQ(VarCyFromStr(c.text, c.locale, 0, &value), c.result) << c.text;
        // The value is compared only on success; the 0 in the refused rows is filler and says
        // nothing about the output after an error.
        if (c.result == S_OK) {
            EXPECT_EQ(value.int64, c.scaled) << c.text;
        }
    }

    double number = 0;
    EXPECT_EQ(VarR8FromStr(L"1,234.5", KV_LCID_ENGLISH_US, 0, &number), S_OK);
    EXPECT_DOUBLE_EQ(number, 1234.5);
    // The same text is accepted by VarCyFromStr, so the symbol is allowed for currency amounts but
    // not for plain numbers.
    EXPECT_EQ(VarR8FromStr(L"$5", KV_LCID_ENGLISH_US, 0, &number), DISP_E_TYPEMISMATCH)
        << "a number has no currency symbol";
    EXPECT_EQ(VarR8FromStr(L"2,5", KV_LCID_GERMAN_GERMANY, 0, &number), S_OK);
    EXPECT_DOUBLE_EQ(number, 2.5);

    // The range is that of an unsigned 32-bit integer: 4294967295 is the largest value accepted,
    // one more overflows, and -1 overflows rather than wrapping. Fractions are rounded instead of
    // refused.
    ULONG count = 0;
    EXPECT_EQ(VarUI4FromStr(L"4294967295", KV_LCID_ENGLISH_US, 0, &count), S_OK);
    EXPECT_EQ(count, 4294967295u);
    EXPECT_EQ(VarUI4FromStr(L"4,096", KV_LCID_ENGLISH_US, 0, &count), S_OK);
    EXPECT_EQ(count, 4096u);
    EXPECT_EQ(VarUI4FromStr(L"2.5", KV_LCID_ENGLISH_US, 0, &count), S_OK);
    EXPECT_EQ(count, 2u) << "halves round to even";
    EXPECT_EQ(VarUI4FromStr(L"4294967296", KV_LCID_ENGLISH_US, 0, &count), DISP_E_OVERFLOW);
    EXPECT_EQ(VarUI4FromStr(L"-1", KV_LCID_ENGLISH_US, 0, &count), DISP_E_OVERFLOW);
    EXPECT_EQ(VarUI4FromStr(L"12a", KV_LCID_ENGLISH_US, 0, &count), DISP_E_TYPEMISMATCH);
}
