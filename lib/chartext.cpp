// Character identity: glyph names and TeX's layouts to Unicode text.
#include "dvisupport/chartext.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvisupport/error.h"
#include "dvisupport/font.h"
#include "dvisupport/font_subr.h"
#include "dvisupport/vffont.h"

namespace {

// The TeX layouts, transcribed from the layouts of Knuth's Computer Modern fonts (OT1, OML,
// OMS, OMX) and of the Cork and text companion encodings (T1, TS1).
// OT1, by code; null: nothing there.
const char *const OT1[128] = {
	"\xce\x93", "\xce\x94", "\xce\x98", "\xce\x9b", "\xce\x9e", "\xce\xa0", "\xce\xa3",
	"\xce\xa5", // 00: Γ Δ Θ Λ Ξ Π Σ Υ
	"\xce\xa6", "\xce\xa8", "\xce\xa9", "ff", "fi", "fl", "ffi",
	"ffl", // 08: Φ Ψ Ω ff fi fl ffi ffl
	"\xc4\xb1", "\xc8\xb7", "`", "\xc2\xb4", "\xcb\x87", "\xcb\x98", "\xc2\xaf",
	"\xcb\x9a", // 10: ı ȷ ` ´ ˇ ˘ ¯ ˚
	"\xc2\xb8", "\xc3\x9f", "\xc3\xa6", "\xc5\x93", "\xc3\xb8", "\xc3\x86", "\xc5\x92",
	"\xc3\x98", // 18: ¸ ß æ œ ø Æ Œ Ø
	"\xcc\xb7", "!", "\xe2\x80\x9d", "#", "$", "%", "&", "\xe2\x80\x99", // 20: ̷ ! ” # $ % & ’
	"(", ")", "*", "+", ",", "-", ".", "/",                              // 28: ( ) * + , - . /
	"0", "1", "2", "3", "4", "5", "6", "7",                              // 30: 0 1 2 3 4 5 6 7
	"8", "9", ":", ";", "\xc2\xa1", "=", "\xc2\xbf", "?",                // 38: 8 9 : ; ¡ = ¿ ?
	"@", "A", "B", "C", "D", "E", "F", "G",                              // 40: @ A B C D E F G
	"H", "I", "J", "K", "L", "M", "N", "O",                              // 48: H I J K L M N O
	"P", "Q", "R", "S", "T", "U", "V", "W",                              // 50: P Q R S T U V W
	"X", "Y", "Z", "[", "\xe2\x80\x9c", "]", "\xcb\x86", "\xcb\x99",     // 58: X Y Z [ “ ] ˆ ˙
	"\xe2\x80\x98", "a", "b", "c", "d", "e", "f", "g",                   // 60: ‘ a b c d e f g
	"h", "i", "j", "k", "l", "m", "n", "o",                              // 68: h i j k l m n o
	"p", "q", "r", "s", "t", "u", "v", "w",                              // 70: p q r s t u v w
	"x", "y", "z", "\xe2\x80\x93", "\xe2\x80\x94", "\xcb\x9d", "\xcb\x9c",
	"\xc2\xa8", // 78: x y z – — ˝ ˜ ¨
};

// OT1Italic, by code; null: nothing there.
const char *const OT1Italic[128] = {
	"\xce\x93", "\xce\x94", "\xce\x98", "\xce\x9b", "\xce\x9e", "\xce\xa0", "\xce\xa3",
	"\xce\xa5", // 00: Γ Δ Θ Λ Ξ Π Σ Υ
	"\xce\xa6", "\xce\xa8", "\xce\xa9", "ff", "fi", "fl", "ffi",
	"ffl", // 08: Φ Ψ Ω ff fi fl ffi ffl
	"\xc4\xb1", "\xc8\xb7", "`", "\xc2\xb4", "\xcb\x87", "\xcb\x98", "\xc2\xaf",
	"\xcb\x9a", // 10: ı ȷ ` ´ ˇ ˘ ¯ ˚
	"\xc2\xb8", "\xc3\x9f", "\xc3\xa6", "\xc5\x93", "\xc3\xb8", "\xc3\x86", "\xc5\x92",
	"\xc3\x98", // 18: ¸ ß æ œ ø Æ Œ Ø
	"\xcc\xb7", "!", "\xe2\x80\x9d", "#", "\xc2\xa3", "%", "&",
	"\xe2\x80\x99",                                                  // 20: ̷ ! ” # £ % & ’
	"(", ")", "*", "+", ",", "-", ".", "/",                          // 28: ( ) * + , - . /
	"0", "1", "2", "3", "4", "5", "6", "7",                          // 30: 0 1 2 3 4 5 6 7
	"8", "9", ":", ";", "\xc2\xa1", "=", "\xc2\xbf", "?",            // 38: 8 9 : ; ¡ = ¿ ?
	"@", "A", "B", "C", "D", "E", "F", "G",                          // 40: @ A B C D E F G
	"H", "I", "J", "K", "L", "M", "N", "O",                          // 48: H I J K L M N O
	"P", "Q", "R", "S", "T", "U", "V", "W",                          // 50: P Q R S T U V W
	"X", "Y", "Z", "[", "\xe2\x80\x9c", "]", "\xcb\x86", "\xcb\x99", // 58: X Y Z [ “ ] ˆ ˙
	"\xe2\x80\x98", "a", "b", "c", "d", "e", "f", "g",               // 60: ‘ a b c d e f g
	"h", "i", "j", "k", "l", "m", "n", "o",                          // 68: h i j k l m n o
	"p", "q", "r", "s", "t", "u", "v", "w",                          // 70: p q r s t u v w
	"x", "y", "z", "\xe2\x80\x93", "\xe2\x80\x94", "\xcb\x9d", "\xcb\x9c",
	"\xc2\xa8", // 78: x y z – — ˝ ˜ ¨
};

// OT1Typewriter, by code; null: nothing there.
const char *const OT1Typewriter[128] = {
	"\xce\x93", "\xce\x94", "\xce\x98", "\xce\x9b", "\xce\x9e", "\xce\xa0", "\xce\xa3",
	"\xce\xa5", // 00: Γ Δ Θ Λ Ξ Π Σ Υ
	"\xce\xa6", "\xce\xa8", "\xce\xa9", "\xe2\x86\x91", "\xe2\x86\x93", "'", "\xc2\xa1",
	"\xc2\xbf", // 08: Φ Ψ Ω ↑ ↓ ' ¡ ¿
	"\xc4\xb1", "\xc8\xb7", "`", "\xc2\xb4", "\xcb\x87", "\xcb\x98", "\xc2\xaf",
	"\xcb\x9a", // 10: ı ȷ ` ´ ˇ ˘ ¯ ˚
	"\xc2\xb8", "\xc3\x9f", "\xc3\xa6", "\xc5\x93", "\xc3\xb8", "\xc3\x86", "\xc5\x92",
	"\xc3\x98",                                                    // 18: ¸ ß æ œ ø Æ Œ Ø
	"\xe2\x90\xa3", "!", "\"", "#", "$", "%", "&", "\xe2\x80\x99", // 20: ␣ ! " # $ % & ’
	"(", ")", "*", "+", ",", "-", ".", "/",                        // 28: ( ) * + , - . /
	"0", "1", "2", "3", "4", "5", "6", "7",                        // 30: 0 1 2 3 4 5 6 7
	"8", "9", ":", ";", "<", "=", ">", "?",                        // 38: 8 9 : ; < = > ?
	"@", "A", "B", "C", "D", "E", "F", "G",                        // 40: @ A B C D E F G
	"H", "I", "J", "K", "L", "M", "N", "O",                        // 48: H I J K L M N O
	"P", "Q", "R", "S", "T", "U", "V", "W",                        // 50: P Q R S T U V W
	"X", "Y", "Z", "[", "\\", "]", "^", "_",                       // 58: X Y Z [ bsl ] ^ _
	"\xe2\x80\x98", "a", "b", "c", "d", "e", "f", "g",             // 60: ‘ a b c d e f g
	"h", "i", "j", "k", "l", "m", "n", "o",                        // 68: h i j k l m n o
	"p", "q", "r", "s", "t", "u", "v", "w",                        // 70: p q r s t u v w
	"x", "y", "z", "{", "|", "}", "~", "\xc2\xa8",                 // 78: x y z { | } ~ ¨
};

// OML, by code; null: nothing there.
const char *const OML[128] = {
	"\xce\x93", "\xce\x94", "\xce\x98", "\xce\x9b", "\xce\x9e", "\xce\xa0", "\xce\xa3",
	"\xce\xa5", // 00: Γ Δ Θ Λ Ξ Π Σ Υ
	"\xce\xa6", "\xce\xa8", "\xce\xa9", "\xce\xb1", "\xce\xb2", "\xce\xb3", "\xce\xb4",
	"\xcf\xb5", // 08: Φ Ψ Ω α β γ δ ϵ
	"\xce\xb6", "\xce\xb7", "\xce\xb8", "\xce\xb9", "\xce\xba", "\xce\xbb", "\xce\xbc",
	"\xce\xbd", // 10: ζ η θ ι κ λ μ ν
	"\xce\xbe", "\xcf\x80", "\xcf\x81", "\xcf\x83", "\xcf\x84", "\xcf\x85", "\xcf\x95",
	"\xcf\x87", // 18: ξ π ρ σ τ υ ϕ χ
	"\xcf\x88", "\xcf\x89", "\xce\xb5", "\xcf\x91", "\xcf\x96", "\xcf\xb1", "\xcf\x82",
	"\xcf\x86", // 20: ψ ω ε ϑ ϖ ϱ ς φ
	"\xe2\x86\xbc", "\xe2\x86\xbd", "\xe2\x87\x80", "\xe2\x87\x81", "", "", "\xe2\x96\xb9",
	"\xe2\x97\x83",                                    // 28: ↼ ↽ ⇀ ⇁ '' '' ▹ ◃
	"0", "1", "2", "3", "4", "5", "6", "7",            // 30: 0 1 2 3 4 5 6 7
	"8", "9", ".", ",", "<", "/", ">", "\xe2\x8b\x86", // 38: 8 9 . , < / > ⋆
	"\xe2\x88\x82", "A", "B", "C", "D", "E", "F", "G", // 40: ∂ A B C D E F G
	"H", "I", "J", "K", "L", "M", "N", "O",            // 48: H I J K L M N O
	"P", "Q", "R", "S", "T", "U", "V", "W",            // 50: P Q R S T U V W
	"X", "Y", "Z", "\xe2\x99\xad", "\xe2\x99\xae", "\xe2\x99\xaf", "\xe2\x8c\xa3",
	"\xe2\x8c\xa2",                                    // 58: X Y Z ♭ ♮ ♯ ⌣ ⌢
	"\xe2\x84\x93", "a", "b", "c", "d", "e", "f", "g", // 60: ℓ a b c d e f g
	"h", "i", "j", "k", "l", "m", "n", "o",            // 68: h i j k l m n o
	"p", "q", "r", "s", "t", "u", "v", "w",            // 70: p q r s t u v w
	"x", "y", "z", "\xc4\xb1", "\xc8\xb7", "\xe2\x84\x98", "\xe2\x83\x97",
	"\xe2\x81\x80", // 78: x y z ı ȷ ℘ ⃗ ⁀
};

// OMS, by code; null: nothing there.
const char *const OMS[128] = {
	"\xe2\x88\x92", "\xe2\x8b\x85", "\xc3\x97", "\xe2\x88\x97", "\xc3\xb7", "\xe2\x8b\x84",
	"\xc2\xb1", "\xe2\x88\x93", // 00: − ⋅ × ∗ ÷ ⋄ ± ∓
	"\xe2\x8a\x95", "\xe2\x8a\x96", "\xe2\x8a\x97", "\xe2\x8a\x98", "\xe2\x8a\x99", "\xe2\x97\xaf",
	"\xe2\x88\x98", "\xe2\x88\x99", // 08: ⊕ ⊖ ⊗ ⊘ ⊙ ◯ ∘ ∙
	"\xe2\x89\x8d", "\xe2\x89\xa1", "\xe2\x8a\x86", "\xe2\x8a\x87", "\xe2\x89\xa4", "\xe2\x89\xa5",
	"\xe2\xaa\xaf", "\xe2\xaa\xb0", // 10: ≍ ≡ ⊆ ⊇ ≤ ≥ ⪯ ⪰
	"\xe2\x88\xbc", "\xe2\x89\x88", "\xe2\x8a\x82", "\xe2\x8a\x83", "\xe2\x89\xaa", "\xe2\x89\xab",
	"\xe2\x89\xba", "\xe2\x89\xbb", // 18: ∼ ≈ ⊂ ⊃ ≪ ≫ ≺ ≻
	"\xe2\x86\x90", "\xe2\x86\x92", "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x94", "\xe2\x86\x97",
	"\xe2\x86\x98", "\xe2\x89\x83", // 20: ← → ↑ ↓ ↔ ↗ ↘ ≃
	"\xe2\x87\x90", "\xe2\x87\x92", "\xe2\x87\x91", "\xe2\x87\x93", "\xe2\x87\x94", "\xe2\x86\x96",
	"\xe2\x86\x99", "\xe2\x88\x9d", // 28: ⇐ ⇒ ⇑ ⇓ ⇔ ↖ ↙ ∝
	"\xe2\x80\xb2", "\xe2\x88\x9e", "\xe2\x88\x88", "\xe2\x88\x8b", "\xe2\x96\xb3", "\xe2\x96\xbd",
	"\xcc\xb8", "", // 30: ′ ∞ ∈ ∋ △ ▽ ̸ ''
	"\xe2\x88\x80", "\xe2\x88\x83", "\xc2\xac", "\xe2\x88\x85", "\xe2\x84\x9c", "\xe2\x84\x91",
	"\xe2\x8a\xa4", "\xe2\x8a\xa5",                    // 38: ∀ ∃ ¬ ∅ ℜ ℑ ⊤ ⊥
	"\xe2\x84\xb5", "A", "B", "C", "D", "E", "F", "G", // 40: ℵ A B C D E F G
	"H", "I", "J", "K", "L", "M", "N", "O",            // 48: H I J K L M N O
	"P", "Q", "R", "S", "T", "U", "V", "W",            // 50: P Q R S T U V W
	"X", "Y", "Z", "\xe2\x88\xaa", "\xe2\x88\xa9", "\xe2\x8a\x8e", "\xe2\x88\xa7",
	"\xe2\x88\xa8", // 58: X Y Z ∪ ∩ ⊎ ∧ ∨
	"\xe2\x8a\xa2", "\xe2\x8a\xa3", "\xe2\x8c\x8a", "\xe2\x8c\x8b", "\xe2\x8c\x88", "\xe2\x8c\x89",
	"{", "}", // 60: ⊢ ⊣ ⌊ ⌋ ⌈ ⌉ { }
	"\xe2\x9f\xa8", "\xe2\x9f\xa9", "|", "\xe2\x80\x96", "\xe2\x86\x95", "\xe2\x87\x95", "\\",
	"\xe2\x89\x80", // 68: ⟨ ⟩ | ‖ ↕ ⇕ bsl ≀
	"\xe2\x88\x9a", "\xe2\xa8\xbf", "\xe2\x88\x87", "\xe2\x88\xab", "\xe2\x8a\x94", "\xe2\x8a\x93",
	"\xe2\x8a\x91", "\xe2\x8a\x92", // 70: √ ⨿ ∇ ∫ ⊔ ⊓ ⊑ ⊒
	"\xc2\xa7", "\xe2\x80\xa0", "\xe2\x80\xa1", "\xc2\xb6", "\xe2\x99\xa3", "\xe2\x99\xa2",
	"\xe2\x99\xa1", "\xe2\x99\xa0", // 78: § † ‡ ¶ ♣ ♢ ♡ ♠
};

// OMX, by code; null: nothing there.
const char *const OMX[128] = {
	"(", ")", "[", "]", "\xe2\x8c\x8a", "\xe2\x8c\x8b", "\xe2\x8c\x88",
	"\xe2\x8c\x89", // 00: ( ) [ ] ⌊ ⌋ ⌈ ⌉
	"{", "}", "\xe2\x9f\xa8", "\xe2\x9f\xa9", "|", "\xe2\x80\x96", "/",
	"\\",                                                         // 08: { } ⟨ ⟩ | ‖ / bsl
	"(", ")", "(", ")", "[", "]", "\xe2\x8c\x8a", "\xe2\x8c\x8b", // 10: ( ) ( ) [ ] ⌊ ⌋
	"\xe2\x8c\x88", "\xe2\x8c\x89", "{", "}", "\xe2\x9f\xa8", "\xe2\x9f\xa9", "/",
	"\\", // 18: ⌈ ⌉ { } ⟨ ⟩ / bsl
	"(", ")", "[", "]", "\xe2\x8c\x8a", "\xe2\x8c\x8b", "\xe2\x8c\x88",
	"\xe2\x8c\x89",                                                 // 20: ( ) [ ] ⌊ ⌋ ⌈ ⌉
	"{", "}", "\xe2\x9f\xa8", "\xe2\x9f\xa9", "/", "\\", "/", "\\", // 28: { } ⟨ ⟩ / bsl / bsl
	"\xe2\x8e\x9b", "\xe2\x8e\x9e", "\xe2\x8e\xa1", "\xe2\x8e\xa4", "\xe2\x8e\xa3", "\xe2\x8e\xa6",
	"\xe2\x8e\xa2", "\xe2\x8e\xa5", // 30: ⎛ ⎞ ⎡ ⎤ ⎣ ⎦ ⎢ ⎥
	"\xe2\x8e\xa7", "\xe2\x8e\xab", "\xe2\x8e\xa9", "\xe2\x8e\xad", "\xe2\x8e\xa8", "\xe2\x8e\xac",
	"\xe2\x8e\xaa", "", // 38: ⎧ ⎫ ⎩ ⎭ ⎨ ⎬ ⎪ ''
	"\xe2\x8e\x9d", "\xe2\x8e\xa0", "\xe2\x8e\x9c", "\xe2\x8e\x9f", "\xe2\x9f\xa8", "\xe2\x9f\xa9",
	"\xe2\xa8\x86", "\xe2\xa8\x86", // 40: ⎝ ⎠ ⎜ ⎟ ⟨ ⟩ ⨆ ⨆
	"\xe2\x88\xae", "\xe2\x88\xae", "\xe2\xa8\x80", "\xe2\xa8\x80", "\xe2\xa8\x81", "\xe2\xa8\x81",
	"\xe2\xa8\x82", "\xe2\xa8\x82", // 48: ∮ ∮ ⨀ ⨀ ⨁ ⨁ ⨂ ⨂
	"\xe2\x88\x91", "\xe2\x88\x8f", "\xe2\x88\xab", "\xe2\x8b\x83", "\xe2\x8b\x82", "\xe2\xa8\x84",
	"\xe2\x8b\x80", "\xe2\x8b\x81", // 50: ∑ ∏ ∫ ⋃ ⋂ ⨄ ⋀ ⋁
	"\xe2\x88\x91", "\xe2\x88\x8f", "\xe2\x88\xab", "\xe2\x8b\x83", "\xe2\x8b\x82", "\xe2\xa8\x84",
	"\xe2\x8b\x80", "\xe2\x8b\x81", // 58: ∑ ∏ ∫ ⋃ ⋂ ⨄ ⋀ ⋁
	"\xe2\x88\x90", "\xe2\x88\x90", "\xcb\x86", "\xcb\x86", "\xcb\x86", "\xcb\x9c", "\xcb\x9c",
	"\xcb\x9c", // 60: ∐ ∐ ˆ ˆ ˆ ˜ ˜ ˜
	"[", "]", "\xe2\x8c\x8a", "\xe2\x8c\x8b", "\xe2\x8c\x88", "\xe2\x8c\x89", "{",
	"}", // 68: [ ] ⌊ ⌋ ⌈ ⌉ { }
	"\xe2\x88\x9a", "\xe2\x88\x9a", "\xe2\x88\x9a", "\xe2\x88\x9a", "\xe2\x8e\xb7", "", "",
	"",                             // 70: √ √ √ √ ⎷ '' '' ''
	"", "", "", "", "", "", "", "", // 78: '' '' '' '' '' '' '' ''
};

// T1, by code; null: nothing there.
const char *const T1[256] = {
	"`", "\xc2\xb4", "\xcb\x86", "\xcb\x9c", "\xc2\xa8", "\xcb\x9d", "\xcb\x9a",
	"\xcb\x87", // 00: ` ´ ˆ ˜ ¨ ˝ ˚ ˇ
	"\xcb\x98", "\xc2\xaf", "\xcb\x99", "\xc2\xb8", "\xcb\x9b", "\xe2\x80\x9a", "\xe2\x80\xb9",
	"\xe2\x80\xba", // 08: ˘ ¯ ˙ ¸ ˛ ‚ ‹ ›
	"\xe2\x80\x9c", "\xe2\x80\x9d", "\xe2\x80\x9e", "\xc2\xab", "\xc2\xbb", "\xe2\x80\x93",
	"\xe2\x80\x94", "",                                         // 10: “ ” „ « » – — ''
	"", "\xc4\xb1", "\xc8\xb7", "ff", "fi", "fl", "ffi", "ffl", // 18: '' ı ȷ ff fi fl ffi ffl
	"\xe2\x90\xa3", "!", "\"", "#", "$", "%", "&", "\xe2\x80\x99", // 20: ␣ ! " # $ % & ’
	"(", ")", "*", "+", ",", "-", ".", "/",                        // 28: ( ) * + , - . /
	"0", "1", "2", "3", "4", "5", "6", "7",                        // 30: 0 1 2 3 4 5 6 7
	"8", "9", ":", ";", "<", "=", ">", "?",                        // 38: 8 9 : ; < = > ?
	"@", "A", "B", "C", "D", "E", "F", "G",                        // 40: @ A B C D E F G
	"H", "I", "J", "K", "L", "M", "N", "O",                        // 48: H I J K L M N O
	"P", "Q", "R", "S", "T", "U", "V", "W",                        // 50: P Q R S T U V W
	"X", "Y", "Z", "[", "\\", "]", "^", "_",                       // 58: X Y Z [ bsl ] ^ _
	"\xe2\x80\x98", "a", "b", "c", "d", "e", "f", "g",             // 60: ‘ a b c d e f g
	"h", "i", "j", "k", "l", "m", "n", "o",                        // 68: h i j k l m n o
	"p", "q", "r", "s", "t", "u", "v", "w",                        // 70: p q r s t u v w
	"x", "y", "z", "{", "|", "}", "~", "-",                        // 78: x y z { | } ~ -
	"\xc4\x82", "\xc4\x84", "\xc4\x86", "\xc4\x8c", "\xc4\x8e", "\xc4\x9a", "\xc4\x98",
	"\xc4\x9e", // 80: Ă Ą Ć Č Ď Ě Ę Ğ
	"\xc4\xb9", "\xc4\xbd", "\xc5\x81", "\xc5\x83", "\xc5\x87", "\xc5\x8a", "\xc5\x90",
	"\xc5\x94", // 88: Ĺ Ľ Ł Ń Ň Ŋ Ő Ŕ
	"\xc5\x98", "\xc5\x9a", "\xc5\xa0", "\xc5\x9e", "\xc5\xa4", "\xc5\xa2", "\xc5\xb0",
	"\xc5\xae", // 90: Ř Ś Š Ş Ť Ţ Ű Ů
	"\xc5\xb8", "\xc5\xb9", "\xc5\xbd", "\xc5\xbb", "\xc4\xb2", "\xc4\xb0", "\xc4\x91",
	"\xc2\xa7", // 98: Ÿ Ź Ž Ż Ĳ İ đ §
	"\xc4\x83", "\xc4\x85", "\xc4\x87", "\xc4\x8d", "\xc4\x8f", "\xc4\x9b", "\xc4\x99",
	"\xc4\x9f", // A0: ă ą ć č ď ě ę ğ
	"\xc4\xba", "\xc4\xbe", "\xc5\x82", "\xc5\x84", "\xc5\x88", "\xc5\x8b", "\xc5\x91",
	"\xc5\x95", // A8: ĺ ľ ł ń ň ŋ ő ŕ
	"\xc5\x99", "\xc5\x9b", "\xc5\xa1", "\xc5\x9f", "\xc5\xa5", "\xc5\xa3", "\xc5\xb1",
	"\xc5\xaf", // B0: ř ś š ş ť ţ ű ů
	"\xc3\xbf", "\xc5\xba", "\xc5\xbe", "\xc5\xbc", "\xc4\xb3", "\xc2\xa1", "\xc2\xbf",
	"\xc2\xa3", // B8: ÿ ź ž ż ĳ ¡ ¿ £
	"\xc3\x80", "\xc3\x81", "\xc3\x82", "\xc3\x83", "\xc3\x84", "\xc3\x85", "\xc3\x86",
	"\xc3\x87", // C0: À Á Â Ã Ä Å Æ Ç
	"\xc3\x88", "\xc3\x89", "\xc3\x8a", "\xc3\x8b", "\xc3\x8c", "\xc3\x8d", "\xc3\x8e",
	"\xc3\x8f", // C8: È É Ê Ë Ì Í Î Ï
	"\xc3\x90", "\xc3\x91", "\xc3\x92", "\xc3\x93", "\xc3\x94", "\xc3\x95", "\xc3\x96",
	"\xc5\x92", // D0: Ð Ñ Ò Ó Ô Õ Ö Œ
	"\xc3\x98", "\xc3\x99", "\xc3\x9a", "\xc3\x9b", "\xc3\x9c", "\xc3\x9d", "\xc3\x9e",
	"SS", // D8: Ø Ù Ú Û Ü Ý Þ SS
	"\xc3\xa0", "\xc3\xa1", "\xc3\xa2", "\xc3\xa3", "\xc3\xa4", "\xc3\xa5", "\xc3\xa6",
	"\xc3\xa7", // E0: à á â ã ä å æ ç
	"\xc3\xa8", "\xc3\xa9", "\xc3\xaa", "\xc3\xab", "\xc3\xac", "\xc3\xad", "\xc3\xae",
	"\xc3\xaf", // E8: è é ê ë ì í î ï
	"\xc3\xb0", "\xc3\xb1", "\xc3\xb2", "\xc3\xb3", "\xc3\xb4", "\xc3\xb5", "\xc3\xb6",
	"\xc5\x93", // F0: ð ñ ò ó ô õ ö œ
	"\xc3\xb8", "\xc3\xb9", "\xc3\xba", "\xc3\xbb", "\xc3\xbc", "\xc3\xbd", "\xc3\xbe",
	"\xc3\x9f", // F8: ø ù ú û ü ý þ ß
};

// TS1, by code; null: nothing there.
const char *const TS1[256] = {
	"`", "\xc2\xb4", "\xcb\x86", "\xcb\x9c", "\xc2\xa8", "\xcb\x9d", "\xcb\x9a",
	"\xcb\x87", // 00: ` ´ ˆ ˜ ¨ ˝ ˚ ˇ
	"\xcb\x98", "\xc2\xaf", "\xcb\x99", "\xc2\xb8", "\xcb\x9b", "\xe2\x80\x9a", nullptr,
	nullptr, // 08: ˘ ¯ ˙ ¸ ˛ ‚ · ·
	nullptr, nullptr, "\xe2\x80\x9e", nullptr, nullptr, "\xe2\x80\x93", "\xe2\x80\x94",
	"", // 10: · · „ · · – — ''
	"\xe2\x86\x90", "\xe2\x86\x92", "\xe2\x81\x80", "\xe2\x81\x80", "\xe2\x81\x80", "\xe2\x81\x80",
	nullptr, "", // 18: ← → ⁀ ⁀ ⁀ ⁀ · ''
	"\xe2\x90\xa2", nullptr, nullptr, nullptr, "$", nullptr, nullptr, "'", // 20: ␢ · · · $ · · '
	nullptr, nullptr, "\xe2\x88\x97", nullptr, ",", "=", ".", "\xe2\x81\x84", // 28: · · ∗ · , = . ⁄
	"0", "1", "2", "3", "4", "5", "6", "7",                                   // 30: 0 1 2 3 4 5 6 7
	"8", "9", nullptr, nullptr, "\xe3\x80\x88", "\xe2\x88\x92", "\xe3\x80\x89",
	nullptr, // 38: 8 9 · · 〈 − 〉 ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 40: · · · · · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, "\xe2\x84\xa7", nullptr,
	"\xe2\x97\xaf", // 48: · · · · · ℧ · ◯
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	"\xce\xa9", // 50: · · · · · · · Ω
	nullptr, nullptr, nullptr, "\xe2\x9f\xa6", nullptr, "\xe2\x9f\xa7", "\xe2\x86\x91",
	"\xe2\x86\x93", // 58: · · · ⟦ · ⟧ ↑ ↓
	"`", nullptr, "*", "\xe2\x9a\xae", "\xe2\x80\xa0", nullptr, nullptr,
	nullptr, // 60: ` · * ⚮ † · · ·
	nullptr, nullptr, nullptr, nullptr, "\xf0\x9f\x8d\x83", "\xe2\x9a\xad", "\xe2\x99\xaa",
	nullptr, // 68: · · · · 🍃 ⚭ ♪ ·
	nullptr, nullptr, nullptr, "\xc5\xbf", nullptr, nullptr, nullptr,
	nullptr,                                                        // 70: · · · ſ · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "~", "=", // 78: · · · · · · ~ =
	"\xcb\x98", "\xcb\x87", "\xcb\x9d", "\xcc\x8f", "\xe2\x80\xa0", "\xe2\x80\xa1", "\xe2\x80\x96",
	"\xe2\x80\xb0", // 80: ˘ ˇ ˝ ̏ † ‡ ‖ ‰
	"\xe2\x80\xa2", "\xe2\x84\x83", "$", "\xc2\xa2", "\xc6\x92", "\xe2\x82\xa1", "\xe2\x82\xa9",
	"\xe2\x82\xa6", // 88: • ℃ $ ¢ ƒ ₡ ₩ ₦
	"\xe2\x82\xb2", "\xe2\x82\xb1", "\xe2\x82\xa4", "\xe2\x84\x9e", "\xe2\x80\xbd", "\xe2\xb8\x98",
	"\xe2\x82\xab", "\xe2\x84\xa2", // 90: ₲ ₱ ₤ ℞ ‽ ⸘ ₫ ™
	"\xe2\x80\xb1", "\xc2\xb6", "\xe0\xb8\xbf", "\xe2\x84\x96", "\xe2\x81\x92", "\xe2\x84\xae",
	"\xe2\x97\x8b", "\xe2\x84\xa0", // 98: ‱ ¶ ฿ № ⁒ ℮ ○ ℠
	"\xe2\x81\x85", "\xe2\x81\x86", "\xc2\xa2", "\xc2\xa3", "\xc2\xa4", "\xc2\xa5", "\xc2\xa6",
	"\xc2\xa7", // A0: ⁅ ⁆ ¢ £ ¤ ¥ ¦ §
	"\xc2\xa8", "\xc2\xa9", "\xc2\xaa", "\xf0\x9f\x84\xaf", "\xc2\xac", "\xe2\x84\x97", "\xc2\xae",
	"\xc2\xaf", // A8: ¨ © ª 🄯 ¬ ℗ ® ¯
	"\xc2\xb0", "\xc2\xb1", "\xc2\xb2", "\xc2\xb3", "\xc2\xb4", "\xc2\xb5", "\xc2\xb6",
	"\xc2\xb7", // B0: ° ± ² ³ ´ µ ¶ ·
	"\xe2\x80\xbb", "\xc2\xb9", "\xc2\xba", "\xe2\x88\x9a", "\xc2\xbc", "\xc2\xbd", "\xc2\xbe",
	"\xe2\x82\xac", // B8: ※ ¹ º √ ¼ ½ ¾ €
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // C0: · · · · · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // C8: · · · · · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\xc3\x97",
	nullptr, // D0: · · · · · · × ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // D8: · · · · · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // E0: · · · · · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // E8: · · · · · · · ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\xc3\xb7",
	nullptr, // F0: · · · · · · ÷ ·
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // F8: · · · · · · · ·
};

struct GlyphText {
	const char *gt_name, *gt_text;
};
// Glyph names to text, sorted by name (strcmp) for a binary search.
const GlyphText GlyphTexts[] = {
	{"A", "A"},
	{"AE", "\xc3\x86"},
	{"Alpha", "\xce\x91"},
	{"B", "B"},
	{"Beta", "\xce\x92"},
	{"C", "C"},
	{"Chi", "\xce\xa7"},
	{"D", "D"},
	{"Dcroat", "\xc4\x90"},
	{"Delta", "\xce\x94"},
	{"Dslash", "\xc4\x90"},
	{"E", "E"},
	{"Eng", "\xc5\x8a"},
	{"Epsilon", "\xce\x95"},
	{"Eta", "\xce\x97"},
	{"Eth", "\xc3\x90"},
	{"Euro", "\xe2\x82\xac"},
	{"F", "F"},
	{"G", "G"},
	{"Gamma", "\xce\x93"},
	{"Germandbls", "SS"},
	{"H", "H"},
	{"I", "I"},
	{"IJ", "\xc4\xb2"},
	{"Ifractur", "\xe2\x84\x91"},
	{"Iota", "\xce\x99"},
	{"J", "J"},
	{"K", "K"},
	{"Kappa", "\xce\x9a"},
	{"L", "L"},
	{"Lambda", "\xce\x9b"},
	{"Lslash", "\xc5\x81"},
	{"M", "M"},
	{"Mu", "\xce\x9c"},
	{"N", "N"},
	{"Nu", "\xce\x9d"},
	{"O", "O"},
	{"OE", "\xc5\x92"},
	{"Omega", "\xce\xa9"},
	{"Omicron", "\xce\x9f"},
	{"Oslash", "\xc3\x98"},
	{"P", "P"},
	{"Phi", "\xce\xa6"},
	{"Pi", "\xce\xa0"},
	{"Psi", "\xce\xa8"},
	{"Q", "Q"},
	{"R", "R"},
	{"Rfractur", "\xe2\x84\x9c"},
	{"Rho", "\xce\xa1"},
	{"S", "S"},
	{"Sigma", "\xce\xa3"},
	{"T", "T"},
	{"Tau", "\xce\xa4"},
	{"Theta", "\xce\x98"},
	{"Thorn", "\xc3\x9e"},
	{"U", "U"},
	{"Upsilon", "\xce\xa5"},
	{"Upsilon1", "\xcf\x92"},
	{"V", "V"},
	{"W", "W"},
	{"X", "X"},
	{"Xi", "\xce\x9e"},
	{"Y", "Y"},
	{"Z", "Z"},
	{"Zeta", "\xce\x96"},
	{"a", "a"},
	{"acute", "\xc2\xb4"},
	{"ae", "\xc3\xa6"},
	{"aleph", "\xe2\x84\xb5"},
	{"alpha", "\xce\xb1"},
	{"ampersand", "&"},
	{"angbracketleft", "\xe2\x9f\xa8"},
	{"angbracketright", "\xe2\x9f\xa9"},
	{"anglearc", ""},
	{"angleleft", "\xe3\x80\x88"},
	{"angleright", "\xe3\x80\x89"},
	{"approxequal", "\xe2\x89\x88"},
	{"arrowboth", "\xe2\x86\x94"},
	{"arrowbothv", "\xe2\x86\x95"},
	{"arrowbt", ""},
	{"arrowdblboth", "\xe2\x87\x94"},
	{"arrowdblbothv", "\xe2\x87\x95"},
	{"arrowdblbt", ""},
	{"arrowdbldown", "\xe2\x87\x93"},
	{"arrowdblleft", "\xe2\x87\x90"},
	{"arrowdblright", "\xe2\x87\x92"},
	{"arrowdbltp", ""},
	{"arrowdblup", "\xe2\x87\x91"},
	{"arrowdown", "\xe2\x86\x93"},
	{"arrowhookleft", "\xe2\x86\xa9"},
	{"arrowhookright", "\xe2\x86\xaa"},
	{"arrowleft", "\xe2\x86\x90"},
	{"arrowleftbothalf", "\xe2\x86\xbd"},
	{"arrowlefttophalf", "\xe2\x86\xbc"},
	{"arrownortheast", "\xe2\x86\x97"},
	{"arrownorthwest", "\xe2\x86\x96"},
	{"arrowright", "\xe2\x86\x92"},
	{"arrowrightbothalf", "\xe2\x87\x81"},
	{"arrowrighttophalf", "\xe2\x87\x80"},
	{"arrowsoutheast", "\xe2\x86\x98"},
	{"arrowsouthwest", "\xe2\x86\x99"},
	{"arrowtp", ""},
	{"arrowup", "\xe2\x86\x91"},
	{"arrowvertex", ""},
	{"arrowvertexdbl", ""},
	{"asciicircum", "^"},
	{"asciitilde", "~"},
	{"asterisk", "*"},
	{"asteriskmath", "\xe2\x88\x97"},
	{"at", "@"},
	{"b", "b"},
	{"backslash", "\\"},
	{"baht", "\xe0\xb8\xbf"},
	{"bar", "|"},
	{"bardbl", "\xe2\x80\x96"},
	{"beta", "\xce\xb2"},
	{"bigcircle", "\xe2\x97\xaf"},
	{"blanksymbol", "\xe2\x90\xa2"},
	{"born", "*"},
	{"braceex", "\xe2\x8e\xaa"},
	{"bracehtipdownleft", ""},
	{"bracehtipdownright", ""},
	{"bracehtipupleft", ""},
	{"bracehtipupright", ""},
	{"braceleft", "{"},
	{"braceleftbt", "\xe2\x8e\xa9"},
	{"braceleftmid", "\xe2\x8e\xa8"},
	{"bracelefttp", "\xe2\x8e\xa7"},
	{"braceright", "}"},
	{"bracerightbt", "\xe2\x8e\xad"},
	{"bracerightmid", "\xe2\x8e\xac"},
	{"bracerighttp", "\xe2\x8e\xab"},
	{"bracketleft", "["},
	{"bracketleftbt", "\xe2\x8e\xa3"},
	{"bracketleftex", "\xe2\x8e\xa2"},
	{"bracketlefttp", "\xe2\x8e\xa1"},
	{"bracketright", "]"},
	{"bracketrightbt", "\xe2\x8e\xa6"},
	{"bracketrightex", "\xe2\x8e\xa5"},
	{"bracketrighttp", "\xe2\x8e\xa4"},
	{"breve", "\xcb\x98"},
	{"brokenbar", "\xc2\xa6"},
	{"bullet", "\xe2\x80\xa2"},
	{"c", "c"},
	{"caron", "\xcb\x87"},
	{"cedilla", "\xc2\xb8"},
	{"ceilingleft", "\xe2\x8c\x88"},
	{"ceilingright", "\xe2\x8c\x89"},
	{"cent", "\xc2\xa2"},
	{"centigrade", "\xe2\x84\x83"},
	{"chi", "\xcf\x87"},
	{"circlecopyrt", "\xe2\x97\xaf"},
	{"circledivide", "\xe2\x8a\x98"},
	{"circledot", "\xe2\x8a\x99"},
	{"circledotdisplay", "\xe2\xa8\x80"},
	{"circledottext", "\xe2\xa8\x80"},
	{"circleminus", "\xe2\x8a\x96"},
	{"circlemultiply", "\xe2\x8a\x97"},
	{"circlemultiplydisplay", "\xe2\xa8\x82"},
	{"circlemultiplytext", "\xe2\xa8\x82"},
	{"circleplus", "\xe2\x8a\x95"},
	{"circleplusdisplay", "\xe2\xa8\x81"},
	{"circleplustext", "\xe2\xa8\x81"},
	{"circumflex", "\xcb\x86"},
	{"club", "\xe2\x99\xa3"},
	{"colon", ":"},
	{"colonmonetary", "\xe2\x82\xa1"},
	{"comma", ","},
	{"compwordmark", ""},
	{"contintegral", "\xe2\x88\xae"},
	{"contintegraldisplay", "\xe2\x88\xae"},
	{"contintegraltext", "\xe2\x88\xae"},
	{"coproduct", "\xe2\x88\x90"},
	{"coproductdisplay", "\xe2\x88\x90"},
	{"coproducttext", "\xe2\x88\x90"},
	{"copyleft", "\xf0\x9f\x84\xaf"},
	{"copyright", "\xc2\xa9"},
	{"currency", "\xc2\xa4"},
	{"cwm", ""},
	{"cwmascender", ""},
	{"cwmcapital", ""},
	{"d", "d"},
	{"dagger", "\xe2\x80\xa0"},
	{"daggerdbl", "\xe2\x80\xa1"},
	{"dblbracketleft", "\xe2\x9f\xa6"},
	{"dblbracketright", "\xe2\x9f\xa7"},
	{"dblverticalbar", "\xe2\x80\x96"},
	{"dcroat", "\xc4\x91"},
	{"degree", "\xc2\xb0"},
	{"delta", "\xce\xb4"},
	{"diameter", "\xe2\x8c\x80"},
	{"diamond", "\xe2\x99\xa2"},
	{"diamondmath", "\xe2\x8b\x84"},
	{"died", "\xe2\x80\xa0"},
	{"dieresis", "\xc2\xa8"},
	{"discount", "\xe2\x81\x92"},
	{"divide", "\xc3\xb7"},
	{"divorced", "\xe2\x9a\xae"},
	{"dollar", "$"},
	{"dong", "\xe2\x82\xab"},
	{"dotaccent", "\xcb\x99"},
	{"dotlessi", "\xc4\xb1"},
	{"dotlessj", "\xc8\xb7"},
	{"dslash", "\xc4\x91"},
	{"e", "e"},
	{"eight", "8"},
	{"element", "\xe2\x88\x88"},
	{"ellipsis", "\xe2\x80\xa6"},
	{"emdash", "\xe2\x80\x94"},
	{"emptyset", "\xe2\x88\x85"},
	{"endash", "\xe2\x80\x93"},
	{"eng", "\xc5\x8b"},
	{"epsilon", "\xce\xb5"},
	{"epsilon1", "\xcf\xb5"},
	{"equal", "="},
	{"equivalence", "\xe2\x89\xa1"},
	{"equivasymptotic", "\xe2\x89\x8d"},
	{"estimated", "\xe2\x84\xae"},
	{"eta", "\xce\xb7"},
	{"eth", "\xc3\xb0"},
	{"exclam", "!"},
	{"exclamdown", "\xc2\xa1"},
	{"existential", "\xe2\x88\x83"},
	{"f", "f"},
	{"ff", "ff"},
	{"ffi", "ffi"},
	{"ffl", "ffl"},
	{"fi", "fi"},
	{"five", "5"},
	{"fl", "fl"},
	{"flat", "\xe2\x99\xad"},
	{"floorleft", "\xe2\x8c\x8a"},
	{"floorright", "\xe2\x8c\x8b"},
	{"florin", "\xc6\x92"},
	{"follows", "\xe2\x89\xbb"},
	{"followsequal", "\xe2\xaa\xb0"},
	{"four", "4"},
	{"fraction", "\xe2\x81\x84"},
	{"g", "g"},
	{"gamma", "\xce\xb3"},
	{"germandbls", "\xc3\x9f"},
	{"gnaborretni", "\xe2\xb8\x98"},
	{"grave", "`"},
	{"greater", ">"},
	{"greaterequal", "\xe2\x89\xa5"},
	{"greatermuch", "\xe2\x89\xab"},
	{"guarani", "\xe2\x82\xb2"},
	{"guillemotleft", "\xc2\xab"},
	{"guillemotright", "\xc2\xbb"},
	{"guilsinglleft", "\xe2\x80\xb9"},
	{"guilsinglright", "\xe2\x80\xba"},
	{"h", "h"},
	{"hatwide", "\xcb\x86"},
	{"hatwider", "\xcb\x86"},
	{"hatwidest", "\xcb\x86"},
	{"heart", "\xe2\x99\xa1"},
	{"hungarumlaut", "\xcb\x9d"},
	{"hyphen", "-"},
	{"hyphendbl", "="},
	{"i", "i"},
	{"ij", "\xc4\xb3"},
	{"infinity", "\xe2\x88\x9e"},
	{"integral", "\xe2\x88\xab"},
	{"integraldisplay", "\xe2\x88\xab"},
	{"integraltext", "\xe2\x88\xab"},
	{"interrobang", "\xe2\x80\xbd"},
	{"intersection", "\xe2\x88\xa9"},
	{"intersectiondisplay", "\xe2\x8b\x82"},
	{"intersectionsq", "\xe2\x8a\x93"},
	{"intersectiontext", "\xe2\x8b\x82"},
	{"iota", "\xce\xb9"},
	{"j", "j"},
	{"k", "k"},
	{"kappa", "\xce\xba"},
	{"l", "l"},
	{"lambda", "\xce\xbb"},
	{"latticetop", "\xe2\x8a\xa4"},
	{"leaf", "\xf0\x9f\x8d\x83"},
	{"less", "<"},
	{"lessequal", "\xe2\x89\xa4"},
	{"lessmuch", "\xe2\x89\xaa"},
	{"lira", "\xe2\x82\xa4"},
	{"logicaland", "\xe2\x88\xa7"},
	{"logicalanddisplay", "\xe2\x8b\x80"},
	{"logicalandtext", "\xe2\x8b\x80"},
	{"logicalnot", "\xc2\xac"},
	{"logicalor", "\xe2\x88\xa8"},
	{"logicalordisplay", "\xe2\x8b\x81"},
	{"logicalortext", "\xe2\x8b\x81"},
	{"longs", "\xc5\xbf"},
	{"lscript", "\xe2\x84\x93"},
	{"lslash", "\xc5\x82"},
	{"m", "m"},
	{"macron", "\xc2\xaf"},
	{"mapsto", "\xe2\x86\xa6"},
	{"married", "\xe2\x9a\xad"},
	{"mho", "\xe2\x84\xa7"},
	{"minus", "\xe2\x88\x92"},
	{"minusplus", "\xe2\x88\x93"},
	{"mu", "\xc2\xb5"},
	{"multiply", "\xc3\x97"},
	{"musicalnote", "\xe2\x99\xaa"},
	{"n", "n"},
	{"nabla", "\xe2\x88\x87"},
	{"naira", "\xe2\x82\xa6"},
	{"natural", "\xe2\x99\xae"},
	{"negationslash", "\xcc\xb8"},
	{"nine", "9"},
	{"nu", "\xce\xbd"},
	{"numbersign", "#"},
	{"numero", "\xe2\x84\x96"},
	{"o", "o"},
	{"oe", "\xc5\x93"},
	{"ogonek", "\xcb\x9b"},
	{"ohm", "\xce\xa9"},
	{"omega", "\xcf\x89"},
	{"omicron", "\xce\xbf"},
	{"one", "1"},
	{"one.superior", "\xc2\xb9"},
	{"onehalf", "\xc2\xbd"},
	{"onequarter", "\xc2\xbc"},
	{"onesuperior", "\xc2\xb9"},
	{"openbullet", "\xe2\x97\x8b"},
	{"ordfeminine", "\xc2\xaa"},
	{"ordmasculine", "\xc2\xba"},
	{"oslash", "\xc3\xb8"},
	{"owner", "\xe2\x88\x8b"},
	{"p", "p"},
	{"paragraph", "\xc2\xb6"},
	{"parenleft", "("},
	{"parenleftbt", "\xe2\x8e\x9d"},
	{"parenleftex", "\xe2\x8e\x9c"},
	{"parenlefttp", "\xe2\x8e\x9b"},
	{"parenright", ")"},
	{"parenrightbt", "\xe2\x8e\xa0"},
	{"parenrightex", "\xe2\x8e\x9f"},
	{"parenrighttp", "\xe2\x8e\x9e"},
	{"partialdiff", "\xe2\x88\x82"},
	{"percent", "%"},
	{"period", "."},
	{"periodcentered", "\xc2\xb7"},
	{"permyriad", "\xe2\x80\xb1"},
	{"perpendicular", "\xe2\x8a\xa5"},
	{"perthousand", "\xe2\x80\xb0"},
	{"perthousandzero", ""},
	{"peso", "\xe2\x82\xb1"},
	{"phi", "\xcf\x95"},
	{"phi1", "\xcf\x86"},
	{"pi", "\xcf\x80"},
	{"pi1", "\xcf\x96"},
	{"plus", "+"},
	{"plusminus", "\xc2\xb1"},
	{"precedes", "\xe2\x89\xba"},
	{"precedesequal", "\xe2\xaa\xaf"},
	{"prime", "\xe2\x80\xb2"},
	{"product", "\xe2\x88\x8f"},
	{"productdisplay", "\xe2\x88\x8f"},
	{"producttext", "\xe2\x88\x8f"},
	{"propersubset", "\xe2\x8a\x82"},
	{"propersuperset", "\xe2\x8a\x83"},
	{"proportional", "\xe2\x88\x9d"},
	{"psi", "\xcf\x88"},
	{"published", "\xe2\x84\x97"},
	{"q", "q"},
	{"question", "?"},
	{"questiondown", "\xc2\xbf"},
	{"quillbracketleft", "\xe2\x81\x85"},
	{"quillbracketright", "\xe2\x81\x86"},
	{"quotedbl", "\""},
	{"quotedblbase", "\xe2\x80\x9e"},
	{"quotedblleft", "\xe2\x80\x9c"},
	{"quotedblright", "\xe2\x80\x9d"},
	{"quoteleft", "\xe2\x80\x98"},
	{"quoteright", "\xe2\x80\x99"},
	{"quotesinglbase", "\xe2\x80\x9a"},
	{"quotesingle", "'"},
	{"r", "r"},
	{"radical", "\xe2\x88\x9a"},
	{"radicalbt", "\xe2\x8e\xb7"},
	{"radicaltp", ""},
	{"radicalvertex", ""},
	{"recipe", "\xe2\x84\x9e"},
	{"referencemark", "\xe2\x80\xbb"},
	{"reflexsubset", "\xe2\x8a\x86"},
	{"reflexsuperset", "\xe2\x8a\x87"},
	{"registered", "\xc2\xae"},
	{"rho", "\xcf\x81"},
	{"rho1", "\xcf\xb1"},
	{"ring", "\xcb\x9a"},
	{"s", "s"},
	{"section", "\xc2\xa7"},
	{"semicolon", ";"},
	{"servicemark", "\xe2\x84\xa0"},
	{"seven", "7"},
	{"sharp", "\xe2\x99\xaf"},
	{"sigma", "\xcf\x83"},
	{"sigma1", "\xcf\x82"},
	{"similar", "\xe2\x88\xbc"},
	{"similarequal", "\xe2\x89\x83"},
	{"six", "6"},
	{"slash", "/"},
	{"slashBig", "/"},
	{"slurabove", "\xe2\x8c\xa2"},
	{"slurbelow", "\xe2\x8c\xa3"},
	{"space", " "},
	{"spade", "\xe2\x99\xa0"},
	{"star", "\xe2\x8b\x86"},
	{"sterling", "\xc2\xa3"},
	{"subsetsqequal", "\xe2\x8a\x91"},
	{"summation", "\xe2\x88\x91"},
	{"summationdisplay", "\xe2\x88\x91"},
	{"summationtext", "\xe2\x88\x91"},
	{"supersetsqequal", "\xe2\x8a\x92"},
	{"suppress", "\xcc\xb7"},
	{"t", "t"},
	{"tau", "\xcf\x84"},
	{"theta", "\xce\xb8"},
	{"theta1", "\xcf\x91"},
	{"thorn", "\xc3\xbe"},
	{"three", "3"},
	{"three.superior", "\xc2\xb3"},
	{"threequarters", "\xc2\xbe"},
	{"threequartersemdash", "\xe2\x80\x94"},
	{"threesuperior", "\xc2\xb3"},
	{"tie", "\xe2\x81\x80"},
	{"tieaccentcapital", "\xe2\x81\x80"},
	{"tieaccentlowercase", "\xe2\x81\x80"},
	{"tilde", "\xcb\x9c"},
	{"tildelow", "~"},
	{"tildewide", "\xcb\x9c"},
	{"tildewider", "\xcb\x9c"},
	{"tildewidest", "\xcb\x9c"},
	{"trademark", "\xe2\x84\xa2"},
	{"triangle", "\xe2\x96\xb3"},
	{"triangleinv", "\xe2\x96\xbd"},
	{"triangleleft", "\xe2\x97\x83"},
	{"triangleright", "\xe2\x96\xb9"},
	{"turnstileleft", "\xe2\x8a\xa2"},
	{"turnstileright", "\xe2\x8a\xa3"},
	{"twelveudash", "\xe2\x80\x93"},
	{"two", "2"},
	{"two.superior", "\xc2\xb2"},
	{"twosuperior", "\xc2\xb2"},
	{"u", "u"},
	{"underscore", "_"},
	{"uni2423", "\xe2\x90\xa3"},
	{"union", "\xe2\x88\xaa"},
	{"uniondisplay", "\xe2\x8b\x83"},
	{"unionmulti", "\xe2\x8a\x8e"},
	{"unionmultidisplay", "\xe2\xa8\x84"},
	{"unionmultitext", "\xe2\xa8\x84"},
	{"unionsq", "\xe2\x8a\x94"},
	{"unionsqdisplay", "\xe2\xa8\x86"},
	{"unionsqtext", "\xe2\xa8\x86"},
	{"uniontext", "\xe2\x8b\x83"},
	{"universal", "\xe2\x88\x80"},
	{"upsilon", "\xcf\x85"},
	{"v", "v"},
	{"vector", "\xe2\x83\x97"},
	{"vextenddouble", "\xe2\x80\x96"},
	{"vextendsingle", "|"},
	{"visiblespace", "\xe2\x90\xa3"},
	{"w", "w"},
	{"weierstrass", "\xe2\x84\x98"},
	{"won", "\xe2\x82\xa9"},
	{"wreathproduct", "\xe2\x89\x80"},
	{"x", "x"},
	{"xi", "\xce\xbe"},
	{"y", "y"},
	{"yen", "\xc2\xa5"},
	{"z", "z"},
	{"zero", "0"},
	{"zeta", "\xce\xb6"},
};

struct Layout {
	const char *const *lo_text;
	int lo_size;
};

const Layout Layouts[] = {
	{nullptr, 0},
	{OT1, 128},
	{OT1Italic, 128},
	{OT1Typewriter, 128},
	{OML, 128},
	{OMS, 128},
	{OMX, 128},
	{T1, 256},
	{TS1, 256},
};

// The spacing accents and the marks they place.
struct Accent {
	uint32_t ac_spacing, ac_mark;
};
const Accent Accents[] = {
	{0x0060, 0x0300}, // grave
	{0x00B4, 0x0301}, // acute
	{0x02C6, 0x0302}, // circumflex
	{0x02DC, 0x0303}, // tilde
	{0x00AF, 0x0304}, // macron
	{0x02D8, 0x0306}, // breve
	{0x02D9, 0x0307}, // dot above
	{0x00A8, 0x0308}, // dieresis
	{0x02DA, 0x030A}, // ring
	{0x02DD, 0x030B}, // double acute
	{0x02C7, 0x030C}, // caron
	{0x00B8, 0x0327}, // cedilla
	{0x02DB, 0x0328}, // ogonek
};

// The mark of text when it is one accent (spacing, or already combining), else 0.
uint32_t MarkOf(const char *text)
{
	uint32_t cp;
	size_t len = strlen(text);
	int n = DecodeUtf8(text, len, &cp);
	if (n == 0 || static_cast<size_t>(n) != len)
		return 0;
	for (const Accent &a : Accents)
		if (a.ac_spacing == cp)
			return a.ac_mark;
	if ((cp >= 0x0300 && cp < 0x0370) || cp == 0x20D7)
		return cp;
	return 0;
}

// Copies text into buf; its length, or -1 when it does not fit.
int CopyText(const char *text, char *buf, size_t size)
{
	size_t n = strlen(text);
	if (size == 0 || n >= size)
		return -1;
	memcpy(buf, text, n + 1);
	return static_cast<int>(n);
}

// Latin letters with an accent (base, mark, composed), from Unicode's canonical decompositions.
struct Composition {
	uint32_t co_base, co_mark, co_char;
};
const Composition Compositions[] = {
	{'A', 0x0300, 0x00C0},
	{'A', 0x0301, 0x00C1},
	{'A', 0x0302, 0x00C2},
	{'A', 0x0303, 0x00C3},
	{'A', 0x0304, 0x0100},
	{'A', 0x0306, 0x0102},
	{'A', 0x0307, 0x0226},
	{'A', 0x0308, 0x00C4},
	{'A', 0x030A, 0x00C5},
	{'A', 0x030C, 0x01CD},
	{'A', 0x0323, 0x1EA0},
	{'A', 0x0328, 0x0104},
	{'B', 0x0307, 0x1E02},
	{'B', 0x0323, 0x1E04},
	{'B', 0x0331, 0x1E06},
	{'C', 0x0301, 0x0106},
	{'C', 0x0302, 0x0108},
	{'C', 0x0307, 0x010A},
	{'C', 0x030C, 0x010C},
	{'C', 0x0327, 0x00C7},
	{'D', 0x0307, 0x1E0A},
	{'D', 0x030C, 0x010E},
	{'D', 0x0323, 0x1E0C},
	{'D', 0x0327, 0x1E10},
	{'D', 0x0331, 0x1E0E},
	{'E', 0x0300, 0x00C8},
	{'E', 0x0301, 0x00C9},
	{'E', 0x0302, 0x00CA},
	{'E', 0x0303, 0x1EBC},
	{'E', 0x0304, 0x0112},
	{'E', 0x0306, 0x0114},
	{'E', 0x0307, 0x0116},
	{'E', 0x0308, 0x00CB},
	{'E', 0x030C, 0x011A},
	{'E', 0x0323, 0x1EB8},
	{'E', 0x0327, 0x0228},
	{'E', 0x0328, 0x0118},
	{'F', 0x0307, 0x1E1E},
	{'G', 0x0301, 0x01F4},
	{'G', 0x0302, 0x011C},
	{'G', 0x0304, 0x1E20},
	{'G', 0x0306, 0x011E},
	{'G', 0x0307, 0x0120},
	{'G', 0x030C, 0x01E6},
	{'G', 0x0327, 0x0122},
	{'H', 0x0302, 0x0124},
	{'H', 0x0307, 0x1E22},
	{'H', 0x0308, 0x1E26},
	{'H', 0x030C, 0x021E},
	{'H', 0x0323, 0x1E24},
	{'H', 0x0327, 0x1E28},
	{'I', 0x0300, 0x00CC},
	{'I', 0x0301, 0x00CD},
	{'I', 0x0302, 0x00CE},
	{'I', 0x0303, 0x0128},
	{'I', 0x0304, 0x012A},
	{'I', 0x0306, 0x012C},
	{'I', 0x0307, 0x0130},
	{'I', 0x0308, 0x00CF},
	{'I', 0x030C, 0x01CF},
	{'I', 0x0323, 0x1ECA},
	{'I', 0x0328, 0x012E},
	{'J', 0x0302, 0x0134},
	{'K', 0x0301, 0x1E30},
	{'K', 0x030C, 0x01E8},
	{'K', 0x0323, 0x1E32},
	{'K', 0x0327, 0x0136},
	{'K', 0x0331, 0x1E34},
	{'L', 0x0301, 0x0139},
	{'L', 0x030C, 0x013D},
	{'L', 0x0323, 0x1E36},
	{'L', 0x0327, 0x013B},
	{'L', 0x0331, 0x1E3A},
	{'M', 0x0301, 0x1E3E},
	{'M', 0x0307, 0x1E40},
	{'M', 0x0323, 0x1E42},
	{'N', 0x0300, 0x01F8},
	{'N', 0x0301, 0x0143},
	{'N', 0x0303, 0x00D1},
	{'N', 0x0307, 0x1E44},
	{'N', 0x030C, 0x0147},
	{'N', 0x0323, 0x1E46},
	{'N', 0x0327, 0x0145},
	{'N', 0x0331, 0x1E48},
	{'O', 0x0300, 0x00D2},
	{'O', 0x0301, 0x00D3},
	{'O', 0x0302, 0x00D4},
	{'O', 0x0303, 0x00D5},
	{'O', 0x0304, 0x014C},
	{'O', 0x0306, 0x014E},
	{'O', 0x0307, 0x022E},
	{'O', 0x0308, 0x00D6},
	{'O', 0x030B, 0x0150},
	{'O', 0x030C, 0x01D1},
	{'O', 0x0323, 0x1ECC},
	{'O', 0x0328, 0x01EA},
	{'P', 0x0301, 0x1E54},
	{'P', 0x0307, 0x1E56},
	{'R', 0x0301, 0x0154},
	{'R', 0x0307, 0x1E58},
	{'R', 0x030C, 0x0158},
	{'R', 0x0323, 0x1E5A},
	{'R', 0x0327, 0x0156},
	{'R', 0x0331, 0x1E5E},
	{'S', 0x0301, 0x015A},
	{'S', 0x0302, 0x015C},
	{'S', 0x0307, 0x1E60},
	{'S', 0x030C, 0x0160},
	{'S', 0x0323, 0x1E62},
	{'S', 0x0327, 0x015E},
	{'T', 0x0307, 0x1E6A},
	{'T', 0x030C, 0x0164},
	{'T', 0x0323, 0x1E6C},
	{'T', 0x0327, 0x0162},
	{'T', 0x0331, 0x1E6E},
	{'U', 0x0300, 0x00D9},
	{'U', 0x0301, 0x00DA},
	{'U', 0x0302, 0x00DB},
	{'U', 0x0303, 0x0168},
	{'U', 0x0304, 0x016A},
	{'U', 0x0306, 0x016C},
	{'U', 0x0308, 0x00DC},
	{'U', 0x030A, 0x016E},
	{'U', 0x030B, 0x0170},
	{'U', 0x030C, 0x01D3},
	{'U', 0x0323, 0x1EE4},
	{'U', 0x0328, 0x0172},
	{'V', 0x0303, 0x1E7C},
	{'V', 0x0323, 0x1E7E},
	{'W', 0x0300, 0x1E80},
	{'W', 0x0301, 0x1E82},
	{'W', 0x0302, 0x0174},
	{'W', 0x0307, 0x1E86},
	{'W', 0x0308, 0x1E84},
	{'W', 0x0323, 0x1E88},
	{'X', 0x0307, 0x1E8A},
	{'X', 0x0308, 0x1E8C},
	{'Y', 0x0300, 0x1EF2},
	{'Y', 0x0301, 0x00DD},
	{'Y', 0x0302, 0x0176},
	{'Y', 0x0303, 0x1EF8},
	{'Y', 0x0304, 0x0232},
	{'Y', 0x0307, 0x1E8E},
	{'Y', 0x0308, 0x0178},
	{'Y', 0x0323, 0x1EF4},
	{'Z', 0x0301, 0x0179},
	{'Z', 0x0302, 0x1E90},
	{'Z', 0x0307, 0x017B},
	{'Z', 0x030C, 0x017D},
	{'Z', 0x0323, 0x1E92},
	{'Z', 0x0331, 0x1E94},
	{'a', 0x0300, 0x00E0},
	{'a', 0x0301, 0x00E1},
	{'a', 0x0302, 0x00E2},
	{'a', 0x0303, 0x00E3},
	{'a', 0x0304, 0x0101},
	{'a', 0x0306, 0x0103},
	{'a', 0x0307, 0x0227},
	{'a', 0x0308, 0x00E4},
	{'a', 0x030A, 0x00E5},
	{'a', 0x030C, 0x01CE},
	{'a', 0x0323, 0x1EA1},
	{'a', 0x0328, 0x0105},
	{'b', 0x0307, 0x1E03},
	{'b', 0x0323, 0x1E05},
	{'b', 0x0331, 0x1E07},
	{'c', 0x0301, 0x0107},
	{'c', 0x0302, 0x0109},
	{'c', 0x0307, 0x010B},
	{'c', 0x030C, 0x010D},
	{'c', 0x0327, 0x00E7},
	{'d', 0x0307, 0x1E0B},
	{'d', 0x030C, 0x010F},
	{'d', 0x0323, 0x1E0D},
	{'d', 0x0327, 0x1E11},
	{'d', 0x0331, 0x1E0F},
	{'e', 0x0300, 0x00E8},
	{'e', 0x0301, 0x00E9},
	{'e', 0x0302, 0x00EA},
	{'e', 0x0303, 0x1EBD},
	{'e', 0x0304, 0x0113},
	{'e', 0x0306, 0x0115},
	{'e', 0x0307, 0x0117},
	{'e', 0x0308, 0x00EB},
	{'e', 0x030C, 0x011B},
	{'e', 0x0323, 0x1EB9},
	{'e', 0x0327, 0x0229},
	{'e', 0x0328, 0x0119},
	{'f', 0x0307, 0x1E1F},
	{'g', 0x0301, 0x01F5},
	{'g', 0x0302, 0x011D},
	{'g', 0x0304, 0x1E21},
	{'g', 0x0306, 0x011F},
	{'g', 0x0307, 0x0121},
	{'g', 0x030C, 0x01E7},
	{'g', 0x0327, 0x0123},
	{'h', 0x0302, 0x0125},
	{'h', 0x0307, 0x1E23},
	{'h', 0x0308, 0x1E27},
	{'h', 0x030C, 0x021F},
	{'h', 0x0323, 0x1E25},
	{'h', 0x0327, 0x1E29},
	{'h', 0x0331, 0x1E96},
	{'i', 0x0300, 0x00EC},
	{'i', 0x0301, 0x00ED},
	{'i', 0x0302, 0x00EE},
	{'i', 0x0303, 0x0129},
	{'i', 0x0304, 0x012B},
	{'i', 0x0306, 0x012D},
	{'i', 0x0308, 0x00EF},
	{'i', 0x030C, 0x01D0},
	{'i', 0x0323, 0x1ECB},
	{'i', 0x0328, 0x012F},
	{'j', 0x0302, 0x0135},
	{'j', 0x030C, 0x01F0},
	{'k', 0x0301, 0x1E31},
	{'k', 0x030C, 0x01E9},
	{'k', 0x0323, 0x1E33},
	{'k', 0x0327, 0x0137},
	{'k', 0x0331, 0x1E35},
	{'l', 0x0301, 0x013A},
	{'l', 0x030C, 0x013E},
	{'l', 0x0323, 0x1E37},
	{'l', 0x0327, 0x013C},
	{'l', 0x0331, 0x1E3B},
	{'m', 0x0301, 0x1E3F},
	{'m', 0x0307, 0x1E41},
	{'m', 0x0323, 0x1E43},
	{'n', 0x0300, 0x01F9},
	{'n', 0x0301, 0x0144},
	{'n', 0x0303, 0x00F1},
	{'n', 0x0307, 0x1E45},
	{'n', 0x030C, 0x0148},
	{'n', 0x0323, 0x1E47},
	{'n', 0x0327, 0x0146},
	{'n', 0x0331, 0x1E49},
	{'o', 0x0300, 0x00F2},
	{'o', 0x0301, 0x00F3},
	{'o', 0x0302, 0x00F4},
	{'o', 0x0303, 0x00F5},
	{'o', 0x0304, 0x014D},
	{'o', 0x0306, 0x014F},
	{'o', 0x0307, 0x022F},
	{'o', 0x0308, 0x00F6},
	{'o', 0x030B, 0x0151},
	{'o', 0x030C, 0x01D2},
	{'o', 0x0323, 0x1ECD},
	{'o', 0x0328, 0x01EB},
	{'p', 0x0301, 0x1E55},
	{'p', 0x0307, 0x1E57},
	{'r', 0x0301, 0x0155},
	{'r', 0x0307, 0x1E59},
	{'r', 0x030C, 0x0159},
	{'r', 0x0323, 0x1E5B},
	{'r', 0x0327, 0x0157},
	{'r', 0x0331, 0x1E5F},
	{'s', 0x0301, 0x015B},
	{'s', 0x0302, 0x015D},
	{'s', 0x0307, 0x1E61},
	{'s', 0x030C, 0x0161},
	{'s', 0x0323, 0x1E63},
	{'s', 0x0327, 0x015F},
	{'t', 0x0307, 0x1E6B},
	{'t', 0x0308, 0x1E97},
	{'t', 0x030C, 0x0165},
	{'t', 0x0323, 0x1E6D},
	{'t', 0x0327, 0x0163},
	{'t', 0x0331, 0x1E6F},
	{'u', 0x0300, 0x00F9},
	{'u', 0x0301, 0x00FA},
	{'u', 0x0302, 0x00FB},
	{'u', 0x0303, 0x0169},
	{'u', 0x0304, 0x016B},
	{'u', 0x0306, 0x016D},
	{'u', 0x0308, 0x00FC},
	{'u', 0x030A, 0x016F},
	{'u', 0x030B, 0x0171},
	{'u', 0x030C, 0x01D4},
	{'u', 0x0323, 0x1EE5},
	{'u', 0x0328, 0x0173},
	{'v', 0x0303, 0x1E7D},
	{'v', 0x0323, 0x1E7F},
	{'w', 0x0300, 0x1E81},
	{'w', 0x0301, 0x1E83},
	{'w', 0x0302, 0x0175},
	{'w', 0x0307, 0x1E87},
	{'w', 0x0308, 0x1E85},
	{'w', 0x030A, 0x1E98},
	{'w', 0x0323, 0x1E89},
	{'x', 0x0307, 0x1E8B},
	{'x', 0x0308, 0x1E8D},
	{'y', 0x0300, 0x1EF3},
	{'y', 0x0301, 0x00FD},
	{'y', 0x0302, 0x0177},
	{'y', 0x0303, 0x1EF9},
	{'y', 0x0304, 0x0233},
	{'y', 0x0307, 0x1E8F},
	{'y', 0x0308, 0x00FF},
	{'y', 0x030A, 0x1E99},
	{'y', 0x0323, 0x1EF5},
	{'z', 0x0301, 0x017A},
	{'z', 0x0302, 0x1E91},
	{'z', 0x0307, 0x017C},
	{'z', 0x030C, 0x017E},
	{'z', 0x0323, 0x1E93},
	{'z', 0x0331, 0x1E95},
};

// Accent names as a glyph name's suffix (Aacute, zcaron), with their marks.
struct AccentName {
	const char *an_name;
	uint32_t an_mark;
};
const AccentName AccentNames[] = {
	{"grave", 0x0300},
	{"acute", 0x0301},
	{"circumflex", 0x0302},
	{"tilde", 0x0303},
	{"macron", 0x0304},
	{"breve", 0x0306},
	{"dotaccent", 0x0307},
	{"dieresis", 0x0308},
	{"ring", 0x030A},
	{"hungarumlaut", 0x030B},
	{"caron", 0x030C},
	{"dotbelow", 0x0323},
	{"commaaccent", 0x0326},
	{"cedilla", 0x0327},
	{"ogonek", 0x0328},
};

// TeX's size variants of one glyph, dropped from the end of a name.
const char *const SizeSuffixes[] = {"bigg", "Bigg", "big", "Big", "display", "text"};

const GlyphText *FindGlyphText(const char *name)
{
	size_t lo = 0, hi = sizeof GlyphTexts / sizeof GlyphTexts[0];
	while (lo < hi) {
		size_t mid = (lo + hi) / 2;
		int c = strcmp(name, GlyphTexts[mid].gt_name);
		if (c == 0)
			return &GlyphTexts[mid];
		if (c < 0)
			hi = mid;
		else
			lo = mid + 1;
	}
	return nullptr;
}

int HexValue(const char *s, size_t n, uint32_t *v)
{
	uint32_t r = 0;
	for (size_t i = 0; i < n; i++) {
		int c = static_cast<unsigned char>(s[i]);
		if (!isxdigit(c) || islower(c))
			return -1; // the glyph list's forms are upper-case hex
		r = r * 16 + static_cast<uint32_t>(isdigit(c) ? c - '0' : c - 'A' + 10);
	}
	*v = r;
	return 0;
}

bool Scalar(uint32_t cp)
{
	return cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF);
}

