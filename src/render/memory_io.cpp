/*
 * Lets libavformat write to and read from a growing byte vector through AVIOContext callbacks.
 * Each context carries a Cursor as its opaque pointer. The writer and the reader have separate
 * cursors over the same vector, so reading back does not move the writer's place. attach has to
 * come before the muxer writes, and bytes() flushes what the context still buffers before it hands
 * the vector out.
 */
#include "memory_io.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <new>

namespace render {
namespace {

constexpr int buffer_size = 64 * 1024;

// The bytes the muxer writes: FFmpeg 6.1 made them const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const std::uint8_t *;
#else
using PacketBytes = std::uint8_t *;
#endif

int write_packet(void *opaque, PacketBytes buf, int size) {
    auto &c = *static_cast<MemoryIo::Cursor *>(opaque);
    const auto n = static_cast<std::size_t>(size);
    // A seek may have left the place before the end, where bytes are overwritten, or past it,
    // where resize fills the gap with zeros. With 12 bytes held, 4 more at place 10 grow the
    // vector to 14.
    if (c.at + n > c.bytes->size()) {
        c.bytes->resize(c.at + n);
    }
    std::memcpy(c.bytes->data() + c.at, buf, n);
    c.at += n;
    return size;
}

int read_packet(void *opaque, std::uint8_t *buf, int size) {
    auto &c = *static_cast<MemoryIo::Cursor *>(opaque);
    // The inner min keeps the unsigned subtraction from wrapping when the place is past the end:
    // place 15 in 10 bytes gives 0, hence the end of the file.
    const std::size_t n =
        std::min(static_cast<std::size_t>(size), c.bytes->size() - std::min(c.at, c.bytes->size()));
    if (n == 0) {
        return AVERROR_EOF;
    }
    std::memcpy(buf, c.bytes->data() + c.at, n);
    c.at += n;
    return static_cast<int>(n);
}

std::int64_t seek(void *opaque, std::int64_t offset, int whence) {
    auto &c = *static_cast<MemoryIo::Cursor *>(opaque);
    const auto size = static_cast<std::int64_t>(c.bytes->size());
    std::int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_CUR:
        to += static_cast<std::int64_t>(c.at);
        break;
    case SEEK_END:
        to += size;
        break;
    default:
        break;
    }
    // Refused before the cursor is touched, so a failed seek leaves the place as it was.
    if (to < 0) {
        return AVERROR(EINVAL);
    }
    c.at = static_cast<std::size_t>(to);
    return to;
}

AVIOContext *context(MemoryIo::Cursor &cursor, bool writes) {
    auto *buffer = static_cast<unsigned char *>(av_malloc(buffer_size));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    AVIOContext *io =
        avio_alloc_context(buffer, buffer_size, writes ? 1 : 0, &cursor,
                           writes ? nullptr : read_packet, writes ? write_packet : nullptr, seek);
    if (io == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    return io;
}

} // namespace

void MemoryIo::Free::operator()(AVIOContext *io) const {
    // libavformat may have replaced the buffer it was given, so the current one is freed through
    // the context, while the context still exists.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

MemoryIo::MemoryIo() : writer_{&bytes_, 0}, reader_{&bytes_, 0}, io_(context(writer_, true)) {}

MemoryIo::~MemoryIo() = default;

void MemoryIo::attach(AVFormatContext &muxer) {
    muxer.pb = io_.get();
    muxer.opaque = this;
    muxer.io_open = open_to_read;
    muxer.io_close2 = close_reader;
}

const std::vector<std::uint8_t> &MemoryIo::bytes() {
    avio_flush(io_.get());
    return bytes_;
}

int MemoryIo::open_to_read(AVFormatContext *muxer, AVIOContext **pb, const char *, int flags,
                           AVDictionary **) {
    auto &self = *static_cast<MemoryIo *>(muxer->opaque);
    if ((flags & AVIO_FLAG_WRITE) != 0 || self.read_io_) {
        return AVERROR(EINVAL); // the muxer opens no other file
    }
    // The caller is C code, so a failed allocation goes back as an error code.
    try {
        self.reader_.at = 0;
        self.read_io_.reset(context(self.reader_, false));
    } catch (const std::bad_alloc &) {
        return AVERROR(ENOMEM);
    }
    *pb = self.read_io_.get();
    return 0;
}

int MemoryIo::close_reader(AVFormatContext *muxer, AVIOContext *pb) {
    auto &self = *static_cast<MemoryIo *>(muxer->opaque);
    if (pb == self.read_io_.get()) {
        self.read_io_.reset();
    }
    return 0;
}

} // namespace render
