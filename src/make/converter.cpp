#include "converter.h"

#include "chooser.h"
#include "failure.h"
#include "glyphs.h"
#include "likeness.h"
#include "source.h"
#include "timing.h"
#include "tone.h"

#include "pc/output_file.h"
#include "vga/canvas.h"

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

} // namespace

Outcome convert(const Options &o, const vga::CellPainter &painter) {
    const Glyphs glyphs(painter);
    const int width = o.columns * glyphs.cell_width();
    const int height = o.rows * glyphs.cell_height();
    Source source(o.input, width, height);
    Outcome outcome;
    outcome.fps = o.fps.value_or(fps_for_rate(source.rate().value_or(0)));
    const double pause = pause_ms(outcome.fps) / static_cast<double>(ms_per_second);
    // A picture lasts until the next frame; the last frame, a frame's length.
    const double frame_length = source.rate() ? 1.0 / *source.rate() : pause;
    const double end = o.duration ? o.start + *o.duration : 0;

    const ToneMap tone(o.tone);
    Chooser chooser(glyphs, o.columns, o.rows);
    pc::OutputFile out(o.output);
    AnimationWriter writer(out, o.columns);

    std::vector<float> target(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::span<const unsigned char> bytes; // the current frame's cells
    bool have_frame = false;
    bool chosen = false;
    double report_total = 0;
    double last_likeness = 0;
    // Emits the current frame as the next picture.
    const auto emit = [&] {
        if (!chosen) {
            bytes = chooser.choose(target);
            chosen = true;
            if (outcome.pictures > 0) {
                outcome.changed_cells += chooser.changed();
            }
            if (o.report) {
                const Likeness l =
                    likeness(shown(painter, bytes, o.columns, o.rows), target, width, height);
                std::printf("picture %d: SSIM %.3f (blur 1: %.3f, 2: %.3f, 4: %.3f), %d cells "
                            "changed\n",
                            outcome.pictures + 1, l.mean(), l.at_blur[0], l.at_blur[1],
                            l.at_blur[2], outcome.pictures > 0 ? chooser.changed() : 0);
                last_likeness = l.mean();
                report_total += last_likeness;
            }
        } else if (o.report) {
            std::printf("picture %d: the same as the one before\n", outcome.pictures + 1);
            report_total += last_likeness;
        }
        writer.write(bytes);
        ++outcome.pictures;
    };
    const auto due = [&] { return o.start + outcome.pictures * pause; };
    const auto within = [&](double t) { return !o.duration || t < end; };

    source.seek(o.start);
    double last_time = 0;
    while (const std::optional<Frame> f = source.next()) {
        // The pictures due before this frame show the one before it.
        while (have_frame && due() < f->time && within(due())) {
            emit();
        }
        if (o.duration && f->time >= end && have_frame) {
            break;
        }
        tone.apply(f->luma, target);
        have_frame = true;
        chosen = false;
        last_time = f->time;
    }
    if (!have_frame) {
        const std::string why = source.complaint();
        throw Failure(o.input + ": no picture in it" + (why.empty() ? "" : " (" + why + ")"));
    }
    // The last frame, for its length (or at least once).
    const double last_end = last_time + frame_length;
    if (outcome.pictures == 0 && o.start > 0 && last_end <= o.start) {
        throw Failure(o.input + ": --start is past its end (" + std::to_string(last_end) +
                      " seconds)");
    }
    if (outcome.pictures == 0) {
        emit();
    }
    while (due() < last_end && within(due())) {
        emit();
    }
    out.commit();
    if (o.report) {
        outcome.likeness = report_total / outcome.pictures;
    }
    return outcome;
}

} // namespace make