// A character a glyph may stand for: a scalar value, not a control character (a NUL would end
// the text, a line feed would break its line).
bool GlyphCharacter(uint32_t cp)
{
	return Scalar(cp) && cp >= 0x20 && (cp < 0x7F || cp >= 0xA0);
}

// Appends the text of one component (no '_' or '.') to out[*len..size); false when unknown.
bool ComponentText(const char *name, size_t n, char *out, size_t *len, size_t size)
{
	char text[CHAR_TEXT_MAX];
	if (n == 0 || n > ENC_NAME_MAX)
		return false;
	char key[ENC_NAME_MAX + 1];
	memcpy(key, name, n);
	key[n] = '\0';
	const GlyphText *gt = FindGlyphText(key);
	size_t tl = 0;
	if (gt != nullptr) {
		tl = strlen(gt->gt_text);
		memcpy(text, gt->gt_text, tl);
	} else if (n >= 7 && strncmp(key, "uni", 3) == 0 && (n - 3) % 4 == 0) {
		for (size_t i = 3; i < n; i += 4) {
			uint32_t cp;
			if (HexValue(key + i, 4, &cp) != 0 || !GlyphCharacter(cp) || tl + 4 >= sizeof text)
				return false;
			tl += static_cast<size_t>(EncodeUtf8(cp, text + tl));
		}
	} else if (n >= 5 && n <= 7 && key[0] == 'u') {
		uint32_t cp;
		if (HexValue(key + 1, n - 1, &cp) != 0 || !GlyphCharacter(cp))
			return false;
		tl = static_cast<size_t>(EncodeUtf8(cp, text));
	} else {
		// A letter (or a dotless i or j) and an accent's name.
		uint32_t base = 0;
		size_t rest = 0;
		if (isalpha(static_cast<unsigned char>(key[0]))) {
			base = static_cast<unsigned char>(key[0]);
			rest = 1;
		}
		if (strncmp(key, "dotlessi", 8) == 0 || strncmp(key, "dotlessj", 8) == 0) {
			base = key[7] == 'i' ? 0x0131 : 0x0237;
			rest = 8;
		}
		for (const AccentName &an : AccentNames)
			if (base != 0 && strcmp(key + rest, an.an_name) == 0) {
				uint32_t c = ComposeAccent(base, an.an_mark);
				if (c != 0)
					tl = static_cast<size_t>(EncodeUtf8(c, text));
				else {
					tl = static_cast<size_t>(EncodeUtf8(base, text));
					tl += static_cast<size_t>(EncodeUtf8(an.an_mark, text + tl));
				}
				break;
			}
		if (tl == 0) {
			for (const char *suf : SizeSuffixes) {
				size_t sl = strlen(suf);
				if (n > sl && strcmp(key + n - sl, suf) == 0)
					return ComponentText(key, n - sl, out, len, size);
			}
			return false;
		}
	}
	if (*len + tl >= size)
		return false;
	memcpy(out + *len, text, tl);
	*len += tl;
	out[*len] = '\0';
	return true;
}

