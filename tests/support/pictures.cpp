#include "pictures.h"

#include "tty/sequences.h"

#include <algorithm>

namespace kaflo_test {
namespace {

constexpr std::string_view picture_begin = tty::seq::begin_update;
constexpr std::string_view picture_end = tty::seq::end_update;

// Of the bytes at the end of s, how many could begin picture_begin or
// picture_end (which differ in their last byte only).
std::size_t partial_marker(std::string_view s) {
    for (std::size_t n = std::min(s.size(), picture_end.size() - 1); n > 0; --n) {
        if (s.substr(s.size() - n) == picture_end.substr(0, n)) {
            return n;
        }
    }
    return 0;
}

} // namespace

void PictureReader::take(std::string_view chunk) {
    raw_ += chunk;
    pending_ += chunk;
    for (;;) {
        const std::size_t begin = pending_.find(picture_begin);
        const std::size_t end = pending_.find(picture_end);
        if (begin == std::string::npos && end == std::string::npos) {
            break;
        }
        const bool is_end = end < begin;
        const std::size_t upto = (is_end ? end : begin) + picture_end.size();
        emulator_.feed(std::string_view(pending_).substr(0, upto));
        pending_.erase(0, upto);
        if (!is_end) {
            in_picture_ = true;
        } else if (in_picture_) {
            // The end of an update that nothing opened (the one the exit
            // sends in case an interruption left one open) is no picture.
            in_picture_ = false;
            pictures_.push_back(emulator_.grid());
        }
    }
    const std::size_t keep = partial_marker(pending_);
    emulator_.feed(std::string_view(pending_).substr(0, pending_.size() - keep));
    pending_.erase(0, pending_.size() - keep);
}

void PictureReader::end() {
    emulator_.feed(pending_);
    pending_.clear();
}

} // namespace kaflo_test
