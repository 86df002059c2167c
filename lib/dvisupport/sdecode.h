// Decoder for the text of \special commands (the bytes of a DVI xxx command).
//
// A driver describes the device commands it understands in a table of keywords, each with the
// kind of arguments it takes and a handler, and calls DecodeSpecial with the stream positioned
// just after the xxx command's length: from the page interpreter's dh_special hook (dvipage.h),
// on DVIInput. The text is a sequence of parts separated by stop characters (by default ';'
// and newline); each part is a keyword followed by its arguments, all words separated by white
// characters (by default "\b\t\n\f\r "). Inside a word a double quote
// opens or closes a quoted stretch in which white and stop characters are ordinary, and a
// backquote makes the next character ordinary; both are dropped. Words longer than 512
// characters are cut to their first 512. Unknown keywords and missing, malformed or surplus
// arguments are warned about (exit status 0) and skipped; the handlers never see them. A read
// error or a text cut short by the end of the file is fatal.
//
//     static void Color(const char *name, const char *word) { ... }
//     static void Rotate(const char *name, double degrees) { ... }
//     static const SpecialKeyword table[] = {      // sorted by sd_name, byte order
//         {"color", SDA_S, Color},
//         {"rotate", SDA_F, Rotate},
//     };
//     static void Special(void *user, int32_t length)   // the driver's dh_special
//     {
//         Current = static_cast<Page *>(user);          // for Color and Rotate
//         DecodeSpecial(DVIInput, length, table, 2);
//     }
//
// Handlers are given no user pointer: what they change is reached through the driver's own
// file-scope state, set (as above) before each DecodeSpecial.
#ifndef DVISUPPORT_SDECODE_H
#define DVISUPPORT_SDECODE_H

#include <cstdint>
#include <cstdio>
#include <variant>

#pragma GCC visibility push(default)

// Argument types: sd_argtype of a table entry. "long" arguments are signed 32-bit.
enum : int16_t {
	SDA_NONE = 0,    // no arguments
	SDA_S = 1,       // one word
	SDA_D = 2,       // one decimal integer
	SDA_F = 3,       // one floating number
	SDA_DD = 4,      // two decimal integers
	SDA_FF = 5,      // two floating numbers
	SDA_DDDDFF = 6,  // four decimal integers, two floating numbers
	SDA_DLIST = 7,   // decimal integers up to the end of the part
	SDA_XLIST = 8,   // hexadecimal integers up to the end of the part
	SDA_REST = 9,    // the rest of the \special, undecoded
	SDA_IGNORE = 10, // the rest of the \special is skipped unread; the SpecialFnNone handler,
					 // which may be null, is called with the keyword
};

// Handler signatures by argument type. The first parameter is always the entry's sd_name. Word
// and list arguments point into the decoder's memory and are valid only during the call.
using SpecialFnNone = void (*)(const char *name);                     // SDA_NONE
using SpecialFnS = void (*)(const char *name, const char *word);      // SDA_S
using SpecialFnD = void (*)(const char *name, int32_t value);         // SDA_D
using SpecialFnF = void (*)(const char *name, double value);          // SDA_F
using SpecialFnDD = void (*)(const char *name, int32_t a, int32_t b); // SDA_DD
using SpecialFnFF = void (*)(const char *name, double a, double b);   // SDA_FF
using SpecialFnDDDDFF = void (*)(
	const char *name, int32_t a, int32_t b, int32_t c, int32_t d, double e, double f); // SDA_DDDDFF
using SpecialFnList = void (*)(
	const char *name, int count, const int32_t *values); // SDA_DLIST, SDA_XLIST
// SDA_REST: n bytes at text were read from the stream but not decoded; unread more bytes of the
// \special are still in the stream, and reading them is the handler's business.
using SpecialFnRest = void (*)(const char *name, int32_t n, const char *text, int32_t unread);

// The handler as its own type: a table entry names a function and the variant records which
// signature it has, so the decoder calls it only through that signature. An entry whose handler
// does not fit its sd_argtype is a programming error (a panic when the keyword is used).
using SpecialHandler = std::variant<SpecialFnNone, SpecialFnS, SpecialFnD, SpecialFnF, SpecialFnDD,
	SpecialFnFF, SpecialFnDDDDFF, SpecialFnList, SpecialFnRest>;

// One entry of the caller's table. The table is sorted by sd_name in ascending byte order
// (strcmp order) and passed with its entry count. A name ending in '*' is a pattern: it
// matches every keyword beginning with the rest of the name ("ps:*" takes "ps:" and
// "ps::[begin]", "*" takes any keyword) when no entry names the keyword exactly; the longest
// matching pattern wins, and its handler gets the keyword found instead of sd_name. A driver
// quietly passes over families of specials meant for other programs with pattern entries of
// type SDA_IGNORE:
//     {"pdf:*", SDA_IGNORE, SpecialFnNone{}}, {"ps:*", SDA_IGNORE, SpecialFnNone{}},
struct SpecialKeyword {
	const char *sd_name;
	int16_t sd_argtype;
	SpecialHandler sd_fn;
};

// Decode the next length bytes of fp as one \special. On return all length bytes have been read,
// except after an SDA_REST handler, which is handed the unread count. A negative length is
// reported as a damaged DVI file.
void DecodeSpecial(FILE *fp, int32_t length, const SpecialKeyword *table, int count);

// The entry of table (sorted, count entries) that DecodeSpecial would use for the keyword word:
// the exact entry, else the longest matching pattern; null when none matches. For a driver that
// reads a special's text itself and wants the same matching, patterns included.
const SpecialKeyword *FindSpecialKeyword(const char *word, const SpecialKeyword *table, int count);

// Decode a special's text held in memory (length bytes at text, e.g. what rh_special of dvidoc.h
// is given) as DecodeSpecial decodes it from a stream; thread-safe where the handlers are. An
// SDA_REST handler's unread bytes are dropped (its text, the special's, is the caller's). 0, or
// the status of a failure with *er (if not null) set; warnings go where the calling thread's
// (CaptureErrors) go, else to standard error.
struct ErrorReport;
int DecodeSpecialText(
	const char *text, int32_t length, const SpecialKeyword *table, int count, ErrorReport *er);

// Read and drop the next length bytes of fp: a \special the driver does not want. A negative
// length or an end of file inside the bytes is a damaged DVI file.
void SkipSpecial(FILE *fp, int32_t length);

// Rebuild the character classes: every byte of white is white, every byte of stop is a stop
// character; null selects the default set ("\b\t\n\f\r " and ";\n"). A byte may be in both.
// Applies to every later DecodeSpecial, in every thread: set them before threads decode.
void SetSpecialChars(const char *white, const char *stop);

#pragma GCC visibility pop

#endif
