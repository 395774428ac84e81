/*
 * Runs the player's main function under dos::record, which feeds the sink, and turns a bad status
 * or a read error into a Failure before the sink is ended.
 */
#include "recorder.h"

#include "pc/failure.h"

#include "dos/recorder_backend.h"

#include <cerrno>
#include <vector>

int kaflo_player(int argc, char *argv[]);

namespace render {

void play(const Playback &playback, PictureSink &sink) {
    // argv needs writable, null-terminated strings, so these copies must live until the run is
    // over.
    std::string name = "kaflo";
    std::string file = playback.file;
    std::string height = playback.height;
    std::string rate = playback.rate.value_or("");
    std::vector<char *> argv = {name.data(), file.data(), height.data()};
    if (playback.rate) {
        argv.push_back(rate.data());
    }
    const int argc = static_cast<int>(argv.size());
    // Added after argc is taken, so the closing null is not counted.
    argv.push_back(nullptr);

    dos::RecordedRun run = dos::record(kaflo_player, argc, argv.data(), sink, playback.banner);
    if (run.status != 0) {
        throw pc::Failure(
            pc::about_errno(playback.file, run.open_error != 0 ? run.open_error : EINVAL));
    }
    if (run.read_error) {
        throw pc::Failure(pc::about(playback.file, "read error"));
    }
    sink.end(run.last, playback.banner);
}

} // namespace render
