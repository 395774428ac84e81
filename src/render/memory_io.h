// A file in memory for libavformat's muxers, which seek back to finish what
// they wrote (an MP4's sizes, a WebM's cues) and, for an MP4 with its index
// first ("faststart"), open the file again to read it back. The video is
// written whole once it is complete; a video is small beside its pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVDictionary;
struct AVIOContext;

namespace render {

class MemoryIo {
  public:
    MemoryIo();
    ~MemoryIo();
    MemoryIo(const MemoryIo &) = delete;
    MemoryIo &operator=(const MemoryIo &) = delete;

    // Gives the muxer its output, and the way to read it back. The muxer
    // must not outlive this.
    void attach(AVFormatContext &muxer);
    // What is written, once the muxer's trailer is (its buffer flushed).
    [[nodiscard]] const std::vector<std::uint8_t> &bytes();

    // A place in the bytes: the muxer's own, or a reader's.
    struct Cursor {
        std::vector<std::uint8_t> *bytes = nullptr;
        std::size_t at = 0;
    };

  private:
    struct Free {
        void operator()(AVIOContext *io) const;
    };

    static int open_to_read(AVFormatContext *muxer, AVIOContext **pb, const char *url, int flags,
                            AVDictionary **options);
    static int close_reader(AVFormatContext *muxer, AVIOContext *pb);

    std::vector<std::uint8_t> bytes_;
    Cursor writer_;
    Cursor reader_; // one at a time
    std::unique_ptr<AVIOContext, Free> io_;
    std::unique_ptr<AVIOContext, Free> read_io_;
};

} // namespace render
