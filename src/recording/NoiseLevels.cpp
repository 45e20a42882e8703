#include "NoiseLevels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "CoefSpan.h"
#include "CoefficientPicture.h"
#include "NoiseModel.h"
#include "Transform.h"

namespace recording {

namespace {

std::string dbText(double db)
{
    if (!std::isfinite(db)) return db < 0 ? "-inf dB" : "n/a";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr) + " dB";
}

} // namespace

bool learnNoise(const SampleReader& read, std::int64_t frames, std::int64_t first, std::int64_t count,
                const std::string& wavelet, int levels, int sampleRate, double fullScale, NoiseProfile& out,
                std::string& error)
{
    const int J = levels;
    if (J < 1 || J > 16 || sampleRate <= 0 || !(fullScale > 0.0)) {
        error = "cannot learn noise over " + std::to_string(J) + " levels";
        return false;
    }
    first = std::clamp<std::int64_t>(first, 0, frames);
    count = std::clamp<std::int64_t>(count, 0, frames - first);
    if (count < (std::int64_t{1} << J)) {
        error = "select at least " + std::to_string(std::int64_t{1} << J) +
                " frames of noise alone to learn it over " + std::to_string(J) + " levels";
        return false;
    }
    // Blocks of up to 2^16 frames tiling the stretch; the last one ends at
    // the stretch's end, overlapping the one before.
    int pow = J;
    while (pow < std::max(J, 16) && (std::int64_t{2} << pow) <= count) ++pow;
    const int L = 1 << pow;
    auto transform = denoise::makeTransform(wavelet, error);
    if (!transform || !transform->init(L)) {
        if (error.empty()) error = "no storage for the transform";
        return false;
    }
    denoise::NoiseModel model;
    if (!denoise::computeNoiseModel(*transform, L, J, model, error)) return false;

    std::vector<std::vector<double>> mags(J + 1);
    std::vector<double> x(L), re(L), im(L);
    for (std::int64_t s = first; s < first + count; s += L) {
        const std::int64_t start = std::min(s, first + count - L);
        if (!read(start, L, x.data(), error)) return false;
        for (double& v : x)
            if (!std::isfinite(v)) v = 0.0;
        const denoise::CoefSpan coef{re, im};
        if (!transform->decompose(coef, x.data(), J, L)) {
            error = "the transform refused a block of " + std::to_string(L);
            return false;
        }
        // Near the block's ends the periodic wrap mixes in the other end;
        // those coefficients are left out.
        const int edge = std::min(transform->reach(J), L / 4);
        for (int j = 1; j <= J; ++j) {
            const int band = PyramidBandStart(L, j);
            const int skip = std::min(band / 4, (edge >> j) + 1);
            for (int k = skip; k < band - skip; ++k) mags[j].push_back(std::hypot(re[band + k], im[band + k]));
        }
    }
    out = {};
    out.wavelet = wavelet;
    out.sampleRate = sampleRate;
    out.first = first;
    out.count = count;
    for (int j = 1; j <= J; ++j) {
        NoiseLevel nl;
        nl.level = j;
        levelBandHz(j, sampleRate, nl.lowHz, nl.highHz);
        auto& m = mags[j];
        double median = 0.0;
        if (!m.empty()) {
            std::nth_element(m.begin(), m.begin() + m.size() / 2, m.end());
            median = m[m.size() / 2];
        }
        const double unit = denoise::magnitudeMedian(model.gRe[j], model.gIm[j]);
        nl.sigma = unit > 0.0 ? median / unit : 0.0;
        nl.db = nl.sigma > 0.0 ? 20.0 * std::log10(nl.sigma / fullScale) : -HUGE_VAL;
        out.levels.push_back(nl);
    }
    return true;
}

namespace {
constexpr const char* kProfileKind = "wavelet workbench noise levels";
}

bool writeTextFile(const std::string& path, const std::string& text, bool overwrite, std::string& error)
{
    std::error_code ec;
    if (!overwrite && std::filesystem::exists(path, ec)) {
        error = path + ": already exists";
        return false;
    }
    // Written beside the target and renamed over it: a failed write leaves
    // whatever was there.
    std::string temp;
    for (int i = 0;; ++i) {
        temp = path + ".part" + std::to_string(i);
        if (!std::filesystem::exists(temp, ec) && !ec) break;
        if (i > 1000 || ec) {
            error = path + ": no free name for writing beside it";
            return false;
        }
    }
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            error = path + ": cannot be written";
            return false;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        error = path + ": cannot be written (" + ec.message() + ")";
        return false;
    }
    return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    text = std::move(all);
    return true;
}

