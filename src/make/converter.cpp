#include "converter.h"

#include "chooser.h"
#include "failure.h"
#include "glyphs.h"
#include "likeness.h"
#include "refiner.h"
#include "source.h"
#include "timing.h"
#include "tone.h"

#include "pc/output_file.h"
#include "vga/canvas.h"

#include <algorithm>
#include <cstdio>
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

// The cells as the screen shows them, in tones 0..0xAA, for the report.
std::vector<float> shown(const vga::CellPainter &painter, std::span<const unsigned char> bytes,
                         int columns, int rows) {
    vga::Canvas canvas(columns * painter.cell_width(), rows * painter.cell_height());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            pc::Cell cell;
            cell.ch = bytes[static_cast<std::size_t>(r * columns + c)];
            cell.a = picture_attribute;
            cell.flags = 0;
            painter.paint(canvas, r, c, cell);
        }
    }
    pc::Cell any;
    any.a = picture_attribute;
    any.flags = 0;
    const std::uint8_t fg = vga::CellPainter::foreground(any);
    std::vector<float> tones;
    tones.reserve(static_cast<std::size_t>(canvas.width()) *
                  static_cast<std::size_t>(canvas.height()));
    for (int y = 0; y < canvas.height(); ++y) {
        for (const std::uint8_t p : canvas.row(y)) {
            tones.push_back(p == fg ? ink : paper);
        }
    }
    return tones;
}

// One conversion: the frames read in order, the pictures written at the
// player's times, each showing the last frame at or before its time.
class Conversion {
  public:
    Conversion(const Options &o, const vga::CellPainter &painter, const Glyphs &glyphs,
               Source &source, pc::OutputFile &out)
        : o_(o), painter_(painter), glyphs_(glyphs), width_(o.columns * glyphs.cell_width()),
          height_(o.rows * glyphs.cell_height()), source_(source), tone_(o.tone),
          chooser_(glyphs, o.columns, o.rows), out_(out), writer_(out_, o.columns),
          target_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
        outcome_.fps = o.fps.value_or(fps_for_rate(source.rate().value_or(0)));
        pause_ = pause_ms(outcome_.fps) / static_cast<double>(ms_per_second);
        end_ = o.duration ? o.start + *o.duration : 0;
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
            blank_outside(f->placed);
            ++frames_;
            have_frame_ = true;
            chosen_ = false;
            last_time_ = f->time;
        }
        if (!have_frame_) {
            const std::string why = source_.complaint();
            throw Failure(o_.input + ": no picture in it" + (why.empty() ? "" : " (" + why + ")"));
        }
    }

    // The last frame, for its length (or at least once); then the file is
    // given its name.
    Outcome finish() {
        // A picture lasts until the next frame; the last frame, a frame's length.
        const double frame_length = source_.rate() ? 1.0 / *source_.rate() : pause_;
        const double last_end = last_time_ + frame_length;
        if (outcome_.pictures == 0 && o_.start > 0 && last_end <= o_.start) {
            throw Failure(o_.input + ": --start is past its end (" + std::to_string(last_end) +
                          " seconds)");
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
        if (o_.report) {
            outcome_.tone = psnr(report_total_.tone_error / outcome_.pictures);
            outcome_.structure = report_total_.structure / outcome_.pictures;
            outcome_.old_likeness = report_total_.old / outcome_.pictures;
        }
        return outcome_;
    }

  private:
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
            if (o_.report) {
                report_choice();
            }
        } else if (o_.report) {
            std::printf("picture %d: the same as the one before\n", outcome_.pictures + 1);
            add_to_total(last_likeness_);
        }
        writer_.write(bytes_);
        ++outcome_.pictures;
    }

    // A still's glyphs, chosen cell by cell, improved against the likeness.
    void refine() {
        Refiner refiner(glyphs_, o_.columns, o_.rows);
        std::vector<std::size_t> cells(chooser_.chosen().begin(), chooser_.chosen().end());
        refiner.refine(target_, cells, chooser_.likest());
        bytes_ = chooser_.take(cells);
    }

    void report_choice() {
        const Likeness l =
            likeness(shown(painter_, bytes_, o_.columns, o_.rows), target_, width_, height_);
        std::printf("picture %d: tone %.1f dB, structure %.3f (the old SSIM %.3f), %d cells "
                    "changed\n",
                    outcome_.pictures + 1, l.tone, l.structure(), l.old(),
                    outcome_.pictures > 0 ? chooser_.changed() : 0);
        last_likeness_ = l;
        add_to_total(l);
    }

    // The sums the whole's means come from.
    void add_to_total(const Likeness &l) {
        report_total_.tone_error += l.tone_error;
        report_total_.structure += l.structure();
        report_total_.old += l.old();
    }

    const Options &o_;
    const vga::CellPainter &painter_;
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
    double pause_ = 0;
    double end_ = 0;
    std::span<const unsigned char> bytes_; // the current frame's cells
    bool have_frame_ = false;
    bool chosen_ = false;
    int frames_ = 0;     // read and shown
    bool still_ = false; // every picture shows the one frame
    struct {
        double tone_error = 0;
        double structure = 0;
        double old = 0;
    } report_total_;
    Likeness last_likeness_;
    double last_time_ = 0;
};

} // namespace

Outcome convert(const Options &o, const vga::CellPainter &painter, pc::OutputFile &out) {
    const Glyphs glyphs(painter);
    Source source(o.input, o.columns * glyphs.cell_width(), o.rows * glyphs.cell_height(), o.fit);
    Conversion conversion(o, painter, glyphs, source, out);
    conversion.read_frames();
    return conversion.finish();
}

} // namespace make
