// What the page's script (kaflo-player.js) does for the program, called
// from WebAssembly. The ones marked "waits" give control back to the page
// until they return (Asyncify): the page never blocks.
#pragma once

#include <cstdint>

extern "C" {

// Nonzero once the run is to end as soon as it can (a seek, a new file).
int kaflo_page_stopping();

// The canvas's pixels (RGBA, width x height) changed in count rectangles,
// each four ints: left, top, width, height.
// The screen follows picture number (0: none yet); picture is nonzero when
// it is that picture, shown by the playback (else a screen after it: the
// wait for a key, the banner).
void kaflo_page_present(const std::uint32_t *rgba, int width, int height, const int *rects,
                        int count, int number, int picture);

// Waits: picture number's ms milliseconds on the page's clock (its speed,
// pause and step).
void kaflo_page_delay(int ms, int number);

// The first key waiting, -1 when none; taken when take is nonzero.
int kaflo_page_key(int take);

// Waits: for a key, or for the run to stop.
void kaflo_page_wait_key();

// Waits: for the answer to the request of the file; returns its handle,
// or 0 when it cannot be had.
int kaflo_page_open(const char *name);

// Up to size bytes of the file into into: how many, 0 at its end, -1 when
// its download broke off, -2 when none has come yet.
long kaflo_page_read(int handle, char *into, long size);

// Waits: for more of the file (or its end, or the run to stop).
void kaflo_page_wait_bytes(int handle);

void kaflo_page_close(int handle);

// The run is over: the program's status and how many pictures it showed.
void kaflo_page_ended(int status, int pictures, int read_error);
}