// The name of a glyph with text into buf, as far as the glyph list has one: the table's name
// of the text, else uniXXXX for a single character.
void NameOfText(const char *text, char *buf, size_t size)
{
	buf[0] = '\0';
	for (const GlyphText &gt : GlyphTexts)
		if (strcmp(gt.gt_text, text) == 0 && gt.gt_text[0] != '\0') {
			snprintf(buf, size, "%s", gt.gt_name);
			return;
		}
	uint32_t cp;
	size_t len = strlen(text);
	if (len == 0 || static_cast<size_t>(DecodeUtf8(text, len, &cp)) != len)
		return;
	for (const Composition &c : Compositions) // a letter and an accent's name: Aring
		if (c.co_char == cp)
			for (const AccentName &an : AccentNames)
				if (an.an_mark == c.co_mark) {
					snprintf(buf, size, "%c%s", static_cast<char>(c.co_base), an.an_name);
					return;
				}
	snprintf(buf, size, cp < 0x10000 ? "uni%04X" : "u%X", static_cast<unsigned>(cp));
}

struct Identifier {
	FontType *id_type;
	FontIdentityFn id_fn;
};
constexpr int MAX_IDENTIFIERS = 16;
Identifier Identifiers[MAX_IDENTIFIERS];
int IdentifierCount;

