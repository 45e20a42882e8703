/*
 * Joins the parts of one recording into one output file. After the command line is parsed, the
 * output name is checked for a known extension and against every part. Each part is then opened
 * and compared with the first on channels, rate and format, and the parts' frame counts are summed
 * into the output's Info. copyParts streams every part through one fixed buffer into the writer,
 * and commit finishes the file. A part that cannot be read or an output that cannot be written
 * gives status 1 through failed; usage problems, including parts that do not fit, give 2.
 */
#include "Join.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "AudioFile.h"
#include "Batch.h"

namespace cli {
namespace {

// No newline is added here; callers put it in the text.
void say(std::FILE* f, const std::string& text) { std::fputs(text.c_str(), f); }

// Prefixes the command's name and gives status 1, so each failure in joinMain is a single return.
int failed(const std::string& message)
{
    say(stderr, "wavelet-denoise join: " + message + "\n");
    return 1;
}

// A part with its channels, rate and format, for a part that does not fit.
std::string described(const std::string& name, const audio::Info& i)
{
    // Used in the usage message that names both the part that differs and the first part it was
    // compared with.
    return name + " (" + std::to_string(i.channels) + " channels, " + std::to_string(i.sampleRate) + " Hz, " +
           i.container + ", " + i.subtype + ")";
}

// Every part's frames, in order, into the writer.
bool copyParts(const std::vector<std::unique_ptr<audio::Reader>>& readers, int channels, audio::Writer& writer,
               audio::Error& error)
{
    // Frames per read and write; the buffer holds this many doubles per channel whatever a part's
    // length, so two channels take 2 × 65536 × 8 bytes.
    constexpr std::int64_t kChunk = 65536;
    std::vector<std::vector<double>> buffer(static_cast<std::size_t>(channels),
                                            std::vector<double>(static_cast<std::size_t>(kChunk)));
    // One pointer per channel buffer; the buffers are never resized, so the pointers stay valid
    // for every call.
    std::vector<double*> ptrs;
    for (auto& b : buffer)
        ptrs.push_back(b.data());
    for (const auto& r : readers) {
        const std::int64_t frames = r->info().frames;
        for (std::int64_t at = 0; at < frames; at += kChunk) {
            // The last chunk is shorter: a part of 150000 frames goes as 65536, 65536 and 18928.
            const std::int64_t n = std::min(kChunk, frames - at);
            // The read position is within the part, while write takes no position, so frames go
            // out in the order of the calls: part after part, chunk after chunk.
            if (!r->read(at, n, ptrs.data(), error) || !writer.write(ptrs.data(), n, error))
                return false;
        }
    }
    return true;
}

} // namespace

int joinMain(int argc, char** argv)
{
    CLI::App app{"Writes the parts of one recording (de-noised stretches from --range, in order) as one file: the "
                 "same bytes a run over the whole recording writes.",
                 "wavelet-denoise join"};
    std::vector<std::string> parts;
    std::string output;
    bool force = false;
    // Required, so at least one part exists and readers.front() below is never taken from an empty
    // list.
    app.add_option("PART", parts, "the parts, in order")->type_name("")->required();
    app.add_option("-o,--output", output, "the whole recording")->type_name("FILE")->required();
    app.add_flag("-f,--force", force, "overwrite an existing output");
    app.footer("Exit status: 0 written, 1 a part could not be read or the output not written, 2 usage error.");
    auto usage = [](const std::string& message) {
        say(stderr, "wavelet-denoise join: " + message + "\nRun 'wavelet-denoise join --help' for the options.\n");
        return 2;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        say(stdout, app.help());
        return 0;
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    if (!knownExtension(output))
        return usage("-o/--output: " + output + ": unknown extension; known: " + knownExtensionsText());
    // Refuses writing onto one of the parts that is about to be read.
    for (const auto& part : parts)
        if (samePlace(part, output))
            return usage("-o/--output: " + output + " is a part");

    std::vector<std::unique_ptr<audio::Reader>> readers;
    audio::Error error;
    for (const auto& part : parts) {
        auto reader = audio::Reader::open(part, error);
        if (!reader)
            return failed(error.message);
        // The first part is compared with itself and so always passes; each later part is compared
        // with the first, not with the one before it.
        const audio::Info& a = readers.empty() ? reader->info() : readers.front()->info();
        const audio::Info& b = reader->info();
        if (a.channels != b.channels || a.sampleRate != b.sampleRate || a.format != b.format)
            return usage(described(part, b) + " does not fit " + described(parts.front(), a));
        readers.push_back(std::move(reader));
    }
    // The output takes the first part's Info with only the frame count replaced: parts of 100000
    // and 50000 frames give 150000.
    audio::Info whole = readers.front()->info();
    whole.frames = 0;
    for (const auto& r : readers)
        whole.frames += r->info().frames;
    audio::WriteOptions options;
    options.overwrite = force;
    if (!audio::formatForPath(output, whole, options.format, error))
        return failed(error.message);
    auto writer = audio::Writer::create(output, whole, options, error);
    if (!writer)
        return failed(error.message);
    if (!copyParts(readers, whole.channels, *writer, error))
        return failed(error.message);
    // The output is finished only by commit; an error here also gives status 1.
    if (!writer->commit(error))
        return failed(error.message);
    return 0;
}

} // namespace cli
