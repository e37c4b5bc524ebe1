// A failure as a value: what went wrong, with the module's code where the
// module was asked, the file it concerns and the reason in words. Whoever
// prints it words the line once, in failureLine.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>

namespace host {

enum class FailureKind : uint8_t {
    File,    // the input is refused for what it holds: not XWD, malformed, unsupported, a cap, cut short
    Module,  // the module or the core failed for a reason of its own
    System,  // the system refused an open, a read, a write or a rename
    Host,    // this host's own limits or checks
};

// Which file a failure concerns, for a caller that knows the names.
enum class Subject : uint8_t { Input, Output, Program };

struct Failure {
    FailureKind kind = FailureKind::Host;
    Subject subject = Subject::Input;
    int32_t code = 0;   // the module's result; 0 where the module had no say
    std::string path;   // as the user named it; empty until a caller knows it
    std::string text;   // the reason, without the name

    static Failure of(FailureKind kind, Subject subject, std::string text, int32_t code = 0) {
        Failure f;
        f.kind = kind;
        f.subject = subject;
        f.code = code;
        f.text = std::move(text);
        return f;
    }
    // The same failure, about `name`.
    Failure& about(const std::string& name) {
        path = name;
        return *this;
    }
};

// "PATH: TEXT", and with showResultCodes(true) (-v) the module's code after
// it: "PATH: TEXT (-9)". No path: the text alone.
std::string failureLine(const Failure& f);
void showResultCodes(bool show);

}  // namespace host
