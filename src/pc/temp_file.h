// The temporary file an output is written to before it takes its place, in
// the output's folder so that a rename puts it there whole.
//
// It must not outlive its writer. Where the file system takes O_TMPFILE it
// has no name until it is whole: a writer that is killed leaves nothing.
// Elsewhere it is named ".NAME.kaflo-XXXXXX" and its writer holds a lock
// (flock) on it; the next temporary file for the same output removes every
// one of those that nobody holds, whose writer is gone. A signal that ends
// the writer removes a named one at once.
#pragma once

#include "descriptor.h"

#include <string>

namespace pc {

class TempFile {
  public:
    enum class Kind {
        unnamed_where_possible,
        named, // the fallback, chosen by the tests that check it
    };

    // A temporary file in folder dir ("" or ending in '/') for the output
    // file called name there. Throws OutputError naming shown when it
    // cannot be made.
    TempFile(std::string dir, const std::string &name, Kind kind, std::string shown);
    ~TempFile(); // removes its name unless it was put in place
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    [[nodiscard]] int fd() const { return fd_.get(); }

    // Gives the file the name target, replacing what had it; closes it.
    void put_in_place(const std::string &target);

  private:
    [[nodiscard]] std::string fresh_name() const;
    bool open_unnamed();
    void open_named();
    void link_unnamed();

    std::string dir_;
    std::string prefix_; // ".NAME.kaflo-"
    std::string shown_;
    Descriptor fd_;
    std::string name_; // empty while it has none
};

// Removes dir's temporary files for the output called name whose writers
// are gone (named kaflo's way, held by nobody).
void remove_abandoned_temps(const std::string &dir, const std::string &name);

} // namespace pc