// Font names of TeX's layouts: a prefix, and whether digits (the size) must follow it.
struct NamePrefix {
	const char *np_prefix;
	int np_enc;
};
// Longer prefixes before the shorter ones they begin with.
const NamePrefix NamePrefixes[] = {
	{"cmbxti", TEXENC_OT1ITALIC},
	{"cmbxsl", TEXENC_OT1},
	{"cmbx", TEXENC_OT1},
	{"cmbsy", TEXENC_OMS},
	{"cmb", TEXENC_OT1},
	{"cmcsc", TEXENC_OT1},
	{"cmdunh", TEXENC_OT1},
	{"cmex", TEXENC_OMX},
	{"cmfib", TEXENC_OT1},
	{"cmfi", TEXENC_OT1ITALIC},
	{"cmff", TEXENC_OT1},
	{"cmitt", TEXENC_OT1TT},
	{"cmmib", TEXENC_OML},
	{"cmmi", TEXENC_OML},
	{"cmr", TEXENC_OT1},
	{"cmsltt", TEXENC_OT1TT},
	{"cmsl", TEXENC_OT1},
	{"cmss", TEXENC_OT1},
	{"cmsy", TEXENC_OMS},
	{"cmtcsc", TEXENC_OT1TT},
	{"cmti", TEXENC_OT1ITALIC},
	{"cmtt", TEXENC_OT1TT},
	{"cmu", TEXENC_OT1ITALIC},
	{"cmvtt", TEXENC_OT1},
	{"ec-", TEXENC_T1},
	{"ec", TEXENC_T1},
	{"t1-", TEXENC_T1},
	{"tc", TEXENC_TS1},
	{"ts1-", TEXENC_TS1},
	{"lmmib", TEXENC_OML},
	{"lmmi", TEXENC_OML},
	{"lmbsy", TEXENC_OMS},
	{"lmsy", TEXENC_OMS},
	{"lmex", TEXENC_OMX},
	{"rm-lmtt", TEXENC_OT1TT},
	{"rm-lmti", TEXENC_OT1ITALIC},
	{"rm-lm", TEXENC_OT1},
};

