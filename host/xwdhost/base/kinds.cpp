/*
 * Turns the tables of kinds.h into extensions and joined word lists, and turns names or paths back
 * into an OutputKind; the path lookup cuts out the extension and hands it to the name lookup.
 */
#include "kinds.h"

#include "names.h"

namespace host {

namespace {

template <size_t N, typename Name>
std::string joined(const char* between, const char* last, Name name) {
    std::string s;
    for (size_t i = 0; i < N; ++i) {
        // With N = 3, ", " and " or " give "a, b or c"; a null last puts between in every gap.
        if (i > 0) s += last != nullptr && i + 1 == N ? last : between;
        s += name(i);
    }
    return s;
}

}  // namespace

std::string extensionOf(OutputKind kind) {
    for (const WriteKind& k : kWriteKinds)
        if (k.kind == kind) return std::string(".") + k.type;
    return std::string();
}

std::string writeKindList(const char* between, const char* last) {
    return joined<sizeof kWriteKinds / sizeof kWriteKinds[0]>(
        between, last, [](size_t i) { return kWriteKinds[i].type; });
}

std::string readKindList() {
    return joined<sizeof kReadKinds / sizeof kReadKinds[0]>(
        ", ", " or ", [](size_t i) { return kReadKinds[i]; });
}

bool outputKindFromName(const std::string& name, OutputKind* kind) {
    const std::string n = lower(name);
    for (const WriteKind& k : kWriteKinds)
        if (n == k.type) {
            *kind = k.kind;
            return true;
        }
    return false;
}

bool outputKindFromPath(const std::string& path, OutputKind* kind) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder, so "out.d/pic" has no extension. On
    // false, *kind is left unwritten.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return outputKindFromName(path.substr(dot + 1), kind);
}

}  // namespace host