bool saveNoiseProfile(const std::string& path, const NoiseProfile& p, bool overwrite, std::string& error)
{
    nlohmann::ordered_json j;
    j["kind"] = kProfileKind;
    j["wavelet"] = p.wavelet;
    j["sampleRate"] = p.sampleRate;
    j["first"] = p.first;
    j["count"] = p.count;
    auto& levels = j["levels"] = nlohmann::ordered_json::array();
    for (const NoiseLevel& l : p.levels)
        levels.push_back({{"level", l.level}, {"lowHz", l.lowHz}, {"highHz", l.highHz}, {"sigma", l.sigma}});
    return writeTextFile(path, j.dump(2) + "\n", overwrite, error);
}

bool levelsOfProfile(const denoise::NoiseProfile& profile, NoiseProfile& out, std::string& error)
{
    const int J = profile.levels;
    if (J < 1 || J > 16 || profile.channels.empty()) {
        error = "the noise profile holds no levels";
        return false;
    }
    auto transform = denoise::makeTransform(profile.wavelet, error);
    const int L = 1 << std::max(J + 2, 12);
    if (!transform || !transform->init(L)) {
        if (error.empty()) error = "no storage for the transform";
        return false;
    }
    denoise::NoiseModel model;
    if (!denoise::computeNoiseModel(*transform, L, J, model, error)) return false;
    NoiseProfile p;
    p.wavelet = profile.wavelet;
    p.sampleRate = profile.sampleRate > 0 && profile.sampleRate < 1e9 ? static_cast<int>(profile.sampleRate) : 0;
    for (int j = 1; j <= J; ++j) {
        double power = 0.0;
        int n = 0;
        for (const auto& c : profile.channels) {
            if (static_cast<int>(c.devRe.size()) <= j || static_cast<int>(c.devIm.size()) <= j) continue;
            power += c.devRe[j] * c.devRe[j] + c.devIm[j] * c.devIm[j];
            ++n;
        }
        const double unit = model.gRe[j] + model.gIm[j];
        NoiseLevel l;
        l.level = j;
        levelBandHz(j, std::max(p.sampleRate, 1), l.lowHz, l.highHz);
        l.sigma = n > 0 && unit > 0.0 ? std::sqrt(power / n / unit) : 0.0;
        l.db = l.sigma > 0.0 ? 20.0 * std::log10(l.sigma / 32768.0) : -HUGE_VAL;
        p.levels.push_back(l);
    }
    out = std::move(p);
    return true;
}

bool loadNoiseProfile(const std::string& path, NoiseProfile& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    auto bad = [&](const std::string& why) {
        error = path + ": not a noise profile (" + why + ")";
        return false;
    };
    if (j.is_discarded()) return bad("no JSON");
    if (!j.is_object() || j.value("kind", std::string()) != kProfileKind) return bad("kind");
    NoiseProfile p;
    if (!j.contains("sampleRate") || !j["sampleRate"].is_number_integer() || j["sampleRate"].get<long long>() <= 0 ||
        j["sampleRate"].get<long long>() > 100000000)
        return bad("sampleRate");
    p.sampleRate = static_cast<int>(j["sampleRate"].get<long long>());
    if (j.contains("wavelet") && j["wavelet"].is_string()) p.wavelet = j["wavelet"].get<std::string>();
    if (j.contains("first") && j["first"].is_number_integer()) p.first = j["first"].get<std::int64_t>();
    if (j.contains("count") && j["count"].is_number_integer()) p.count = j["count"].get<std::int64_t>();
    if (!j.contains("levels") || !j["levels"].is_array() || j["levels"].empty() || j["levels"].size() > 30)
        return bad("levels");
    for (const auto& e : j["levels"]) {
        if (!e.is_object() || !e.contains("sigma") || !e["sigma"].is_number()) return bad("a level's sigma");
        NoiseLevel l;
        l.level = static_cast<int>(p.levels.size()) + 1;
        l.sigma = e["sigma"].get<double>();
        if (!std::isfinite(l.sigma) || l.sigma < 0.0) return bad("a level's sigma");
        levelBandHz(l.level, p.sampleRate, l.lowHz, l.highHz);
        l.db = l.sigma > 0.0 ? 20.0 * std::log10(l.sigma / 32768.0) : -HUGE_VAL;
        p.levels.push_back(l);
    }
    out = std::move(p);
    return true;
}

std::vector<std::string> profileLines(const NoiseProfile& p)
{
    std::vector<std::string> lines;
    for (const NoiseLevel& l : p.levels)
        lines.push_back("L" + std::to_string(l.level) + "  " + bandText(l.level, p.sampleRate) + "  " + dbText(l.db));
    return lines;
}

} // namespace recording
