// Command-line option scanner: single-letter options, grouped letters (-si), arguments in the
// same word (-ifile) or the next one (-i file), and "--" to end the options.
#ifndef DVISUPPORT_NEXTOPT_H
#define DVISUPPORT_NEXTOPT_H

#pragma GCC visibility push(default)

// Index in argv of the next word to examine. 0 before the first call (the scanner makes it 1);
// after NextOption returns -1 it is the index of the first word that is not an option. Setting it
// back to 0 restarts the scan from argv[1].
extern int OptionIndex;

// Argument of the option just returned, or null; reset at the start of every call.
extern char *OptionArg;

// Returns the next option letter, '?' after printing "%s: unknown option -%c" or
// "%s: missing argument after -%c" on standard error (with argv[0]), or -1 when the options are
// over. In spec, a letter followed by ':' takes an argument ("i:o:s").
int NextOption(int argc, char **argv, const char *spec);

#pragma GCC visibility pop

#endif
