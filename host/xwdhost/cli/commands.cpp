/*
 * Carries one batch job from opening its input to committing its output, and puts failures in the
 * job's JobReport rather than printing them. loadOne has the filter convert an XWD file; saveOne
 * first gets an RgbPicture, then has the filter write it as XWD. Both ask the input guard before
 * they open an output, and both commit that output only once the filter has succeeded, abandoning
 * it otherwise. failLine and openFilter work without a report and print on standard error.
 */
#include "commands.h"

#include <stdio.h>

#include <utility>
#include <vector>

#include "files/fileoutput.h"
#include "files/inputfile.h"
#include "pictures/picturekind.h"
#include "pictures/writers.h"
#include "progress.h"
#include "base/failure.h"
#include "module/xwdload.h"

namespace host {

using namespace hostrec;

namespace {

// `ok`, and `failure` in the report when not.
bool reported(bool ok, const Failure& failure, JobReport* report) {
    // `failure` is a reference, so a call in the first argument that fills it has finished before
    // the text is read here.
    if (!ok) report->fail(failure);
    return ok;
}

// A compressed stream that ended early or broke comes first in the reason:
// what follows (a truncation, most often) is its consequence.
Failure withStreamFault(const InputFile& in, Failure f) {
    if (!in.streamFault().empty()) f.text = in.streamFault() + "; " + f.text;
    return f;
}

// The picture save takes: an XWD file through the filter, anything else
// through the picture readers.
bool readPicture(const FilterModule& filter, const InputFile& in, const ReadOptions& options,
                 RgbPicture* picture, JobReport* report) {
    XwdDescription d;
    std::string layout, error;
    Failure failure;
    // describeXwd is asked only when the first bytes match no known picture; a result other than
    // kOk sends the file on to the picture readers.
    const bool xwd = pictureKindOf(in) == nullptr &&
                     describeXwd(filter, in.coreName(), &d, &layout) == kOk;
    if (xwd) {
        if (!loadXwd(filter, XwdInput(in.coreName(), in.length()), picture, &failure)) {
            report->fail(failureLine(withStreamFault(in, failure).about(in.displayName())));
            return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!reported(in.readAll(&bytes, &failure), failure, report)) return false;
    // A stream fault fails the job even when the decoder was content. The reason is then the fault
    // alone, or fault and decoder error joined by "; ".
    if (!decodePicture(std::move(bytes), options, picture, &error) || !in.streamFault().empty()) {
        report->fail(in.displayName() + ": " +
                     (in.streamFault().empty() ? error
                      : error.empty()          ? in.streamFault()
                                               : in.streamFault() + "; " + error));
        return false;
    }
    return true;
}

}  // namespace

const char* pictureKindOf(const InputFile& in) {
    std::vector<uint8_t> head;
    if (!in.readHead(kPictureHeadBytes, &head)) return nullptr;
    return pictureKind(head.data(), head.size());
}

void failLine(const std::string& line) {
    // stdout may be buffered where stderr is not; without the flush this line could appear ahead
    // of output printed earlier.
    fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
}

bool openFilter(FilterModule* filter) {
    std::string error;
    if (filter->open(&error)) return true;
    failLine("xwdhost: " + error);
    return false;
}

bool loadOne(const FilterModule& filter, const Job& job, OutputKind kind,
             const ConvertOptions& base, const InputGuard& guard, size_t index, bool showProgress,
             bool quiet, JobReport* report) {
    InputFile in;
    Failure failure;
    if (!reported(in.open(job.in, &failure), failure, report)) return false;
    if (const char* picture = pictureKindOf(in)) {
        // The substr below drops the display name and the two characters after it, because about()
        // is given the name again: for "a.png" the reason starts at index 7.
        const std::string line = notXwdLine(in.displayName(), picture);
        report->fail(failureLine(withStreamFault(
            in, Failure::of(FailureKind::File, Subject::Input, line.substr(in.displayName().size() + 2)))
                                     .about(in.displayName())));
        return false;
    }
    if (guard.refuses(index, report)) return false;
    FileOutput out;
    if (!reported(out.open(job.out, outputNeedsSeek(kind), &failure, base.inPlace), failure, report)) return false;
    Progress progress(in.displayName(), showProgress);
    // A copy, since `base` is const; it points at the local Progress, so it must not be kept
    // beyond this call.
    ConvertOptions options = base;
    options.progress = &Progress::report;
    options.progressContext = &progress;
    CutShort cut;
    bool ok = convertXwd(filter, XwdInput(in.coreName(), in.length()), kind, out, options, &failure, &cut);
    progress.clear();
    if (!ok) {
        out.abandon();
        // An output failure is told under the output's name and without the stream fault, which
        // can only explain trouble with the input.
        const bool output = failure.subject == Subject::Output;
        if (!output) failure = withStreamFault(in, failure);
        report->fail(failureLine(failure.about(!output ? in.displayName() : job.out == "-" ? "standard output" : job.out)));
        return false;
    }
    // The commit can fail as well, so the note on a partial load comes after it and is given only
    // for an output that was committed.
    if (!reported(out.commit(&failure), failure, report)) return false;
    if (cut.verdict.kind != VerdictKind::Sound && !quiet) {
        // Eight bytes hold "#", six hex digits and the NUL: 255, 128, 0 gives "#ff8000".
        char fill[8];
        snprintf(fill, sizeof fill, "#%02x%02x%02x", options.fill[0], options.fill[1], options.fill[2]);
        const std::string note = planesNote(cut.verdict, true);
        // A compressed stream that ended early is the cut's cause: said first.
        const std::string fault = in.streamFault().empty() ? "" : in.streamFault() + "; ";
        report->warn(in.displayName() + ": " + fault + "kept " + keptRowsText(cut.rowsDelivered, cut.verdict.rows) +
                     "; the rest is " + fill + (note.empty() ? "" : " (" + note + ")"));
    }
    return true;
}

bool saveOne(const FilterModule& filter, const Job& job, const SaveOptions& saveOptions,
             const ReadOptions& readOptions, const InputGuard& guard, size_t index, bool showProgress,
             JobReport* report) {
    InputFile in;
    Failure failure;
    if (!reported(in.open(job.in, &failure, InputUse::Picture), failure, report)) return false;
    if (guard.refuses(index, report)) return false;
    RgbPicture picture;
    if (!readPicture(filter, in, readOptions, &picture, report)) return false;
    // Opened only now, so an input that cannot be read never gets as far as the output.
    FileOutput out;
    if (!reported(out.openByName(job.out, &failure), failure, report)) return false;
    Progress progress(in.displayName(), showProgress);
    SaveOptions options = saveOptions;
    options.progress = &Progress::report;
    options.progressContext = &progress;
    const std::string shownOut = job.out == "-" ? std::string("standard output") : job.out;
    std::string error;
    bool ok = saveXwd(filter, picture, out.writeName(), options, &error);
    progress.clear();
    if (!ok) {
        // The filter knows the file by its temporary name; the user by theirs.
        const std::string temp = out.writeName();
        out.abandon();
        // With temporary name "t1" and output "out.xwd", "t1: no space" becomes "out.xwd: no
        // space"; an error that starts otherwise is passed on unchanged.
        std::string line = error;
        if (!temp.empty() && line.compare(0, temp.size(), temp) == 0)
            line = shownOut + line.substr(temp.size());
        report->fail(line);
        return false;
    }
    if (!reported(out.commit(&failure), failure, report)) return false;
    return true;
}

}  // namespace host
