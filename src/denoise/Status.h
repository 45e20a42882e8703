#pragma once
// The outcome of a core call: a code a caller can branch on and a message
// for people that names the setting or file and the cause.
#include <string>
#include <utility>

namespace denoise {

enum class Code {
    Ok,
    Cancelled,       // the caller's cancel flag was seen
    InvalidSetting,  // `setting` names which one
    Io,              // the source or sink failed
    NoMemory,
    EngineRefused,   // the wavelet engine or a rule failed on a block
};

struct Status {
    Code code = Code::Ok;
    std::string message;
    // For InvalidSetting: the Settings member at fault ("wavelet", "rule",
    // "levels", "blockPow", "crossfade", "factor", "fixed", "threads").
    std::string setting;

    bool ok() const { return code == Code::Ok; }
    explicit operator bool() const { return ok(); }

    static Status fail(Code code, std::string message) { return {code, std::move(message), {}}; }
    static Status invalid(std::string setting, std::string message)
    {
        return {Code::InvalidSetting, std::move(message), std::move(setting)};
    }
};

} // namespace denoise
