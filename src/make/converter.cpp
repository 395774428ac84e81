#include "converter.h"

#include "chooser.h"
#include "glyphs.h"
#include "pc/failure.h"
#include "progress.h"
#include "refiner.h"
#include "report.h"
#include "source.h"
#include "timing.h"
#include "tone.h"

#include "pc/output_file.h"
#include "vga/cell_painter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace make {
namespace {

constexpr char line_end = '\n';

// The pictures one after another: a line end between two lines, none after
// the last (it would make the player show one more, empty, picture).
class AnimationWriter {
  public:
    AnimationWriter(pc::OutputFile &out, int columns) : out_(out), columns_(columns) {}

    void write(std::span<const unsigned char> bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(columns_)) {
            if (started_) {
                out_.write(std::string_view(&line_end, 1));
            }
            out_.write(bytes.subspan(at, static_cast<std::size_t>(columns_)));
            started_ = true;
        }
    }

  private:
    pc::OutputFile &out_;
    int columns_;
    bool started_ = false;
};

Outcome at_rate(int fps) {
    Outcome o;
    o.fps = fps;
    return o;
}

// One conversion: the frames read in order, the pictures written at the
// player's times, each showing the last frame at or before its time.
class Conversion {
  public:
    Conversion(const Options &o, const Glyphs &glyphs, Source &source, pc::OutputFile &out)
        : o_(o), glyphs_(glyphs), width_(o.columns * glyphs.cell_width()),
          height_(o.rows * glyphs.cell_height()), source_(source), tone_(o.tone),
          chooser_(glyphs, o.columns, o.rows), out_(out), writer_(out_, o.columns),
          target_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
          outcome_(at_rate(o.fps.value_or(fps_for_rate(source.rate().value_or(0))))),
          pause_(pause_ms(outcome_.fps) / static_cast<double>(ms_per_second)),
          end_(o.duration ? o.start + *o.duration : 0),
          progress_(::isatty(STDERR_FILENO) != 0 && !to_standard_output(o), expected()) {
        if (o.report) {
            report_.emplace(report_stream(o), glyphs, o.columns, o.rows);
        }
    }

    // Every frame from the start, each after the pictures due before it.
    void read_frames() {
        source_.seek(o_.start);
        while (const std::optional<Frame> f = source_.next()) {
            // The pictures due before this frame show the one before it.
            while (have_frame_ && due() < f->time && within(due())) {
                emit();
            }
            if (o_.duration && f->time >= end_ && have_frame_) {
                break;
            }
            tone_.apply(f->luma, target_);
            lay_over_paper(f->alpha);
            blank_outside(f->placed);
            ++frames_;
            have_frame_ = true;
            chosen_ = false;
            last_time_ = f->time;
        }
        if (!have_frame_) {
            const std::string why = source_.complaint();
            throw pc::Failure(o_.input + ": no picture in it" +
                              (why.empty() ? "" : " (" + why + ")"));
        }
    }

    // The last frame, for its length (or at least once); then the file is
    // given its name.
    Outcome finish() {
        // A picture lasts until the next frame; the last frame, a frame's length.
        const double frame_length = source_.rate() ? 1.0 / *source_.rate() : pause_;
        const double last_end = last_time_ + frame_length;
        if (outcome_.pictures == 0 && o_.start > 0 && last_end <= o_.start) {
            throw pc::Failure(o_.input + ": --start is past its end (" + seconds_said(last_end) +
                              ")");
        }
        // One frame for every picture: a still, worth refining.
        still_ = outcome_.pictures == 0 && frames_ == 1;
        if (outcome_.pictures == 0) {
            emit();
        }
        while (due() < last_end && within(due())) {
            emit();
        }
        out_.commit();
        progress_.end();
        if (report_) {
            outcome_.tone = report_->tone();
            outcome_.structure = report_->structure();
            outcome_.old_likeness = report_->old();
        }
        outcome_.damage = source_.damage_told();
        return outcome_;
    }

