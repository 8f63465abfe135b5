// kvcontacts seed <file>: puts the contacts of a text file (ContactStore.h describes the
// format) into the device root's contact store, only when the store holds no contact, so that
// a second run keeps whatever the user has added or changed since.

#include "platform/base/Error.h"
#include "platform/base/TextCodec.h"
#include "platform/store/ContactStore.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: kvcontacts seed <contacts file>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "seed") != 0)
        return Usage();
    using namespace platform::store;
    auto store = ContactStore::Create();
    if (store->Logon() != ERROR_SUCCESS) {
        std::fprintf(stderr, "kvcontacts: the contact store cannot be opened\n");
        return 1;
    }
    ContactFolder folder;
    long count = 0;
    if (store->GetDefaultFolder(kFolderContacts, folder) != ERROR_SUCCESS ||
        folder.Count(count) != ERROR_SUCCESS) {
        std::fprintf(stderr, "kvcontacts: the contacts folder cannot be read\n");
        return 1;
    }
    store->Logoff();
    if (count > 0) {
        std::printf("kept %ld contacts\n", count);
        return 0;
    }
    ContactsTextError error;
    if (LoadContactsFile(argv[2], &error) != ERROR_SUCCESS) {
        const std::string message = platform::ToUtf8(error.message);
        if (error.line > 0)
            std::fprintf(stderr, "kvcontacts: %s:%d: %s\n", argv[2], error.line, message.c_str());
        else
            std::fprintf(stderr, "kvcontacts: %s\n", message.c_str());
        return 1;
    }
    std::printf("seeded contacts from %s\n", argv[2]);
    return 0;
}