// Coding schemes of TFM files, compared without regard to case.
const NamePrefix Schemes[] = {
	{"TeX text without f-ligatures", TEXENC_OT1},
	{"TeX text", TEXENC_OT1},
	{"TeX typewriter text", TEXENC_OT1TT},
	{"TeX extended ASCII", TEXENC_NONE},
	{"TeX math italic", TEXENC_OML},
	{"TeX math symbols", TEXENC_OMS},
	{"TeX math extension", TEXENC_OMX},
	{"Extended TeX Font Encoding - Latin", TEXENC_T1},
	{"TeX text companion symbols 1---TS1", TEXENC_TS1},
	{"TeX text companion symbols - TS1", TEXENC_TS1}, // txfonts' virtual fonts
	{"T1", TEXENC_T1},
	{"TS1", TEXENC_TS1},
};

// Puts mark on the last character of text (len bytes of a CHAR_TEXT_MAX buffer): composed
// where Unicode composes them, else as the combining mark after it. false when it does not fit.
bool AppendMark(char *text, size_t *len, uint32_t mark)
{
	size_t last = *len;
	while (last > 0 && (static_cast<unsigned char>(text[last - 1]) & 0xC0) == 0x80)
		last--;
	if (last > 0)
		last--;
	uint32_t base;
	char buf[4];
	if (DecodeUtf8(text + last, *len - last, &base) > 0)
		if (uint32_t c = ComposeAccent(base, mark); c != 0) {
			size_t n = static_cast<size_t>(EncodeUtf8(c, buf));
			if (last + n >= CHAR_TEXT_MAX)
				return false;
			memcpy(text + last, buf, n);
			*len = last + n;
			text[*len] = '\0';
			return true;
		}
	size_t n = static_cast<size_t>(EncodeUtf8(mark, buf));
	if (*len + n >= CHAR_TEXT_MAX)
		return false;
	memcpy(text + *len, buf, n);
	*len += n;
	text[*len] = '\0';
	return true;
}

