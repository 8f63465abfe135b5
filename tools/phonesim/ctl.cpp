// phonesim-ctl: sends one control command to a running phonesim and prints its answer.
//   phonesim-ctl --socket PATH call +46701234567
// The exit status is 0 when the simulator answered OK.

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Quotes and escapes an argument in the form SplitWords reads, so word boundaries set by the shell
// survive being joined into one line. An empty argument becomes "" and is not lost; a "b becomes
// "a \"b".
std::string QuoteWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"\\") == std::string::npos)
        return word;
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    std::string command;
    int i = 1;
    // The option is recognised only in first place. Everything after it belongs to the command,
    // even words that look like options.
    if (i + 1 < argc && std::strcmp(argv[i], "--socket") == 0) {
        socketPath = argv[i + 1];
        i += 2;
    }
    for (; i < argc; ++i)
        command += (command.empty() ? "" : " ") + QuoteWord(argv[i]);
    if (socketPath.empty() || command.empty()) {
        std::fputs("usage: phonesim-ctl --socket PATH command [arguments...]\n", stderr);
        return 64;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused as well, because the path needs a byte for its terminating zero.
    // The zeroed address supplies that byte after the copy.
    if (socketPath.size() >= sizeof address.sun_path) {
        std::fputs("phonesim-ctl: socket path too long\n", stderr);
        return 1;
    }
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "phonesim-ctl: cannot reach %s: %s\n", socketPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Added after the quoting, so that it ends the line and is not part of a word.
    command += "\n";
    if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
        std::fputs("phonesim-ctl: write failed\n", stderr);
        return 1;
    }
    // The reply ends with a line "OK" or "ERROR ...".
    std::string reply;
    std::string lastLine;
    char buffer[4096];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
        // A stream may deliver the reply in pieces, so the last line is judged only once the data
        // ends in a newline. For "x\nOK\n" the last line is OK, and the loop stops without waiting
        // for the other end to close.
        if (reply.back() != '\n')
            continue;
        std::string body = reply.substr(0, reply.size() - 1);
        size_t start = body.rfind('\n');
        lastLine = start == std::string::npos ? body : body.substr(start + 1);
        if (lastLine == "OK" || lastLine.rfind("ERROR", 0) == 0)
            break;
    }
    close(fd);
    std::fputs(reply.c_str(), stdout);
    // If the connection ends early, the partial reply is still printed, but the status is 1.
    return lastLine == "OK" ? 0 : 1;
}
