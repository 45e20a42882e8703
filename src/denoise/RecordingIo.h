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
        if (m_reader.read(first, count, channels, m_error)) return true;
        error = m_error.message;
        return false;
    }
    // The reader's last failure (code Ok while none): its message names the
    // recording. Ask once the run is over.
    const audio::Error& lastError() const { return m_error; }

private:
    audio::Reader& m_reader;
    audio::Error m_error;
};

class WriterSink final : public Sink {
public:
    explicit WriterSink(audio::Writer& writer) : m_writer(writer) {}
    bool write(const double* const* channels, std::int64_t count, std::string& error) override
    {
        if (m_writer.write(channels, count, m_error)) return true;
        error = m_error.message;
        return false;
    }
    const audio::Error& lastError() const { return m_error; }

private:
    audio::Writer& m_writer;
    audio::Error m_error;
};

} // namespace denoise