// Operand bytes of DVI opcodes 128..255 after the opcode (-1: ends a packet's walk); xxx1..4
// also have their k bytes.
int OperandBytes(int op)
{
	if (op <= 131)
		return op - 127; // set1..4
	if (op == 132 || op == 137)
		return 8; // set_rule, put_rule
	if (op <= 136)
		return op - 132; // put1..4
	if (op == 138 || op == 141 || op == 142 || op == 147 || op == 152 || op == 161 || op == 166)
		return 0; // nop, push, pop, w0, x0, y0, z0
	if (op >= 143 && op <= 146)
		return op - 142;
	if (op >= 148 && op <= 151)
		return op - 147;
	if (op >= 153 && op <= 156)
		return op - 152;
	if (op >= 157 && op <= 160)
		return op - 156;
	if (op >= 162 && op <= 165)
		return op - 161;
	if (op >= 167 && op <= 170)
		return op - 166;
	if (op >= 171 && op <= 234)
		return 0; // fnt_num
	if (op >= 235 && op <= 242)
		return (op - 235) % 4 + 1; // fnt1..4, xxx1..4 (the length)
	return -1;
}

// An unsigned big-endian operand of n bytes (a signed one for n == 4, as DVI has it).
int32_t Operand(const uint8_t *p, int n)
{
	uint32_t v = 0;
	for (int i = 0; i < n; i++)
		v = v << 8 | p[i];
	return static_cast<int32_t>(v);
}

