// The console and file services the player is written against: the text
// screen, the keyboard, the clock and DOS text files, on the one DOS machine
// (machine.h) whatever it runs on: a terminal, a recorder, a web page
// (backend.h).
//
// The names are those of the DOS run-time the program was first written
// for, and so is what they do; they live in namespace dos so that they never
// meet the C library's functions of the same names.
#pragma once

#include <cstdint>

namespace dos {

// The text screen. Output is held and sent in one write before each wait.
void clrscr();              // every cell blank in the current colours, cursor home
void textcolor(int c);      // foreground: the low 4 bits of c, blink: bit 7
void textbackground(int c); // background: the low 3 bits of c
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same with one string argument, the call the program makes for every
// line: no list of arguments to set up. (Its format is checked as a format
// only, not against the argument.)
int printf(const char *format, const char *s) __attribute__((format(printf, 1, 0)));

// The keyboard.
int kbhit(); // nonzero when a key is waiting; never waits, never takes it
int getch(); // takes one key, without echo, waiting for it; -1 without a keyboard

// The clock.
void delay(std::uint16_t ms);

// DOS text files: CR dropped, Ctrl-Z ends the file, read as a stream.
struct FILE;
FILE *fopen(const char *name, const char *mode); // "r" only; nullptr on failure
char *fgets(char *s, int n, FILE *f);
int feof(FILE *f);

// "%d" into a 16-bit int: stores and returns 1 only for a number that fits;
// 0 when the text holds no such number, -1 when it is empty or only spaces.
int sscanf(const char *text, const char *format, std::int16_t *n);

} // namespace dos