  private:
    // How many pictures there will be, where the input says its length.
    [[nodiscard]] std::optional<int> expected() const {
        const std::optional<double> length = source_.duration();
        if (!length) {
            return std::nullopt;
        }
        const double end = o_.duration ? std::min(end_, *length) : *length;
        return std::max(1, static_cast<int>(std::ceil((end - o_.start) / pause_)));
    }

    // What is transparent shows the screen's paper through it.
    void lay_over_paper(std::span<const std::uint8_t> alpha) {
        constexpr float opaque = 255;
        for (std::size_t i = 0; i < alpha.size(); ++i) {
            const float a = static_cast<float>(alpha[i]) / opaque;
            target_[i] = a * target_[i] + (1 - a) * paper;
        }
    }

    // What lies outside the frame (--fit pad) is the screen's paper.
    void blank_outside(const Rect &placed) {
        if (placed == Rect{0, 0, width_, height_}) {
            return; // stretched or cropped: the frame covers every pixel
        }
        for (int y = 0; y < height_; ++y) {
            float *row = target_.data() + static_cast<std::ptrdiff_t>(y) * width_;
            if (y < placed.y || y >= placed.y + placed.height) {
                std::fill(row, row + width_, static_cast<float>(paper));
                continue;
            }
            std::fill(row, row + placed.x, static_cast<float>(paper));
            std::fill(row + placed.x + placed.width, row + width_, static_cast<float>(paper));
        }
    }

    [[nodiscard]] double due() const { return o_.start + outcome_.pictures * pause_; }
    [[nodiscard]] bool within(double t) const { return !o_.duration || t < end_; }

    // Writes the current frame as the next picture, its glyphs chosen once.
    void emit() {
        if (!chosen_) {
            if (still_) {
                chooser_.keep_likest(Refiner::likest_tried);
            }
            bytes_ = chooser_.choose(target_);
            if (still_) {
                refine();
            }
            chosen_ = true;
            if (outcome_.pictures > 0) {
                outcome_.changed_cells += chooser_.changed();
            }
            if (report_) {
                report_->picture(outcome_.pictures + 1, chooser_.chosen(), target_,
                                 outcome_.pictures > 0 ? chooser_.changed() : 0);
            }
        } else if (report_) {
            report_->same(outcome_.pictures + 1);
        }
        writer_.write(bytes_);
        ++outcome_.pictures;
        progress_.done(outcome_.pictures);
    }

    // A still's glyphs, chosen cell by cell, improved against the likeness.
    void refine() {
        Refiner refiner(glyphs_, o_.columns, o_.rows);
        std::vector<std::size_t> cells(chooser_.chosen().begin(), chooser_.chosen().end());
        refiner.refine(target_, cells, chooser_.likest());
        bytes_ = chooser_.take(cells);
    }

    const Options &o_;
    const Glyphs &glyphs_;
    int width_;
    int height_;
    Source &source_;
    ToneMap tone_;
    Chooser chooser_;
    pc::OutputFile &out_;
    AnimationWriter writer_;
    std::vector<float> target_;
    Outcome outcome_;
    double pause_;
    double end_;
    Progress progress_;
    std::optional<Report> report_;
    std::span<const unsigned char> bytes_; // the current frame's cells
    bool have_frame_ = false;
    bool chosen_ = false;
    int frames_ = 0;     // read and shown
    bool still_ = false; // every picture shows the one frame
    double last_time_ = 0;
};

} // namespace

Outcome convert(const Options &o, const vga::CellPainter &painter, pc::OutputFile &out) {
    const Glyphs glyphs(painter);
    Source source(o.input, o.columns * glyphs.cell_width(), o.rows * glyphs.cell_height(), o.fit);
    Conversion conversion(o, glyphs, source, out);
    conversion.read_frames();
    return conversion.finish();
}

} // namespace make
