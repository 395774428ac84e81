/*
 * Catches what FFmpeg logs once keep() has installed the callback, and holds the newest errors in
 * one list for the whole process. The callback formats each error, names its speaker and appends
 * it. The reading functions take the same mutex and return copies, so another thread may log
 * meanwhile.
 */
#include "ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace make::ffmpeg_log {
namespace {

std::mutex lock;
constexpr std::size_t kept_count = 8;

// Made at the first message, so that no code runs before main.
struct Kept {
    std::vector<Said> said;
    unsigned long all = 0;
};
Kept &kept() {
    static Kept k;
    return k;
}

// "mov,mp4,m4a,3gp,3g2,mj2" is the mov demuxer's name: its first.
std::string first_name(const char *names) {
    const std::string all = names != nullptr ? names : "";
    return all.substr(0, all.find(','));
}

// Who said it: FFmpeg's part by its kind and name.
std::string who_said(void *from) {
    if (from == nullptr) {
        return "FFmpeg";
    }
    // An FFmpeg logging context begins with a pointer to its AVClass, so from is read as a pointer
    // to that pointer.
    const AVClass *c = *static_cast<AVClass **>(from);
    const std::string name = first_name(c->item_name != nullptr ? c->item_name(from) : nullptr);
    const AVClassCategory category =
        c->get_category != nullptr ? c->get_category(from) : c->category;
    switch (category) {
    case AV_CLASS_CATEGORY_DECODER:
        return "the " + name + " decoder";
    case AV_CLASS_CATEGORY_DEMUXER:
        return "the " + name + " reader";
    default:
        return "FFmpeg's " + name;
    }
}

extern "C" void keep_message(void *from, int level, const char *format, va_list args) {
    // FFmpeg's levels rise as messages matter less: a warning (24) is dropped, a fatal error (8)
    // kept.
    if (level > AV_LOG_ERROR) {
        return;
    }
    // A longer message is cut to 511 characters.
    std::array<char, 512> line{};
    std::vsnprintf(line.data(), line.size(), format, args);
    std::string what = line.data();
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) {
        what.pop_back();
    }
    Said said{who_said(from), std::move(what)};
    const std::lock_guard<std::mutex> hold(lock);
    Kept &k = kept();
    if (k.said.size() == kept_count) {
        k.said.erase(k.said.begin());
    }
    k.said.push_back(std::move(said));
    // Counts on past the list's limit: after ten errors recent() gives the last eight, count() 10.
    ++k.all;
}

} // namespace

void keep() {
    av_log_set_callback(keep_message);
}

std::vector<Said> recent() {
    const std::lock_guard<std::mutex> hold(lock);
    return kept().said;
}

unsigned long count() {
    const std::lock_guard<std::mutex> hold(lock);
    return kept().all;
}

std::string last() {
    const std::lock_guard<std::mutex> hold(lock);
    const Kept &k = kept();
    return k.said.empty() ? std::string() : k.said.back().words();
}

} // namespace make::ffmpeg_log
