/*
 * Checks the run-time class records of CObject-derived classes and the exceptions that build on
 * them. Four small classes form two branches under Gadget and between them use the dynamic,
 * creatable and serializable macros, so the tests can compare what each level allows. A record is
 * reached through RUNTIME_CLASS, through an object or by name, and the tests expect the same
 * pointer each way. The exception tests use these records to identify a caught pointer before
 * reading its cause and message.
 */
#include "platform/base/Object.h"
#include "platform/base/Error.h"
#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// A named namespace: the archive operators IMPLEMENT_SERIAL defines must be reachable.
namespace objecttest {

// Has a run-time class record but no way to be created from it, although its constructor is
// public.
class Gadget : public CObject {
    DECLARE_DYNAMIC(Gadget)
public:
    Gadget() = default;
};

// The macro declares the creating function as a member of the class, which is why it may call the
// protected constructor.
class Radio : public Gadget {
    DECLARE_DYNCREATE(Radio)
protected:
    Radio() = default; // creatable only through its run-time class
};

class PocketRadio : public Radio {
    DECLARE_SERIAL(PocketRadio)
public:
    // The non-zero start value shows that CreateObject ran the constructor and did not just hand
    // out memory.
    int band = 7;
};

// A sibling of Radio: both derive from Gadget but neither from the other, so it serves as the
// wrong class in the tests below.
class Lamp : public Gadget {
    DECLARE_SERIAL(Lamp)
public:
    Lamp() = default;
};

// The second argument links each record to that of its base, so it must agree with the C++ base
// class. The last argument of IMPLEMENT_SERIAL is the schema number, to which Lamp adds a flag.
IMPLEMENT_DYNAMIC(Gadget, CObject)
IMPLEMENT_DYNCREATE(Radio, Gadget)
IMPLEMENT_SERIAL(PocketRadio, Radio, 3)
IMPLEMENT_SERIAL(Lamp, Gadget, VERSIONABLE_SCHEMA | 2)

} // namespace objecttest

namespace {

using namespace objecttest;

TEST(Object, IsKindOfFollowsTheBaseClassesAndNothingElse) {
    // The caller owns what CreateObject returns; the unique_ptr deletes it even when an ASSERT
    // leaves the test early.
    std::unique_ptr<CObject> radio(RUNTIME_CLASS(PocketRadio)->CreateObject());
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->GetRuntimeClass(), RUNTIME_CLASS(PocketRadio));
    EXPECT_TRUE(radio->IsKindOf(RUNTIME_CLASS(PocketRadio)));
    EXPECT_TRUE(radio->IsKindOf(RUNTIME_CLASS(Radio)));
    EXPECT_TRUE(radio->IsKindOf(RUNTIME_CLASS(Gadget)));
    EXPECT_TRUE(radio->IsKindOf(RUNTIME_CLASS(CObject)));
    // The chain from here is PocketRadio, Radio, Gadget, CObject; Lamp hangs from Gadget beside
    // it.
    EXPECT_FALSE(radio->IsKindOf(RUNTIME_CLASS(Lamp)));
    EXPECT_FALSE(radio->IsKindOf(nullptr));

    Gadget gadget;
    // The relation runs towards the base only: a Radio is a Gadget, but a plain Gadget is no
    // Radio.
    EXPECT_FALSE(gadget.IsKindOf(RUNTIME_CLASS(Radio)));
    // IsDerivedFrom answers the same question from two records, without an object.
    EXPECT_TRUE(RUNTIME_CLASS(PocketRadio)->IsDerivedFrom(RUNTIME_CLASS(Gadget)));
    EXPECT_FALSE(RUNTIME_CLASS(Gadget)->IsDerivedFrom(RUNTIME_CLASS(PocketRadio)));
}

TEST(Object, CreateObjectBuildsTheRecordedClassOnlyWhenItIsCreatable) {
    std::unique_ptr<CObject> radio(RUNTIME_CLASS(Radio)->CreateObject());
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->GetRuntimeClass(), RUNTIME_CLASS(Radio));

    std::unique_ptr<CObject> pocket(RUNTIME_CLASS(PocketRadio)->CreateObject());
    ASSERT_NE(pocket, nullptr);
    EXPECT_EQ(static_cast<PocketRadio*>(pocket.get())->band, 7);

    // A class without a creating function gives null, not an exception.
    EXPECT_EQ(RUNTIME_CLASS(Gadget)->CreateObject(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CObject)->CreateObject(), nullptr);
}

TEST(Object, RecordsCarryNameSizeAndSchema) {
    struct Case {
        CRuntimeClass* record;
        const char* name;
        int size;
        UINT schema;
        BOOL serializable;
    };
    const Case cases[] = {
        {RUNTIME_CLASS(CObject), "CObject", sizeof(CObject), KV_NO_SCHEMA, FALSE},
        {RUNTIME_CLASS(Gadget), "Gadget", sizeof(Gadget), KV_NO_SCHEMA, FALSE},
        {RUNTIME_CLASS(Radio), "Radio", sizeof(Radio), KV_NO_SCHEMA, FALSE},
        {RUNTIME_CLASS(PocketRadio), "PocketRadio", sizeof(PocketRadio), 3, TRUE},
        {RUNTIME_CLASS(Lamp), "Lamp", sizeof(Lamp), VERSIONABLE_SCHEMA | 2, TRUE},
    };
    // The recorded name is the bare class name without its namespace, and the schema keeps flag
    // and number together, so Lamp must hold VERSIONABLE_SCHEMA | 2 and not just 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.record->m_lpszClassName, c.name);
        EXPECT_EQ(c.record->m_nObjectSize, c.size);
        EXPECT_EQ(c.record->m_wSchema, c.schema);
    }
    Lamp lamp;
    Gadget gadget;
    EXPECT_TRUE(lamp.IsSerializable());
    EXPECT_FALSE(gadget.IsSerializable());
}

