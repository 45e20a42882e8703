#pragma once
// The recordings layer as the de-noising core's source and sink. Header
// only: whoever uses it links both wb_audio and wb_denoise.
#include "AudioFile.h"
#include "Denoiser.h"

namespace denoise {

class ReaderSource final : public Source {
public:
    explicit ReaderSource(audio::Reader& reader) : m_reader(reader) {}
    std::int64_t frames() const override { return m_reader.info().frames; }
    int channels() const override { return m_reader.info().channels; }
    bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error) override
    {
        return m_reader.read(first, count, channels, error);
    }

private:
    audio::Reader& m_reader;
};

class WriterSink final : public Sink {
public:
    explicit WriterSink(audio::Writer& writer) : m_writer(writer) {}
    bool write(const double* const* channels, std::int64_t count, std::string& error) override
    {
        return m_writer.write(channels, count, error);
    }

private:
    audio::Writer& m_writer;
};

} // namespace denoise
