// The kinds load writes and save reads, from the one list in kinds.def:
// the command line's choices, its help and its messages take them here.
#pragma once

#include <stddef.h>

#include <string>


namespace host {

enum class OutputKind { Png, Ppm, Pgm, Pbm, Pam, Bmp };

struct WriteKind {
    const char* type;  // the --to value and the extension, without the dot
    OutputKind kind;
};

constexpr WriteKind kWriteKinds[] = {
#define XWD_WRITES(type, kind) {#type, OutputKind::kind},
#define XWD_READS(name, stb)
#include "kinds.def"
#undef XWD_WRITES
#undef XWD_READS
};

constexpr const char* kReadKinds[] = {
#define XWD_WRITES(type, kind)
#define XWD_READS(name, stb) #name,
#include "kinds.def"
#undef XWD_WRITES
#undef XWD_READS
};

// ".png" and so on.
std::string extensionOf(OutputKind kind);
// The write kinds' types joined: "png|ppm|...|bmp" for `between` "|";
// `last`, when given, goes before the last one instead ("..., pam or bmp").
std::string writeKindList(const char* between, const char* last = nullptr);
// "XWD, PNG, ... or PIC".
std::string readKindList();
// A write kind's type in any case ("PNG", "png"). False if none.
bool outputKindFromName(const std::string& name, OutputKind* kind);
// From a file name's extension. False when it names none of the kinds.
bool outputKindFromPath(const std::string& path, OutputKind* kind);

}  // namespace host