// Whether a virtual character's packet builds its character rather than takes it from a local
// font: it draws something, and not just one glyph (two glyphs, a glyph and a rule, or rules
// alone, as virtual fonts stand in for a glyph their fonts lack). Its parts' identities are then
// not its own: an L and a raised quote stand for an L with a caron.
bool BuildsCharacter(const uint8_t *bytes, size_t len)
{
	int chars = 0, rules = 0;
	for (size_t i = 0; i < len;) {
		int op = bytes[i++];
		if (op < 128) {
			chars++;
			continue;
		}
		int n = OperandBytes(op);
		if (n < 0 || len - i < static_cast<size_t>(n))
			break;
		if (op <= 131 || (op >= 133 && op <= 136))
			chars++;
		else if (op == 132 || op == 137)
			rules++;
		int32_t v = Operand(bytes + i, n);
		i += static_cast<size_t>(n);
		if (op >= 239) {
			if (v < 0 || len - i < static_cast<uint32_t>(v))
				break;
			i += static_cast<uint32_t>(v);
		}
	}
	return chars + rules > 0 && !(chars == 1 && rules == 0);
}

// The identity of code in virtual font f from the encoding vector of a map line for f's name
// (CI_ENCODING), for a font whose layout is not one of TeX's; false when there is none.
bool MapVectorIdentity(const Font *f, int32_t code, CharIdentity *ci)
{
	char path[FONT_PATH_MAX];
	if (code < 0 || code > 255 || !FindMapEncodingFile(f->fnt_name, path))
		return false;
	const char *why;
	const FontEncoding *enc = LoadEncodingFile(path, &why);
	if (enc == nullptr || enc->fe_glyph[code] == nullptr ||
		GlyphNameText(enc->fe_glyph[code], ci->ci_text, sizeof ci->ci_text, &ci->ci_mark) < 0) {
		memset(ci, 0, sizeof *ci);
		return false;
	}
	snprintf(ci->ci_glyph, sizeof ci->ci_glyph, "%s", enc->fe_glyph[code]);
	ci->ci_source = CI_ENCODING;
	return true;
}

// Local font number of virtual font user, as its converted packets number them.
Font *LocalFont(void *user, int32_t number)
{
	const VFLocalFont *l = VirtualLocalFont(static_cast<const Font *>(user), number);
	return l != nullptr ? l->vl_font : nullptr;
}

} // namespace

int DecodeUtf8(const char *text, size_t len, uint32_t *cp)
{
	if (len == 0)
		return 0;
	auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
	unsigned c = b(0);
	int n = c < 0x80         ? 1
		: (c & 0xE0) == 0xC0 ? 2
		: (c & 0xF0) == 0xE0 ? 3
		: (c & 0xF8) == 0xF0 ? 4
							 : 0;
	if (n == 0 || static_cast<size_t>(n) > len)
		return 0;
	uint32_t v = n == 1 ? c : c & (0x7Fu >> n);
	for (int i = 1; i < n; i++) {
		if ((b(static_cast<size_t>(i)) & 0xC0) != 0x80)
			return 0;
		v = v << 6 | (b(static_cast<size_t>(i)) & 0x3F);
	}
	static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
	if (v < least[n] || !Scalar(v))
		return 0; // overlong or not a character
	*cp = v;
	return n;
}

int EncodeUtf8(uint32_t cp, char *out)
{
	auto put = [&](int i, uint32_t v) { out[i] = static_cast<char>(v); };
	if (cp < 0x80) {
		put(0, cp);
		return 1;
	}
	if (cp < 0x800) {
		put(0, 0xC0 | cp >> 6);
		put(1, 0x80 | (cp & 0x3F));
		return 2;
	}
	if (cp < 0x10000) {
		put(0, 0xE0 | cp >> 12);
		put(1, 0x80 | (cp >> 6 & 0x3F));
		put(2, 0x80 | (cp & 0x3F));
		return 3;
	}
	put(0, 0xF0 | cp >> 18);
	put(1, 0x80 | (cp >> 12 & 0x3F));
	put(2, 0x80 | (cp >> 6 & 0x3F));
	put(3, 0x80 | (cp & 0x3F));
	return 4;
}