TEST(Object, FromNameFindsRegisteredClassesByExactName) {
    EXPECT_EQ(CRuntimeClass::FromName("PocketRadio"), RUNTIME_CLASS(PocketRadio));
    EXPECT_EQ(CRuntimeClass::FromName("CObject"), RUNTIME_CLASS(CObject));
    // This class is declared outside the test, so the lookup covers more than the classes
    // implemented here.
    EXPECT_EQ(CRuntimeClass::FromName("CFileException"), RUNTIME_CLASS(CFileException));
    EXPECT_EQ(CRuntimeClass::FromName(L"Lamp"), RUNTIME_CLASS(Lamp));
    // Neither another case nor a mere prefix of a name counts as a match.
    EXPECT_EQ(CRuntimeClass::FromName("pocketradio"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("Pocket"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(""), nullptr);
    // The casts choose between the narrow and the wide overload; a bare nullptr would fit both.
    EXPECT_EQ(CRuntimeClass::FromName(static_cast<LPCSTR>(nullptr)), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(static_cast<LPCWSTR>(nullptr)), nullptr);
}

TEST(Object, DownCastsGiveNullForTheWrongClass) {
    Lamp lamp;
    // Through the base pointer the compiler no longer knows the class, so the casts must rely on
    // the record.
    CObject* object = &lamp;
    EXPECT_EQ(DYNAMIC_DOWNCAST(Lamp, object), &lamp);
    EXPECT_EQ(DYNAMIC_DOWNCAST(Gadget, object), &lamp);
    EXPECT_EQ(DYNAMIC_DOWNCAST(Radio, object), nullptr);
    // STATIC_DOWNCAST checks the class here too and does not hand back a mistyped pointer.
    EXPECT_EQ(STATIC_DOWNCAST(Radio, object), nullptr);
    EXPECT_EQ(DYNAMIC_DOWNCAST(Lamp, static_cast<CObject*>(nullptr)), nullptr);
}

TEST(Exception, ThrownByPointerCaughtAsCExceptionAndDeleted) {
    try {
        CFileException::ThrowOsError(ERROR_SHARING_VIOLATION, L"\\My Documents\\a.dat");
    } catch (CException* e) {
        // ASSERT leaves the test on a mismatch, so the static_cast below is reached only with the
        // right class.
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
        auto* fileError = static_cast<CFileException*>(e);
        EXPECT_EQ(fileError->m_cause, CFileException::sharingViolation);
        EXPECT_EQ(fileError->m_lOsError, ERROR_SHARING_VIOLATION);
        // Room for 15 characters and the terminator. The path alone has 19, so the message cannot
        // fit, yet the call must still answer TRUE.
        wchar_t text[16];
        EXPECT_TRUE(e->GetErrorMessage(text, 16));
        EXPECT_EQ(std::wcslen(text), 15u); // cut to the buffer, terminated
        // The handler owns an exception thrown by pointer, so this comes after the last use of e
        // and fileError.
        e->Delete();
    }

    // The last entry is a code without a cause of its own, which must fall back to generic.
    const struct {
        LONG osError;
        int cause;
    } causes[] = {{ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
                  {ERROR_PATH_NOT_FOUND, CFileException::badPath},
                  {ERROR_ACCESS_DENIED, CFileException::accessDenied},
                  {ERROR_DISK_FULL, CFileException::diskFull},
                  {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
                  {12345, CFileException::generic}};
    for (const auto& c : causes)
        EXPECT_EQ(CFileException::OsErrorToException(c.osError), c.cause) << c.osError;
}

TEST(Exception, MessagesNameTheCauseAndTheFile) {
    struct Case {
        std::unique_ptr<CException> error;
        const wchar_t* expected;
    };
    // A file name is added in brackets after the text, and nothing is added without one. Unknown
    // causes such as 99, -1 and 42 get the general sentence of their exception class.
    Case cases[] = {
        {std::make_unique<CFileException>(CFileException::diskFull, -1, L"\\a.dat"),
         L"The disk is full. (\\a.dat)"},
        {std::make_unique<CFileException>(CFileException::fileNotFound),
         L"The file could not be located."},
        {std::make_unique<CFileException>(99, -1, L"b"),
         L"An unspecified error occurred while accessing a file. (b)"},
        {std::make_unique<CFileException>(-1),
         L"An unspecified error occurred while accessing a file."},
        {std::make_unique<CArchiveException>(CArchiveException::endOfFile, L"c"),
         L"The end of the archive was reached unexpectedly. (c)"},
        {std::make_unique<CArchiveException>(42),
         L"An unexpected error occurred while reading or writing an archive."},
    };
    // Taken by reference because the unique_ptr makes a Case impossible to copy.
    for (Case& c : cases) {
        wchar_t text[128] = {};
        EXPECT_TRUE(c.error->GetErrorMessage(text, 128));
        EXPECT_STREQ(text, c.expected);
    }
}

} // namespace