uint32_t ComposeAccent(uint32_t base, uint32_t mark)
{
	if (mark == 0x0337) { // TeX's \l and \L: the stroke laid over the letter
		if (base == 'L')
			return 0x0141;
		if (base == 'l')
			return 0x0142;
		return 0;
	}
	// An accent above a dotless i or j is the accented i or j.
	if ((base == 0x0131 || base == 0x0237) && mark >= 0x0300 && mark <= 0x030C)
		base = base == 0x0131 ? 'i' : 'j';
	for (const Composition &c : Compositions)
		if (c.co_base == base && c.co_mark == mark)
			return c.co_char;
	return 0;
}

int TexEncodingOf(const char *fontname, const char *codingscheme)
{
	if (fontname != nullptr) {
		const char *slash = strrchr(fontname, '/');
		const char *name = slash != nullptr ? slash + 1 : fontname;
		for (const NamePrefix &np : NamePrefixes) {
			size_t pl = strlen(np.np_prefix);
			if (strncmp(name, np.np_prefix, pl) != 0)
				continue;
			// Knuth's and the EC names go on with the size's digits (cmr10, ecrm1000, cmssbx10);
			// a letter or two of a variant may come first. The lm names go on with anything.
			const char *p = name + pl;
			if (np.np_prefix[pl - 1] != '-' && strncmp(np.np_prefix, "lm", 2) != 0) {
				int letters = 0;
				while (isalpha(static_cast<unsigned char>(*p)) && letters < 4) {
					p++;
					letters++;
				}
				if (!isdigit(static_cast<unsigned char>(*p)))
					continue;
				// ec and tc names carry two letters of shape before the digits: ecrm, tcss.
				if ((strcmp(np.np_prefix, "ec") == 0 || strcmp(np.np_prefix, "tc") == 0) &&
					letters != 2)
					continue;
			}
			return np.np_enc;
		}
	}
	if (codingscheme != nullptr && codingscheme[0] != '\0')
		for (const NamePrefix &s : Schemes)
			if (strcasecmp(codingscheme, s.np_prefix) == 0)
				return s.np_enc;
	return TEXENC_NONE;
}

int TfmCodingScheme(const unsigned char *bytes, size_t len, char *buf, size_t size)
{
	// lf lh ... (24 bytes), then the header: word 0 checksum, 1 design size, 2..11 the coding
	// scheme.
	if (len < 24 + 48 || size == 0) // the preamble and twelve header words
		return -1;
	unsigned lh = static_cast<unsigned>(bytes[2]) << 8 | bytes[3];
	if (lh < 12)
		return -1;
	const unsigned char *s = bytes + 24 + 8;
	unsigned n = s[0];
	if (n == 0 || n > 39 || n >= size)
		return -1;
	for (unsigned i = 0; i < n; i++) {
		unsigned char c = s[1 + i];
		if (c < 0x20 || c > 0x7E || c == '(' || c == ')')
			return -1; // not a BCPL string of printable ASCII, as TFM files hold
		buf[i] = static_cast<char>(c);
	}
	buf[n] = '\0';
	return static_cast<int>(n);
}

int FontTexEncoding(const Font *f)
{
	if (IsVirtualFont(f))
		return TexEncodingOf(f->fnt_name, VirtualCodingScheme(f));
	int enc = TexEncodingOf(f->fnt_name, nullptr);
	if (enc != TEXENC_NONE || f->fnt_path == nullptr)
		return enc;
	size_t pl = strlen(f->fnt_path);
	if (pl < 4 || strcmp(f->fnt_path + pl - 4, ".tfm") != 0)
		return TEXENC_NONE;
	FILE *fp = fopen(f->fnt_path, "rb");
	if (fp == nullptr)
		return TEXENC_NONE;
	unsigned char head[24 + 48];
	size_t got = fread(head, 1, sizeof head, fp);
	fclose(fp);
	char scheme[40];
	if (TfmCodingScheme(head, got, scheme, sizeof scheme) < 0)
		return TEXENC_NONE;
	return TexEncodingOf(nullptr, scheme);
}

int TexEncodingText(int enc, int32_t code, char *buf, size_t size, uint32_t *mark)
{
	if (mark != nullptr)
		*mark = 0;
	if (enc <= TEXENC_NONE || enc > TEXENC_TS1 || code < 0 || code >= Layouts[enc].lo_size)
		return -1;
	const char *text = Layouts[enc].lo_text[code];
	if (text == nullptr)
		return -1;
	if (mark != nullptr)
		*mark = MarkOf(text);
	return CopyText(text, buf, size);
}

int GlyphNameText(const char *name, char *buf, size_t size, uint32_t *mark)
{
	if (mark != nullptr)
		*mark = 0;
	if (name == nullptr || size == 0)
		return -1;
	if (const GlyphText *gt = FindGlyphText(name); gt != nullptr) { // one.superior, too
		int len = CopyText(gt->gt_text, buf, size);
		if (len >= 0 && mark != nullptr)
			*mark = MarkOf(buf);
		return len;
	}
	size_t n = strcspn(name, ".");
	if (n == 0)
		return -1; // .notdef, and names that are only a suffix
	size_t len = 0;
	buf[0] = '\0';
	for (size_t i = 0; i < n;) {
		size_t part = strcspn(name + i, "_.");
		if (part > n - i)
			part = n - i;
		if (!ComponentText(name + i, part, buf, &len, size)) {
			buf[0] = '\0';
			return -1;
		}
		i += part + 1;
	}
	if (mark != nullptr)
		*mark = MarkOf(buf);
	return static_cast<int>(len);
}

void SetFontIdentifier(FontType *t, FontIdentityFn fn)
{
	for (int i = 0; i < IdentifierCount; i++)
		if (Identifiers[i].id_type == t) {
			Identifiers[i].id_fn = fn;
			return;
		}
	if (IdentifierCount == MAX_IDENTIFIERS)
		FatalError(0, "too many font types with identifiers (at most %d)", MAX_IDENTIFIERS);
	Identifiers[IdentifierCount++] = Identifier{t, fn};
}

int GetCharIdentity(Font *f, int32_t code, int texenc, CharIdentity *ci)
{
	memset(ci, 0, sizeof *ci);
	if (IsVirtualFont(f)) {
		const VFPacket *p = VirtualPacket(f, code);
		if (p == nullptr || p->vp_bytes == nullptr)
			return 0;
		// A character the packet builds of several parts is the character of the virtual font's
		// own layout, where that is known: TeX's layout that its name or its TFM's coding scheme
		// tells, else the encoding vector of a map line for its name.
		if (BuildsCharacter(p->vp_bytes, p->vp_len)) {
			int enc = texenc == TEXENC_BYNAME ? FontTexEncoding(f) : texenc;
			if (enc > TEXENC_NONE) {
				if (TexEncodingText(enc, code, ci->ci_text, sizeof ci->ci_text, &ci->ci_mark) >=
					0) {
					ci->ci_source = CI_TEXTABLE;
					NameOfText(ci->ci_text, ci->ci_glyph, sizeof ci->ci_glyph);
					return 1;
				}
				memset(ci, 0, sizeof *ci);
			} else if (MapVectorIdentity(f, code, ci)) {
				return 1;
			}
		}
		// Else through the packet: its local fonts' characters (a local font that is virtual in
		// turn goes through its own packets, as deep as the virtual font's load allowed).
		return PacketIdentity(p->vp_bytes, p->vp_len, LocalFont(f, 0), LocalFont, f, ci);
	}
	for (int i = 0; i < IdentifierCount; i++)
		if (Identifiers[i].id_type == f->fnt_type && Identifiers[i].id_fn != nullptr) {
			if (Identifiers[i].id_fn(f, code, ci) != 0) {
				if (ci->ci_mark == 0)
					ci->ci_mark = MarkOf(ci->ci_text);
				return 1;
			}
			break;
		}
	char glyph[sizeof ci->ci_glyph];
	memcpy(glyph, ci->ci_glyph, sizeof glyph);
	memset(ci, 0, sizeof *ci);
	memcpy(ci->ci_glyph, glyph, sizeof glyph);
	int enc = texenc == TEXENC_BYNAME ? TexEncodingOf(f->fnt_name, nullptr) : texenc;
	if (TexEncodingText(enc, code, ci->ci_text, sizeof ci->ci_text, &ci->ci_mark) < 0) {
		ci->ci_text[0] = '\0';
		return 0;
	}
	ci->ci_source = CI_TEXTABLE;
	if (ci->ci_glyph[0] == '\0')
		NameOfText(ci->ci_text, ci->ci_glyph, sizeof ci->ci_glyph);
	return 1;
}

int PacketIdentity(const uint8_t *bytes, size_t len, Font *first,
	Font *(*font)(void *user, int32_t number), void *user, CharIdentity *ci)
{
	memset(ci, 0, sizeof *ci);
	Font *cur = first;
	size_t out = 0, chars = 0;
	// Accents waiting for the letter after them, and the text of the first (a packet that is
	// only an accent stands for the accent).
	constexpr int MAX_PENDING = 4;
	uint32_t pending[MAX_PENDING];
	int npending = 0;
	char accent[CHAR_TEXT_MAX] = "";
	bool known = true;
	CharIdentity one;
	for (size_t i = 0; i < len && known;) {
		int op = bytes[i];
		int32_t code = -1;
		size_t next = i + 1;
		if (op < 128) {
			code = op;
		} else {
			int n = OperandBytes(op);
			if (n < 0 || len - next < static_cast<size_t>(n))
				break;
			int32_t v = Operand(bytes + next, n);
			next += static_cast<size_t>(n);
			if (op <= 131 || (op >= 133 && op <= 136))
				code = v;
			else if (op >= 171 && op <= 238)
				cur = font(user, op <= 234 ? op - 171 : v);
			else if (op >= 239) {
				if (v < 0 || len - next < static_cast<uint32_t>(v))
					break;
				next += static_cast<uint32_t>(v);
			}
		}
		i = next;
		if (code < 0)
			continue;
		chars++;
		if (cur == nullptr || GetCharIdentity(cur, code, TEXENC_BYNAME, &one) == 0) {
			known = false;
			break;
		}
		if (chars == 1)
			memcpy(ci->ci_glyph, one.ci_glyph, sizeof ci->ci_glyph);
		if (one.ci_mark != 0) {
			if (npending == MAX_PENDING) {
				known = false;
				break;
			}
			if (npending == 0)
				memcpy(accent, one.ci_text, sizeof accent);
			pending[npending++] = one.ci_mark;
			continue;
		}
		size_t tl = strlen(one.ci_text);
		if (out + tl >= sizeof ci->ci_text) {
			known = false;
			break;
		}
		memcpy(ci->ci_text + out, one.ci_text, tl + 1);
		out += tl;
		if (tl == 0)
			continue;
		for (int k = 0; k < npending && known; k++)
			known = AppendMark(ci->ci_text, &out, pending[k]);
		npending = 0;
	}
	if (known && npending > 0) {
		if (out == 0 && npending == 1) { // the packet is only an accent
			memcpy(ci->ci_text, accent, sizeof accent);
			ci->ci_mark = pending[0];
		}
		for (int k = 0; k < npending && known && out > 0; k++) // after the letter before
			known = AppendMark(ci->ci_text, &out, pending[k]);
	}
	if (!known) {
		memset(ci, 0, sizeof *ci);
		return 0;
	}
	if (chars != 1)
		ci->ci_glyph[0] = '\0';
	// The Cork fonts' d, l, L and t with a caron are the letter and an apostrophe beside it.
	if (out == 4 && strchr("dlLt", ci->ci_text[0]) != nullptr &&
		strcmp(ci->ci_text + 1, "\xe2\x80\x99") == 0) {
		snprintf(ci->ci_glyph, sizeof ci->ci_glyph, "%ccaron", ci->ci_text[0]);
		out = 1;
		ci->ci_text[1] = '\0';
		AppendMark(ci->ci_text, &out, 0x030C);
	}
	ci->ci_source = CI_PACKET;
	return 1;
}
